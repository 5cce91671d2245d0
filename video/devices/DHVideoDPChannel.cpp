// The Dahua driver's channel: live streams fed to the dhplay player, the
// platform's records (query, downloads by file or time, several at once),
// playback by file, time or local file, snapshots, sound and talk.
#include "DHVideoDPChannel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DHPlatform.h"
#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "LogWriter.h"
#include "OsdDraw.h"
#include "ScopedCS.h"
#include "VendorSdk.h"

using namespace dahua;

namespace {

// 900 * 1024 bytes, handed to the player's OpenStream call in StartRealPlay as its stream buffer
// size.
const DWORD kStreamBufferBytes = 921600;

}  // namespace

// A seq or port of -1 means nothing is open, and the methods test for that with "< 0". The record
// source and type set here go unchanged into the platform's record queries.
CDHVideoDPChannel::CDHVideoDPChannel()
    : m_bRecordRequested(0),
      m_bRecordFileOpen(0),
      m_nRecordSource(2),
      m_nRecordType(0),
      m_nRealSeq(-1),
      m_nPlayPort(-1),
      m_nPlaySeq(-1),
      m_nTalkSeq(-1),
      m_bPlayByTime(0),
      m_bPlayLocal(0),
      m_pDownloadLock(NewLock()),
      m_nLiveSession(0)
{
    // Stored value 2 is what callers know as type 1; SetStreamType and GetStreamType convert
    // between the two.
    m_nStreamType = 2;
}

// Teardown runs in a fixed order. Download files are closed and their tasks dropped first, so a
// late DownloadCallback finds no task and writes nothing. The streams are then closed without a
// lock held, and the download lock goes last because the callbacks take it.
CDHVideoDPChannel::~CDHVideoDPChannel()
{
    std::vector<int> seqs;
    {
        CScopedCS<CRITICAL_SECTION> downloads(m_pDownloadLock);
        for (auto& entry : m_mapDownloads) {
            if (entry.second.pFile)
                fclose(entry.second.pFile);
            // The numbers are kept because the map is emptied before the streams are closed.
            seqs.push_back(entry.first);
        }
        m_mapDownloads.clear();
    }
    {
        RecordGuard hold(this);
        ClearRecords();
    }
    // Outside the lock: closing a stream waits for its callback to return.
    auto close = Core<PFN_DPSDK_CloseRecordStreamBySeq>("DPSDK_CloseRecordStreamBySeq");
    if (close) {
        for (int seq : seqs)
            close(g_dh.handle, seq, kCallTimeoutMs);
    }
    {
        RecordGuard hold(this);
        m_recordFile.Close();
    }
    // The playback-end callback must not be left registered for a channel that is gone.
    UnregisterComplete();
    DeleteLock(m_pDownloadLock);
}

// Called by the destructor and by StopPlayBack. A channel that never registered, or has already
// unregistered, returns at the first test, so calling it repeatedly does no harm.
void CDHVideoDPChannel::UnregisterComplete()
{
    // The slot is cleared atomically and only while it still holds this channel. If another
    // channel has registered since, its registration stays untouched.
    if (InterlockedCompareExchangePointer((void* volatile*)&g_dh.completeUser, nullptr, this) != this)
        return;
    auto setComplete = Ext<PFN_DPSDK_SetMediaDataCompleteCallback>("DPSDK_SetMediaDataCompleteCallback");
    if (setComplete)
        setComplete(g_dh.handle, nullptr, nullptr);
}

// Tells whether the SDK can still call back with this channel as its user pointer. Four things
// count: the playback-end registration, the live stream, running downloads and downloads whose
// close was refused. Streams count only for the current login: one opened under session 3 is
// ignored once g_dh.session is 4.
bool CDHVideoDPChannel::MayCallBack()
{
    if (g_dh.completeUser == this)
        return true;
    // Read once, so that every comparison below is made against the same login.
    const LONG now = g_dh.session;
    if (m_nRealSeq >= 0 && m_nLiveSession == now)
        return true;
    // Covers both loops, since m_mapUnclosed is guarded by the download lock too.
    CScopedCS<CRITICAL_SECTION> downloads(m_pDownloadLock);
    for (const auto& task : m_mapDownloads)
        if (task.second.nSession == now)
            return true;
    for (const auto& refused : m_mapUnclosed)
        if (refused.second == now)
            return true;
    return false;
}

// Takes over the camera id that the device holds for this channel; the requests to the platform
// are addressed with it. Channel 1 reads slot 0, channel 31 slot 30.
bool CDHVideoDPChannel::BindCamera(int channelNo)
{
    if (channelNo < 1 || channelNo > 31)
        return false;
    // The base device pointer may belong to another driver, which has no camera table; the cast
    // then gives null and the binding is refused.
    CDHVideoDPDeviceVideo* dev = dynamic_cast<CDHVideoDPDeviceVideo*>(m_pDevice);
    if (!dev) {
        CLogWriter::WriteFormat("BindCamera - device is no Dahua device, channel %d", channelNo);
        return false;
    }
    m_strCameraId = dev->m_strCameraIds[channelNo - 1];
    return true;
}

// Callers' types 0 and 1 are stored as 1 and 2, the values the stream request carries. Another
// type leaves the stored one as it is and still returns true. A running stream is not touched; the
// value is read at the next StartRealPlay.
bool CDHVideoDPChannel::SetStreamType(int type)
{
    if (type == 0)
        m_nStreamType = 1;
    else if (type == 1)
        m_nStreamType = 2;
    return true;
}

int CDHVideoDPChannel::GetStreamType()
{
    return m_nStreamType == 1 ? 0 : 1;
}

// Builds the full path for a snapshot, recording or download. A moment of 0 means "now"; another
// value is converted to local time, and one that cannot be converted gives false. Snapshots go to
// the photo folder, the other kinds to the video folder.
bool CDHVideoDPChannel::BuildName(int kind, int64_t moment, const char* ext, std::wstring* out)
{
    CDeviceManager& mgr = GetDeviceManager();
    std::wstring folder = kind == MEDIA_FILE_SNAPSHOT ? mgr.GetPhotoPath() : mgr.GetVideoPath();
    CDeviceManager::EnsureFolder(folder);   // a name is built even when this fails
    SYSTEMTIME st;
    if (moment == 0)
        st = LocalNow();
    else if (!TimeToLocalSystemTime(moment, &st))
        return false;
    *out = MediaFileName(folder, MEDIA_PREFIX_DAHUA, (MediaFileKind)kind, m_pDevice->m_strPlate,
                         m_pDevice->m_strDeviceCode, m_nChannel, st, ext);
    return !out->empty();
}

// Opens the live view in this order: stop the old stream, take a player port, ask the platform for
// the stream, then open the player on that port. The platform does not draw into the window
// itself: StreamCallback receives the blocks and passes them to the player.
bool CDHVideoDPChannel::StartRealPlay()
{
    if (!m_hRealWnd)
        return false;
    StopRealPlay();
    DHRealStreamRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nStreamType = m_nStreamType;
    req.nMediaType = 1;
    req.nTransType = 1;
    LONG port = -1;
    if (!g_dh.GetFreePort || !g_dh.GetFreePort(&port))
        return false;
    // Set before the stream is requested, because StreamCallback reads the port for every block
    // and may run as soon as the platform has opened the stream.
    m_nPlayPort = port;
    int seq = -1;
    if (!g_dh.GetRealStream ||
        g_dh.GetRealStream(g_dh.handle, &seq, &req, StreamCallback, this, kCallTimeoutMs) != 0) {
        m_bRealPlaying = 0;
        return false;
    }
    m_nRealSeq = seq;
    // Remembered so that StopRealPlay and MayCallBack can tell a stream of this login from one
    // that ended with an earlier login.
    m_nLiveSession = g_dh.session;
    if (g_dh.SetStreamOpenMode)
        g_dh.SetStreamOpenMode(m_nPlayPort, 0);
    if (g_dh.OpenStream && g_dh.Play) {
        g_dh.OpenStream(m_nPlayPort, nullptr, 0, kStreamBufferBytes);
        // Registers the draw function for the port just taken. SetOsdText does not use the text it
        // is given.
        SetOsdText("设置大华osd回调");
        g_dh.Play(m_nPlayPort, m_hRealWnd);
    }
    m_bRealPlaying = 1;
    // Kind 1 keeps pause and speed calls away from a live stream; they accept kind 2 only.
    m_mapSeqKind[m_nRealSeq] = 1;
    return true;
}

// Ends local recording first, even when no stream is open, since the recording is fed by this
// stream. With no stream open it returns false.
bool CDHVideoDPChannel::StopRealPlay()
{
    StopLocalRecord();
    if (m_nRealSeq < 0) {
        m_bRealPlaying = 0;
        return false;
    }
    // A stream of a login that has ended since is gone with it.
    const bool ended = m_nLiveSession != g_dh.session;
    // For an ended login the close call is skipped and only the player and the members are cleaned
    // up. Otherwise a refused close returns early, with seq and port kept for another attempt.
    if (!ended && (!g_dh.CloseRealStreamBySeq ||
                   g_dh.CloseRealStreamBySeq(g_dh.handle, m_nRealSeq, kCallTimeoutMs) != 0))
        return false;   // the stream stays marked open
    if (g_dh.Stop)
        g_dh.Stop(m_nPlayPort);
    if (g_dh.CloseStream)
        g_dh.CloseStream(m_nPlayPort);
    m_nPlayPort = -1;
    m_nRealSeq = -1;
    m_bRealPlaying = 0;
    return true;
}

// Runs on an SDK thread for each live block. The block goes to the player first, outside the
// record lock, and is then written to the local recording if one was requested.
int CALLBACK CDHVideoDPChannel::StreamCallback(int seq, const char* data, int len, void* user)
{
    CDHVideoDPChannel* ch = static_cast<CDHVideoDPChannel*>(user);
    if (!ch || !data || len < 0)
        return -1;
    if (g_dh.InputData)
        g_dh.InputData(ch->m_nPlayPort, (BYTE*)data, (DWORD)len);
    int result = 0;
    RecordGuard hold(ch);
    if (ch->m_bRecordRequested) {
        // The file is opened by the first block after StartLocalRecord, not by StartLocalRecord
        // itself.
        if (!ch->m_bRecordFileOpen) {
            if (ch->m_recordFile.Open(ch->m_strRecordFile)) {
                ch->m_bRecordFileOpen = 1;
            } else {
                ch->m_bRecordFileOpen = 0;
                ch->m_bRecording = 0;
                // Dropping the request stops later blocks from trying to open the same file again.
                // Only this block returns -1.
                ch->m_bRecordRequested = 0;
                result = -1;
            }
        }
        if (result == 0) {
            ch->m_recordFile.Write(data, (unsigned)len);
            ch->m_bRecording = 1;
        }
    }
    return result;
}

// Only prepares the recording: it sets the name and the request flag under the record lock, and
// StreamCallback opens and writes the file. It needs an open live stream, without which no blocks
// would arrive.
bool CDHVideoDPChannel::StartLocalRecord()
{
    StopLocalRecord();
    std::wstring name;
    if (!BuildName(MEDIA_FILE_RECORD, 0, "mp4", &name) || m_nRealSeq < 0)
        return false;
    RecordGuard hold(this);
    m_strRecordFile = name;
    m_recordFile.Close();
    // Removes an earlier file of the same name, so the recording does not start on old content.
    DeleteFileW(name.c_str());
    m_bRecordRequested = 1;
    m_bRecordFileOpen = 0;
    // Set before the first block arrives; StreamCallback takes it back if the file cannot be
    // opened.
    m_bRecording = 1;
    return true;
}

bool CDHVideoDPChannel::StopLocalRecord()
{
    RecordGuard hold(this);
    m_bRecording = 0;
    // Cleared under the same lock as the close, so a block arriving right afterwards cannot open
    // the file again.
    m_bRecordRequested = 0;
    if (m_recordFile.bOpen) {
        m_recordFile.Close();
        m_bRecordFileOpen = 0;
    }
    return true;
}

// Replaces the channel's record list with the platform's answer for the range. It refuses while a
// download or platform playback runs, because those look their record up in this list by name.
bool CDHVideoDPChannel::QueryRecordFiles(int64_t tBegin, int64_t tEnd)
{
    if (m_bDownloading || m_bPlayingBack)
        return false;
    std::vector<DHRecordEntry> entries;
    int found = 0;
    if (!FetchRecordEntries(tBegin, tEnd, &entries, &found))
        return false;
    if (found <= 0)
        return true;   // nothing in the range: the previous list stays
    // Locked only now, so the callbacks are not held up while the platform is being asked.
    RecordGuard hold(this);
    ClearRecords();
    for (const DHRecordEntry& e : entries) {
        tagRecordFileInfo* rec = NewRecord();
        // A record's name is its platform file index as text, for example "17". DownloadByFile and
        // PlayBackByFile turn it back into the number with atoi.
        CopyText(rec->szFileName, sizeof(rec->szFileName), IndexText(e.nFileIndex));
        rec->nRecordSource = e.nSource;
        rec->tBegin = e.tBegin;
        rec->tEnd = e.tEnd;
        TimeToLocalSystemTime(e.tBegin, &rec->stBegin);
        TimeToLocalSystemTime(e.tEnd, &rec->stEnd);
        rec->stBegin.wMilliseconds = rec->stEnd.wMilliseconds = 0;
        rec->nFileSize = e.nSizeKB;
        rec->nDuration = e.tEnd - e.tBegin;
        m_vecRecords.push_back(rec);
    }
    return true;
}

// Common part of both downloads: opens the target file, starts the stream and stores the task that
// DownloadCallback works with. The expected size, in bytes, is what progress is measured against.
// rec is null for a download by time.
bool CDHVideoDPChannel::StartDownload(bool byFile, int fileIndex, int64_t tBegin, int64_t tEnd,
                                      int64_t expected, int64_t nameMoment,
                                      tagRecordFileInfo* rec)
{
    std::wstring name;
    if (!BuildName(MEDIA_FILE_DOWNLOAD, nameMoment, "mp4", &name))
        return false;
    FILE* f = _wfopen(name.c_str(), L"wb");
    if (!f)
        return false;
    auto start = Core<PFN_DPSDK_GetRecordStream>(byFile ? "DPSDK_GetRecordStreamByFile"
                                                        : "DPSDK_GetRecordStreamByTime");
    DHRecordRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nValue1 = 2;
    // The field changes meaning with the call: the file index for a download by file, the record
    // source for one by time.
    req.nValue2 = byFile ? fileIndex : m_nRecordSource;
    if (!byFile) {
        req.tBegin = tBegin;
        req.tEnd = tEnd;
    }
    // The task is stored before the stream starts: the platform may deliver
    // the first block before the start call returns.
    CScopedCS<CRITICAL_SECTION> downloads(m_pDownloadLock);
    int seq = -1;
    int rc = start ? start(g_dh.handle, &seq, &req, DownloadCallback, this, kCallTimeoutMs) : -1;
    if (rc != 0) {
        downloads.Release();
        fclose(f);
        _wremove(name.c_str());   // no empty file that looks like a download
        return false;
    }
    DownloadTask task;
    task.strCameraId = m_strCameraId;
    task.nFileIndex = byFile ? fileIndex : -1;
    task.pFile = f;
    task.nExpected = expected;
    task.nReceived = 0;
    task.nLastPercent = 0;
    task.nSession = g_dh.session;
    // Stored under the seq the platform returned. A callback that is already waiting for the lock
    // finds the complete task once the lock is released.
    m_mapDownloads[seq] = task;
    m_bDownloading = 1;
    if (rec) {
        // The record lock is taken inside the download lock, the same order as in
        // DownloadCallback; the reverse order could deadlock.
        RecordGuard hold(this);
        rec->nDownloadState = RECORD_DOWNLOAD_RUNNING;
        m_strDownloadFile = rec->szFileName;
    }
    return true;
}

// Works only for a record in the queried list. Size and begin time come from that record, not from
// fileSize, and the target file is named after the record's begin.
bool CDHVideoDPChannel::DownloadByFile(std::string fileName, int fileSize)
{
    if (m_nChannel < VIDEO_CHANNEL_MIN || m_nChannel > VIDEO_CHANNEL_MAX || fileName.empty())
        return false;
    tagRecordFileInfo* rec = nullptr;
    int64_t sizeKB = 0, begin = 0;
    {
        RecordGuard hold(this);
        rec = FindRecordByName(fileName);
        if (!rec)
            return false;
        sizeKB = rec->nFileSize;
        begin = rec->tBegin;
    }
    // The list holds sizes in KB while the task counts bytes: 2048 KB become 2097152.
    return StartDownload(true, atoi(fileName.c_str()), 0, 0, sizeKB * 1024, begin, rec);
}

// Asks in two steps: the first call gives the number of records, the second fills an array of that
// size. A count of 0 or less is a success with an empty list.
bool CDHVideoDPChannel::FetchRecordEntries(int64_t tBegin, int64_t tEnd,
                                           std::vector<DHRecordEntry>* entries, int* found)
{
    entries->clear();
    *found = 0;
    auto query = Core<PFN_DPSDK_QueryRecord>("DPSDK_QueryRecord");
    auto getInfo = Core<PFN_DPSDK_GetRecordInfo>("DPSDK_GetRecordInfo");
    if (!query)
        return false;
    DHRecordRequest q;
    memset(&q, 0, sizeof(q));
    CopyText(q.szCameraId, sizeof(q.szCameraId), m_strCameraId);
    q.nValue1 = m_nRecordSource;
    q.nValue2 = m_nRecordType;
    q.tBegin = tBegin;
    q.tEnd = tEnd;
    int count = 0;
    if (query(g_dh.handle, &q, &count, kCallTimeoutMs) != 0)
        return false;
    *found = count;
    if (count <= 0)
        return true;
    const int kMaxRecords = 100000;   // the count comes from the platform
    // Checked before the resize, so a wild count cannot cause a huge allocation.
    if (count > kMaxRecords || !getInfo)
        return false;
    entries->resize(count);
    memset(entries->data(), 0, entries->size() * sizeof(DHRecordEntry));
    DHRecordInfoRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nCount = count;
    req.pEntries = entries->data();
    if (getInfo(g_dh.handle, &req) != 0)
        return false;
    // The platform's filled count is forced into 0..count. With count 10, an answer of 12 keeps 10
    // entries and -1 keeps none.
    entries->resize(req.nFilled < 0 ? 0 : (req.nFilled > count ? count : req.nFilled));
    return true;
}

// Estimates the bytes in a time range from the sizes of the records in it. A record wholly inside
// counts in full, one that overlaps an edge counts by its share of time. Returns 0 both when the
// query fails and when nothing lies in the range.
int64_t CDHVideoDPChannel::EstimateDownloadSize(int64_t tBegin, int64_t tEnd)
{
    std::vector<DHRecordEntry> entries;
    int found = 0;
    if (!FetchRecordEntries(tBegin, tEnd, &entries, &found))
        return 0;
    int64_t sumKB = 0;
    for (const DHRecordEntry& e : entries) {
        int64_t len = e.tEnd - e.tBegin;
        if (e.tBegin >= tBegin && e.tEnd <= tEnd) {
            sumKB += e.nSizeKB;
        } else if (len > 0 && e.tEnd > tBegin && e.tBegin < tEnd) {
            int64_t from = e.tBegin > tBegin ? e.tBegin : tBegin;
            int64_t to = e.tEnd < tEnd ? e.tEnd : tEnd;
            // Example: a record from 0 to 600 s with 60000 KB, asked for 300 to 900, overlaps for
            // 300 s and adds 60000 * 300 / 600 = 30000 KB. Multiplying before dividing keeps the
            // integer result from falling to 0.
            sumKB += e.nSizeKB * (to - from) / len;
        }
    }
    return sumKB * 1024;
}

bool CDHVideoDPChannel::DownloadByTime(int64_t tBegin, int64_t tEnd)
{
    int64_t expected = EstimateDownloadSize(tBegin, tEnd);
    // Without an estimate, whether from a failed query or an empty range, no file is created and
    // no stream is started.
    if (expected == 0)
        return false;
    return StartDownload(false, -1, tBegin, tEnd, expected, tBegin, nullptr);
}

// Runs on an SDK thread for each block of a download. It finds the task by seq, writes the block
// and updates the record's progress. A seq without a task, such as one already stopped, is ignored
// with 0.
int CALLBACK CDHVideoDPChannel::DownloadCallback(int seq, const char* data, int len, void* user)
{
    CDHVideoDPChannel* ch = static_cast<CDHVideoDPChannel*>(user);
    if (!ch)
        return -1;
    bool finished = false;
    CScopedCS<CRITICAL_SECTION> downloads(ch->m_pDownloadLock);
    auto it = ch->m_mapDownloads.find(seq);
    if (it != ch->m_mapDownloads.end()) {
        DownloadTask& task = it->second;
        RecordGuard hold(ch);   // after the download lock, never before
        tagRecordFileInfo* rec = ch->FindRecordByName(IndexText(task.nFileIndex));
        if (task.pFile && rec) {
            if (data && len > 0) {
                fwrite(data, 1, (size_t)len, task.pFile);
                task.nReceived += len;
            }
            // Example: 1536000 of 2048000 expected bytes give 75. An unknown size counts as 100,
            // which ends the download at this block.
            double percent = task.nExpected > 0 ? (double)task.nReceived / task.nExpected * 100.0
                                                 : 100.0;
            if (percent > 100.0)
                percent = 100.0;
            // The record is updated only when the whole percent rises, so many small blocks cause
            // few changes.
            if ((int)percent > task.nLastPercent) {
                task.nLastPercent = (int)percent;
                rec->nDownloadProgress = (int)percent;
            }
            // An empty block ends the download, and so does reaching the expected size.
            if (!data || len <= 0 || percent >= 100.0) {
                fclose(task.pFile);
                task.pFile = nullptr;
                rec->nDownloadProgress = 100;
                rec->nDownloadState = RECORD_DOWNLOAD_DONE;
                finished = true;
            }
        }
        if (finished) {
            // A finished task leaves the map: a later stop must not find it.
            ch->m_mapDownloads.erase(it);
            // Stays set while other downloads of this channel are still running.
            ch->m_bDownloading = ch->m_mapDownloads.empty() ? 0 : 1;
        }
    }
    downloads.Release();
    if (finished) {
        auto close = Core<PFN_DPSDK_CloseRecordStreamBySeq>("DPSDK_CloseRecordStreamBySeq");
        if (close)
            close(g_dh.handle, seq, kCallTimeoutMs);
    }
    return 0;
}

// The name is copied under the record lock, which is released before StopDownloadOf takes the
// download lock. Holding both here would reverse the lock order.
bool CDHVideoDPChannel::StopDownload()
{
    std::string name;
    {
        RecordGuard hold(this);
        name = m_strDownloadFile;
    }
    return StopDownloadOf(name);
}

// Takes the task out of the map first and closes the stream afterwards, so a block that still
// arrives finds no task and no closed file. With no downloads running it returns true.
bool CDHVideoDPChannel::StopDownloadOf(const std::string& fileName)
{
    CScopedCS<CRITICAL_SECTION> downloads(m_pDownloadLock);
    if (m_mapDownloads.empty())
        return true;
    // The task of the named record; without one, the oldest task.
    auto task = m_mapDownloads.begin();
    // The map is sorted by seq, so the starting choice, begin(), is the task with the lowest
    // number.
    for (auto it = m_mapDownloads.begin(); it != m_mapDownloads.end(); ++it) {
        if (!fileName.empty() && IndexText(it->second.nFileIndex) == fileName) {
            task = it;
            break;
        }
    }
    int seq = task->first;
    int fileIndex = task->second.nFileIndex;
    // Copied out with the seq and the index, because erasing the task makes the iterator invalid.
    const LONG session = task->second.nSession;
    if (task->second.pFile)
        fclose(task->second.pFile);
    m_mapDownloads.erase(task);
    bool more = !m_mapDownloads.empty();
    downloads.Release();

    // Outside the lock: the close waits for a running callback, which takes it.
    auto close = Core<PFN_DPSDK_CloseRecordStreamBySeq>("DPSDK_CloseRecordStreamBySeq");
    bool ok = close && close(g_dh.handle, seq, kCallTimeoutMs) == 0;
    // A failed close matters only while its login lasts; MayCallBack reads the entry made here.
    if (!ok && session == g_dh.session) {
        // Its blocks still come: the channel is kept for them.
        CScopedCS<CRITICAL_SECTION> refused(m_pDownloadLock);
        m_mapUnclosed[seq] = session;
    }
    RecordGuard hold(this);
    if (tagRecordFileInfo* rec = FindRecordByName(IndexText(fileIndex)))
        rec->nDownloadState = RECORD_DOWNLOAD_STOPPED;
    if (m_strDownloadFile == IndexText(fileIndex))
        m_strDownloadFile.clear();
    m_bDownloading = more ? 1 : 0;
    return ok;
}

// Plays a file from disk in the playback window through the same SDK and seq as platform playback.
// m_bPlayLocal tells the two apart for the stop and position calls.
bool CDHVideoDPChannel::PlayLocalFile(std::string path)
{
    if (!FreePlayWindow())
        return false;
    auto start = Ext<PFN_DPSDK_StartPlaybackByLocal>("DPSDK_StartPlaybackByLocal");
    if (!start)
        return false;
    char buf[256];
    CopyText(buf, sizeof(buf), path);
    int seq = -1;
    if (start(g_dh.handle, &seq, buf, m_hPlayWnd) != 0)
        return false;
    m_nPlaySeq = seq;
    m_bPlayingLocal = 1;
    // Kind 2 marks the seq as playback, which lets PauseOrResume and SendSpeed act on it.
    m_mapSeqKind[m_nPlaySeq] = 2;
    m_bPlayLocal = 1;
    return true;
}

// Handles local files only, as StopPlayBack handles platform playback only; each returns false for
// the other's. If the stop is refused, the state is kept so it can be tried again.
bool CDHVideoDPChannel::StopLocalFile()
{
    if (m_nPlaySeq < 0 || !m_bPlayLocal)
        return false;
    auto stop = Ext<PFN_DPSDK_BySeq>("DPSDK_StopPlaybackBySeq");
    if (!stop || stop(g_dh.handle, m_nPlaySeq, kCallTimeoutMs) != 0)
        return false;
    m_bPlayingLocal = 0;
    m_bPlayByTime = 0;
    m_bPlayLocal = 0;
    m_nPlaySeq = -1;
    return true;
}

// Plays a time range of the camera. SetPlayPos also uses it to move within a record, so
// m_strPlayFile is left alone and the position calls still find that record.
bool CDHVideoDPChannel::PlayBackByTime(int64_t tBegin, int64_t tEnd)
{
    if (!FreePlayWindow())
        return false;
    auto start = Ext<PFN_DPSDK_StartPlayback>("DPSDK_StartPlaybackByTime");
    DHRecordRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nValue1 = 1;
    req.nValue2 = m_nRecordSource;
    req.tBegin = tBegin;
    req.tEnd = tEnd;
    int seq = -1;
    int rc = start ? start(g_dh.handle, &seq, &req, m_hPlayWnd, kCallTimeoutMs) : -1;
    {
        RecordGuard hold(this);
        // The current record counts as playing only if the start lies within it. For a record from
        // 1000 to 1600, a start at 1300 does and one at 1700 does not.
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
            rec->nPlayState = (tBegin >= rec->tBegin && tBegin <= rec->tEnd) ? RECORD_PLAY_PLAYING
                                                                              : RECORD_PLAY_NONE;
    }
    if (rc != 0)
        return false;
    m_nPlaySeq = seq;
    m_bPlayingBack = 1;
    m_mapSeqKind[m_nPlaySeq] = 2;
    m_bPlayLocal = 0;
    m_bPlayByTime = 1;
    return true;
}

// Plays one platform record by its index and makes it the current one through m_strPlayFile, which
// the position, speed and end handling look up. A name that is not in the list is still tried,
// with times of 0.
bool CDHVideoDPChannel::PlayBackByFile(std::string fileName, int fileSize)
{
    if (!FreePlayWindow())
        return false;
    DHRecordRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nValue1 = 1;
    req.nValue2 = atoi(fileName.c_str());
    {
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(fileName);
        req.tBegin = rec ? rec->tBegin : 0;
        req.tEnd = rec ? rec->tEnd : 0;
    }
    auto setComplete =
        Ext<PFN_DPSDK_SetMediaDataCompleteCallback>("DPSDK_SetMediaDataCompleteCallback");
    if (setComplete) {
        // There is one slot for all channels, so the last channel to register owns it. It is
        // filled before the start, so the end of a very short record is not missed.
        InterlockedExchangePointer((void* volatile*)&g_dh.completeUser, this);
        setComplete(g_dh.handle, PlaybackCompleteCallback, this);
    }
    auto start = Ext<PFN_DPSDK_StartPlayback>("DPSDK_StartPlaybackByFile");
    int seq = -1;
    if (!start || start(g_dh.handle, &seq, &req, m_hPlayWnd, kCallTimeoutMs) != 0)
        return false;
    m_nPlaySeq = seq;
    RecordGuard hold(this);
    m_strPlayFile = fileName;
    m_bPlayingBack = 1;
    if (tagRecordFileInfo* rec = FindRecordByName(fileName)) {
        rec->bPlayed = 1;
        rec->nPlayState = RECORD_PLAY_PLAYING;
        rec->fPlayPos = 0;
        rec->nSpeedLevel = 1;
    }
    m_mapSeqKind[m_nPlaySeq] = 2;
    m_bPlayLocal = 0;
    m_bPlayByTime = 0;
    return true;
}

// Called by the SDK when playback reaches its end. It only marks the record as finished; the
// stream stays open and m_nPlaySeq valid until StopPlayBack.
int CALLBACK CDHVideoDPChannel::PlaybackCompleteCallback(void* user)
{
    CDHVideoDPChannel* ch = static_cast<CDHVideoDPChannel*>(user);
    if (!ch)
        return -1;
    RecordGuard hold(ch);
    if (ch->m_strPlayFile.empty())
        return -1;
    if (tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strPlayFile)) {
        rec->fPlayPos = 1.0f;
        rec->nPlayState = RECORD_PLAY_NONE;
        rec->bPlayed = 1;
    }
    return 0;
}

bool CDHVideoDPChannel::StopPlayBack()
{
    if (m_nPlaySeq < 0 || m_bPlayLocal) {
        // The end callback is taken back even when there is no platform playback to stop.
        UnregisterComplete();
        return false;
    }
    auto stop = Ext<PFN_DPSDK_BySeq>("DPSDK_StopPlaybackBySeq");
    bool ok = stop && stop(g_dh.handle, m_nPlaySeq, kCallTimeoutMs) == 0;
    {
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
            rec->nPlayState = RECORD_PLAY_NONE;
    }
    // After a refused stop the seq and the end callback stay in place, so the call can be
    // repeated.
    if (!ok)
        return false;
    UnregisterComplete();
    m_bPlayingBack = 0;
    m_nPlaySeq = -1;
    m_bPlayLocal = 0;
    m_bPlayByTime = 0;
    // Marks sound as off, so that the next OpenSound really calls the player instead of returning
    // early.
    m_nSoundOff = 1;
    return true;
}

// Gives the position as a fraction of the whole. A local file reports whole percent, so 45 becomes
// 0.45; a platform record's position is worked out from the time of the current frame.
bool CDHVideoDPChannel::GetPlayPos(float* pos)
{
    if (!pos || m_nPlaySeq < 0)
        return false;
    if (m_bPlayLocal) {
        auto get = Ext<PFN_DPSDK_GetPlayPos>("_DPSDK_GetPlayPos@12");
        int value = 0;
        if (!get || get(g_dh.handle, m_nPlaySeq, &value) != 0)
            return false;
        *pos = value / 100.0f;
        return true;
    }
    int64_t begin = 0, duration = 0;
    {
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile);
        if (!rec)
            return false;
        begin = rec->tBegin;
        duration = rec->nDuration;
    }
    auto frameTime = Ext<PFN_DPSDK_GetFrameTime>("DPSDK_GetFrameTime");
    int64_t t = 0;
    // Example: begin 1000, duration 600 and a frame at 1150 give 0.25. The duration test prevents
    // a division by zero.
    if (frameTime && frameTime(g_dh.handle, m_nPlaySeq, &t) == 0 && t > 1 && duration > 0)
        *pos = (float)(t - begin) / (float)duration;
    return true;
}

// A local file is moved directly, with the fraction turned into percent. Platform playback is
// stopped and started again by time from the wanted moment to the record's end.
bool CDHVideoDPChannel::SetPlayPos(float pos)
{
    if (m_nPlaySeq < 0 && pos > 1.0f)
        return false;
    if (m_nPlaySeq < 0)
        return false;
    if (m_bPlayLocal && !m_bPlayByTime) {
        auto seek = Ext<PFN_DPSDK_SeekLocalPlayback>("_DPSDK_SeekLocalPlaybackBySeq@16");
        return seek && seek(g_dh.handle, m_nPlaySeq, pos * 100.0) == 0;
    }
    int64_t target = 0, end = 0;
    {
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile);
        if (!rec)
            return false;
        // Example: begin 1000, duration 600 and pos 0.5 give 1300, so playback restarts there and
        // runs to 1600.
        target = rec->tBegin + (int64_t)(pos * rec->nDuration);
        end = rec->tEnd;
    }
    if (!StopPlayBack())
        return false;
    return PlayBackByTime(target, end);
}

// Acts only if the current seq was noted as playback (kind 2). The record's shown state changes
// only after the SDK has accepted the call.
bool CDHVideoDPChannel::PauseOrResume(bool pause)
{
    auto it = m_mapSeqKind.find(m_nPlaySeq);
    if (it == m_mapSeqKind.end() || it->second != 2)
        return false;
    auto call = Ext<PFN_DPSDK_BySeq>(pause ? "DPSDK_PausePlaybackBySeq" : "DPSDK_ResumePlaybackBySeq");
    if (!call || call(g_dh.handle, m_nPlaySeq, kCallTimeoutMs) != 0)
        return false;
    SetPlaybackRecordState(this, pause);
    return true;
}

bool CDHVideoDPChannel::Pause() { return PauseOrResume(true); }
bool CDHVideoDPChannel::Resume() { return PauseOrResume(false); }

// Translates a speed step into the SDK's code, where each step doubles or halves: 8 is normal, 16,
// 32 and 64 are faster, 4, 2 and 1 slower. Steps 0 and 1 both fall to the default.
static int DahuaSpeedCode(int step)
{
    switch (step) {
    case 2: return 16;
    case 3: return 32;
    case 4: return 64;
    case -1: return 4;
    case -2: return 2;
    case -3: return 1;
    default: return 8;   // normal speed
    }
}

static bool SendSpeed(CDHVideoDPChannel* ch, int step)
{
    auto it = ch->m_mapSeqKind.find(ch->m_nPlaySeq);
    if (it == ch->m_mapSeqKind.end() || it->second != 2)
        return false;
    auto set = Ext<PFN_DPSDK_SetPlaybackSpeed>("DPSDK_SetPlaybackSpeed");
    return set && set(g_dh.handle, ch->m_nPlaySeq, DahuaSpeedCode(step), kCallTimeoutMs) == 0;
}

// A level other than 0 is stored and sent as it is. Level 0 moves on to the next speed: from 1 it
// goes to 2, 3 and 4 (codes 16, 32, 64), then back to 1 (code 8). Without a current record, normal
// speed is sent.
bool CDHVideoDPChannel::SetPlaySpeed(int level)
{
    int step = 0;
    {
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile)) {
            if (level != 0) {
                rec->nSpeedLevel = level;
                step = level;
            } else if (rec->nSpeedLevel == 4) {
                rec->nSpeedLevel = 1;
                step = 0;
            } else {
                step = rec->nSpeedLevel + 1;
                rec->nSpeedLevel += 1;
            }
        }
    }
    // Sent after the record lock is released, so the SDK call does not hold up the callbacks.
    return SendSpeed(this, step);
}

bool CDHVideoDPChannel::PlaySlow(int level)
{
    return SendSpeed(this, 0);
}

// Format 1 is JPEG and 2 is BMP. Source 1 takes the live picture from the player port and writes
// the file here; source 2 lets the SDK save the current playback frame.
bool CDHVideoDPChannel::CapturePicture(int format, int source, std::string* path)
{
    if (format != 1 && format != 2)
        return false;
    if (source != 1 && source != 2)
        return false;
    const char* ext = format == 1 ? "jpg" : "bmp";
    std::wstring name;
    if (source == 1) {
        if (!BuildName(MEDIA_FILE_SNAPSHOT, 0, ext, &name))
            return false;
    } else {
        auto frameTime = Ext<PFN_DPSDK_GetFrameTime>("DPSDK_GetFrameTime");
        int64_t t = 0;
        // A playback snapshot is named after the moment shown in the frame, not the current time.
        // A time of 0 is refused because BuildName would take it as "now".
        if (m_nPlaySeq < 0 || !frameTime || frameTime(g_dh.handle, m_nPlaySeq, &t) != 0 || t <= 0)
            return false;
        if (!BuildName(MEDIA_FILE_SNAPSHOT, t, ext, &name))
            return false;
    }
    // Handed out before the picture is taken, so only a true result means that the path has a
    // picture.
    if (path)
        *path = WideToAnsi(name);
    if (source == 1) {
        LONG w = 0, h = 0;
        DWORD size = 0;
        if (!g_dh.GetPictureSize || !g_dh.GetPictureSize(m_nPlayPort, &w, &h) ||
            !PictureBufferSize(w, h, format, &size))
            return false;
        std::vector<BYTE> buf(size);
        DWORD got = 0;
        BOOL rc = format == 1 ? (g_dh.GetPicJPEG ? g_dh.GetPicJPEG(m_nPlayPort, buf.data(), size,
                                                                   &got, 100) : FALSE)
                              : (g_dh.GetPicBMP ? g_dh.GetPicBMP(m_nPlayPort, buf.data(), size,
                                                                 &got) : FALSE);
        if (rc != 1)
            return false;
        // Keeps the write within the buffer if the player reports more bytes than it was given
        // room for.
        if (got > size)
            got = size;
        FILE* f = _wfopen(name.c_str(), L"wb");
        if (!f)
            return false;
        fwrite(buf.data(), 1, got, f);
        fclose(f);
        return true;
    }
    auto capture = Ext<PFN_DPSDK_PicCapture>("DPSDK_PicCapture");
    char buf[256];
    CopyText(buf, sizeof(buf), WideToAnsi(name));
    return capture && capture(g_dh.handle, m_nPlaySeq, format == 1 ? 1 : 0, buf) == 0;
}

// Returns true at once if sound is already on. Otherwise it needs a player port, so sound works
// only with a live stream that has taken one.
bool CDHVideoDPChannel::OpenSound()
{
    if (m_nSoundOff == 0)
        return true;
    auto play = Play<PFN_PLAY_Port>("PLAY_PlaySoundShare");
    if (m_nPlayPort < 0 || !play || !play(m_nPlayPort))
        return false;
    m_bSoundOn = 1;
    m_nSoundOff = 0;
    return true;
}

// The flags change only after the player has agreed, so a failed call can be repeated.
bool CDHVideoDPChannel::CloseSound()
{
    if (m_nSoundOff == 1)
        return true;
    auto stop = Play<PFN_PLAY_Port>("PLAY_StopSoundShare");
    if (!stop || !stop(m_nPlayPort))
        return false;
    m_bSoundOn = 0;
    m_nSoundOff = 1;
    return true;
}

// Opens a talk session with the bound camera, asking for 16-bit sound at 8000 samples per second.
// The seq is kept because StopTalk needs it to close the session.
bool CDHVideoDPChannel::StartTalk()
{
    if (!g_dh.StartTalk)
        return false;
    DHTalkRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szCameraId, sizeof(req.szCameraId), m_strCameraId);
    req.nTalkType = 2;
    req.nAudioType = 2;
    req.nBits = 16;
    req.nSampleRate = 8000;
    req.nTransType = 1;
    int seq = -1;
    if (g_dh.StartTalk(g_dh.handle, &seq, &req, kCallTimeoutMs) != 0)
        return false;
    m_nTalkSeq = seq;
    m_bTalking = 1;
    return true;
}

bool CDHVideoDPChannel::StopTalk()
{
    if (!g_dh.StopTalkBySeq || g_dh.StopTalkBySeq(g_dh.handle, m_nTalkSeq, kCallTimeoutMs) != 0)
        return false;
    m_bTalking = 0;
    return true;
}

// Registers DrawOsdText for the current player port, so it has to be called again whenever a new
// port is taken, as StartRealPlay does.
bool CDHVideoDPChannel::SetOsdText(std::string text)
{
    return g_dh.RigisterDrawFun &&
           g_dh.RigisterDrawFun(m_nPlayPort, DrawOsdText, (LONG)(intptr_t)this) == 1;
}

// Addresses the live stream by its seq, whereas SetOsdText works on the player port.
bool CDHVideoDPChannel::ClearOsd()
{
    auto clean = Ext<PFN_DPSDK_CleanUpOsdInfo>("DPSDK_CleanUpOsdInfo");
    return clean && clean(g_dh.handle, m_nRealSeq) == 0;
}

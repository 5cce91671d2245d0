/*
 * Manages a video device's channels, the record lists of those channels, and the local file that
 * received data is written to. A device creates a channel on request, with the class chosen by its
 * own code, and owns it in a list under the device's lock. ReleaseAllChannels empties that list,
 * waits for users counted in m_nUsers, stops all activity and deletes the channels, but puts back
 * those still in use or open to platform callbacks. Record lists are read and changed under a
 * RecordGuard, and ChannelUse gives back a counted use exactly once.
 */
#include "BaseVideoDevice.h"

#include <ctime>
#include <cstring>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "ScopedCS.h"

// On the heap because a critical section must not be copied or moved once initialized. Pair with
// DeleteLock.
CRITICAL_SECTION* NewLock()
{
    CRITICAL_SECTION* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
}

// No thread may hold the lock or wait for it at this point.
void DeleteLock(CRITICAL_SECTION* cs)
{
    DeleteCriticalSection(cs);
    delete cs;
}

// The memset is valid only while tagRecordFileInfo stays plain data. Channel and source get -1, so
// that "not set" differs from 0.
void InitRecordFileInfo(tagRecordFileInfo* rec)
{
    memset(rec, 0, sizeof(*rec));
    rec->nChannel = -1;
    rec->nRecordSource = -1;
}

// Cuts a text that is too long and closes it with a zero: with size 8, a 10-byte source gives 7
// bytes and the zero. Size 0 must return early, as size - 1 would wrap to a huge count.
void CopyText(char* dst, size_t size, const std::string& src)
{
    if (size == 0)
        return;
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Takes seconds since 1970 and gives the time in the local zone. When the conversion is refused,
// st stays all zero; the milliseconds are 0 in either case.
bool TimeToLocalSystemTime(int64_t t, SYSTEMTIME* st)
{
    memset(st, 0, sizeof(*st));
    __time64_t tt = t;
    struct tm lt;
    if (_localtime64_s(&lt, &tt) != 0)
        return false;
    // The runtime counts years from 1900 and months from 0: 113 and 10 become 2013 and 11.
    st->wYear = (WORD)(lt.tm_year + 1900);
    st->wMonth = (WORD)(lt.tm_mon + 1);
    st->wDay = (WORD)lt.tm_mday;
    st->wDayOfWeek = (WORD)lt.tm_wday;
    st->wHour = (WORD)lt.tm_hour;
    st->wMinute = (WORD)lt.tm_min;
    st->wSecond = (WORD)lt.tm_sec;
    return true;
}

// ---------------------------------------------------------------- device

CBaseVideoDevice::CBaseVideoDevice()
    : m_nServerKind(0),
      m_nLoginHandle(-1),
      m_nPort2(7554),
      m_strPlate("A00000"),
      m_strServerIP("127.0.0.1"),
      m_nPort(7660),
      m_strUser("admin"),
      m_strPassword(),
      m_strDeviceCode("907341639"),
      m_pChannelLock(NewLock())
{
}

// Does not delete the channels in the list, so ReleaseAllChannels has to come first.
CBaseVideoDevice::~CBaseVideoDevice()
{
    DeleteLock(m_pChannelLock);
}

// The lock covers the search, not the use of the result: after the return, only a count in
// m_nUsers makes ReleaseAllChannels wait for the caller.
CBaseVideoChannel* CBaseVideoDevice::FindChannel(int channelNo)
{
    if (channelNo < VIDEO_CHANNEL_MIN || channelNo > VIDEO_CHANNEL_MAX)
        return nullptr;
    CBaseVideoChannel* found = nullptr;
    CScopedCS<CRITICAL_SECTION> channels(m_pChannelLock);
    for (CBaseVideoChannel* ch : m_vecChannels) {
        if (ch->m_nChannel == channelNo) {
            found = ch;
            break;
        }
    }
    return found;
}

// Returns null for a number out of range, a device code of no known kind, or a refused class. The
// device owns the result; callers must not delete it.
CBaseVideoChannel* CBaseVideoDevice::GetOrCreateChannel(int channelNo)
{
    if (channelNo < VIDEO_CHANNEL_MIN || channelNo > VIDEO_CHANNEL_MAX)
        return nullptr;
    if (CBaseVideoChannel* existing = FindChannel(channelNo))
        return existing;
    // The class follows the device's own code, so a device registered under a
    // media file name gets the channel class of the code inside that name.
    CBaseVideoChannel* ch = nullptr;
    VideoDeviceKind kind = CDeviceManager::GetDeviceKind(m_strDeviceCode, nullptr);
    switch (kind) {
    case VIDEO_KIND_HIK_VEHICLE: ch = new CHKOldVideoChannel; break;
    case VIDEO_KIND_HIK_PPV: ch = new CHKVideoChannel; break;
    case VIDEO_KIND_DAHUA:
        // The Dahua channel takes its camera id from a Dahua device; a media
        // file name may put a Dahua code under another vendor's device.
        if (!dynamic_cast<CDHVideoDPDeviceVideo*>(this)) {
            CLogWriter::WriteFormat("GetOrCreateChannel - Dahua channel refused on a device of "
                                    "another vendor: %s", m_strDeviceCode.c_str());
            return nullptr;
        }
        ch = new CDHVideoDPChannel;
        break;
    case VIDEO_KIND_HIK_STD: ch = new CHKVideoChannel8590; break;
    default: return nullptr;
    }
    // The owner is set before BindCamera, and owner and number before the channel enters the list,
    // since other threads can find it from then on.
    ch->m_pDevice = this;
    if (kind == VIDEO_KIND_DAHUA)
        ch->BindCamera(channelNo);
    ch->m_nChannel = channelNo;
    CScopedCS<CRITICAL_SECTION> channels(m_pChannelLock);
    m_vecChannels.push_back(ch);
    return ch;
}

// Also true for channels that ReleaseAllChannels had to keep. While that method is working, the
// channels are out of the list and do not count here.
bool CBaseVideoDevice::HasChannels()
{
    CScopedCS<CRITICAL_SECTION> channels(m_pChannelLock);
    return !m_vecChannels.empty();
}

// Returns true only if the list is empty at the end. After false, the device must stay alive,
// because the kept channels point to it through m_pDevice; a later call tries them again.
bool CBaseVideoDevice::ReleaseAllChannels()
{
    // Taken out under the lock, worked on outside it: the waits below serve
    // the messages of the user-interface thread and hold no lock. No new use
    // starts meanwhile: taking one finds the channel in the list.
    std::vector<CBaseVideoChannel*> all;
    {
        CScopedCS<CRITICAL_SECTION> channels(m_pChannelLock);
        all.swap(m_vecChannels);
    }
    std::vector<CBaseVideoChannel*> kept;
    for (CBaseVideoChannel* ch : all) {
        // A worker inside a platform call on it (seconds when the link is
        // down) comes back to the channel: it goes only after that.
        // During the module's end the logout keeps its share of the bound.
        if (ch->m_nUsers > 0) {
            CLogWriter::WriteFormat("ReleaseAllChannels - channel %d of %s is in use: waiting", ch->m_nChannel,
                                    m_strDeviceCode.c_str());
            const DWORD began = GetTickCount();
            const bool free = WaitServingSent([ch] { return ch->m_nUsers <= 0; }, BeforeLogoutBoundMs());
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x100 gives 512 ms.
            NoteEndCallMs(GetTickCount() - began);
            if (!free) {
                CLogWriter::WriteFormat("ReleaseAllChannels - channel %d of %s is still in use: kept",
                                        ch->m_nChannel, m_strDeviceCode.c_str());
                kept.push_back(ch);
                continue;
            }
        }
        // A close the platform refuses is tried once more before the channel
        // is kept for the platform's callbacks.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The second round runs only if the first left a callback possible.
            if (attempt > 0 && !ch->MayCallBack())
                break;
            // Time matters only for a channel the platform may call back; one without callbacks is
            // still stopped and deleted when the time is used up.
            if (ch->MayCallBack() && !EndHasTimeBeforeLogout()) {
                CLogWriter::WriteFormat("ReleaseAllChannels - no time left to close channel %d of %s before the "
                                        "logout", ch->m_nChannel, m_strDeviceCode.c_str());
                break;
            }
            const DWORD began = GetTickCount();
            ch->StopDownload();
            ch->StopPlayBack();
            ch->StopLocalFile();
            ch->StopRealPlay();
            // MayCallBack counts as well, so the talk is also closed when its flag is already off
            // but a callback remains possible.
            if (ch->m_bTalking || ch->MayCallBack())
                ch->StopTalk();
            NoteEndCallMs(GetTickCount() - began);
        }
        // Deleting such a channel would leave the platform calling into freed memory.
        if (ch->MayCallBack()) {
            CLogWriter::WriteFormat("ReleaseAllChannels - the platform may still call channel %d of %s back: kept",
                                    ch->m_nChannel, m_strDeviceCode.c_str());
            kept.push_back(ch);
            continue;
        }
        ch->m_nChannel = -1;
        delete ch;
    }
    CScopedCS<CRITICAL_SECTION> channels(m_pChannelLock);
    // Appended rather than assigned, because new channels may have entered the list since the
    // swap.
    m_vecChannels.insert(m_vecChannels.end(), kept.begin(), kept.end());
    return m_vecChannels.empty();
}

// ---------------------------------------------------------------- channel

CBaseVideoChannel::CBaseVideoChannel()
    : m_pDevice(nullptr),
      m_hPlayWnd(nullptr),
      m_hRealWnd(nullptr),
      m_nChannel(-1),
      m_bRealPlaying(0),
      m_bRecording(0),
      m_bPlayingBack(0),
      m_bDownloading(0),
      m_bPlayingLocal(0),
      m_bTalking(0),
      m_bSoundOn(0),
      m_pOsdStatus(nullptr),
      m_nStreamType(1),
      m_nSoundOff(1),
      m_pLock(NewLock()),
      m_nUsers(0)
{
}

CBaseVideoChannel::~CBaseVideoChannel()
{
    {
        // The inner scope ends the guard before m_pLock is deleted.
        RecordGuard hold(this);
        ClearRecords();
    }
    DeleteLock(m_pLock);
}

// Takes no guard itself: the caller holds one, as MarkRecordPlayed does, for as long as it uses
// the pointer, which ClearRecords makes invalid. Of equal names, the first wins.
tagRecordFileInfo* CBaseVideoChannel::FindRecordByName(const std::string& name)
{
    for (tagRecordFileInfo* rec : m_vecRecords) {
        if (name == rec->szFileName)
            return rec;
    }
    return nullptr;
}

// Copies the records by value, so the caller can read them without the guard and after
// ClearRecords. Later changes, such as bPlayed, do not show in the copy.
std::vector<tagRecordFileInfo> CBaseVideoChannel::CopyRecords()
{
    RecordGuard hold(this);
    std::vector<tagRecordFileInfo> copy;
    copy.reserve(m_vecRecords.size());
    for (const tagRecordFileInfo* rec : m_vecRecords)
        copy.push_back(*rec);
    return copy;
}

// Does not mark the record it returns: the caller passes the name to MarkRecordPlayed, or the next
// call finds the same record again. On false the three outputs are left untouched.
bool CBaseVideoChannel::NextRecordInRange(int64_t begin, int64_t end, std::string* name, int* size,
                                          double* fraction)
{
    RecordGuard hold(this);
    const int64_t S = begin, T = end;
    double f = 0;
    bool accept = true;
    for (const tagRecordFileInfo* rec : m_vecRecords) {
        const int64_t B = rec->tBegin, E = rec->tEnd;
        // A missing duration counts as 1 to avoid a division by zero.
        double duration = rec->nDuration > 0 ? (double)rec->nDuration : 1.0;
        // The fraction is the overlap divided by the duration. For a record from 100 to 200 with
        // duration 100, the range 50 to 150 gives 0.5, 120 to 150 gives 0.3 and 180 to 250 gives
        // 0.2.
        if (S < B && B < T && T < E)
            f = (T - B) / duration;
        else if (B < S && T < E)
            f = (T - S) / duration;
        else if (S < B && E < T)
            ;
        else if (B < S && S < E && E < T)
            f = (E - S) / duration;
        else
            accept = false;
        if (accept && !rec->bPlayed) {
            *name = std::string(rec->szFileName, strnlen(rec->szFileName, sizeof(rec->szFileName)));
            *size = (int)(uint32_t)rec->nFileSize;
            *fraction = f;
            return true;
        }
    }
    return false;
}

void CBaseVideoChannel::MarkRecordPlayed(const std::string& name)
{
    RecordGuard hold(this);
    if (tagRecordFileInfo* rec = FindRecordByName(name))
        rec->bPlayed = 1;
}

// Stops the two kinds of playback but not the live view. False means there was no playback window
// and nothing was stopped.
bool CBaseVideoChannel::FreePlayWindow()
{
    if (!m_hPlayWnd)
        return false;
    StopPlayBack();
    StopLocalFile();
    return true;
}

// The list owns its records. The caller holds the RecordGuard, as the destructor does.
void CBaseVideoChannel::ClearRecords()
{
    for (tagRecordFileInfo* rec : m_vecRecords)
        delete rec;
    m_vecRecords.clear();
}

// Needs m_pDevice to be set. The record is not added to the list here: it belongs to the caller
// until it is put into m_vecRecords, where ClearRecords deletes it.
tagRecordFileInfo* CBaseVideoChannel::NewRecord() const
{
    tagRecordFileInfo* rec = new tagRecordFileInfo;
    InitRecordFileInfo(rec);
    CopyText(rec->szPlate, sizeof(rec->szPlate), m_pDevice->m_strPlate);
    CopyText(rec->szDeviceCode, sizeof(rec->szDeviceCode), m_pDevice->m_strDeviceCode);
    rec->nChannel = m_nChannel;
    return rec;
}

// ---------------------------------------------------------------- channel use

ChannelUse& ChannelUse::operator=(ChannelUse&& other)
{
    // Without this test, a self-move would release the use and lose the channel.
    if (this != &other) {
        Release();
        // The count moves along with the pointer: no increment here, and the emptied source will
        // not decrement it again.
        m_ch = other.m_ch;
        other.m_ch = nullptr;
    }
    return *this;
}

// Interlocked, because uses end on different threads. After the decrement the channel may be
// deleted by ReleaseAllChannels, so it is not touched again. A second call finds null and does
// nothing.
void ChannelUse::Release()
{
    if (m_ch)
        InterlockedDecrement(&m_ch->m_nUsers);
    m_ch = nullptr;
}

// ---------------------------------------------------------------- record file

int LocalRecordFile::Open(const std::wstring& name)
{
    // Reset first, so that after a failed open Write and Close do nothing.
    hFile = INVALID_HANDLE_VALUE;
    bOpen = 0;
    strName.clear();
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    // CREATE_ALWAYS empties an existing file of that name. Others may read or write it meanwhile,
    // and child processes can inherit the handle.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    hFile = h;
    strName = name;
    bOpen = 1;
    return 1;
}

// Does nothing without data or an open file, so a caller need not check first.
void LocalRecordFile::Write(const void* data, unsigned int length)
{
    if (length == 0 || hFile == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(hFile, data, length, &written, nullptr);
}

// Can be called repeatedly: the handle is closed once and then marked invalid.
void LocalRecordFile::Close()
{
    if (hFile != INVALID_HANDLE_VALUE && bOpen) {
        CloseHandle(hFile);
        hFile = INVALID_HANDLE_VALUE;
        bOpen = 0;
        strName.clear();
    }
}

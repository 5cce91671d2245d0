/*
 * Drives the older Hikvision vehicle client: it logs in through a client unit, then streams live
 * video, searches records, and downloads them or plays them back. LoadHikOldSdk has to run first,
 * as it fills the table of library entries and the pool of decoder ports. The library delivers
 * data through static callbacks that get the channel as user pointer and feed its decoder port or
 * its files. Playback uses the same library call as a download, with a callback that decodes the
 * data instead of storing it. Client units are shared by server kind, and record lists and
 * progress are guarded by the channel's record lock.
 */
#include "HKOldVideo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "DeviceManager.h"
#include "HikVehicleTypes.h"
#include "PlayM4Types.h"
#include "VendorSdk.h"

namespace {

// The buffer size the decoder gets for each stream it opens, live or playback: 10 * 1024 * 1024
// bytes.
const DWORD kDecoderBufferBytes = 10485760;
// The pool starts with ports 0 to 50. Live view, playback and local files each hold one while
// open, and do not start when none is left.
const int kPortCount = 51;

// Its own entries beside the decoder entries it shares with PPV.
struct HikOldSdk : HikDecoderSdk
{
    // Null until bound. The code tests an entry before calling it, so a missing one makes that
    // operation fail or skips the step.
    PFN_Vehicle_ClientInit ClientInit = nullptr;
    PFN_Vehicle_CreateCU CreateCU = nullptr;
    PFN_Vehicle_QueryLB QueryLB = nullptr;
    PFN_Vehicle_Register Register = nullptr;
    PFN_Vehicle_UnRegister UnRegister = nullptr;
    PFN_Vehicle_StartStream StartStream = nullptr;
    PFN_Vehicle_GetH264Header GetH264Header = nullptr;
    PFN_Vehicle_StopStream StopStream = nullptr;
    PFN_Vehicle_SearchFile SearchFile = nullptr;
    PFN_Vehicle_FreeFileList FreeFileList = nullptr;
    PFN_Vehicle_DownloadFileEx DownloadFileEx = nullptr;
    PFN_Vehicle_StopDownloadFile StopDownloadFile = nullptr;
    PFN_Vehicle_GetDeviceInfo GetDeviceInfo = nullptr;
    PFN_Vehicle_OnlineQuery OnlineQuery = nullptr;
    // Bound with the others but never called.
    FARPROC ClientFini = nullptr;
    FARPROC SetDevLoginParam = nullptr;
    FARPROC SetNotifyCBF = nullptr;
    FARPROC SetManulRecord = nullptr;
    FARPROC DownloadFile = nullptr;
    FARPROC GetDownloadStatus = nullptr;
    FARPROC PictureSnatch = nullptr;
    FARPROC SetOSD = nullptr;
    FARPROC DestroyCU = nullptr;
    FARPROC GetPlayedTime = nullptr;
};

const wchar_t kClientLibrary[] = L"VideoDependsDLL\\HKOld\\VehicleClient.dll";
const wchar_t kPlayLibrary[] = L"VideoDependsDLL\\HKOld\\PlayCtrlOld.dll";

// Every entry point the loader binds, with its library (0 the client, 1 the
// decoder) and slot; the listing for the tests walks the same table.
const auto ForEachHikOldEntry = [](HikOldSdk& sdk, auto&& bind) {
    bind(0, "Vehicle_ClientInit", &sdk.ClientInit);
    bind(0, "Vehicle_ClientFini", &sdk.ClientFini);
    bind(0, "Vehicle_SetDevLoginParam", &sdk.SetDevLoginParam);
    bind(0, "Vehicle_SetNotifyCBF", &sdk.SetNotifyCBF);
    bind(0, "Vehicle_CreateCU", &sdk.CreateCU);
    bind(0, "Vehicle_QueryLB", &sdk.QueryLB);
    bind(0, "Vehicle_Register", &sdk.Register);
    bind(0, "Vehicle_UnRegister", &sdk.UnRegister);
    bind(0, "Vehicle_StartStream", &sdk.StartStream);
    bind(0, "Vehicle_GetH264Header", &sdk.GetH264Header);
    bind(0, "Vehicle_SetManulRecord", &sdk.SetManulRecord);
    bind(0, "Vehicle_StopStream", &sdk.StopStream);
    bind(0, "Vehicle_SearchFile", &sdk.SearchFile);
    bind(0, "Vehicle_FreeFileList", &sdk.FreeFileList);
    bind(0, "Vehicle_DownloadFileEx", &sdk.DownloadFileEx);
    bind(0, "Vehicle_DownloadFile", &sdk.DownloadFile);
    bind(0, "Vehicle_GetDownloadStatus", &sdk.GetDownloadStatus);
    bind(0, "Vehicle_StopDownloadFile", &sdk.StopDownloadFile);
    bind(0, "Vehicle_PictureSnatch", &sdk.PictureSnatch);
    bind(0, "Vehicle_SetOSD", &sdk.SetOSD);
    bind(0, "Vehicle_GetDeviceInfo", &sdk.GetDeviceInfo);
    bind(0, "Vehicle_DestroyCU", &sdk.DestroyCU);
    bind(0, "Vehicle_OnlineQuery", &sdk.OnlineQuery);
    bind(1, "PlayM4_OpenStream", &sdk.OpenStream);
    bind(1, "PlayM4_CloseStream", &sdk.CloseStream);
    bind(1, "PlayM4_InputData", &sdk.InputData);
    bind(1, "PlayM4_SetStreamOpenMode", &sdk.SetStreamOpenMode);
    bind(1, "PlayM4_Play", &sdk.Play);
    bind(1, "PlayM4_Stop", &sdk.Stop);
    bind(1, "PlayM4_OpenFile", &sdk.OpenFile);
    bind(1, "PlayM4_Fast", &sdk.Fast);
    bind(1, "PlayM4_Slow", &sdk.Slow);
    bind(1, "PlayM4_Pause", &sdk.Pause);
    bind(1, "PlayM4_SetPlayPos", &sdk.SetPlayPos);
    bind(1, "PlayM4_GetPlayPos", &sdk.GetPlayPos);
    bind(1, "PlayM4_RegisterDrawFun", &sdk.RegisterDrawFun);
    bind(1, "PlayM4_GetPlayedTime", &sdk.GetPlayedTime);
    bind(1, "PlayM4_GetPictureSize", &sdk.GetPictureSize);
    bind(1, "PlayM4_GetBMP", &sdk.GetBMP);
    bind(1, "PlayM4_GetJPEG", &sdk.GetJPEG);
    bind(1, "PlayM4_CloseFile", &sdk.CloseFile);
    bind(1, "PlayM4_PlaySoundShare", &sdk.PlaySoundShare);
    bind(1, "PlayM4_StopSoundShare", &sdk.StopSoundShare);
};

// The channels keep a reference to this table through their decoder base, so it has to live as
// long as they do.
HikOldSdk g_hk;

// Client-unit slots of server kinds 1 and 2; Login and Logout run under the
// device manager's map lock or on one worker at a time, the slot lock keeps
// temporary devices (no manager lock) from racing them.
struct ClientUnitSlot
{
    // The handle counts only while registered is true; Logout clears the flag and leaves the old
    // number behind.
    bool registered = false;
    int handle = -1;
};
// The server kind is the index, so element 0 stays unused: Login refuses kinds other than 1 and 2.
ClientUnitSlot g_slots[3];
std::mutex g_slotLock;

// Decoder ports: taken and returned by pane workers and the user-interface
// thread, so every access holds g_portLock.
std::deque<int> g_portPool;
std::mutex g_portLock;

// Ports leave at the front and come back at the end, so a port just returned is the last one to be
// used again. -1 means that the pool is empty.
int TakePort()
{
    std::lock_guard<std::mutex> hold(g_portLock);
    if (g_portPool.empty())
        return -1;
    int port = g_portPool.front();
    g_portPool.pop_front();
    return port;
}

void ReturnPort(int port)
{
    // Keeps -1 out of the pool, where a later TakePort would hand it out as if it were a port.
    if (port < 0)
        return;
    std::lock_guard<std::mutex> hold(g_portLock);
    g_portPool.push_back(port);
}

// Splits a time into the local calendar fields the search call takes. Month to second fit into one
// byte each, so the casts lose nothing; the year needs the wider field. A time that can't be
// converted gets a zero date with 255 in hour, minute and second.
HKOldSearchTime ToSearchTime(int64_t t)
{
    HKOldSearchTime st;
    SYSTEMTIME lt;
    if (TimeToLocalSystemTime(t, &lt)) {
        st.wYear = lt.wYear;
        st.byMonth = (uint8_t)lt.wMonth;
        st.byDay = (uint8_t)lt.wDay;
        st.byHour = (uint8_t)lt.wHour;
        st.byMinute = (uint8_t)lt.wMinute;
        st.bySecond = (uint8_t)lt.wSecond;
    } else {
        st.wYear = 0;
        st.byMonth = st.byDay = 0;
        st.byHour = st.byMinute = st.bySecond = 255;
    }
    st.pad = 0;
    return st;
}

// Reads up to n decimal digits from pos and stops early at another character or at the end of the
// text. With n = 4, "20a4" gives 20; no digit at all gives 0, so the caller has to check the range
// itself.
int ReadDigits(const std::string& s, size_t pos, size_t n)
{
    int v = 0;
    for (size_t i = pos; i < pos + n && i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            break;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Opens and closes the file for each block, so no file handle has to be kept between callbacks,
// and append mode puts the blocks one after another. An empty block still creates the file and
// counts as success.
bool AppendToFile(const std::wstring& path, const char* data, int len)
{
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f)
        return false;
    if (len > 0)
        fwrite(data, 1, (size_t)len, f);
    fclose(f);
    return true;
}

}  // namespace

int HikOldPortPoolSize()
{
    std::lock_guard<std::mutex> hold(g_portLock);
    return (int)g_portPool.size();
}

std::vector<VendorBinding> HikOldSdkBindings()
{
    return ListBindings<HikOldSdk>(ForEachHikOldEntry, {kClientLibrary, kPlayLibrary});
}

bool LoadHikOldSdk()
{
    const wchar_t* files[] = {kClientLibrary, kPlayLibrary};
    // The loop index is the library number used in the entry table, so the order of the files must
    // stay client first, decoder second.
    for (int library = 0; library < 2; ++library)
        BindLibraryEntries(g_hk, ForEachHikOldEntry, library, LoadVendorLibrary(files[library]));
    if (g_hk.ClientInit)
        g_hk.ClientInit();
    std::lock_guard<std::mutex> hold(g_portLock);
    // Emptying the pool first keeps a repeated load from listing a free port twice, which would
    // let two channels take the same one.
    g_portPool.clear();
    for (int port = 0; port < kPortCount; ++port)
        g_portPool.push_back(port);
    return true;
}

// Turns a text of the form YYYYMMDDhhmmss into calendar fields and a local time in seconds.
// "20240305142010" fills st with 5 March 2024, 14:20:10. A result of 0 means the text was too
// short or did not pass the check at the end.
int64_t ParseRecordTime(const std::string& text, SYSTEMTIME* st)
{
    memset(st, 0, sizeof(*st));
    if (text.size() < 14) {
        // A short text still leaves a valid date in st, midnight on 1 January 2000, though the
        // returned time is 0.
        st->wYear = 2000;
        st->wMonth = 1;
        st->wDay = 1;
        return 0;
    }
    struct tm in = {};
    // struct tm counts years from 1900 and months from 0, so 2024 is stored as 124 and March as 2;
    // the lines filling st add both back.
    in.tm_year = ReadDigits(text, 0, 4) - 1900;
    in.tm_mon = ReadDigits(text, 4, 2) - 1;
    in.tm_mday = ReadDigits(text, 6, 2);
    in.tm_hour = ReadDigits(text, 8, 2);
    in.tm_min = ReadDigits(text, 10, 2);
    in.tm_sec = ReadDigits(text, 12, 2);
    // st is filled before the check, so it keeps the digits as read even when the method returns
    // 0.
    st->wYear = (WORD)(in.tm_year + 1900);
    st->wMonth = (WORD)(in.tm_mon + 1);
    st->wDay = (WORD)in.tm_mday;
    st->wHour = (WORD)in.tm_hour;
    st->wMinute = (WORD)in.tm_min;
    st->wSecond = (WORD)in.tm_sec;
    struct tm check = in;
    check.tm_isdst = 0;   // local time with daylight saving not applied
    __time64_t t = _mktime64(&check);
    // _mktime64 rolls impossible fields over instead of failing: 31 February 2024 becomes 2 March,
    // so month 1 comes back as 2. Comparing each field with the input catches this and refuses the
    // text.
    if (t == -1 || check.tm_year != in.tm_year || check.tm_mon != in.tm_mon ||
        check.tm_mday != in.tm_mday || check.tm_hour != in.tm_hour || check.tm_min != in.tm_min ||
        check.tm_sec != in.tm_sec)
        return 0;
    return t;
}

// ---------------------------------------------------------------- device

CHKOldVideoDeviceVideo::CHKOldVideoDeviceVideo() : m_nCUHandle(-1)
{
    // Kind 0 has no client unit, so Login fails until the kind is set to 1 or 2.
    m_nServerKind = 0;
    m_strServerIP = "127.0.0.1";
    m_nPort = 5660;
}

// Gets the device a client unit, registering one only when its server kind has none yet. The steps
// build on each other: QueryLB supplies the text and the value that Register needs. The slot and
// the device's handle are set only after Register succeeds, so a failed login leaves both as they
// were.
bool CHKOldVideoDeviceVideo::Login()
{
    if (m_nServerKind != 1 && m_nServerKind != 2)
        return false;
    // Held through the whole login, so a second device of the same kind waits and then finds the
    // slot filled instead of registering another unit.
    std::lock_guard<std::mutex> hold(g_slotLock);
    ClientUnitSlot& slot = g_slots[m_nServerKind];
    if (slot.registered) {
        m_nCUHandle = slot.handle;
        return true;
    }
    std::string id = NewClientUnitId();
    int handle = -1;
    if (g_hk.CreateCU) {
        handle = g_hk.CreateCU(id.c_str(), VideoSecret("HikOldUnitPassword").c_str());
        if (handle < 0)
            return false;
    }
    char server[32];
    CopyText(server, sizeof(server), m_strServerIP);
    if (!g_hk.QueryLB)
        return false;
    char text[256];
    memset(text, 0, sizeof(text));
    int value = 0;
    if (g_hk.QueryLB(handle, server, m_nPort, text, &value) < 0)
        return false;
    // The library filled this buffer; ending it here keeps Register from reading past it as a
    // string.
    text[sizeof(text) - 1] = 0;
    if (!g_hk.Register || g_hk.Register(handle, text, value) < 0)
        return false;
    slot.handle = handle;
    slot.registered = true;
    m_nCUHandle = handle;
    return true;
}

bool CHKOldVideoDeviceVideo::Logout()
{
    // Channels go also when no client unit is held: the manager deletes the
    // device right after this call.
    ReleaseAllChannels();
    // A device that never logged in has nothing to unregister, which counts as success.
    if (m_nCUHandle < 0)
        return true;
    if (g_hk.UnRegister && g_hk.UnRegister(m_nCUHandle) == 0 &&
        (m_nServerKind == 1 || m_nServerKind == 2)) {
        std::lock_guard<std::mutex> hold(g_slotLock);
        // The slot is freed only after the library confirmed with 0, so the next Login of this
        // kind registers a new unit. Otherwise the slot stays marked and Login goes on handing out
        // its handle.
        g_slots[m_nServerKind].registered = false;
    }
    m_nCUHandle = -1;
    return true;
}

std::list<std::string> CHKOldVideoDeviceVideo::GetDeviceInfo()
{
    StartHikDeviceInfo(this);
    if (g_hk.GetDeviceInfo) {
        // With a registered slot this only copies the shared handle, so calling it for each query
        // costs little.
        Login();
        HKOldDeviceInfo info;
        memset(&info, 0, sizeof(info));
        if (g_hk.GetDeviceInfo(m_nCUHandle, m_strDeviceCode.c_str(), &info) == 0) {
            // The fixed arrays may come back full, so the last byte is set to 0 before they are
            // read as strings.
            info.szName[sizeof(info.szName) - 1] = 0;
            info.szVersion[sizeof(info.szVersion) - 1] = 0;
            m_lstInfo.push_back(InfoLine(L"设备名称: ", info.szName));
            m_lstInfo.push_back(InfoLine(L"软件版本号: ", info.szVersion));
            m_lstInfo.push_back(InfoLine(info.nNetState == 1 ? L"网口状态: 好" : L"网口状态: 差"));
        }
    }
    int state = 0;
    // Asked separately from the details above, so the state can be listed even when those failed.
    // A failed query adds no line, rather than showing the device as offline.
    if (g_hk.OnlineQuery && g_hk.OnlineQuery(m_nCUHandle, m_strDeviceCode.c_str(), &state) == 0)
        m_lstInfo.push_back(InfoLine(state ? L"设备状态: 在线" : L"设备状态: 离线"));
    return m_lstInfo;
}

bool CHKOldVideoDeviceVideo::IsOnline()
{
    Login();
    int state = 0;
    // A missing entry or a failed query also counts as not online; only a result of 0 together
    // with a state of 1 gives true.
    return g_hk.OnlineQuery &&
           g_hk.OnlineQuery(m_nCUHandle, m_strDeviceCode.c_str(), &state) == 0 && state == 1;
}

// ---------------------------------------------------------------- channel

CHKOldVideoChannel::CHKOldVideoChannel() : CHKDecoderChannel(g_hk), m_pFileList(nullptr)
{
    m_nStreamType = 0;
}

CHKOldVideoChannel::~CHKOldVideoChannel()
{
    // The list of the last search belongs to the library and is freed by it. The channel's records
    // hold their own copies of the names and do not point into it.
    if (m_pFileList && g_hk.FreeFileList)
        g_hk.FreeFileList(m_pFileList);
}

LONG CHKOldVideoChannel::TakeLocalPort() { return TakePort(); }
void CHKOldVideoChannel::ReturnDecoderPort(LONG port) { ReturnPort(port); }

// The client unit is asked of the device at each use instead of being stored in the channel. A
// channel without a device gets -1, which StartRealPlay and StopRealPlay refuse.
static int ClientUnit(CBaseVideoChannel* ch)
{
    return ch->m_pDevice ? ch->m_pDevice->GetLoginHandle() : -1;
}

bool CHKOldVideoChannel::StartRealPlay()
{
    // Live view and playback exclude each other when live view starts; each call does nothing if
    // its stream is not running.
    StopRealPlay();
    StopPlayBack();
    int cu = ClientUnit(this);
    if (!g_hk.StartStream || cu < 0)
        return false;
    // The port has to be set before StartStream, because LiveCallback reads it and may run before
    // that call returns.
    m_nLivePort = TakePort();
    if (m_nLivePort < 0)
        return false;
    // Registers the overlay's draw callback on the port, so it has to come after TakePort and be
    // repeated for each new port.
    SetOsdText("");
    m_nLiveHandle = g_hk.StartStream(cu, m_pDevice->m_strDeviceCode.c_str(), m_nChannel,
                                     m_nStreamType, 1, 0, LiveCallback, this);
    if (m_nLiveHandle >= 0) {
        m_bRealPlaying = 1;
        return true;
    }
    ReturnPort(m_nLivePort);
    m_nLivePort = -1;
    m_bRealPlaying = 0;
    return false;
}

bool CHKOldVideoChannel::StopRealPlay()
{
    int cu = ClientUnit(this);
    if (m_nLiveHandle < 0 || cu < 0)
        return false;
    if (g_hk.StopStream && g_hk.StopStream(cu, m_nLiveHandle) == 0)
        m_nLiveHandle = -1;
    if (m_nLivePort < 0)
        return false;
    // The port is stopped and closed, and the recording ended, before the port is returned: once
    // in the pool it can go to another channel at once.
    if (g_hk.Stop)
        g_hk.Stop(m_nLivePort);
    if (g_hk.CloseStream)
        g_hk.CloseStream(m_nLivePort);
    StopLocalRecord();
    ReturnPort(m_nLivePort);
    m_nLivePort = -1;
    m_bRealPlaying = 0;
    return true;
}

// Receives the blocks of a live stream. A block of type 0 opens the decoder and starts it in the
// live window; type 1 blocks are fed to it. Blocks of either type also go to the record file while
// one is requested. A null pointer or a negative length gets -1 and changes nothing.
int CALLBACK CHKOldVideoChannel::LiveCallback(void* user, int handle, int type, const char* data,
                                              int len)
{
    CHKOldVideoChannel* ch = static_cast<CHKOldVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return -1;
    int port = ch->m_nLivePort;
    if (type == 0) {
        // The mode has to be set before the stream is opened: 0 here, 1 in PlaybackCallback.
        if (g_hk.SetStreamOpenMode)
            g_hk.SetStreamOpenMode(port, 0);
        if (g_hk.OpenStream && g_hk.Play && ch->m_hRealWnd) {
            g_hk.OpenStream(port, (BYTE*)data, (DWORD)len, kDecoderBufferBytes);
            g_hk.Play(port, ch->m_hRealWnd);
        }
    } else if (type == 1 && g_hk.InputData) {
        g_hk.InputData(port, (BYTE*)data, (DWORD)len);
    }
    // Decoding is done outside the lock; only the file part needs it. StartLocalRecord and
    // StopLocalRecord change the file and its flags under the same lock, so a block never meets a
    // file that is half opened or being closed.
    RecordGuard hold(ch);
    if (ch->m_bRecordRequested && ch->m_recordFile.hFile != INVALID_HANDLE_VALUE) {
        ch->m_recordFile.Write(data, (unsigned)len);
        ch->m_bRecording = 1;
    }
    return 0;
}

bool CHKOldVideoChannel::StartLocalRecord()
{
    // Ends an earlier recording and clears m_bRecordFileOpen; with that flag still set, the start
    // below would be refused.
    StopLocalRecord();
    if (m_nLiveHandle < 0)
        return false;
    SYSTEMTIME now = LocalNow();
    std::wstring folder = GetDeviceManager().GetVideoPath();
    if (!CDeviceManager::EnsureFolder(folder))
        return false;
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_VEHICLE, MEDIA_FILE_RECORD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, now, "mp4");
    if (name.empty())
        return false;
    char header[128];
    memset(header, 0, sizeof(header));
    int headerLen = 0;
    // LiveCallback waits on this lock until the header is written and the flags are set. So the
    // header comes first in the file and live blocks follow it.
    RecordGuard hold(this);
    m_strRecordFile = name;
    bool ok = g_hk.GetH264Header &&
              g_hk.GetH264Header(ClientUnit(this), m_nLiveHandle, header, &headerLen) == 0 &&
              !m_bRecordFileOpen;
    if (ok) {
        if (!m_recordFile.Open(m_strRecordFile)) {
            m_bRecordFileOpen = 0;
            m_bRecording = 0;
            ok = false;
        } else {
            m_bRecordFileOpen = 1;
            if (headerLen > (int)sizeof(header))
                headerLen = sizeof(header);   // the header length comes from the platform
            if (headerLen > 0)
                m_recordFile.Write(header, (unsigned)headerLen);
            m_bRecording = 1;
            m_bRecordRequested = 1;
        }
    }
    return ok;
}

bool CHKOldVideoChannel::QueryRecordFiles(int64_t tBegin, int64_t tEnd)
{
    // A running download or playback finds its record by name in the list that a search empties
    // and refills, so no search is made meanwhile.
    if (!g_hk.SearchFile || m_bDownloading || m_bPlayingBack)
        return false;
    HKOldSearchTime b = ToSearchTime(tBegin);
    HKOldSearchTime e = ToSearchTime(tEnd);
    // The pointer is about to be replaced, so the previous search's list is given back to the
    // library first.
    if (m_pFileList && g_hk.FreeFileList)
        g_hk.FreeFileList(m_pFileList);
    m_pFileList = g_hk.SearchFile(ClientUnit(this), m_pDevice->m_strDeviceCode.c_str(),
                                  m_nChannel, 255, b, e);
    // The records of the last search stay in place when this one finds nothing, since they are
    // cleared only below.
    if (!m_pFileList)
        return false;
    RecordGuard hold(this);
    ClearRecords();
    // The times are cut from the file name: the begin from offset 6 and the end from offset 20, 14
    // digits each. In "ABCDEF2024010508000020240105083000" they are 08:00:00 and 08:30:00, 1800
    // seconds apart.
    for (HKOldFileNode* node = m_pFileList; node; node = node->pNext) {
        tagRecordFileInfo* rec = NewRecord();
        // The name may fill its array without a terminator, so strnlen bounds the read.
        std::string name(node->szName, strnlen(node->szName, sizeof(node->szName)));
        CopyText(rec->szFileName, sizeof(rec->szFileName), name);
        rec->nRecordSource = 0;
        // A name too short for a time text gets the time 0.
        rec->tBegin = ParseRecordTime(name.size() > 6 ? name.substr(6, 14) : "", &rec->stBegin);
        rec->tEnd = ParseRecordTime(name.size() > 20 ? name.substr(20, 14) : "", &rec->stEnd);
        rec->nFileSize = 0;
        rec->nDuration = rec->tEnd - rec->tBegin;
        m_vecRecords.push_back(rec);
    }
    return true;
}

bool CHKOldVideoChannel::DownloadByFile(std::string fileName, int fileSize)
{
    // The channel has one handle, path and file name for downloads, so a running one has to end
    // before the next starts.
    StopDownload();
    if (!g_hk.DownloadFileEx) {
        m_bDownloading = 0;
        return false;
    }
    std::wstring folder = GetDeviceManager().GetVideoPath();
    if (!CDeviceManager::EnsureFolder(folder))
        return false;
    std::wstring path = MediaFileName(folder, MEDIA_PREFIX_HIK_VEHICLE, MEDIA_FILE_DOWNLOAD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, LocalNow(), "mp4");
    if (path.empty())
        return false;
    // DownloadCallback appends to this path, so an older file of the same name would otherwise
    // stay in front of the new data.
    DeleteFileW(path.c_str());
    {
        // Path and name are set before the library call, because DownloadCallback uses both and
        // may run before that call returns.
        RecordGuard hold(this);
        m_strDownloadPath = path;
        m_strDownloadFile = fileName;
    }
    m_nDownloadHandle = g_hk.DownloadFileEx(ClientUnit(this), m_pDevice->m_strDeviceCode.c_str(),
                                            fileName.c_str(), "", 0, DownloadCallback, this);
    if (m_nDownloadHandle < 0) {
        m_bDownloading = 0;
        return false;
    }
    {
        RecordGuard hold(this);
        // A name that is not in the list still downloads; there is just no record to show its
        // progress.
        if (tagRecordFileInfo* rec = FindRecordByName(fileName))
            rec->nDownloadState = RECORD_DOWNLOAD_RUNNING;
    }
    m_bDownloading = 1;
    return true;
}

// Appends each block to the download file and works out the progress from done and total: 300 of
// 1200 is 0.25 and shows as 25. A total of 0 counts as no progress, which avoids a division by
// zero. If the file can't be opened, the result is -1 and the record stays as it was.
int CALLBACK CHKOldVideoChannel::DownloadCallback(void* user, int handle, int type,
                                                  const char* data, int len, unsigned total,
                                                  unsigned done)
{
    CHKOldVideoChannel* ch = static_cast<CHKOldVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return -1;
    int result = 0;
    RecordGuard hold(ch);
    if (!AppendToFile(ch->m_strDownloadPath, data, len)) {
        result = -1;
    } else {
        float p = total ? (float)done / (float)total : 0.0f;
        for (tagRecordFileInfo* rec : ch->m_vecRecords) {
            if (ch->m_strDownloadFile != rec->szFileName)
                continue;
            rec->nDownloadProgress = (int)(p * 100);
            // Only the record changes when the full size is reached; the handle and m_bDownloading
            // stay set until StopDownload.
            if (p >= 1.0f) {
                rec->nDownloadState = RECORD_DOWNLOAD_DONE;
                break;
            }
        }
    }
    return result;
}

bool CHKOldVideoChannel::StopDownload()
{
    if (!g_hk.StopDownloadFile || m_nDownloadHandle < 0)
        return false;
    // When the library refuses, the handle is kept: the stop can be tried again, and MayCallBack
    // goes on reporting the channel as in use.
    if (g_hk.StopDownloadFile(ClientUnit(this), m_nDownloadHandle) < 0)
        return false;
    {
        // Taken only after the library call. DownloadCallback needs the same lock, so holding it
        // during the stop could block both sides if the library waits for a running callback.
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(m_strDownloadFile))
            rec->nDownloadState = RECORD_DOWNLOAD_STOPPED;
    }
    m_nDownloadHandle = -1;
    m_bDownloading = 0;
    return true;
}

bool CHKOldVideoChannel::PlayBackByFile(std::string fileName, int fileSize)
{
    // Playbacks and local files share the play window, so whichever is running ends first.
    StopPlayBack();
    StopLocalFile();
    if (!g_hk.DownloadFileEx)
        return false;
    // Taken before the library call, because PlaybackCallback reads the port and may run at once.
    // A failed start gives it back below.
    m_nPlayPort = TakePort();
    if (m_nPlayPort < 0)
        return false;
    m_nPlayHandle = g_hk.DownloadFileEx(ClientUnit(this), m_pDevice->m_strDeviceCode.c_str(),
                                        fileName.c_str(), "", 0, PlaybackCallback, this);
    if (m_nPlayHandle < 0) {
        ReturnPort(m_nPlayPort);
        m_nPlayPort = -1;
        m_bPlayingBack = 0;
        return false;
    }
    PlaybackStarted(fileName);
    m_bPlayingBack = 1;
    return true;
}

// Decodes a recorded file as it arrives and notes how much has come: 600 of 800 sets fPlayPos to
// 0.75. The position thus follows the data received, not the picture being shown, and GetPlayPos
// reads it from the record.
int CALLBACK CHKOldVideoChannel::PlaybackCallback(void* user, int handle, int type,
                                                  const char* data, int len, unsigned total,
                                                  unsigned done)
{
    CHKOldVideoChannel* ch = static_cast<CHKOldVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return -1;
    int port = ch->m_nPlayPort;
    if (type == 0) {
        if (g_hk.SetStreamOpenMode)
            g_hk.SetStreamOpenMode(port, 1);
        if (g_hk.OpenStream && g_hk.Play && ch->m_hPlayWnd) {
            g_hk.OpenStream(port, (BYTE*)data, (DWORD)len, kDecoderBufferBytes);
            g_hk.Play(port, ch->m_hPlayWnd);
        }
    } else if (type == 1 && g_hk.InputData) {
        g_hk.InputData(port, (BYTE*)data, (DWORD)len);
    }
    float p = total ? (float)done / (float)total : 0.0f;
    RecordGuard hold(ch);
    for (tagRecordFileInfo* rec : ch->m_vecRecords) {
        if (ch->m_strPlayFile != rec->szFileName)
            continue;
        rec->fPlayPos = p;
        // The record no longer shows as playing once the last data is in. The port stays open
        // until StopPlayBack, so the decoder can go on with what it still holds.
        if (p >= 1.0f) {
            rec->nPlayState = RECORD_PLAY_NONE;
            break;
        }
    }
    return 0;
}

bool CHKOldVideoChannel::StopPlayBack()
{
    if (!g_hk.StopDownloadFile || m_nPlayHandle < 0)
        return false;
    g_hk.StopDownloadFile(ClientUnit(this), m_nPlayHandle);
    m_nPlayHandle = -1;
    {
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
            rec->nPlayState = RECORD_PLAY_NONE;
    }
    m_bPlayingBack = 0;
    if (m_nPlayPort < 0)
        return false;
    // The library's feed is stopped above before the decoder is closed, and the port is returned
    // last, when this channel no longer uses it.
    if (g_hk.Stop)
        g_hk.Stop(m_nPlayPort);
    if (g_hk.CloseStream)
        g_hk.CloseStream(m_nPlayPort);
    ReturnPort(m_nPlayPort);
    m_nPlayPort = -1;
    // The sound ended with the port. Setting the flag back to off makes the next OpenSound call
    // the library for the new port instead of returning early.
    m_nSoundOff = 1;
    return true;
}

bool CHKOldVideoChannel::SetPlayPos(float pos)
{
    // Seeking works on a local file only; a playback from the device has no local port and gets
    // false.
    if (m_nLocalPort < 0 || !g_hk.SetPlayPos)
        return false;
    return g_hk.SetPlayPos(m_nLocalPort, pos) != 0;
}

bool CHKOldVideoChannel::GetPlayPos(float* pos)
{
    if (!pos)
        return false;
    // A local file comes first and is asked of the decoder; a playback gets the share last stored
    // by PlaybackCallback. When the result is false, pos is left untouched.
    if (m_nLocalPort >= 0) {
        if (!g_hk.GetPlayPos)
            return false;
        *pos = g_hk.GetPlayPos(m_nLocalPort);
        return true;
    }
    if (m_nPlayHandle >= 0) {
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile);
        if (rec)
            *pos = rec->fPlayPos;
        return rec != nullptr;
    }
    return false;
}

bool CHKOldVideoChannel::CapturePicture(int format, int source, std::string* path)
{
    SYSTEMTIME now = LocalNow();
    std::wstring folder = GetDeviceManager().GetPhotoPath();
    if (!CDeviceManager::EnsureFolder(folder))
        return false;
    const char* ext = format == 1 ? "jpg" : (format == 2 ? "bmp" : "");
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_VEHICLE, MEDIA_FILE_SNAPSHOT,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, now, ext);
    if (name.empty())
        return false;
    // The path is handed out before the picture is taken, so it counts only when the method
    // returns true.
    if (path)
        *path = WideToAnsi(name);
    // The playback's picture before the live one: the source is not asked.
    int port = m_nPlayPort >= 0 ? m_nPlayPort : (m_nLivePort >= 0 ? m_nLivePort : m_nLocalPort);
    DWORD size = 0;
    // The buffer size comes from the picture now on the port, so it has to be asked for each
    // snapshot; without a usable size none is taken.
    if (!SnapshotSize(port, format, &size))
        return false;
    return SaveSnapshot(port, format, size, name) == 1;
}

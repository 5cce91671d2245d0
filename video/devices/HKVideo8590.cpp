/*
 * Drives a video platform through one vendor library whose functions are bound at run time into a
 * shared table. The devices share a single platform login, kept in the device manager under its
 * lock; a channel turns it and its camera id into live views, recordings, searches, replays,
 * downloads and talk. A channel keeps the handle of what it has open, with a negative value for
 * none, and gives it up only when the platform accepts the stop. A search comes first: its
 * callback fills the record list from which downloads and replays take their addresses. That list
 * is shared with the callback and the download progress thread, so it is touched under the record
 * lock.
 */
#include "HKVideo8590.h"

#include <cstdio>
#include <cstring>

#include "DeviceManager.h"
#include "HKOldVideo.h"
#include "HikStdTypes.h"
#include "Hik8590ListCore.h"
#include "OsdDraw.h"
#include "ScopedCS.h"
#include "VendorSdk.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "CodePageText.h"

namespace {

// The progress thread reads this at each pass while another thread may set it, so writes go
// through SetDownloadPollMs.
volatile LONG g_downloadPollMs = CHKVideoChannel8590::DOWNLOAD_POLL_MS;
const int kReplayPause = 2;
const int kReplayResume = 3;
// Added to the speed level to form the control code: level 2 is sent as 16 + 2 = 18.
const int kReplaySpeedBase = 16;
// One less and one more than the neutral 16, so adding the current level asks for the neighbouring
// step: at level 2 slower sends 17 (16 + 1) and faster sends 19 (16 + 3).
const int kLocalSlowerBase = 15;
const int kLocalFasterBase = 17;
const char kDownloadExtension[] = "hikvision";
const wchar_t kStdLibrary[] = L"VideoDependsDLL\\HK8590\\StdClient_Hikvision30.dll";

// One slot per library function, null until bound. Callers test the slot before the call, so an
// absent function makes that operation fail instead of crashing the process.
struct HikStdSdk
{
    PFN_Std_Void Initialize = nullptr;
    PFN_Std_Void UnInitialize = nullptr;
    PFN_Std_Login Login = nullptr;
    PFN_Std_Handle Logout = nullptr;
    PFN_Std_GetCamIdByDevAndChan GetCamId = nullptr;
    PFN_Std_GetDevOnlineStatus GetDevOnlineStatus = nullptr;
    PFN_Std_StartRealPlay StartRealPlay = nullptr;
    PFN_Std_Handle StopRealPlay = nullptr;
    PFN_Std_StartLocalRecord StartLocalRecord = nullptr;
    PFN_Std_Handle StopLocalRecord = nullptr;
    PFN_Std_Capture Capture = nullptr;
    PFN_Std_Handle OpenSound = nullptr;
    PFN_Std_Handle CloseSound = nullptr;
    // Shares the one-integer signature of the handle calls, but its argument is the volume.
    PFN_Std_Handle SetVolume = nullptr;
    PFN_Std_StartDevTalk StartDevTalk = nullptr;
    PFN_Std_Handle StopDevTalk = nullptr;
    PFN_Std_RecordFind RecordFind = nullptr;
    PFN_Std_StreamReplayByFile StreamReplayByFile = nullptr;
    PFN_Std_Handle StopStreamReplay = nullptr;
    PFN_Std_HandleInt StreamReplayControl = nullptr;
    PFN_Std_StartDownloadByFile StartDownloadByFile = nullptr;
    PFN_Std_Handle StopDownload = nullptr;
    // Gives the percentage as its return value, unlike the replay position, which comes back
    // through a pointer.
    PFN_Std_Handle GetDownloadPos = nullptr;
    PFN_Std_StartFileReplay StartFileReplay = nullptr;
    PFN_Std_Handle StopFileReplay = nullptr;
    PFN_Std_HandleInt FileReplayControl = nullptr;
    PFN_Std_HandleOutInt GetFileReplayPos = nullptr;
    PFN_Std_HandleOutInt GetFileTotalTime = nullptr;
    PFN_Std_HandleInt SetStreamReplayPos = nullptr;
    PFN_Std_SetDrawCBF SetDrawCBF = nullptr;
    // Bound with the others but never called.
    FARPROC GetVolume = nullptr;
    FARPROC GetCameraInfo = nullptr;
    FARPROC GetCameraStatus = nullptr;
    FARPROC GetLastError = nullptr;
    FARPROC SetSteamCBF = nullptr;
    FARPROC SetMessageCBF = nullptr;
    FARPROC SetDownloadDataCBF = nullptr;
};

// Every entry point the loader binds, with its slot; the listing for the
// tests walks the same table.
template <class Fn>
void ForEachStdEntry(HikStdSdk& sdk, Fn&& bind)
{
    bind("Std_Initialize", &sdk.Initialize);
    bind("Std_UnInitialize", &sdk.UnInitialize);
    bind("Std_Login", &sdk.Login);
    bind("Std_Logout", &sdk.Logout);
    bind("Std_GetCamIdByDevAndChan", &sdk.GetCamId);
    bind("Std_GetDevOnlineStatus", &sdk.GetDevOnlineStatus);
    bind("Std_StartRealPlay", &sdk.StartRealPlay);
    bind("Std_StopRealPlay", &sdk.StopRealPlay);
    bind("Std_StartLocalRecord", &sdk.StartLocalRecord);
    bind("Std_StopLocalRecord", &sdk.StopLocalRecord);
    bind("Std_Capture", &sdk.Capture);
    bind("Std_OpenSound", &sdk.OpenSound);
    bind("Std_CloseSound", &sdk.CloseSound);
    bind("Std_SetVolume", &sdk.SetVolume);
    bind("Std_GetVolume", &sdk.GetVolume);
    bind("Std_StartDevTalk", &sdk.StartDevTalk);
    bind("Std_StopDevTalk", &sdk.StopDevTalk);
    bind("Std_RecordFind", &sdk.RecordFind);
    bind("Std_StreamReplayByFile", &sdk.StreamReplayByFile);
    bind("Std_StopStreamReplay", &sdk.StopStreamReplay);
    bind("Std_StreamReplayControl", &sdk.StreamReplayControl);
    bind("Std_StartDownloadByFile", &sdk.StartDownloadByFile);
    bind("Std_StopDownload", &sdk.StopDownload);
    bind("Std_GetDownloadPos", &sdk.GetDownloadPos);
    bind("Std_StartFileReplay", &sdk.StartFileReplay);
    bind("Std_StopFileReplay", &sdk.StopFileReplay);
    bind("Std_FileReplayControl", &sdk.FileReplayControl);
    bind("Std_GetFileReplayPos", &sdk.GetFileReplayPos);
    bind("Std_GetFileTotalTime", &sdk.GetFileTotalTime);
    bind("Std_SetStreamReplayPos", &sdk.SetStreamReplayPos);
    bind("Std_GetCameraInfo", &sdk.GetCameraInfo);
    bind("Std_GetCameraStatus", &sdk.GetCameraStatus);
    bind("Std_GetLastError", &sdk.GetLastError);
    bind("Std_SetSteamCBF", &sdk.SetSteamCBF);
    bind("Std_SetMessageCBF", &sdk.SetMessageCBF);
    bind("Std_SetDrawCBF", &sdk.SetDrawCBF);
    bind("Std_SetDownloadDataCBF", &sdk.SetDownloadDataCBF);
}

// Filled by LoadHik8590Sdk and read elsewhere without a lock, so loading has to be over before
// devices and channels are used.
HikStdSdk g_std;
// Null entries mean that nobody listens; each use tests its entry first.
Hik8590PluginHooks g_hooks = {nullptr, nullptr};

// The platform login handle of the manager, read under its lock.
int LoginHandle()
{
    CDeviceManager& mgr = GetDeviceManager();
    CScopedCS<CRITICAL_SECTION> login(mgr.m_pHik8590Lock);
    // The lock covers only this read. The value is a snapshot: another thread may renew the login
    // before the caller uses it. It is -1 while nobody is logged in.
    int h = mgr.m_nHik8590Login;
    return h;
}

std::string ToUtf8(const std::string& ansi) { return codepage::AnsiToUtf8(ansi); }
std::string ToUtf8(const std::wstring& wide)
{
    return ToUtf8(WideToAnsi(wide));
}

std::string SearchText(int64_t t)
{
    // Local time in the platform's search form: 5 March 2024, 14:07:09 becomes "20240305T140709Z".
    SYSTEMTIME st;
    // These values stay when the time cannot be converted; the text is then "00000000T-1-1-1Z",
    // which names no real moment.
    int y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1;
    if (TimeToLocalSystemTime(t, &st)) {
        y = st.wYear;
        mo = st.wMonth;
        d = st.wDay;
        h = st.wHour;
        mi = st.wMinute;
        s = st.wSecond;
    }
    char buf[64];
    snprintf(buf, sizeof(buf), "%04d%02d%02dT%02d%02d%02dZ", y, mo, d, h, mi, s);
    return buf;
}

// "YYYYMMDDThhmmss..." to local time; a missing part reads as 0.
int64_t ListTime(const std::string& text, SYSTEMTIME* st)
{
    // Reads up to n digits from a fixed position and stops at the first other character or at the
    // end of the text, so a cut or malformed part never reads past the string.
    auto part = [&text](size_t pos, size_t n) {
        int v = 0;
        for (size_t i = pos; i < pos + n && i < text.size() && text[i] >= '0' && text[i] <= '9';
             ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    // Position 8, the "T", is skipped, and short parts are padded with zeros: "20240305T14" gives
    // "20240305140000".
    char digits[32];
    snprintf(digits, sizeof(digits), "%04d%02d%02d%02d%02d%02d", part(0, 4), part(4, 2),
             part(6, 2), part(9, 2), part(11, 2), part(13, 2));
    int64_t t = ParseRecordTime(strlen(digits) == 14 ? digits : "", st);
    // The text carries neither a weekday nor milliseconds, so both are set to a fixed value.
    st->wDayOfWeek = 0;
    st->wMilliseconds = 0;
    return t;
}

std::string Narrow(const std::wstring& w) { return WideToAnsi(w); }

}  // namespace

// A plain copy without a lock: set the hooks before a search can be answered.
void SetHik8590PluginHooks(const Hik8590PluginHooks& hooks) { g_hooks = hooks; }

std::vector<VendorBinding> Hik8590SdkBindings()
{
    // A throwaway table: only the names are collected, so listing them neither loads the library
    // nor touches the live slots.
    HikStdSdk probe;
    std::vector<std::string> names;
    ForEachStdEntry(probe, [&names](const char* name, auto*) { names.push_back(name); });
    return {{kStdLibrary, names}};
}

// True means that the library was loaded, not that each function was found; a slot left null shows
// up later, at the operation that needs it.
bool LoadHik8590Sdk()
{
    HMODULE lib = LoadVendorLibrary(kStdLibrary);
    if (!lib)
        return false;
    ForEachStdEntry(g_std, [lib](const char* name, auto* slot) { BindProc(lib, name, slot); });
    // Called after the whole table is bound, and before any login can be made through it.
    if (g_std.Initialize)
        g_std.Initialize();
    return true;
}

// The logout comes before UnInitialize because it still needs the initialised library. The handle
// is cleared under the same lock, so no later reader picks up the ended login.
void UnloadHik8590Platform()
{
    CDeviceManager& mgr = GetDeviceManager();
    {
        CScopedCS<CRITICAL_SECTION> login(mgr.m_pHik8590Lock);
        if (mgr.m_nHik8590Login >= 0 && g_std.Logout)
            g_std.Logout(mgr.m_nHik8590Login);
        mgr.m_nHik8590Login = -1;
    }
    if (g_std.UnInitialize)
        g_std.UnInitialize();
}

// Logs in only when no login is held. The first device to get through supplies the address and
// account, and later devices reuse that handle whatever their own settings are. The lock stays
// held during the platform call, so two threads cannot both log in: the second waits and finds the
// handle.
bool Hik8590PlatformLogin(CBaseVideoDevice* device)
{
    CDeviceManager& mgr = GetDeviceManager();
    CScopedCS<CRITICAL_SECTION> login(mgr.m_pHik8590Lock);
    if (mgr.m_nHik8590Login == -1 && g_std.Login)
        mgr.m_nHik8590Login = g_std.Login(device->m_strServerIP.c_str(), device->m_nPort,
                                          device->m_strUser.c_str(), device->m_strPassword.c_str());
    // Zero is a valid handle; only negative values are failures.
    bool ok = mgr.m_nHik8590Login >= 0;
    // Any failed login, whatever negative value it returned, is tried again
    // at the next call.
    if (!ok)
        mgr.m_nHik8590Login = -1;
    return ok;
}

// Appends one new record per list item to out and returns their number, 0 for a list without
// items. It returns -1 for missing arguments or unreadable text, and out is then unchanged,
// because reading finishes before the first record is made. The caller takes over the records.
int ParseHik8590RecordList(const std::string& xml, CBaseVideoChannel* channel,
                           std::vector<tagRecordFileInfo*>* out)
{
    if (!out || xml.empty() || !channel || !channel->m_pDevice)
        return -1;
    std::vector<Hik8590ListItem> items;
    if (ReadHik8590ListItems(xml, &items) < 0)
        return -1;
    std::wstring prefix;
    int counter = 0;
    for (const Hik8590ListItem& item : items) {
        tagRecordFileInfo* rec = channel->NewRecord();
        rec->nRecordSource = 0;
        if (item.hasName) {
            // The record's file name is its position in the list, "0", "1" and so on. Downloads
            // and replays are later asked for by this name.
            char index[16];
            snprintf(index, sizeof(index), "%d", counter);
            CopyText(rec->szFileName, sizeof(rec->szFileName), index);
            // Only the first item's name is kept; it goes into the addresses of the items after it
            // too.
            if (counter == 0)
                prefix = item.name;
        }
        if (item.hasBegin)
            rec->tBegin = ListTime(Narrow(item.begin), &rec->stBegin);
        if (item.hasEnd)
            rec->tEnd = ListTime(Narrow(item.end), &rec->stEnd);
        rec->nDuration = rec->tEnd - rec->tBegin;
        // Text that does not start with a number gives 0, and a size beyond the int range is
        // capped by _wtoi.
        if (item.hasSize)
            rec->nFileSize = (int32_t)_wtoi(item.size.c_str());
        // This address, not the file name, is what the platform gets when the record is downloaded
        // or replayed.
        if (item.hasUrl)
            CopyText(rec->szRecordUrl, sizeof(rec->szRecordUrl),
                     Narrow(Hik8590RecordUrl(prefix, item.url, counter)));
        out->push_back(rec);
        ++counter;
    }
    return counter;
}

// ---------------------------------------------------------------- device

CHKVideoDeviceVideo8590::CHKVideoDeviceVideo8590() {}

bool CHKVideoDeviceVideo8590::Login() { return Hik8590PlatformLogin(this); }

bool CHKVideoDeviceVideo8590::Logout()
{
    // Channels go also when the platform is not logged in: the manager deletes
    // the device right after this call. The platform login stays.
    ReleaseAllChannels();
    // Tells whether the shared login is held; it says nothing about how the release of the
    // channels went.
    return LoginHandle() >= 0;
}

std::list<std::string> CHKVideoDeviceVideo8590::GetDeviceInfo()
{
    StartHikDeviceInfo(this);
    if (Hik8590PlatformLogin(this) && g_std.GetDevOnlineStatus) {
        // Starts outside the two known answers, so a failed query adds no status line. Note the
        // direction: 0 is online and 1 is offline.
        int state = -1;
        g_std.GetDevOnlineStatus(LoginHandle(), m_strDeviceCode.c_str(), &state);
        if (state == 1)
            m_lstInfo.push_back(InfoLine(L"设备状态: 离线"));
        else if (state == 0)
            m_lstInfo.push_back(InfoLine(L"设备状态: 在线"));
    }
    return m_lstInfo;
}

bool CHKVideoDeviceVideo8590::IsOnline()
{
    // May log in to the platform first, so the call can take as long as a login does.
    if (!Hik8590PlatformLogin(this) || !g_std.GetDevOnlineStatus)
        return false;
    // Without an answer the state stays -1, and the device counts as offline.
    int state = -1;
    g_std.GetDevOnlineStatus(LoginHandle(), m_strDeviceCode.c_str(), &state);
    return state == 0;
}

// ---------------------------------------------------------------- channel

CHKVideoChannel8590::CHKVideoChannel8590()
    : m_nLocalHandle(-1), m_nRecordHandle(-1), m_nSearches(0), m_hDownloadThread(nullptr), m_bDownloadThreadRun(0)
{
    m_nStreamType = 0;
}

CHKVideoChannel8590::~CHKVideoChannel8590()
{
    // The progress thread reads this channel: it must be gone first.
    m_bDownloadThreadRun = 0;
    if (m_hDownloadThread) {
        WaitForSingleObject(m_hDownloadThread, INFINITE);
        CloseHandle(m_hDownloadThread);
    }
}

// Fetches the camera id once and keeps it: live view and search call this first, and later calls
// return without asking the platform.
bool CHKVideoChannel8590::EnsureCameraId()
{
    if (!m_strCameraId.empty())
        return true;
    if (!g_std.GetCamId)
        return false;
    char buf[500];
    memset(buf, 0, sizeof(buf));
    // Channels count from 1 here and from 0 on the platform: channel 1 asks for index 0.
    int rc = g_std.GetCamId(LoginHandle(), m_pDevice->m_strDeviceCode.c_str(), m_nChannel - 1, buf);
    if (rc == -1) {
        // The login has expired: log in once more and ask again.
        CDeviceManager& mgr = GetDeviceManager();
        {
            CScopedCS<CRITICAL_SECTION> login(mgr.m_pHik8590Lock);
            // Hik8590PlatformLogin does nothing while a handle is held, so the expired one has to
            // go first. The inner block frees the lock before the login call takes it again.
            mgr.m_nHik8590Login = -1;
        }
        if (!Hik8590PlatformLogin(m_pDevice))
            return false;
        memset(buf, 0, sizeof(buf));
        rc = g_std.GetCamId(LoginHandle(), m_pDevice->m_strDeviceCode.c_str(), m_nChannel - 1, buf);
    }
    // Other negative answers are not taken for an expired login and fail at once, without a second
    // try.
    if (rc < 0)
        return false;
    buf[sizeof(buf) - 1] = 0;
    m_strCameraId = buf;
    // An empty id counts as a failure and is asked for again at the next call.
    return !m_strCameraId.empty();
}

bool CHKVideoChannel8590::StartRealPlay()
{
    // The library renders into the window: no window, no live view.
    if (!m_hRealWnd)
        return false;
    // The result is not needed: it is also false when no view was open. The handle tells whether
    // one is left.
    StopRealPlay();
    if (m_nLiveHandle >= 0)
        return false;   // the platform would not end the last view: never lose its handle
    if (!g_std.StartRealPlay || !EnsureCameraId())
        return false;
    // The platform keeps this pointer for its callbacks, so the channel has to outlive the view.
    int h = g_std.StartRealPlay(LoginHandle(), m_strCameraId.c_str(), m_hRealWnd, m_nStreamType,
                                StreamCallback, this);
    if (h < 0)
        return false;
    // Stored before SetOsdText, which needs the live handle to attach the drawing function.
    m_nLiveHandle = h;
    SetOsdText("");
    m_bRealPlaying = 1;
    return true;
}

bool CHKVideoChannel8590::StopRealPlay()
{
    if (m_nLiveHandle < 0)
        return false;
    // The recording ends before the view, because StopLocalRecord works on the live handle and
    // does nothing once that is -1.
    if (m_bRecording == 1)
        StopLocalRecord();
    if (!g_std.StopRealPlay)
        return false;
    // A refused stop leaves the view open and marked so: it still calls back.
    if (g_std.StopRealPlay(m_nLiveHandle) < 0)
        return false;
    m_bRealPlaying = 0;
    m_nLiveHandle = -1;
    return true;
}

// Serves live views and both kinds of replay. The stream data is not used, as the library draws by
// itself; a call only brings the recording flag in line with the request, so a recording shows as
// running once the stream delivers something after the request.
void CALLBACK CHKVideoChannel8590::StreamCallback(int, int, const char*, int, int, void* user)
{
    CHKVideoChannel8590* ch = static_cast<CHKVideoChannel8590*>(user);
    if (ch)
        ch->m_bRecording = ch->m_bRecordRequested ? 1 : 0;
}

bool CHKVideoChannel8590::SetOsdText(std::string text)
{
    return m_nLiveHandle >= 0 && g_std.SetDrawCBF &&
           g_std.SetDrawCBF(m_nLiveHandle, DrawOsdTextStd, this) >= 0;
}

bool CHKVideoChannel8590::StartLocalRecord()
{
    // Ends a recording still running on this view, so that a second start opens a new file.
    StopLocalRecord();
    if (m_nLiveHandle < 0)
        return false;
    std::wstring folder = GetDeviceManager().GetVideoPath();
    if (!CDeviceManager::EnsureFolder(folder))
        return false;
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_STD, MEDIA_FILE_RECORD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, LocalNow(), "");
    if (name.empty() || !g_std.StartLocalRecord)
        return false;
    // The file name is handed over without an extension; the library chooses one and reports it
    // here.
    char ext[64];
    memset(ext, 0, sizeof(ext));
    int rc = g_std.StartLocalRecord(m_nLiveHandle, ToUtf8(name).c_str(), ext, sizeof(ext));
    if (rc < 0)
        return false;
    // Terminated by hand in case the library fills the whole buffer.
    ext[sizeof(ext) - 1] = 0;
    if (!IsSafeMediaExtension(ext)) {
        // The name goes on to the local list and the file explorer: accept
        // only a short alphanumeric extension.
        if (g_std.StopLocalRecord)
            g_std.StopLocalRecord(m_nLiveHandle);
        CLogWriter::WriteFormat("StartLocalRecord - extension refused: %.64s", ext);
        return false;
    }
    // Nothing is stored before the extension has passed the check, so a refused recording leaves
    // no file name or request flag behind.
    m_nRecordHandle = rc;
    m_strRecordFile = name + L"." + AnsiToWide(ext);
    // Only the request is set here; StreamCallback raises m_bRecording from it.
    m_bRecordRequested = 1;
    return true;
}

// The platform ends a recording by the live handle, not by the record handle. The flags are
// cleared even if it refuses, and only the record handle then stays; true means that a view was
// open.
bool CHKVideoChannel8590::StopLocalRecord()
{
    if (m_nLiveHandle < 0)
        return false;
    if (g_std.StopLocalRecord && g_std.StopLocalRecord(m_nLiveHandle) >= 0)
        m_nRecordHandle = -1;
    m_bRecording = 0;
    m_bRecordRequested = 0;
    return true;
}

bool CHKVideoChannel8590::CapturePicture(int format, int source, std::string* path)
{
    if ((m_nLiveHandle < 0 && m_nPlayHandle < 0 && m_nLocalHandle < 0) || !g_std.Capture)
        return false;
    // Source 1 takes the live view. Other values take the platform replay or, when there is none,
    // the local file.
    int handle = source == 1 ? m_nLiveHandle : (m_nPlayHandle >= 0 ? m_nPlayHandle : m_nLocalHandle);
    std::wstring folder = GetDeviceManager().GetPhotoPath();
    CDeviceManager::EnsureFolder(folder);
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_STD, MEDIA_FILE_SNAPSHOT,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, LocalNow(), "");
    if (name.empty())
        return false;
    // Filled before the capture is tried, so a path alone does not prove that a picture exists;
    // the return value does.
    if (path)
        *path = WideToAnsi(name) + (format == 1 ? ".jpg" : ".bmp");
    // The library numbers the formats differently: 1 (jpg) is sent as 0, anything else (bmp) as 1.
    return g_std.Capture(handle, ToUtf8(name).c_str(), format == 1 ? 0 : 1) >= 0;
}

bool CHKVideoChannel8590::QueryRecordFiles(int64_t tBegin, int64_t tEnd)
{
    // A new list would replace the records that a running download or replay still updates, so the
    // search is refused meanwhile. This refusal is silent; only a search that could not be started
    // is reported through the hook.
    if (m_nChannel < 1 || LoginHandle() < 0 || m_bDownloading || m_bPlayingBack)
        return false;
    std::string b = SearchText(tBegin);
    std::string e = SearchText(tEnd);
    bool started = false;
    if (g_std.RecordFind && EnsureCameraId()) {
        // The old list goes before the search starts, under the lock the
        // callback takes to store the new one: the two lists never mix.
        RecordGuard hold(this);
        // Counted before the call: the answer may come before it returns.
        InterlockedIncrement(&m_nSearches);
        int rc = g_std.RecordFind(LoginHandle(), m_strCameraId.c_str(), b.c_str(), e.c_str(), 0,
                                  SearchCallback, this);
        started = rc >= 0;
        // A refused search gets no answer, so its count is taken back here; otherwise MayCallBack
        // would stay true for good.
        if (!started)
            InterlockedDecrement(&m_nSearches);
        // Cleared only once the search is accepted, so a refused one leaves the old list in place.
        // The lock is still held, so an early answer on another thread waits until the clear is
        // over.
        if (started)
            ClearRecords();
    }
    if (started)
        return true;
    // A null channel marks the failure; the success message in SearchCallback carries the channel.
    if (g_hooks.recordListReady)
        g_hooks.recordListReady(nullptr, "Msg_Box_33");
    return false;
}

void CALLBACK CHKVideoChannel8590::SearchCallback(int, int, int* status, int, const char* xml,
                                                  void* user)
{
    CHKVideoChannel8590* ch = static_cast<CHKVideoChannel8590*>(user);
    if (ch && xml && *xml) {
        std::vector<tagRecordFileInfo*> records;
        // Parsed before the lock is taken, so the list is blocked only for the exchange. An empty
        // but readable list is stored and announced too; an unreadable one changes nothing and is
        // not announced.
        if (ParseHik8590RecordList(xml, ch, &records) >= 0) {
            {
                RecordGuard hold(ch);
                ch->ClearRecords();
                // The pointers move to the channel's list, which holds the records from here on;
                // they are not deleted here.
                ch->m_vecRecords = records;
            }
            // A notification only: the vector stays behind the record lock.
            if (g_hooks.recordListReady)
                g_hooks.recordListReady(ch, "Msg_Box_15");
        } else {
            for (tagRecordFileInfo* rec : records)
                delete rec;
        }
    }
    if (status)
        *status = 0;
    // The search has answered: nothing of it comes to the channel again.
    if (ch)
        InterlockedDecrement(&ch->m_nSearches);
}

bool CHKVideoChannel8590::MayCallBack()
{
    // True as long as something may still reach this channel. The wait of 0 ms only looks whether
    // the thread has ended: its handle stays set after the end, until StopDownload closes it.
    return CHKChannelBase::MayCallBack() || m_nLocalHandle >= 0 || m_nSearches > 0 ||
           (m_hDownloadThread && WaitForSingleObject(m_hDownloadThread, 0) != WAIT_OBJECT_0);
}

// The download's record is the one of its address (m_strDownloadFile).
tagRecordFileInfo* CHKVideoChannel8590::DownloadRecord()
{
    // Returns a pointer into the shared list: call it with the record lock held and keep the lock
    // while using the result.
    for (tagRecordFileInfo* rec : m_vecRecords) {
        if (m_strDownloadFile == rec->szRecordUrl)
            return rec;
    }
    return nullptr;
}

bool CHKVideoChannel8590::DownloadByFile(std::string fileName, int fileSize)
{
    if (CopyRecords().empty())
        return false;
    StopDownload();
    if (fileName.empty() || fileSize == 0)
        return false;
    int64_t begin = 0;
    std::string url;
    {
        // The values are copied out because a new search may replace the record once the lock is
        // gone, and the lock should not be held during the file and platform calls below.
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(fileName)) {
            begin = rec->tBegin;
            url = rec->szRecordUrl;
        }
    }
    std::wstring folder = GetDeviceManager().GetVideoPath();
    CDeviceManager::EnsureFolder(folder);
    SYSTEMTIME st;
    TimeToLocalSystemTime(begin, &st);
    // Named after the record's begin time, where recordings and pictures use the present time.
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_STD, MEDIA_FILE_DOWNLOAD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, st, "");
    if (name.empty())
        return false;
    m_strDownloadPath = name + L"." + AnsiToWide(kDownloadExtension);
    // Clears away an earlier file of the same name before the platform writes.
    DeleteFileW(m_strDownloadPath.c_str());
    if (!g_std.StartDownloadByFile)
        return false;
    int mode = 8;
    char ext[64];
    memset(ext, 0, sizeof(ext));
    int h = g_std.StartDownloadByFile(LoginHandle(), &mode, ToUtf8(url).c_str(),
                                      ToUtf8(name).c_str(), ext, sizeof(ext));
    if (h < 0) {
        m_bDownloading = 0;
        return false;
    }
    {
        // Handle, address and state are set together and before the thread starts: the thread
        // takes a missing handle or record for the end of the download and would stop at its first
        // pass.
        RecordGuard hold(this);
        m_bDownloading = 1;
        m_nDownloadHandle = h;
        m_strDownloadFile = url;
        if (tagRecordFileInfo* rec = FindRecordByName(fileName))
            rec->nDownloadState = RECORD_DOWNLOAD_RUNNING;
    }
    // Set before the thread is created, since its loop ends as soon as it finds this flag at 0.
    m_bDownloadThreadRun = 1;
    m_hDownloadThread = CreateThread(nullptr, 0, Hik8590DownloadProc, this, 0, nullptr);
    TrackModuleThread(m_hDownloadThread);
    return true;
}

void CHKVideoChannel8590::SetDownloadPollMs(DWORD ms)
{
    // Takes effect at the thread's next pass; a pause already running keeps its old length.
    InterlockedExchange(&g_downloadPollMs, (LONG)ms);
}

// Copies the platform's progress into the record until the download is done, its record is gone or
// a stop is asked for. It uses the channel throughout, so the channel must not be deleted before
// the thread has ended.
DWORD WINAPI CHKVideoChannel8590::Hik8590DownloadProc(void* param)
{
    CHKVideoChannel8590* ch = static_cast<CHKVideoChannel8590*>(param);
    while (ch->m_bDownloadThreadRun) {
        {
            // Held for the whole pass, the platform query included, so the record cannot be
            // replaced between finding and updating it.
            RecordGuard hold(ch);
            if (!ch->m_strDownloadFile.empty()) {
                tagRecordFileInfo* rec = ch->DownloadRecord();
                if (ch->m_nDownloadHandle >= 0 && rec) {
                    int p = g_std.GetDownloadPos ? g_std.GetDownloadPos(ch->m_nDownloadHandle) : 0;
                    // A negative answer is passed over and asked again at the next pass.
                    if (p >= 0) {
                        // A value above 100 ends the download but is not shown: after 97, an
                        // answer of 101 marks the record done and leaves 97 as its progress.
                        if (p <= 100)
                            rec->nDownloadProgress = p;
                        if (p >= 100) {
                            rec->nDownloadState = RECORD_DOWNLOAD_DONE;
                            ch->m_bDownloading = 0;
                            // A finished download gives up its handle here without a platform
                            // stop. The thread handle remains for StopDownload to close.
                            ch->m_nDownloadHandle = -1;
                            ch->m_strDownloadFile.clear();
                            ch->m_bDownloadThreadRun = 0;
                        }
                    }
                } else {
                    // The handle or the record is gone, for instance after the list was replaced:
                    // there is nothing left to report on, so the thread ends itself.
                    ch->m_bDownloading = 0;
                    if (rec)
                        rec->nDownloadState = RECORD_DOWNLOAD_NONE;
                    ch->m_bDownloadThreadRun = 0;
                }
            }
        }
        // One pass every poll interval, ended early when the run flag goes.
        const DWORD interval = (DWORD)g_downloadPollMs;
        // Sleeps in steps of 50 ms, so a stop is noticed within about one step. The pause is
        // rounded up: an interval of 120 ms takes three steps, 150 ms.
        for (DWORD waited = 0; waited < interval && ch->m_bDownloadThreadRun; waited += 50)
            Sleep(50);
    }
    return 0;
}

// The thread is ended before the platform download, so it never queries a stopped handle. Do not
// call this with the record lock held: the thread needs that lock to finish its pass. False also
// means that there was nothing to stop, as after a finished download.
bool CHKVideoChannel8590::StopDownload()
{
    m_bDownloadThreadRun = 0;
    if (m_hDownloadThread) {
        // The progress thread may sit in a platform call: waited for with the
        // module's bound; past it the channel is kept for it (MayCallBack).
        if (!JoinServingSent(m_hDownloadThread, WaitBoundMs())) {
            CLogWriter::WriteFormat("StopDownload - the progress thread of channel %d is still inside a call",
                                    m_nChannel);
            return false;
        }
        CloseHandle(m_hDownloadThread);
        m_hDownloadThread = nullptr;
    }
    if (m_nDownloadHandle < 0 || !g_std.StopDownload)
        return false;
    if (g_std.StopDownload(m_nDownloadHandle) < 0)
        return false;   // refused: the handle stays for a later stop
    DownloadStopped();
    return true;
}

bool CHKVideoChannel8590::PlayBackByFile(std::string fileName, int fileSize)
{
    if (!FreePlayWindow() || m_nPlayHandle >= 0 || m_nLocalHandle >= 0)
        return false;   // a replay the platform would not end keeps its handle
    std::string url;
    {
        // An unknown name leaves the address empty, and the check below then refuses the replay.
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(fileName);
        url = rec ? rec->szRecordUrl : "";
    }
    if (fileName.empty() || fileSize == 0 || url.empty() || !g_std.StreamReplayByFile)
        return false;
    m_strPlayFile.clear();
    m_nPlayHandle = g_std.StreamReplayByFile(LoginHandle(), url.c_str(), m_hPlayWnd,
                                             StreamCallback, this);
    // Whatever negative value came back stays in the handle; the other methods test only for below
    // zero.
    if (m_nPlayHandle < 0)
        return false;
    m_bPlayingBack = 1;
    PlaybackStarted(fileName);
    return true;
}

bool CHKVideoChannel8590::StopPlayBack()
{
    if (m_nPlayHandle < 0 || !g_std.StopStreamReplay)
        return false;
    // A refused stop leaves the replay open and marked so: it still calls back.
    if (g_std.StopStreamReplay(m_nPlayHandle) < 0)
        return false;
    // Taken after the platform has accepted the stop; it covers the record's play mark and the
    // name that leads to it.
    RecordGuard hold(this);
    m_bPlayingBack = 0;
    if (!m_strPlayFile.empty()) {
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
            rec->nPlayState = RECORD_PLAY_NONE;
        m_strPlayFile.clear();
    }
    m_nPlayHandle = -1;
    return true;
}

bool CHKVideoChannel8590::PlayLocalFile(std::string path)
{
    if (!g_std.StartFileReplay || !FreePlayWindow() || m_nPlayHandle >= 0 || m_nLocalHandle >= 0)
        return false;   // a replay the platform would not end keeps its handle
    m_nLocalHandle = g_std.StartFileReplay(path.c_str(), m_hPlayWnd, StreamCallback, this);
    if (m_nLocalHandle >= 0) {
        m_bPlayingLocal = 1;
        return true;
    }
    // Brings any negative answer back to the one value used for no local replay.
    m_nLocalHandle = -1;
    m_bPlayingLocal = 0;
    return false;
}

bool CHKVideoChannel8590::StopLocalFile()
{
    // Works on local files only; a platform replay has its own handle and is ended by
    // StopPlayBack.
    if (!g_std.StopFileReplay || m_nLocalHandle < 0)
        return false;
    if (g_std.StopFileReplay(m_nLocalHandle) < 0)
        return false;   // refused: the replay still calls back
    m_nLocalHandle = -1;
    m_bPlayingLocal = 0;
    return true;
}

bool CHKVideoChannel8590::PlayBackByTime(int64_t tBegin, int64_t tEnd)
{
    // The range is stored first because PlayNextInRange takes no arguments and works from the
    // channel's state.
    m_tRangeBegin = tBegin;
    m_tRangeEnd = tEnd;
    PlayNextInRange();
    return false;
}

// Call with the record lock held.
static tagRecordFileInfo* PlayingRecord(CBaseVideoChannel* ch)
{
    for (tagRecordFileInfo* rec : ch->m_vecRecords) {
        // A paused record still counts as the one being played, so its position can be read and
        // moved during a pause.
        if (rec->nPlayState == RECORD_PLAY_PLAYING || rec->nPlayState == RECORD_PLAY_PAUSED)
            return rec;
    }
    return nullptr;
}

bool CHKVideoChannel8590::SetPlayPos(float pos)
{
    if (!g_std.SetStreamReplayPos)
        return false;
    // A platform replay goes before a local file. The position is a share of the whole length:
    // 0.25 of a record with duration 600 is sent as 150.
    if (m_nPlayHandle >= 0) {
        // Stays -1 when no record is marked as playing or paused; without a length the share
        // cannot be converted.
        int duration = -1;
        {
            RecordGuard hold(this);
            if (tagRecordFileInfo* rec = PlayingRecord(this))
                duration = rec->nDuration;
        }
        if (duration < 0)
            return false;
        // Sent after the record lock is released; only the copied duration is needed.
        return g_std.SetStreamReplayPos(m_nPlayHandle, (int)(duration * pos)) >= 0;
    }
    if (m_nLocalHandle >= 0 && g_std.GetFileTotalTime) {
        int total = -1;
        if (g_std.GetFileTotalTime(m_nLocalHandle, &total) < 0 || total < 0)
            return false;
        return g_std.SetStreamReplayPos(m_nLocalHandle, (int)(total * pos)) >= 0;
    }
    return false;
}

// The reverse of SetPlayPos: 150 out of 600 gives 0.25. On failure the caller's value is left
// untouched.
bool CHKVideoChannel8590::GetPlayPos(float* pos)
{
    if (!pos || !g_std.GetFileReplayPos)
        return false;
    if (m_nPlayHandle < 0) {
        if (m_nLocalHandle < 0 || !g_std.GetFileTotalTime)
            return false;
        int total = -1, now = -1;
        // A total of 0 is refused because it is the divisor, and a position beyond the total
        // because the result has to stay within 0 and 1.
        if (g_std.GetFileTotalTime(m_nLocalHandle, &total) < 0 ||
            g_std.GetFileReplayPos(m_nLocalHandle, &now) < 0 || total <= 0 || now < 0 ||
            now > total)
            return false;
        *pos = (float)now / (float)total;
        return true;
    }
    int duration = 0;
    {
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = PlayingRecord(this))
            duration = rec->nDuration;
    }
    // A record without a positive length cannot give a share, and neither can a missing one.
    if (duration <= 0)
        return false;
    int now = -1;
    if (g_std.GetFileReplayPos(m_nPlayHandle, &now) < 0 || now < 0 || now > duration)
        return false;
    *pos = (float)now / (float)duration;
    return true;
}

bool CHKVideoChannel8590::SetStreamType(int type)
{
    // The type counts only when a view is opened, so the view is started anew. That also ends a
    // running recording and opens a view where none was. The new type is kept even if the start
    // fails.
    m_nStreamType = type;
    return StartRealPlay();
}

// Moves a local file's speed by one step from the level the hook reports; without a hook, or
// without an answer from it, nothing is sent.
bool CHKVideoChannel8590::LocalStep(int base)
{
    if (m_nLocalHandle < 0 || !g_std.FileReplayControl)
        return false;
    int level = 0;
    if (!g_hooks.playingLocalSpeed || !g_hooks.playingLocalSpeed(&level))
        return false;
    return g_std.FileReplayControl(m_nLocalHandle, base + level) >= 0;
}

bool CHKVideoChannel8590::SetPlaySpeed(int level)
{
    if (m_nPlayHandle >= 0 && g_std.StreamReplayControl) {
        // Held across the platform call too, because the record found here is written to
        // afterwards.
        RecordGuard hold(this);
        tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile);
        if (!rec)
            return false;
        // Level 0 is sent and stored as 1, so the code is 17 and never the bare 16.
        if (level == 0)
            level = 1;
        if (g_std.StreamReplayControl(m_nPlayHandle, kReplaySpeedBase + level) < 0)
            return false;
        // Stored only once the platform has accepted the speed, so the record shows the one in
        // force.
        rec->nSpeedLevel = level;
        return true;
    }
    // For a local file the requested level is not used: each call goes one step faster.
    return LocalStep(kLocalFasterBase);
}

bool CHKVideoChannel8590::PlaySlow(int level)
{
    // A platform replay gets no command here; its speed changes only through SetPlaySpeed.
    if (m_nPlayHandle >= 0 && g_std.StreamReplayControl)
        return true;
    return LocalStep(kLocalSlowerBase);
}

// Sends a pause or resume code and marks the record only after the platform has accepted it. A
// local file has no record in the list, so nothing is marked for it.
bool CHKVideoChannel8590::ReplayControl(int code, int state)
{
    if (m_nPlayHandle >= 0) {
        if (!g_std.StreamReplayControl || g_std.StreamReplayControl(m_nPlayHandle, code) < 0)
            return false;
        RecordGuard hold(this);
        if (!m_strPlayFile.empty()) {
            if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
                rec->nPlayState = state;
        }
        return true;
    }
    return m_nLocalHandle >= 0 && g_std.FileReplayControl &&
           g_std.FileReplayControl(m_nLocalHandle, code) >= 0;
}

bool CHKVideoChannel8590::Pause() { return ReplayControl(kReplayPause, RECORD_PLAY_PAUSED); }
bool CHKVideoChannel8590::Resume() { return ReplayControl(kReplayResume, RECORD_PLAY_PLAYING); }

bool CHKVideoChannel8590::SoundOn()
{
    if (m_nLiveHandle < 0 || !g_std.OpenSound || g_std.OpenSound(m_nLiveHandle) < 0)
        return false;
    // The volume call names no view, and its result does not matter: the sound is already open.
    if (g_std.SetVolume)
        g_std.SetVolume(255);
    return true;
}

bool CHKVideoChannel8590::SoundOff()
{
    return m_nLiveHandle >= 0 && g_std.CloseSound && g_std.CloseSound(m_nLiveHandle) >= 0;
}

bool CHKVideoChannel8590::StartTalk()
{
    // One talk per channel: a second start reports success and keeps the running talk.
    if (m_nTalkHandle >= 0)
        return true;
    if (!g_std.StartDevTalk)
        return false;
    int h = g_std.StartDevTalk(LoginHandle(), m_strCameraId.c_str(), 0);
    if (h < 0)
        return false;
    m_nTalkHandle = h;
    return true;
}

bool CHKVideoChannel8590::StopTalk()
{
    if (m_nTalkHandle < 0)
        return true;
    // The platform ends a talk by the login handle, not by the talk handle. If it refuses, the
    // talk handle stays, so a later call tries again.
    if (!g_std.StopDevTalk || g_std.StopDevTalk(LoginHandle()) < 0)
        return false;
    m_nTalkHandle = -1;
    return true;
}

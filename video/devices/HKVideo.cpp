/*
 * Binds the entry points of four vendor libraries into one shared table and drives a device and
 * its video channels through it. A device holds the connection handle; its channels use that
 * handle for live view, record search, download, playback and talk. Media comes back through
 * static callbacks that get the channel as their user pointer and pass blocks to a decoder port, a
 * file or the loudspeaker. Callbacks can run while a start call has not yet returned, so ports,
 * flags and names are set before a stream starts. Stops clear the flag, end the stream and then
 * free the port. Record data shared with callbacks is guarded by RecordGuard, the microphone owner
 * by its own lock.
 */
#include "HKVideo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "DeviceManager.h"
#include "HKOldVideo.h"
#include "HikPPVTypes.h"
#include "PlayM4Types.h"
#include "VendorSdk.h"

namespace {

// Buffer sizes given to the decoder when a stream is opened: 1 MiB for live view, 10 MiB for
// playback.
const DWORD kLiveBufferBytes = 1048576;
const DWORD kPlaybackBufferBytes = 10485760;
// The one decoder error after which FeedDecoder offers the same block again; other errors drop the
// block.
const DWORD kDecoderBufferFull = 11;
// Command that SetPlayPos passes to PlayBackControl, together with a position in percent.
const int kPlaybackSeekCode = 4;

// Its own entries beside the decoder entries it shares with the vehicle client.
struct HikPPVSdk : HikDecoderSdk
{
    // The slots start as null and are filled by LoadHikSdk, one library after another. This is why
    // methods test a slot before they call through it.
    PFN_PPVInitLib PPVInitLib = nullptr;
    PFN_PPVConnectDeviceByACS ConnectDeviceByACS = nullptr;
    PFN_PPVHandle DisConnectDevice = nullptr;
    PFN_PPVVoiceTalkStart VoiceTalkStart = nullptr;
    PFN_PPVHandle VoiceTalkStop = nullptr;
    PFN_PPVFindFile FindFile = nullptr;
    PFN_PPVStartDownloadThroughACS StartDownload = nullptr;
    PFN_PPVHandle StopDownload = nullptr;
    PFN_PPVHandle GetDownloadPos = nullptr;
    PFN_PPVPlayBackByFileNameStart PlayBackStart = nullptr;
    PFN_PPVHandle PlayBackStop = nullptr;
    PFN_PPVPlayBackControl PlayBackControl = nullptr;
    PFN_PPVGetDeviceInfoOnServer GetDeviceInfoOnServer = nullptr;
    PFN_PPVVoiceTalkInputData VoiceTalkInputData = nullptr;
    PFN_InitRSMClientLib InitRSM = nullptr;
    PFN_PlayRSMAVStreamByTCP PlayRSM = nullptr;
    PFN_StopRSMAVStreamByTCP StopRSM = nullptr;
    PFN_PlayM4_Port FreePort = nullptr;
    PFN_PlayM4_GetPort GetPort = nullptr;
    PFN_PlayM4_GetSystemTime GetSystemTime = nullptr;
    PFN_PlayM4_ResetBuffer ResetBuffer = nullptr;
    PFN_PlayM4_SetFileEndCallback SetFileEndCallback = nullptr;
    PFN_PlayM4_GetFileTime GetFileTime = nullptr;
    PFN_PlayM4_SetFileRefCallBack SetFileRefCallBack = nullptr;
    PFN_PlayM4_GetLastError GetLastError = nullptr;
    PFN_HIK_AUDIO_SetAudioInCallBack SetAudioInCallBack = nullptr;
    PFN_HIK_AUDIO_Int StartAudioIn = nullptr;
    PFN_HIK_AUDIO_Int StartPlay = nullptr;
    PFN_HIK_AUDIO_Void StopPlay = nullptr;
    PFN_HIK_AUDIO_Void StopAudioIn = nullptr;
    // Spelled like the exported name. This one plays device audio through the voice library;
    // InputAudioData below belongs to the decoder library.
    PFN_HIK_AUDIO_IputAudioData IputAudioData = nullptr;
    // Bound with the others but never called.
    FARPROC PPVFiniLib = nullptr;
    FARPROC FiniRSM = nullptr;
    FARPROC InputAudioData = nullptr;
    FARPROC SetCheckWatermarkCallBack = nullptr;
    FARPROC GetCurrentFrameNum = nullptr;
    FARPROC ReversePlay = nullptr;
    FARPROC SetPicQuality = nullptr;
};

// The four libraries in the order the loader takes them.
const wchar_t* const kHikLibraries[] = {
    L"VideoDependsDLL\\HK\\libPPVClient2.dll",
    L"VideoDependsDLL\\HK\\libRSMClient.dll",
    L"VideoDependsDLL\\HK\\PlayCtrl.dll",
    L"VideoDependsDLL\\HK\\VoiceDialogue.dll",
};

// Every entry point the loader binds, with its library (index above) and
// slot; the listing for the tests walks the same table.
const auto ForEachHikEntry = [](HikPPVSdk& sdk, auto&& bind) {
    // The first argument is an index into kHikLibraries, so reordering that array means
    // renumbering these lines. The exported name must match the library's spelling exactly, while
    // the slot may have a shorter name.
    bind(0, "PPVInitLib", &sdk.PPVInitLib);
    bind(0, "PPVFiniLib", &sdk.PPVFiniLib);
    bind(0, "PPVConnectDeviceByACS", &sdk.ConnectDeviceByACS);
    bind(0, "PPVDisConnectDevice", &sdk.DisConnectDevice);
    bind(0, "PPVVoiceTalkStart", &sdk.VoiceTalkStart);
    bind(0, "PPVVoiceTalkStop", &sdk.VoiceTalkStop);
    bind(0, "PPVFindFile", &sdk.FindFile);
    bind(0, "PPVStartDownloadThroughACS", &sdk.StartDownload);
    bind(0, "PPVStopDownloadThroughACS", &sdk.StopDownload);
    bind(0, "PPVGetDownloadPosThroughACS", &sdk.GetDownloadPos);
    bind(0, "PPVPlayBackByFileNameStart", &sdk.PlayBackStart);
    bind(0, "PPVPlayBackStop", &sdk.PlayBackStop);
    bind(0, "PPVPlayBackControl", &sdk.PlayBackControl);
    bind(0, "PPVGetDeviceInfoOnServer", &sdk.GetDeviceInfoOnServer);
    bind(0, "PPVVoiceTalkInputData", &sdk.VoiceTalkInputData);
    bind(1, "InitRSMClientLib", &sdk.InitRSM);
    bind(1, "FiniRSMClientLib", &sdk.FiniRSM);
    bind(1, "PlayRSMAVStreamByTCP", &sdk.PlayRSM);
    bind(1, "StopRSMAVStreamByTCP", &sdk.StopRSM);
    bind(2, "PlayM4_FreePort", &sdk.FreePort);
    bind(2, "PlayM4_GetPort", &sdk.GetPort);
    // OpenFile, Play, InputData and other slots bound here without a declaration above are
    // inherited from HikDecoderSdk.
    bind(2, "PlayM4_OpenFile", &sdk.OpenFile);
    bind(2, "PlayM4_CloseFile", &sdk.CloseFile);
    bind(2, "PlayM4_Play", &sdk.Play);
    bind(2, "PlayM4_Stop", &sdk.Stop);
    bind(2, "PlayM4_Pause", &sdk.Pause);
    bind(2, "PlayM4_Fast", &sdk.Fast);
    bind(2, "PlayM4_Slow", &sdk.Slow);
    bind(2, "PlayM4_SetPlayPos", &sdk.SetPlayPos);
    bind(2, "PlayM4_GetPlayPos", &sdk.GetPlayPos);
    bind(2, "PlayM4_OpenStream", &sdk.OpenStream);
    bind(2, "PlayM4_InputData", &sdk.InputData);
    bind(2, "PlayM4_InputAudioData", &sdk.InputAudioData);
    bind(2, "PlayM4_CloseStream", &sdk.CloseStream);
    bind(2, "PlayM4_SetStreamOpenMode", &sdk.SetStreamOpenMode);
    bind(2, "PlayM4_GetPictureSize", &sdk.GetPictureSize);
    bind(2, "PlayM4_GetSystemTime", &sdk.GetSystemTime);
    bind(2, "PlayM4_GetBMP", &sdk.GetBMP);
    bind(2, "PlayM4_GetJPEG", &sdk.GetJPEG);
    bind(2, "PlayM4_ResetBuffer", &sdk.ResetBuffer);
    bind(2, "PlayM4_SetFileEndCallback", &sdk.SetFileEndCallback);
    bind(2, "PlayM4_SetCheckWatermarkCallBack", &sdk.SetCheckWatermarkCallBack);
    bind(2, "PlayM4_GetCurrentFrameNum", &sdk.GetCurrentFrameNum);
    bind(2, "PlayM4_RegisterDrawFun", &sdk.RegisterDrawFun);
    bind(2, "PlayM4_GetFileTime", &sdk.GetFileTime);
    bind(2, "PlayM4_PlaySoundShare", &sdk.PlaySoundShare);
    bind(2, "PlayM4_StopSoundShare", &sdk.StopSoundShare);
    bind(2, "PlayM4_SetFileRefCallBack", &sdk.SetFileRefCallBack);
    bind(2, "PlayM4_GetLastError", &sdk.GetLastError);
    bind(2, "PlayM4_ReversePlay", &sdk.ReversePlay);
    bind(2, "PlayM4_SetPicQuality", &sdk.SetPicQuality);
    // These exports carry the 32-bit stdcall decoration: a leading underscore and the size of the
    // arguments in bytes, so @8 stands for two four-byte arguments and @0 for none.
    bind(3, "_HIK_AUDIO_SetAudioInCallBack@8", &sdk.SetAudioInCallBack);
    bind(3, "_HIK_AUDIO_StartAudioIn@4", &sdk.StartAudioIn);
    bind(3, "_HIK_AUDIO_StartPlay@4", &sdk.StartPlay);
    bind(3, "_HIK_AUDIO_StopPlay@0", &sdk.StopPlay);
    bind(3, "_HIK_AUDIO_StopAudioIn@0", &sdk.StopAudioIn);
    bind(3, "_HIK_AUDIO_IputAudioData@8", &sdk.IputAudioData);
};

// One table serves all devices and channels of this driver.
HikPPVSdk g_ppv;

// The channel the microphone callback feeds: the library holds one callback
// for all channels. A callback for any other channel drops its block, so a
// channel another one has taken the microphone from may go.
CRITICAL_SECTION g_micLock;
CHKVideoChannel* g_micUser = nullptr;   // under g_micLock
struct MicLockInit
{
    // The static object creates the lock while globals are initialised and deletes it when they
    // are destroyed, so the functions that take it need no check of their own.
    MicLockInit() { InitializeCriticalSection(&g_micLock); }
    ~MicLockInit() { DeleteCriticalSection(&g_micLock); }
} g_micLockInit;

// Compares the pointer only and does not read the channel behind it.
bool IsMicUser(const CHKVideoChannel* ch)
{
    CScopedCS<CRITICAL_SECTION> hold(&g_micLock);
    return g_micUser == ch;
}

// Empty handlers for notifications that the driver hands to the libraries but does not act on.
void CALLBACK IgnoreMessage(int, int, void*) {}
void CALLBACK IgnorePlaybackEnd(int, void*) {}
void CALLBACK IgnoreFileRef(LONG, void*) {}

// Packs the server address and the login of a device into the record that the platform calls take
// by value. Zeroing it first leaves no stray bytes behind the texts, and the port is cut to 16
// bits.
PPVServer ServerRecord(const CBaseVideoDevice* dev)
{
    PPVServer s;
    memset(&s, 0, sizeof(s));
    CopyText(s.szServer, sizeof(s.szServer), dev->m_strServerIP);
    s.wPort = (uint16_t)dev->m_nPort;
    CopyText(s.szUser, sizeof(s.szUser), dev->m_strUser);
    CopyText(s.szPassword, sizeof(s.szPassword), dev->m_strPassword);
    return s;
}

// Converts a 64-bit time to the platform's local calendar record. A time that cannot be converted
// becomes date 0-0-0 with 255 in hour, minute and second, which is no real moment.
PPVTime ToPPVTime(int64_t t)
{
    PPVTime p;
    SYSTEMTIME st;
    if (TimeToLocalSystemTime(t, &st)) {
        p.nYear = st.wYear;
        p.nMonth = st.wMonth;
        p.nDay = st.wDay;
        p.byHour = (uint8_t)st.wHour;
        p.byMinute = (uint8_t)st.wMinute;
        p.bySecond = (uint8_t)st.wSecond;
    } else {
        p.nYear = p.nMonth = p.nDay = 0;
        p.byHour = p.byMinute = p.bySecond = 255;
    }
    p.byZero = 0;
    return p;
}

// Local calendar values to a 64-bit time (daylight saving not applied); 0
// when they are no valid date.
int64_t LocalToTime(int year, int month, int day, int hour, int minute, int second,
                    SYSTEMTIME* st)
{
    // The caller gets the raw values even when they form no valid date and the function returns 0.
    if (st) {
        memset(st, 0, sizeof(*st));
        st->wYear = (WORD)year;
        st->wMonth = (WORD)month;
        st->wDay = (WORD)day;
        st->wHour = (WORD)hour;
        st->wMinute = (WORD)minute;
        st->wSecond = (WORD)second;
    }
    // Builds the 14-digit text that ParseRecordTime reads: 2024, 3, 5, 7, 8, 9 becomes
    // 20240305070809. A value too wide for its field, such as an hour of 255, gives 15 characters
    // and therefore the result 0.
    char text[32];
    snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute,
             second);
    SYSTEMTIME ignored;
    return strlen(text) == 14 ? ParseRecordTime(text, &ignored) : 0;
}

// Offers a block to the decoder while the stream is open, waiting 2 ms at a
// time while its buffer is full.
void FeedDecoder(LONG port, const char* data, int len, const unsigned char* open)
{
    if (!g_ppv.InputData)
        return;
    // The flag belongs to the channel, and the stop methods clear it from another thread. It is
    // read again after each wait, so a stop is not held up by a decoder whose buffer stays full.
    while (*open) {
        if (g_ppv.InputData(port, (BYTE*)data, (DWORD)len))
            return;
        // Without GetLastError a full buffer cannot be told from a real failure, so the block is
        // dropped instead of being offered forever.
        if (!g_ppv.GetLastError || g_ppv.GetLastError(port) != kDecoderBufferFull)
            return;
        Sleep(2);
    }
}

// Returns the time of the picture the decoder is showing. With no port or no GetSystemTime, ok is
// still true, but the zeroed record is no valid date and yields 0; callers therefore have to test
// both.
int64_t DecoderTime(LONG port, bool* ok)
{
    HKDecoderTime t;
    memset(&t, 0, sizeof(t));
    bool got = true;
    if (g_ppv.GetSystemTime && port >= 0)
        got = g_ppv.GetSystemTime(port, &t) != 0;
    if (ok)
        *ok = got;
    return LocalToTime(t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond, nullptr);
}

// The same decoder time as calendar fields, used to name recordings and snapshots after the
// picture and not after the clock of the PC. All fields are 0 when the decoder gives no time.
SYSTEMTIME DecoderSystemTime(LONG port)
{
    HKDecoderTime t;
    memset(&t, 0, sizeof(t));
    if (g_ppv.GetSystemTime && port >= 0)
        g_ppv.GetSystemTime(port, &t);
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    st.wYear = (WORD)t.nYear;
    st.wMonth = (WORD)t.nMonth;
    st.wDay = (WORD)t.nDay;
    st.wHour = (WORD)t.nHour;
    st.wMinute = (WORD)t.nMinute;
    st.wSecond = (WORD)t.nSecond;
    return st;
}

}  // namespace

std::vector<VendorBinding> HikSdkBindings()
{
    return ListBindings<HikPPVSdk>(ForEachHikEntry, {std::begin(kHikLibraries), std::end(kHikLibraries)});
}

// Loads and binds the libraries in order and stops with false at the first one that is missing;
// the slots bound before that stay filled.
bool LoadHikSdk()
{
    // The limit of 4 must match the number of entries in kHikLibraries.
    for (int library = 0; library < 4; ++library) {
        HMODULE lib = LoadVendorLibrary(kHikLibraries[library]);
        if (!lib)
            return false;
        BindLibraryEntries(g_ppv, ForEachHikEntry, library, lib);
        // A library is initialised right after its own slots are bound, because the call itself
        // goes through one of them.
        if (library == 0 && g_ppv.PPVInitLib)
            g_ppv.PPVInitLib();
        if (library == 1 && g_ppv.InitRSM)
            g_ppv.InitRSM();
    }
    return true;
}

// ---------------------------------------------------------------- device

CHKVideoDeviceVideo::CHKVideoDeviceVideo() {}

// Connects through the server by device code. A device that is already connected keeps its handle
// and returns true at once.
bool CHKVideoDeviceVideo::Login()
{
    if (m_nLoginHandle >= 0)
        return true;
    // The handle is negative here, so this only releases channels left from an earlier connection
    // before a new one is made.
    Logout();
    if (!g_ppv.ConnectDeviceByACS)
        return false;
    int one = 1;
    m_nLoginHandle = g_ppv.ConnectDeviceByACS(m_strDeviceCode.c_str(), ServerRecord(this),
                                              IgnoreMessage, 0, &one);
    return m_nLoginHandle >= 0;
}

// Returns true only when a connection was there to be closed; false does not mean that the
// channels were kept.
bool CHKVideoDeviceVideo::Logout()
{
    // Channels go also without a connection: the manager deletes the device
    // right after this call.
    ReleaseAllChannels();
    if (m_nLoginHandle < 0 || !g_ppv.DisConnectDevice)
        return false;
    g_ppv.DisConnectDevice(m_nLoginHandle);
    // A negative handle is what lets the next Login connect again, and what makes Connection
    // report the device as unusable.
    m_nLoginHandle = -1;
    return true;
}

// Collects the text lines about the device. The state comes from a query to the server by device
// code, which does not use the login handle; when the query fails, no state line is added.
std::list<std::string> CHKVideoDeviceVideo::GetDeviceInfo()
{
    StartHikDeviceInfo(this);
    PPVDeviceState state;
    memset(&state, 0, sizeof(state));
    if (g_ppv.GetDeviceInfoOnServer &&
        g_ppv.GetDeviceInfoOnServer(m_strDeviceCode.c_str(), ServerRecord(this), &state) == 0) {
        if (state.wOnline == 0) {
            m_lstInfo.push_back(InfoLine(L"设备状态: 离线"));
        } else {
            // The last byte is forced to zero, so a text that fills its whole field still ends
            // inside it.
            state.szFirmware[sizeof(state.szFirmware) - 1] = 0;
            state.szProtocol[sizeof(state.szProtocol) - 1] = 0;
            m_lstInfo.push_back(InfoLine(L"设备状态: 在线"));
            m_lstInfo.push_back(InfoLine(L"固件版本号: ", state.szFirmware));
            m_lstInfo.push_back(InfoLine(L"协议版本号: ", state.szProtocol));
            m_lstInfo.push_back(InfoLine(L"在线时长: ",
                                         std::to_string((int)(uint32_t)state.nOnlineSeconds)) +
                                InfoLine(L"秒"));
        }
    }
    return m_lstInfo;
}

// Asks the server on each call and keeps no state. It is true only if the query succeeds and the
// online field is exactly 1.
bool CHKVideoDeviceVideo::IsOnline()
{
    PPVDeviceState state;
    memset(&state, 0, sizeof(state));
    return g_ppv.GetDeviceInfoOnServer &&
           g_ppv.GetDeviceInfoOnServer(m_strDeviceCode.c_str(), ServerRecord(this), &state) == 0 &&
           state.wOnline == 1;
}

// ---------------------------------------------------------------- channel

CHKVideoChannel::CHKVideoChannel() : CHKDecoderChannel(g_ppv), m_pHeader(nullptr), m_nHeaderLen(0)
{
    // Stream type that StartRealPlay puts into its request unless it is changed before.
    m_nStreamType = 1;
}

CHKVideoChannel::~CHKVideoChannel()
{
    // LiveCallback replaces the header under the same lock. The guard ends with this body, before
    // the base class is destroyed.
    RecordGuard hold(this);
    delete[] m_pHeader;
    m_pHeader = nullptr;
}

// Supplies a decoder port for a local file, or -1 when the decoder has none to give. GetPort is
// not tested here, because PlayLocalFile does so before it enters the base class.
LONG CHKVideoChannel::TakeLocalPort()
{
    LONG port = -1;
    if (!g_ppv.GetPort(&port))
        return -1;
    if (g_ppv.SetFileRefCallBack)
        g_ppv.SetFileRefCallBack(port, IgnoreFileRef, nullptr);
    return port;
}

void CHKVideoChannel::ReturnDecoderPort(LONG port)
{
    if (g_ppv.FreePort)
        g_ppv.FreePort(port);
}

// A channel without a device gives the same -1 as a device that is not logged in, so callers need
// a single test for a negative value.
static int Connection(CBaseVideoChannel* ch)
{
    return ch->m_pDevice ? ch->m_pDevice->m_nLoginHandle : -1;
}

// Takes a decoder port, fills the request and starts the stream; the pictures then arrive in
// LiveCallback. It needs a logged-in device and a window.
bool CHKVideoChannel::StartRealPlay()
{
    if (Connection(this) < 0 || !m_hRealWnd)
        return false;
    // The result is not used, since it is also false when nothing was playing. Whether the old
    // stream is really gone shows in the handle tested next.
    StopRealPlay();
    if (m_nLiveHandle >= 0)
        return false;   // the platform would not end the last stream: never lose its handle
    LONG port = -1;
    if (!g_ppv.GetPort || !g_ppv.GetPort(&port))
        return false;
    // Stored before the start, because LiveCallback opens and feeds this port as soon as the first
    // block arrives.
    m_nLivePort = port;
    // The request carries the server address with m_nPort, while the stream connection itself is
    // made to m_nPort2 at the same address.
    PPVStreamRequest req;
    memset(&req, 0, sizeof(req));
    CopyText(req.szServer, sizeof(req.szServer), m_pDevice->m_strServerIP);
    req.wPort = (uint16_t)m_pDevice->m_nPort;
    req.byOne = 1;
    CopyText(req.szDeviceCode, sizeof(req.szDeviceCode), m_pDevice->m_strDeviceCode);
    req.nChannel = m_nChannel;
    req.nStreamType = m_nStreamType;
    req.nOne = 1;
    SetOsdText("");
    // The flag is set first: the stream may deliver before the start returns.
    m_bRealPlaying = 1;
    if (g_ppv.PlayRSM)
        m_nLiveHandle = g_ppv.PlayRSM(m_pDevice->m_strServerIP.c_str(),
                                      (uint16_t)m_pDevice->m_nPort2, 0, &req, LiveCallback, this);
    if (m_nLiveHandle >= 0)
        return true;
    // The start failed, so the flag and the port are taken back and the channel is as idle as
    // before.
    m_bRealPlaying = 0;
    if (g_ppv.FreePort)
        g_ppv.FreePort(m_nLivePort);
    m_nLivePort = -1;
    return false;
}

// Ends the stream first and the decoder second. A port freed while blocks still arrive could be
// handed to another channel, which would then receive them.
bool CHKVideoChannel::StopRealPlay()
{
    if (m_nLiveHandle >= 0) {
        if (!g_ppv.StopRSM)
            return false;
        // The recording is fed by LiveCallback, so it is closed before its source ends.
        StopLocalRecord();
        m_bRealPlaying = 0;   // ends a callback waiting for the decoder
        if (g_ppv.StopRSM(m_nLiveHandle) < 0) {
            // Refused: its blocks still come to this channel and its port.
            m_bRealPlaying = 1;
            return false;
        }
        m_nLiveHandle = -1;
    }
    // Without a port there is nothing to release. Calling this on an idle channel therefore
    // returns false, which is not an error.
    if (m_nLivePort < 0 || !g_ppv.Stop || !g_ppv.CloseStream)
        return false;
    g_ppv.Stop(m_nLivePort);
    g_ppv.CloseStream(m_nLivePort);
    if (g_ppv.FreePort)
        g_ppv.FreePort(m_nLivePort);
    m_nLivePort = -1;
    return true;
}

// Receives the stream: type 1 brings the header that opens the decoder, type 0 the media blocks.
// Blocks are then also written to the recording, if one has been requested.
void CALLBACK CHKVideoChannel::LiveCallback(int handle, void* user, int type, const char* data,
                                            int len)
{
    CHKVideoChannel* ch = static_cast<CHKVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return;
    if (type == 1) {
        {
            // The header comes once at the start of a stream, but a recording may begin much
            // later. The copy kept here is what such a file starts with.
            RecordGuard hold(ch);
            delete[] ch->m_pHeader;
            // One byte more than the block for the closing zero; this also keeps the allocation
            // valid for a length of 0.
            ch->m_pHeader = new char[len + 1];
            memcpy(ch->m_pHeader, data, (size_t)len);
            ch->m_pHeader[len] = 0;
            ch->m_nHeaderLen = len;
        }
        // Mode 0 is the decoder's real-time mode; PlaybackCallback uses mode 1, the file mode.
        if (g_ppv.SetStreamOpenMode)
            g_ppv.SetStreamOpenMode(ch->m_nLivePort, 0);
        if (g_ppv.OpenStream && g_ppv.Play && ch->m_hRealWnd) {
            g_ppv.OpenStream(ch->m_nLivePort, (BYTE*)data, (DWORD)len, kLiveBufferBytes);
            g_ppv.Play(ch->m_nLivePort, ch->m_hRealWnd);
        }
    } else if (type == 0) {
        // A block that arrives after the flag was cleared goes neither to the decoder nor into the
        // recording.
        if (!ch->m_bRealPlaying)
            return;
        // Runs before the record lock is taken: the call may wait for the decoder, and other
        // methods of the channel need that lock meanwhile.
        FeedDecoder(ch->m_nLivePort, data, len, &ch->m_bRealPlaying);
    }
    RecordGuard hold(ch);
    if (!ch->m_bRecordRequested) {
        ch->m_bRecording = 0;
    } else {
        bool ok = true;
        // The file is opened by the first block after the request. With a 40-byte header and a
        // 1000-byte media block, the header is written first and the block after it, so the file
        // then holds 1040 bytes.
        if (!ch->m_bRecordFileOpen) {
            // A failed open leaves the request standing, so the next block tries again.
            if (!ch->m_recordFile.Open(ch->m_strRecordFile)) {
                ch->m_bRecordFileOpen = 0;
                ch->m_bRecording = 0;
                ok = false;
            } else {
                ch->m_bRecordFileOpen = 1;
                if (ch->m_nHeaderLen > 0)
                    ch->m_recordFile.Write(ch->m_pHeader, (unsigned)ch->m_nHeaderLen);
                ch->m_bRecording = 1;
            }
        }
        if (ok) {
            ch->m_recordFile.Write(data, (unsigned)len);
            ch->m_bRecording = 1;
        }
    }
}

// Only prepares the recording: it sets the name and the request, and LiveCallback opens the file
// and writes it. True therefore means that the request was accepted, not that a file exists.
bool CHKVideoChannel::StartLocalRecord()
{
    StopLocalRecord();
    if (m_nLiveHandle < 0)
        return false;
    // The name carries the time of the live picture, read from the decoder port.
    SYSTEMTIME st = DecoderSystemTime(m_nLivePort);
    std::wstring folder = GetDeviceManager().GetVideoPath();
    if (!CDeviceManager::EnsureFolder(folder))
        return false;
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_PPV, MEDIA_FILE_RECORD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, st, "mp4");
    if (name.empty())
        return false;
    RecordGuard hold(this);
    m_strRecordFile = name;
    m_recordFile.Close();
    // An older file of the same name is removed before the callback opens the new one.
    DeleteFileW(name.c_str());
    m_bRecordRequested = 1;
    // Cleared so that the next block opens the file and puts the stream header in front.
    m_bRecordFileOpen = 0;
    return true;
}

// Searches the device and replaces the channel's record list. It is refused during a download or a
// playback, because both look up their record in this list by name.
bool CHKVideoChannel::QueryRecordFiles(int64_t tBegin, int64_t tEnd)
{
    int conn = Connection(this);
    if (m_nChannel < 1 || conn < 0 || m_bDownloading || m_bPlayingBack || !g_ppv.FindFile)
        return false;
    std::vector<PPVSearchEntry> entries(PPV_SEARCH_ENTRIES);
    memset(entries.data(), 0, entries.size() * sizeof(PPVSearchEntry));
    // Goes in as the number of entries there is room for and comes back as the number found.
    int count = PPV_SEARCH_ENTRIES;
    if (g_ppv.FindFile(conn, m_nChannel, 255, ToPPVTime(tBegin), ToPPVTime(tEnd), entries.data(),
                       &count) != 0 ||
        count <= 0)
        return false;
    if (count > PPV_SEARCH_ENTRIES)
        count = PPV_SEARCH_ENTRIES;   // never beyond the room we gave
    RecordGuard hold(this);
    // Reached only after a successful search with results, so a failed or empty search leaves the
    // former list in place.
    ClearRecords();
    for (int i = 0; i < count; ++i) {
        const PPVSearchEntry& e = entries[i];
        tagRecordFileInfo* rec = NewRecord();
        // The name may fill its field without a closing zero, so its length is limited to the
        // field.
        CopyText(rec->szFileName, sizeof(rec->szFileName),
                 std::string(e.szName, strnlen(e.szName, sizeof(e.szName))));
        rec->nRecordSource = e.nRecordType;
        rec->tBegin = LocalToTime(e.begin.nYear, e.begin.nMonth, e.begin.nDay, e.begin.byHour,
                                  e.begin.byMinute, e.begin.bySecond, &rec->stBegin);
        rec->tEnd = LocalToTime(e.end.nYear, e.end.nMonth, e.end.nDay, e.end.byHour,
                                e.end.byMinute, e.end.bySecond, &rec->stEnd);
        rec->nFileSize = e.nFileSize;
        // GetPlayPos divides by this value. A begin of 1000 and an end of 2800 give a duration of
        // 1800.
        rec->nDuration = rec->tEnd - rec->tBegin;
        m_vecRecords.push_back(rec);
    }
    return true;
}

// Starts fetching a record into a new file in the video folder; DownloadCallback writes the data.
// It needs a record list from an earlier query and a file size other than 0.
bool CHKVideoChannel::DownloadByFile(std::string fileName, int fileSize)
{
    if (m_vecRecords.empty())
        return false;
    StopDownload();
    if (fileSize == 0)
        return false;
    tagRecordFileInfo* rec = FindRecordByName(fileName);
    // The local file is named after the begin of the record, not after the moment of the download.
    int64_t moment = rec ? rec->tBegin : 0;
    std::wstring folder = GetDeviceManager().GetVideoPath();
    CDeviceManager::EnsureFolder(folder);
    SYSTEMTIME st;
    TimeToLocalSystemTime(moment, &st);
    std::wstring path = MediaFileName(folder, MEDIA_PREFIX_HIK_PPV, MEDIA_FILE_DOWNLOAD,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, st, "mp4");
    if (path.empty())
        return false;
    // DownloadCallback appends to this path, so a file left from an earlier download has to go
    // first or the new data would follow the old.
    DeleteFileW(path.c_str());
    {
        RecordGuard hold(this);
        m_strDownloadPath = path;
    }
    if (!g_ppv.StartDownload) {
        m_bDownloading = 0;
        return false;
    }
    char name[256];
    CopyText(name, sizeof(name), fileName);
    // The name and state are set before the start: blocks may arrive first.
    RecordGuard hold(this);
    m_strDownloadFile = fileName;
    m_bDownloading = 1;
    if (rec)
        rec->nDownloadState = RECORD_DOWNLOAD_RUNNING;
    // The record lock is held during the start. A block arriving on another thread waits at its
    // own guard until the new handle is stored, and so asks for the progress of the right
    // download.
    m_nDownloadHandle = g_ppv.StartDownload(m_pDevice->m_strDeviceCode.c_str(), m_nChannel, name,
                                            fileSize, 1, 0, ServerRecord(m_pDevice),
                                            DownloadCallback, this);
    bool ok = m_nDownloadHandle >= 0;
    if (!ok) {
        m_bDownloading = 0;
        m_strDownloadFile.clear();
        if (rec)
            rec->nDownloadState = RECORD_DOWNLOAD_NONE;
    }
    return ok;
}

// Appends one block to the local file and updates the progress of the record. The file is opened
// and closed for each block, so no file handle has to be kept between calls or closed by a stop.
void CALLBACK CHKVideoChannel::DownloadCallback(int handle, const char* data, int len, void* user)
{
    CHKVideoChannel* ch = static_cast<CHKVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return;
    RecordGuard hold(ch);
    // An empty name means that no download is active, and a late block is dropped.
    if (!ch->m_strDownloadFile.empty()) {
        tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strDownloadFile);
        if (handle >= 0 && rec) {
            FILE* f = _wfopen(ch->m_strDownloadPath.c_str(), L"ab");
            if (!f) {
                // A refused stop keeps the handle: its blocks still come.
                if (g_ppv.StopDownload && g_ppv.StopDownload(handle) >= 0)
                    ch->m_nDownloadHandle = -1;
                ch->m_bDownloading = 0;
            } else {
                fwrite(data, 1, (size_t)len, f);
                fclose(f);
                int p = g_ppv.GetDownloadPos ? g_ppv.GetDownloadPos(ch->m_nDownloadHandle) : 0;
                // The shown progress only rises, even if the library reports a lower value later.
                if (p > rec->nDownloadProgress)
                    rec->nDownloadProgress = p;
                // From 99 percent on, the record counts as done. A reported 97 is shown as 97; 99
                // is shown as 100 with the state done, yet the handle and name stay, so the
                // remaining blocks are still written; 100 then clears both.
                if (p > 98) {
                    rec->nDownloadProgress = 100;
                    rec->nDownloadState = RECORD_DOWNLOAD_DONE;
                    ch->m_bDownloading = 0;
                }
                if (p >= 100) {
                    ch->m_nDownloadHandle = -1;
                    ch->m_strDownloadFile.clear();
                }
            }
        } else {
            // The record is no longer in the list or the handle is invalid, so there is nothing to
            // book progress on.
            ch->m_bDownloading = 0;
            if (rec)
                rec->nDownloadState = RECORD_DOWNLOAD_NONE;
        }
    }
}

bool CHKVideoChannel::StopDownload()
{
    if (m_nDownloadHandle < 0 || !g_ppv.StopDownload)
        return false;
    // Waits for a running callback: outside m_pLock. A refused stop keeps
    // the download, its handle and its record's state.
    if (g_ppv.StopDownload(m_nDownloadHandle) < 0)
        return false;
    DownloadStopped();
    return true;
}

// Starts streaming a record from the device to a decoder port of its own. PlaybackCallback opens
// the port when the header arrives.
bool CHKVideoChannel::PlayBackByFile(std::string fileName, int fileSize)
{
    if (!FreePlayWindow() || m_nPlayHandle >= 0)
        return false;   // a playback the platform would not end keeps the channel's handle
    if (fileSize == 0 || !g_ppv.GetPort || !g_ppv.PlayBackStart)
        return false;
    LONG port = -1;
    if (!g_ppv.GetPort(&port))
        return false;
    // Set before the start, because the callback uses this port for its first block.
    m_nPlayPort = port;
    {
        RecordGuard hold(this);
        // With an empty name, FileEndCallback returns without marking a record or moving on to the
        // next one.
        m_strPlayFile.clear();
    }
    m_bPlayingBack = 1;   // before the start: the callback feeds only while it is set
    m_nPlayHandle = g_ppv.PlayBackStart(Connection(this), m_nChannel, fileName.c_str(), fileSize,
                                        ServerRecord(m_pDevice), PlaybackCallback, this,
                                        IgnorePlaybackEnd, 0);
    // Nothing was started, so the flag and the port are given back.
    if (m_nPlayHandle < 0) {
        m_bPlayingBack = 0;
        if (g_ppv.FreePort)
            g_ppv.FreePort(m_nPlayPort);
        m_nPlayPort = -1;
        return false;
    }
    PlaybackStarted(fileName);
    return true;
}

// Feeds the playback port. The types are the reverse of LiveCallback: here 0 is the header and 1
// the media data.
void CALLBACK CHKVideoChannel::PlaybackCallback(int handle, int type, const char* data, int len,
                                                void* user, int, int, int, int)
{
    CHKVideoChannel* ch = static_cast<CHKVideoChannel*>(user);
    if (!ch || !data || len < 0)
        return;
    if (type == 0) {
        // In file mode the decoder refuses data when its buffer is full instead of discarding
        // pictures. FeedDecoder then waits, which slows the delivery down to the speed of
        // playback.
        if (g_ppv.SetStreamOpenMode)
            g_ppv.SetStreamOpenMode(ch->m_nPlayPort, 1);
        if (g_ppv.OpenStream && g_ppv.Play && ch->m_hPlayWnd) {
            g_ppv.OpenStream(ch->m_nPlayPort, (BYTE*)data, (DWORD)len, kPlaybackBufferBytes);
            g_ppv.Play(ch->m_nPlayPort, ch->m_hPlayWnd);
        }
    } else if (type == 1) {
        FeedDecoder(ch->m_nPlayPort, data, len, &ch->m_bPlayingBack);
    }
}

// Ends a device playback if there is one, then releases one decoder port. It also serves local
// files, which have a port but no playback handle.
bool CHKVideoChannel::StopPlayBack()
{
    if (m_nPlayHandle >= 0 && g_ppv.PlayBackStop) {
        m_bPlayingBack = 0;   // ends a callback waiting for the decoder
        if (g_ppv.PlayBackStop(m_nPlayHandle) < 0) {
            // Refused: its blocks still come to this channel and its port.
            m_bPlayingBack = 1;
            return false;
        }
        RecordGuard hold(this);
        // The record stops being shown as playing, and clearing the name keeps a late end-of-file
        // notice from starting another record.
        if (!m_strPlayFile.empty()) {
            if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile))
                rec->nPlayState = RECORD_PLAY_NONE;
            m_strPlayFile.clear();
        }
        m_nPlayHandle = -1;
    }
    // The port of a device playback goes first; the port of a local file is taken only when there
    // is no such port.
    int* port = m_nPlayPort >= 0 ? &m_nPlayPort : &m_nLocalPort;
    if (*port < 0 || !g_ppv.Stop || !g_ppv.CloseStream)
        return false;
    g_ppv.Stop(*port);
    g_ppv.CloseStream(*port);
    if (m_nLocalPort >= 0)
        m_bPlayingLocal = 0;
    if (g_ppv.FreePort)
        g_ppv.FreePort(*port);
    *port = -1;
    m_nSoundOff = 1;
    return true;
}

bool CHKVideoChannel::PlayLocalFile(std::string path)
{
    // Without a port source nothing is stopped either.
    return g_ppv.GetPort && CHKDecoderChannel::PlayLocalFile(path);
}

bool CHKVideoChannel::PlayBackByTime(int64_t tBegin, int64_t tEnd)
{
    // The range is kept in the channel, because FileEndCallback later calls PlayNextInRange again
    // without arguments.
    m_tRangeBegin = tBegin;
    m_tRangeEnd = tEnd;
    // This notice is what leads from one record to the next, so playback of the range is not begun
    // if it is refused.
    if (g_ppv.SetFileEndCallback && !g_ppv.SetFileEndCallback(m_nPlayPort, FileEndCallback, this))
        return false;
    PlayNextInRange();
    return false;
}

// Called by the decoder at the end of a file: marks the current record as fully played and goes on
// with the next one in the range.
void CALLBACK CHKVideoChannel::FileEndCallback(LONG port, void* user)
{
    CHKVideoChannel* ch = static_cast<CHKVideoChannel*>(user);
    if (!ch)
        return;
    {
        // The lock covers only the change to the record and is released before the next playback
        // is started.
        RecordGuard hold(ch);
        if (ch->m_strPlayFile.empty())
            return;
        if (tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strPlayFile)) {
            rec->fPlayPos = 1.0f;
            rec->nPlayState = RECORD_PLAY_NONE;
            rec->bPlayed = 1;
        }
    }
    ch->PlayNextInRange();
}

// Moves to a position given as a fraction from 0 to 1, in a device playback if one runs, else in
// the local file.
bool CHKVideoChannel::SetPlayPos(float pos)
{
    if (m_nPlayHandle >= 0 && m_nPlayPort >= 0) {
        // The decoder buffer is emptied before the jump, so pictures from the old position are not
        // shown after it. If that fails, no jump is requested.
        if (!g_ppv.PlayBackControl || !g_ppv.ResetBuffer || !g_ppv.ResetBuffer(m_nPlayPort, 1))
            return false;
        int out = 0;
        // The platform takes whole percent, and the cast drops the rest: 0.25 becomes 25, and
        // 0.259 becomes 25 too.
        return g_ppv.PlayBackControl(m_nPlayHandle, kPlaybackSeekCode, (int)(pos * 100), &out) >= 0;
    }
    if (m_nLocalPort >= 0 && g_ppv.SetPlayPos)
        return g_ppv.SetPlayPos(m_nLocalPort, pos) != 0;
    return false;
}

// Gives the position as a fraction. For a local file the decoder knows it; for a device playback
// it is worked out from the time of the current picture and the times of the record.
bool CHKVideoChannel::GetPlayPos(float* pos)
{
    if (!pos)
        return false;
    if (m_nPlayHandle < 0) {
        if (m_nLocalPort >= 0 && g_ppv.GetPlayPos) {
            *pos = g_ppv.GetPlayPos(m_nLocalPort);
            return true;
        }
        return false;
    }
    if (!g_ppv.PlayBackControl)
        return false;
    *pos = 0;
    bool ok = true;
    int64_t t = DecoderTime(m_nPlayPort, &ok);
    if (!ok || t == 0)
        return false;   // no valid decoder time: the position cannot be computed
    // Both values are copied under the lock, because the record list can change in other threads.
    // They stay 0 when the record is not found, which the next test turns into false.
    int64_t begin = 0, duration = 0;
    {
        RecordGuard hold(this);
        if (tagRecordFileInfo* rec = FindRecordByName(m_strPlayFile)) {
            begin = rec->tBegin;
            duration = rec->nDuration;
        }
    }
    // Guards the division below. With begin 1000, duration 1800 and a picture time of 1450, the
    // position is 450 / 1800 = 0.25. A picture slightly before the begin, such as 982, gives 0.01
    // and not a negative value.
    if (duration == 0)
        return false;
    *pos = (float)fabs((double)(t - begin) / (double)duration);
    return true;
}

// Saves the current picture of one port to the photo folder: JPEG for format 1, BMP for other
// values. The path is handed back only after a successful save.
bool CHKVideoChannel::CapturePicture(int format, int source, std::string* path)
{
    if (m_nLivePort < 0 && m_nPlayPort < 0 && m_nLocalPort < 0)
        return false;
    // Source 1 means the live picture; other values mean the device playback or, without one, the
    // local file.
    int port = source == 1 ? m_nLivePort : (m_nPlayPort >= 0 ? m_nPlayPort : m_nLocalPort);
    DWORD size = 0;
    if (!SnapshotSize(port, format, &size))
        return false;
    SYSTEMTIME st = DecoderSystemTime(port);
    std::wstring folder = GetDeviceManager().GetPhotoPath();
    CDeviceManager::EnsureFolder(folder);
    std::wstring name = MediaFileName(folder, MEDIA_PREFIX_HIK_PPV, MEDIA_FILE_SNAPSHOT,
                                      m_pDevice->m_strPlate, m_pDevice->m_strDeviceCode,
                                      m_nChannel, st, format == 1 ? "jpg" : "bmp");
    if (name.empty())
        return false;
    BOOL rc = SaveSnapshot(port, format, size, name);
    if (rc && path)
        *path = WideToAnsi(name);
    return rc == 1;
}

// Connects both directions of a talk: the microphone to the device through MicrophoneCallback, and
// the device to the loudspeaker through DeviceAudioCallback.
bool CHKVideoChannel::StartTalk()
{
    if (g_ppv.SetAudioInCallBack) {
        {
            // The channel is entered as owner before the callback is registered, since
            // MicrophoneCallback drops blocks for a channel that is not the owner.
            CScopedCS<CRITICAL_SECTION> hold(&g_micLock);
            g_micUser = this;
        }
        g_ppv.SetAudioInCallBack(MicrophoneCallback, this);
    }
    if (Connection(this) < 0)
        return false;
    // A talk the platform would not end is used again, never overwritten.
    if (m_nTalkHandle < 0 && g_ppv.VoiceTalkStart)
        m_nTalkHandle = g_ppv.VoiceTalkStart(m_pDevice->m_strDeviceCode.c_str(), m_nChannel, 0,
                                             ServerRecord(m_pDevice), DeviceAudioCallback, this);
    // Microphone and loudspeaker are started only when there is a talk to carry their sound.
    if (m_nTalkHandle < 0 || !g_ppv.StartAudioIn || !g_ppv.StartPlay)
        return false;
    if (!g_ppv.StartAudioIn(2))
        return false;
    return g_ppv.StartPlay(2) != 0;
}

// Stops the talk, then the loudspeaker, then the microphone. A refusal by one of the audio calls
// returns early, and a repeated call can go on because an ended talk is skipped by its negative
// handle.
bool CHKVideoChannel::StopTalk()
{
    bool talkEnded = true;
    if (m_nTalkHandle >= 0 && g_ppv.VoiceTalkStop) {
        // A refused stop keeps the handle: the device's audio still comes.
        if (g_ppv.VoiceTalkStop(m_nTalkHandle) >= 0)
            m_nTalkHandle = -1;
        else
            talkEnded = false;
    }
    if (!g_ppv.StopPlay || !g_ppv.StopAudioIn)
        return false;
    if (!g_ppv.StopPlay())
        return false;
    if (!g_ppv.StopAudioIn())
        return false;   // the microphone still runs: its callback stays this channel's
    // The microphone is off: its callback is taken back, unless another
    // channel has taken the microphone since.
    bool mine = false;
    {
        CScopedCS<CRITICAL_SECTION> hold(&g_micLock);
        if (g_micUser == this) {
            g_micUser = nullptr;
            mine = true;
        }
    }
    // Called after g_micLock is released: MicrophoneCallback takes that lock too, and a library
    // that waited here for a running callback would otherwise block.
    if (mine && g_ppv.SetAudioInCallBack)
        g_ppv.SetAudioInCallBack(nullptr, nullptr);
    // False tells the caller that the device still holds the talk, even though the local audio is
    // off.
    return talkEnded;
}

// Adds the microphone to the sources checked by the base class: while this channel is the
// registered owner, a block may still reach it.
bool CHKVideoChannel::MayCallBack()
{
    return CHKDecoderChannel::MayCallBack() || IsMicUser(this);
}

// Plays a block of sound from the device. It needs no channel, as the loudspeaker output is
// shared; blocks with a zero flag or a negative length or handle are dropped.
void CALLBACK CHKVideoChannel::DeviceAudioCallback(int handle, const char* data, int len, int,
                                                   int flag)
{
    if (flag && data && handle >= 0 && len >= 0 && g_ppv.IputAudioData)
        g_ppv.IputAudioData(data, len);
}

// Sends a block from the microphone to the device, provided the owner has a talk running.
void CALLBACK CHKVideoChannel::MicrophoneCallback(int, const char* data, int len, void* user)
{
    if (!user || !data || len < 0 || !g_ppv.VoiceTalkInputData)
        return;
    int talk = -1;
    {
        // Only the channel now registered is read: an earlier one may be gone.
        CScopedCS<CRITICAL_SECTION> hold(&g_micLock);
        // The pointer is compared before it is read, and both happen under the lock.
        if (g_micUser == user)
            talk = static_cast<CHKVideoChannel*>(user)->m_nTalkHandle;
    }
    // The handle was copied, so the lock is not held while the library sends the block.
    if (talk >= 0)
        g_ppv.VoiceTalkInputData(talk, data, len, 1);
}

// Length of the open local file in seconds, as the decoder reports it; 0 when no local file has a
// port.
int CHKVideoChannel::GetFileTotalTime()
{
    if (m_nLocalPort < 0 || !g_ppv.GetFileTime)
        return 0;
    return (int)g_ppv.GetFileTime(m_nLocalPort);
}

#include "DeviceManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "BaseVideoDevice.h"
#include "DBQuillon.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "DHVideoDP.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "ScopedCS.h"
#include "CodePageText.h"

std::vector<std::string> g_vecHKOldLTDevID;

std::string VideoSecret(const char* name)
{
    // The passwords are settings of the local database (shipped defaults
    // there); the live container overwrites them from the server records.
    return CDBQuillon::m_pInstance ? CDBQuillon::m_pInstance->GetVideoSecret(name) : std::string();
}

CDeviceManager& GetDeviceManager()
{
    static CDeviceManager s_manager;
    return s_manager;
}

namespace {

// The first characters of code compared with an ASCII prefix without regard
// to case; a double-byte character there never matches.
bool HasPrefix(const std::string& code, const wchar_t* prefix)
{
    size_t n = wcslen(prefix);
    std::wstring wide = codepage::AnsiToWide(codepage::AnsiCut(code, n));
    return wide.size() == n && _wcsnicmp(wide.c_str(), prefix, n) == 0;
}

bool IsMediaName(const std::string& code)
{
    return HasPrefix(code, L"HK") || HasPrefix(code, L"DH");
}

}  // namespace

namespace {

// A name part taken from the server (plate, device code) as wide text, with
// everything that could leave the folder, break the file name or the '_'
// fields the local list splits on replaced. Done on wide text: a GBK trail
// byte can equal '\\' or '|'.
std::wstring SafeNamePart(const std::string& part)
{
    std::wstring wide = AnsiToWideText(part);
    for (wchar_t& c : wide) {
        if (c < 0x20 || c == 0x7f || wcschr(L"\\/:*?\"<>|_", c))
            c = L'-';
    }
    return wide;
}

}  // namespace

std::wstring AnsiToWideText(const std::string& s) { return codepage::AnsiToWide(s); }

bool IsSafeMediaExtension(const std::string& ext)
{
    if (ext.empty() || ext.size() > kMediaExtensionMax)
        return false;
    for (char c : ext) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::wstring MediaFileName(const std::wstring& folder, const char* prefix, MediaFileKind kind,
                           const std::string& plate, const std::string& deviceCode, int channel,
                           const SYSTEMTIME& st, const char* ext)
{
    if (ext && *ext && !IsSafeMediaExtension(ext))
        return std::wstring();
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%02d_%04d%02d%02d_%02d%02d%02d", channel, st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond);
    std::wstring name = AnsiToWideText(prefix);
    name += L"_";
    if (kind == MEDIA_FILE_RECORD)
        name += L"" MEDIA_KIND_RECORD "_";
    else if (kind == MEDIA_FILE_DOWNLOAD)
        name += L"" MEDIA_KIND_DOWNLOAD "_";
    name += SafeNamePart(plate) + L"_" + SafeNamePart(deviceCode) + L"_" + stamp;
    if (ext && *ext)
        name += L"." + AnsiToWideText(ext);
    std::wstring full = folder + L"\\" + name;
    // Room for an extension the standard client adds itself; longer names are
    // refused rather than cut.
    if (full.size() + 1 + kMediaExtensionMax >= MAX_PATH)
        return std::wstring();
    return full;
}

CDeviceManager::CDeviceManager()
    : m_nHik8590Login(-1),
      m_strHikServer("127.0.0.1"), m_strHikServer2("127.0.0.1"),
      m_nHikPort(7660), m_nHikPort2(7660), m_nHikPort3(7554), m_nHikPort4(7554),
      m_strHikUser("admin"), m_strHikPassword(VideoSecret("HikPassword")),
      m_strDahuaServer("127.0.0.1"), m_strDahuaServer2("127.0.0.1"),
      m_nDahuaPort(9000), m_nDahuaPort2(9000),
      m_strDahuaUser("system"), m_strDahuaPassword(VideoSecret("DahuaPassword")),
      m_strHikOldServer("127.0.0.1"), m_strHikOldServer2("127.0.0.1"),
      m_nHikOldPort(5660),
      m_strHik8590Server("127.0.0.1"), m_strHik8590Server2("127.0.0.1"),
      m_nHik8590Port(81), m_nHik8590Port2(81),
      m_strHik8590User("Video"), m_strHik8590Password(VideoSecret("Hik8590Password")),
      m_strPhotoPath(L"E:\\VideoMonitor\\Screenshot"),
      m_strVideoPath(L"E:\\VideoMonitor\\Video"),
      m_pLoginLock(NewLock()),
      m_pMapLock(NewLock()),
      m_pHik8590Lock(NewLock()),
      m_pPathLock(NewLock())
{
}

CDeviceManager::~CDeviceManager()
{
    m_mapDevices.clear();
    DeleteLock(m_pLoginLock);
    DeleteLock(m_pMapLock);
    DeleteLock(m_pHik8590Lock);
    DeleteLock(m_pPathLock);
}

VideoDeviceKind CDeviceManager::GetDeviceKind(const std::string& code, int* subKind)
{
    VideoDeviceKind kind = VIDEO_KIND_NONE;
    if (HasPrefix(code, L"12") || HasPrefix(code, L"HK3"))
        kind = VIDEO_KIND_HIK_STD;
    else if (HasPrefix(code, L"11") || HasPrefix(code, L"HK") || HasPrefix(code, L"19"))
        kind = VIDEO_KIND_HIK_PPV;
    else if (HasPrefix(code, L"20") || HasPrefix(code, L"DH") || HasPrefix(code, L"29"))
        kind = VIDEO_KIND_DAHUA;
    else if (HasPrefix(code, L"10"))
        kind = VIDEO_KIND_HIK_VEHICLE;
    if (subKind && code.size() >= 3 && code[2] >= '0' && code[2] <= '2')
        *subKind = code[2] - '0';
    return kind;
}

CBaseVideoDevice* CDeviceManager::BuildDevice(const std::string& code, bool temporary)
{
    int sub = -1;
    VideoDeviceKind kind = GetDeviceKind(code, &sub);
    CBaseVideoDevice* dev = nullptr;
    switch (kind) {
    case VIDEO_KIND_HIK_PPV:
        dev = new CHKVideoDeviceVideo;
        if (!temporary || sub >= 0)
            dev->m_strServerIP = temporary && sub == 1 ? m_strHikServer2 : m_strHikServer;
        dev->m_nPort = m_nHikPort;
        dev->m_nPort2 = m_nHikPort3;
        if (!temporary) {
            dev->m_strUser = m_strHikUser;
            dev->m_strPassword = m_strHikPassword;
        }
        break;
    case VIDEO_KIND_DAHUA:
        dev = new CDHVideoDPDeviceVideo;
        if (!temporary || sub >= 0)
            dev->m_strServerIP = temporary && sub == 1 ? m_strDahuaServer2 : m_strDahuaServer;
        dev->m_nPort = m_nDahuaPort;
        dev->m_strUser = m_strDahuaUser;
        dev->m_strPassword = m_strDahuaPassword;
        break;
    case VIDEO_KIND_HIK_VEHICLE:
        dev = new CHKOldVideoDeviceVideo;
        if (sub == 0) {
            dev->m_strServerIP = m_strHikOldServer;
            dev->m_nServerKind = 2;
        } else if (sub == 1) {
            dev->m_strServerIP = m_strHikOldServer2;
            dev->m_nServerKind = 1;
        }
        if (std::find(g_vecHKOldLTDevID.begin(), g_vecHKOldLTDevID.end(), code) !=
            g_vecHKOldLTDevID.end()) {
            dev->m_strServerIP = m_strHikOldServer2;
            dev->m_nServerKind = 1;
        }
        dev->m_nPort = m_nHikOldPort;
        break;
    case VIDEO_KIND_HIK_STD:
        dev = new CHKVideoDeviceVideo8590;
        if (!temporary || sub >= 0)
            dev->m_strServerIP = temporary && sub == 1 ? m_strHik8590Server2 : m_strHik8590Server;
        dev->m_nPort = m_nHik8590Port;
        dev->m_strUser = m_strHik8590User;
        dev->m_strPassword = m_strHik8590Password;
        break;
    default:
        return nullptr;
    }
    return dev;
}

CBaseVideoDevice* CDeviceManager::FindDevice(const std::string& code)
{
    CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
    auto it = m_mapDevices.find(code);
    CBaseVideoDevice* dev = it == m_mapDevices.end() ? nullptr : it->second;
    return dev;
}

CBaseVideoDevice* CDeviceManager::GetOrCreateDevice(const std::string& code,
                                                    const std::string& plate, int* channelOut)
{
    if (code.empty())
        return nullptr;
    bool media = IsMediaName(code);
    if (media) {
        // A local file named by one vendor's driver with another vendor's
        // device code cannot be played by either: refuse it.
        MediaNameDevice parts = ParseMediaNameDevice(code);
        if (parts.hasCode) {
            bool dahuaName = HasPrefix(code, L"DH");
            bool dahuaCode = GetDeviceKind(parts.code, nullptr) == VIDEO_KIND_DAHUA;
            if (dahuaName != dahuaCode) {
                CLogWriter::WriteFormat("GetOrCreateDevice - media file name mixes vendors: %s",
                                        code.c_str());
                return nullptr;
            }
        }
    }
    CBaseVideoDevice* dev = nullptr;
    if (media) {
        // A file's device never logs in: the map alone.
        CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
        auto it = m_mapDevices.find(code);
        if (it != m_mapDevices.end()) {
            dev = it->second;
        } else if ((dev = BuildDevice(code, false)) != nullptr) {
            dev->m_strPlate = plate;
            dev->m_strDeviceCode = code;
            m_mapDevices[code] = dev;
        }
        if (dev) {
            // prefix_kind_plate_device_channel_...: each field needs its '_'.
            MediaNameDevice parts = ParseMediaNameDevice(code);
            if (parts.hasPlate)
                dev->m_strPlate = parts.plate;
            if (parts.hasCode)
                dev->m_strDeviceCode = parts.code;
            if (parts.hasChannel && channelOut)
                *channelOut = parts.channel;
        }
    } else {
        // The login runs outside the map lock: a pane's snapshot, sound or
        // talk looks its device up meanwhile without waiting for the platform.
        CScopedCS<CRITICAL_SECTION> logins(m_pLoginLock);
        dev = FindDevice(code);
        if (!dev) {
            dev = BuildDevice(code, false);
            if (dev) {
                dev->m_strPlate = plate;
                dev->m_strDeviceCode = code;
                if (!dev->Login()) {
                    delete dev;
                    dev = nullptr;
                } else {
                    CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
                    m_mapDevices[code] = dev;
                }
            }
        } else {
            dev->Login();   // keeps the platform login up; a failure changes nothing here
        }
    }
    return dev;
}

ChannelUse CDeviceManager::UseChannel(const std::string& code, const std::string& plate, int channel, bool create)
{
    // Under the login lock (held across a first login) no device is
    // released; under the map lock the one found cannot be either; under its
    // channel lock the channel cannot, until it is counted.
    if (create) {
        CScopedCS<CRITICAL_SECTION> logins(m_pLoginLock);
        if (!GetOrCreateDevice(code, plate, nullptr))
            return ChannelUse();
        return CountChannelUse(code, channel, true);
    }
    return CountChannelUse(code, channel, false);
}

ChannelUse CDeviceManager::CountChannelUse(const std::string& code, int channel, bool create)
{
    CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
    auto it = m_mapDevices.find(code);
    CBaseVideoDevice* dev = it == m_mapDevices.end() ? nullptr : it->second;
    if (!dev)
        return ChannelUse();
    CScopedCS<CRITICAL_SECTION> channels(dev->m_pChannelLock);
    CBaseVideoChannel* ch = create ? dev->GetOrCreateChannel(channel) : dev->FindChannel(channel);
    if (!ch)
        return ChannelUse();
    InterlockedIncrement(&ch->m_nUsers);
    return ChannelUse(ch);
}

bool CDeviceManager::ReleaseAllDevices()
{
    // Out of the map first, released outside its lock: the waits for channels
    // in use serve the user-interface thread's messages, and a worker that
    // looks a device up meanwhile finds none.
    // A worker may be inside a platform login: waited for within the
    // module's bound; past it every device stays, and the image with them.
    if (!EnterServingSent(m_pLoginLock, WaitBoundMs())) {
        KeepModuleLoaded("a thread holds the video devices inside a platform call");
        return false;
    }
    EnterCriticalSection(m_pMapLock);
    std::vector<CBaseVideoDevice*> devices;
    for (auto& entry : m_mapDevices)
        devices.push_back(entry.second);
    m_mapDevices.clear();
    // Kept by an earlier end of the module (its image stayed loaded): tried again.
    devices.insert(devices.end(), m_vecKept.begin(), m_vecKept.end());
    m_vecKept.clear();
    LeaveCriticalSection(m_pMapLock);
    LeaveCriticalSection(m_pLoginLock);
    std::vector<CBaseVideoDevice*> kept;
    for (CBaseVideoDevice* dev : devices) {
        // The logout ends what the platform would not close, where it can.
        dev->Logout();
        // Some drivers' Logout refuses while they hold no platform login; the
        // channels still have to go before the device does.
        if (!dev->ReleaseAllChannels()) {
            kept.push_back(dev);
            continue;
        }
        delete dev;
    }
    if (kept.empty())
        return true;
    {
        CScopedCS<CRITICAL_SECTION> lock(m_pMapLock);
        m_vecKept.insert(m_vecKept.end(), kept.begin(), kept.end());
    }
    // A channel the platform can still call back stays, with its device,
    // and so must the code its callbacks run.
    char why[160];
    snprintf(why, sizeof(why), "the platform may still call back channels of %u devices (first %.40s)",
             (unsigned)kept.size(), kept.front()->m_strDeviceCode.c_str());
    KeepModuleLoaded(why);
    return false;
}

bool CDeviceManager::ReleaseMediaDevice(const std::string& name)
{
    if (!IsMediaName(name))
        return false;
    CBaseVideoDevice* dev = nullptr;
    {
        CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
        auto it = m_mapDevices.find(name);
        if (it != m_mapDevices.end()) {
            dev = it->second;
            m_mapDevices.erase(it);
        }
    }
    if (!dev)
        return false;
    if (dev->ReleaseAllChannels()) {
        delete dev;
    } else {
        // A file's stream the player would not end: kept until the module's end.
        CScopedCS<CRITICAL_SECTION> devices(m_pMapLock);
        m_vecKept.push_back(dev);
    }
    return true;
}

CBaseVideoDevice* CDeviceManager::CreateTempDevice(const std::string& code)
{
    return BuildDevice(code, true);
}

std::list<std::string> CDeviceManager::GetDeviceInfo(const std::string& code,
                                                     const std::string& plate)
{
    std::list<std::string> lines;
    CBaseVideoDevice* dev = CreateTempDevice(code);
    if (!dev)
        return lines;
    dev->m_strPlate = plate;
    dev->m_strDeviceCode = code;
    lines = dev->GetDeviceInfo();
    dev->ReleaseAllChannels();
    delete dev;
    return lines;
}

bool CDeviceManager::IsDeviceOnline(const std::string& code)
{
    CBaseVideoDevice* dev = CreateTempDevice(code);
    if (!dev)
        return false;
    dev->m_strDeviceCode = code;
    bool online = dev->IsOnline();
    dev->ReleaseAllChannels();
    delete dev;
    return online;
}

void CDeviceManager::LoginHik8590Platform()
{
    CHKVideoDeviceVideo8590 dev;
    dev.m_strServerIP = m_strHik8590Server;
    dev.m_nPort = m_nHik8590Port;
    dev.m_strUser = m_strHik8590User;
    dev.m_strPassword = m_strHik8590Password;
    Hik8590PlatformLogin(&dev);
}

bool CDeviceManager::SetPhotoPath(const std::wstring& path)
{
    if (path.empty() || !EnsureFolder(path))
        return false;
    CScopedCS<CRITICAL_SECTION> paths(m_pPathLock);
    m_strPhotoPath = path;
    return true;
}

bool CDeviceManager::SetVideoPath(const std::wstring& path)
{
    if (path.empty() || !EnsureFolder(path))
        return false;
    CScopedCS<CRITICAL_SECTION> paths(m_pPathLock);
    m_strVideoPath = path;
    return true;
}

std::wstring CDeviceManager::GetPhotoPath()
{
    CScopedCS<CRITICAL_SECTION> paths(m_pPathLock);
    std::wstring copy = m_strPhotoPath;
    return copy;
}

std::wstring CDeviceManager::GetVideoPath()
{
    CScopedCS<CRITICAL_SECTION> paths(m_pPathLock);
    std::wstring copy = m_strVideoPath;
    return copy;
}

static bool IsFolder(const std::wstring& path)
{
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

static bool CreateFolderPath(std::wstring path)
{
    if (path.size() > 3 && !IsFolder(path) && path.back() != L'\\')
        path += L'\\';
    for (size_t pos = path.find(L'\\'); pos != std::wstring::npos;
         pos = path.find(L'\\', pos + 1)) {
        if (pos == 0)
            break;
        std::wstring level = path.substr(0, pos + 1);
        if (level.size() < 4 || IsFolder(level))
            continue;
        if (!CreateDirectoryW(level.c_str(), nullptr))
            return false;
    }
    return IsFolder(path);
}

bool CDeviceManager::EnsureFolder(const std::wstring& path)
{
    if (path.empty())
        return false;
    std::wstring probe = path;
    while (probe.size() > 3 && probe.back() == L'\\')
        probe.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(probe.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return CreateFolderPath(path);
    FindClose(h);
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

tagMediaFileInfo CDeviceManager::SplitMediaFileName(const std::string& name)
{
    return SplitMediaName(name);
}

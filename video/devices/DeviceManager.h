// CDeviceManager: the one registry of video devices, keyed by device code,
// with the server settings of each vendor platform, the photo and video
// folders, and the names of the media files the drivers write.
#pragma once
#include <windows.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "MediaNameCore.h"
#include "QuillonDef.h"

class CBaseVideoDevice;
class ChannelUse;

typedef int VideoDeviceKind;
enum
{
    VIDEO_KIND_NONE = -1,
    VIDEO_KIND_HIK_VEHICLE = 0,    // Hikvision vehicle client
    VIDEO_KIND_HIK_PPV = 1,        // Hikvision PPV
    VIDEO_KIND_DAHUA = 3,          // Dahua platform
    VIDEO_KIND_HIK_STD = 4         // Hikvision standard client
};


// Prefixes and kind parts of media file names: shared by the writers (drivers)
// and the reader (the local media list).
#define MEDIA_PREFIX_DAHUA "DH"
#define MEDIA_PREFIX_HIK_VEHICLE "HK1"
#define MEDIA_PREFIX_HIK_PPV "HK2"
#define MEDIA_PREFIX_HIK_STD "HK3"
#define MEDIA_KIND_RECORD "REC"
#define MEDIA_KIND_DOWNLOAD "DWL"

enum MediaFileKind
{
    MEDIA_FILE_RECORD,
    MEDIA_FILE_DOWNLOAD,
    MEDIA_FILE_SNAPSHOT
};

// Builds "folder\prefix_[kind_]plate_device_CC_YYYYMMDD_hhmmss[.ext]" from the
// local calendar time st; an empty ext gives no extension. Plate and device
// code come from the server: path separators, reserved and control characters
// and '_' in them become '-'. Empty (refused) when the full name would not fit
// MAX_PATH with room for an extension, or ext is not a short alphanumeric text.
const size_t kMediaExtensionMax = 8;
QUILLON_API bool IsSafeMediaExtension(const std::string& ext);
QUILLON_API std::wstring AnsiToWideText(const std::string& s);
QUILLON_API std::wstring MediaFileName(const std::wstring& folder, const char* prefix,
                                       MediaFileKind kind, const std::string& plate,
                                       const std::string& deviceCode, int channel,
                                       const SYSTEMTIME& st, const char* ext);

class QUILLON_API CDeviceManager
{
public:
    CDeviceManager();
    ~CDeviceManager();   // ReleaseAllDevices must have run
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    static VideoDeviceKind GetDeviceKind(const std::string& code, int* subKind);

    CBaseVideoDevice* FindDevice(const std::string& code);
    CBaseVideoDevice* GetOrCreateDevice(const std::string& code, const std::string& plate,
                                        int* channelOut);
    // The device's channel held for a thread's calls (see ChannelUse): with
    // create, the device (logged in on first use) and the channel are made
    // when missing; otherwise empty when either is.
    ChannelUse UseChannel(const std::string& code, const std::string& plate, int channel, bool create);
    // Logs every device out and releases it with its channels. A device with
    // a channel the platform may still call back (or a thread still uses past
    // the bound) is kept, and the module's image with it: false then.
    bool ReleaseAllDevices();
    // Deletes the device registered under a local media file's name with its
    // channels (such a device never logs in, and a Dahua logout would end the
    // platform login every device shares); false for any other code or none.
    bool ReleaseMediaDevice(const std::string& name);
    CBaseVideoDevice* CreateTempDevice(const std::string& code);
    std::list<std::string> GetDeviceInfo(const std::string& code, const std::string& plate);
    bool IsDeviceOnline(const std::string& code);
    void LoginHik8590Platform();

    void SetHikServer(const std::string& s) { m_strHikServer = s; }
    void SetHikServer2(const std::string& s) { m_strHikServer2 = s; }
    void SetHikUser(const std::string& s) { m_strHikUser = s; }
    void SetHikPassword(const std::string& s) { m_strHikPassword = s; }
    void SetDahuaServer(const std::string& s) { m_strDahuaServer = s; }
    void SetDahuaServer2(const std::string& s) { m_strDahuaServer2 = s; }
    void SetDahuaUser(const std::string& s) { m_strDahuaUser = s; }
    void SetDahuaPassword(const std::string& s) { m_strDahuaPassword = s; }
    void SetHikOldServer(const std::string& s) { m_strHikOldServer = s; }
    void SetHikOldServer2(const std::string& s) { m_strHikOldServer2 = s; }
    void SetHik8590Server(const std::string& s) { m_strHik8590Server = s; }
    void SetHik8590Server2(const std::string& s) { m_strHik8590Server2 = s; }
    void SetHik8590User(const std::string& s) { m_strHik8590User = s; }
    void SetHik8590Password(const std::string& s) { m_strHik8590Password = s; }
    std::string GetHik8590Server() const { return m_strHik8590Server; }
    std::string GetHik8590User() const { return m_strHik8590User; }
    std::string GetHik8590Password() const { return m_strHik8590Password; }

    bool SetPhotoPath(const std::wstring& path);
    bool SetVideoPath(const std::wstring& path);
    std::wstring GetPhotoPath();
    std::wstring GetVideoPath();
    static bool EnsureFolder(const std::wstring& path);
    static tagMediaFileInfo SplitMediaFileName(const std::string& name);

    // The standard-client platform login handle; read and written under
    // m_pHik8590Lock only.
    int m_nHik8590Login;
    std::string m_strHikServer, m_strHikServer2;
    int m_nHikPort, m_nHikPort2, m_nHikPort3, m_nHikPort4;
    std::string m_strHikUser, m_strHikPassword;
    std::string m_strDahuaServer, m_strDahuaServer2;
    int m_nDahuaPort, m_nDahuaPort2;
    std::string m_strDahuaUser, m_strDahuaPassword;
    std::string m_strHikOldServer, m_strHikOldServer2;
    int m_nHikOldPort;
    std::string m_strHik8590Server, m_strHik8590Server2;
    int m_nHik8590Port, m_nHik8590Port2;
    std::string m_strHik8590User, m_strHik8590Password;
    // The folders are changed on the user-interface thread while driver threads
    // build file names from them: both are read and written under m_pPathLock.
    std::wstring m_strPhotoPath;
    std::wstring m_strVideoPath;
    // Lock order: m_pLoginLock -> m_pMapLock -> a device's channel lock.
    // Every platform login the manager makes, and the registration of a
    // device it logged in, runs under m_pLoginLock; m_pMapLock is only ever
    // held for the map itself, so a lookup never waits for a platform.
    CRITICAL_SECTION* m_pLoginLock;
    CRITICAL_SECTION* m_pMapLock;     // guards m_mapDevices and every lookup
    std::map<std::string, CBaseVideoDevice*> m_mapDevices;   // owned
    std::vector<CBaseVideoDevice*> m_vecKept;   // owned; released devices with channels kept (m_pMapLock)
    CRITICAL_SECTION* m_pHik8590Lock;
    CRITICAL_SECTION* m_pPathLock;

private:
    CBaseVideoDevice* BuildDevice(const std::string& code, bool temporary);
    // The registered device's channel counted for a use (made when create).
    ChannelUse CountChannelUse(const std::string& code, int channel, bool create);
};

// The module's one manager and the older vehicle-client device codes that
// must use the second vehicle-client server (filled once at start-up).
QUILLON_API CDeviceManager& GetDeviceManager();
extern QUILLON_API std::vector<std::string> g_vecHKOldLTDevID;
// A video platform password setting of the local database (see CDBQuillon).
std::string VideoSecret(const char* name);

// Driver of the Hikvision standard-client platform (device kind 4) over
// StdClient_Hikvision30. One platform login serves the whole plug-in.
#pragma once
#include <vector>

#include "BaseVideoDevice.h"
#include "VendorSdk.h"

// Loads the library once (live container creation); false when it does not load.
QUILLON_API bool LoadHik8590Sdk();
// The entry points the loader binds, per library.
QUILLON_API std::vector<VendorBinding> Hik8590SdkBindings();
// Logs the platform out and shuts the library down (live container destruction).
QUILLON_API void UnloadHik8590Platform();

// The platform login, made with the asking device's settings while the
// manager's handle is -1; true when the handle is valid.
QUILLON_API bool Hik8590PlatformLogin(CBaseVideoDevice* device);

// What the driver needs of the plug-in's windows, registered by the plug-in:
// the remote recording list, told from the search callback's thread that the
// channel's records are ready (or, with a null channel, that the search could
// not start) with the language key of the message to show; the list reads the
// records under the channel's record lock (CopyRecords). And the speed level
// of the local file now played. Unset hooks: no list refresh, no local entry.
struct Hik8590PluginHooks
{
    void (*recordListReady)(CBaseVideoChannel* channel, const char* messageKey);
    bool (*playingLocalSpeed)(int* speedLevel);
};
QUILLON_API void SetHik8590PluginHooks(const Hik8590PluginHooks& hooks);

// Reads the platform's record list XML (UTF-8) into new records for the
// channel; the number of records, or -1 when the text is no list.
QUILLON_API int ParseHik8590RecordList(const std::string& xml, CBaseVideoChannel* channel,
                                       std::vector<tagRecordFileInfo*>* out);

class QUILLON_API CHKVideoDeviceVideo8590 : public CBaseVideoDevice
{
public:
    CHKVideoDeviceVideo8590();
    bool Login() override;
    bool Logout() override;
    std::list<std::string> GetDeviceInfo() override;
    bool IsOnline() override;
};

class QUILLON_API CHKVideoChannel8590 : public CBaseVideoChannel
{
public:
    CHKVideoChannel8590();
    ~CHKVideoChannel8590() override;

    bool StartRealPlay() override;
    bool StopRealPlay() override;
    bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) override;
    bool DownloadByFile(std::string fileName, int fileSize) override;
    bool DownloadByTime(int64_t, int64_t) override { return false; }
    bool StopDownload() override;
    bool StartLocalRecord() override;
    bool StopLocalRecord() override;
    bool PlayLocalFile(std::string path) override;
    bool StopLocalFile() override;
    bool PlayBackByTime(int64_t tBegin, int64_t tEnd) override;
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    bool StopPlayBack() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool Reserved16() override { return true; }
    bool CapturePicture(int format, int source, std::string* path) override;
    bool SetStreamType(int type) override;
    bool SetPlaySpeed(int level) override;
    bool PlaySlow(int level) override;
    bool Pause() override;
    bool Resume() override;
    bool OpenSound() override;
    bool CloseSound() override;
    bool StartTalk() override;
    bool StopTalk() override;
    bool SetOsdText(std::string text) override;
    bool ClearOsd() override { return true; }
    int GetFileTotalTime() override { return 0; }
    bool BindCamera(int) override { return false; }

    static void CALLBACK StreamCallback(int handle, int type, const char* data, int len, int,
                                        void* user);
    static void CALLBACK SearchCallback(int, int, int* status, int, const char* xml, void* user);
    static DWORD WINAPI Hik8590DownloadProc(void* param);
    // How often the download thread reads the progress (tests shorten it).
    static const DWORD DOWNLOAD_POLL_MS = 2000;
    static void SetDownloadPollMs(DWORD ms);

    unsigned char m_bRecordRequested;
    int64_t m_tRangeBegin;
    int64_t m_tRangeEnd;
    int m_nTalkHandle;
    std::string m_strCameraId;
    int m_nLiveHandle;
    int m_nPlayHandle;
    int m_nLocalHandle;
    int m_nDownloadHandle;    // written by the download thread under m_pLock
    int m_nRecordHandle;
    HANDLE m_hDownloadThread;
    volatile unsigned char m_bDownloadThreadRun;

private:
    bool EnsureCameraId();
    bool LocalStep(int base);
    bool ReplayControl(int code, int state);
};

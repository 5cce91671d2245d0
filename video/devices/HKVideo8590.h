// Driver of the Hikvision standard-client platform (device kind 4) over
// StdClient_Hikvision30. One platform login serves the whole plug-in.
#pragma once
#include <vector>

#include "HKChannelBase.h"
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

class QUILLON_API CHKVideoChannel8590 : public CHKChannelBase
{
public:
    CHKVideoChannel8590();
    ~CHKVideoChannel8590() override;

    // Live view, recorded and captured by the library into files it names.
    bool StartRealPlay() override;
    bool StopRealPlay() override;
    static void CALLBACK StreamCallback(int handle, int type, const char* data, int len, int,
                                        void* user);
    bool SetStreamType(int type) override;   // restarts the live view
    bool StartLocalRecord() override;
    bool StopLocalRecord() override;
    bool CapturePicture(int format, int source, std::string* path) override;
    bool SetOsdText(std::string text) override;
    // Records on the platform: the search answers in SearchCallback, a
    // download's progress is read by a thread of its own.
    bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) override;
    // Also a file replay, and a search whose answer is still due.
    bool MayCallBack() override;
    static void CALLBACK SearchCallback(int, int, int* status, int, const char* xml, void* user);
    bool DownloadByFile(std::string fileName, int fileSize) override;
    bool StopDownload() override;
    // Playback of a record (by its address) or of a local file.
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    bool PlayBackByTime(int64_t tBegin, int64_t tEnd) override;
    bool StopPlayBack() override;
    bool PlayLocalFile(std::string path) override;
    bool StopLocalFile() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool SetPlaySpeed(int level) override;
    bool PlaySlow(int level) override;
    bool Pause() override;
    bool Resume() override;
    // Talk through the platform.
    bool StartTalk() override;
    bool StopTalk() override;

    static DWORD WINAPI Hik8590DownloadProc(void* param);
    // How often the download thread reads the progress (tests shorten it).
    static const DWORD DOWNLOAD_POLL_MS = 2000;
    static void SetDownloadPollMs(DWORD ms);

    // The library plays into the windows itself: handles, no decoder ports.
    // The download thread writes m_nDownloadHandle under m_pLock.
    std::string m_strCameraId;
    int m_nLocalHandle;
    int m_nRecordHandle;
    // Searches handed to the platform whose answer has not come yet: the
    // answer comes on the platform's thread, to this channel.
    volatile LONG m_nSearches;
    HANDLE m_hDownloadThread;
    volatile unsigned char m_bDownloadThreadRun;

protected:
    bool SoundOn() override;
    bool SoundOff() override;
    tagRecordFileInfo* DownloadRecord() override;

private:
    bool EnsureCameraId();
    bool LocalStep(int base);
    bool ReplayControl(int code, int state);
};

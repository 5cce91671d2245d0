// Driver of the Hikvision vehicle-client platform (device kind 0) over
// VehicleClient and the PlayCtrlOld decoder.
#pragma once
#include <vector>

#include "HKDecoderChannel.h"
#include "VendorSdk.h"

struct HKOldFileNode;

// Loads the two libraries once (live container creation); always true.
QUILLON_API bool LoadHikOldSdk();
// The entry points the loader binds, per library.
QUILLON_API std::vector<VendorBinding> HikOldSdkBindings();

// The recording name's time text (14 digits) as local time and calendar time;
// 0 (and 2000-01-01 for a short text) when it is no valid date.
QUILLON_API int64_t ParseRecordTime(const std::string& text, SYSTEMTIME* st);

// Decoder ports shared by every vehicle-client channel (first in, first out).
QUILLON_API int HikOldPortPoolSize();

class QUILLON_API CHKOldVideoDeviceVideo : public CBaseVideoDevice
{
public:
    CHKOldVideoDeviceVideo();
    bool Reserved1() override { return true; }
    bool Reserved2() override { return true; }
    bool Login() override;
    bool Logout() override;
    std::list<std::string> GetDeviceInfo() override;
    bool IsOnline() override;
    int GetLoginHandle() override { return m_nCUHandle; }

    int m_nCUHandle;
};

class QUILLON_API CHKOldVideoChannel : public CHKDecoderChannel
{
public:
    CHKOldVideoChannel();
    ~CHKOldVideoChannel() override;

    // Live view through the client unit, fed to a port of the shared pool.
    bool StartRealPlay() override;
    bool StopRealPlay() override;
    static int CALLBACK LiveCallback(void* user, int handle, int type, const char* data, int len);
    bool StartLocalRecord() override;
    bool CapturePicture(int format, int source, std::string* path) override;
    // Records on the device, found and fetched by name only.
    bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) override;
    bool DownloadByFile(std::string fileName, int fileSize) override;
    static int CALLBACK DownloadCallback(void* user, int handle, int type, const char* data,
                                         int len, unsigned total, unsigned done);
    bool StopDownload() override;
    bool PlayBackByTime(int64_t, int64_t) override { return false; }
    // Playback is a download fed to the decoder; only a local file seeks.
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    static int CALLBACK PlaybackCallback(void* user, int handle, int type, const char* data,
                                         int len, unsigned total, unsigned done);
    bool StopPlayBack() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool Reserved16() override { return false; }

    HKOldFileNode* m_pFileList;

protected:
    LONG TakeLocalPort() override;
    void ReturnDecoderPort(LONG port) override;
};

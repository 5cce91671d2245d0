// Driver of the Hikvision vehicle-client platform (device kind 0) over
// VehicleClient and the PlayCtrlOld decoder.
#pragma once
#include <vector>

#include "BaseVideoDevice.h"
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

class QUILLON_API CHKOldVideoChannel : public CBaseVideoChannel
{
public:
    CHKOldVideoChannel();
    ~CHKOldVideoChannel() override;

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
    bool PlayBackByTime(int64_t, int64_t) override { return false; }
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    bool StopPlayBack() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool Reserved16() override { return false; }
    bool CapturePicture(int format, int source, std::string* path) override;
    bool SetStreamType(int type) override { m_nStreamType = type; return true; }
    bool SetPlaySpeed(int level) override;
    bool PlaySlow(int level) override;
    bool Pause() override;
    bool Resume() override;
    bool OpenSound() override;
    bool CloseSound() override;
    bool StartTalk() override { return false; }
    bool StopTalk() override { return false; }
    bool SetOsdText(std::string text) override;
    bool ClearOsd() override { return true; }
    int GetFileTotalTime() override { return 0; }
    bool BindCamera(int) override { return false; }

    static int CALLBACK LiveCallback(void* user, int handle, int type, const char* data, int len);
    static int CALLBACK DownloadCallback(void* user, int handle, int type, const char* data,
                                         int len, unsigned total, unsigned done);
    static int CALLBACK PlaybackCallback(void* user, int handle, int type, const char* data,
                                         int len, unsigned total, unsigned done);

    // m_recordFile and the two record flags are shared with the live callback:
    // both sides hold m_pLock.
    LocalRecordFile m_recordFile;
    unsigned char m_bRecordRequested;
    unsigned char m_bRecordFileOpen;
    int m_nLivePort;
    int m_nPlayPort;
    int m_nLocalPort;
    HKOldFileNode* m_pFileList;
    int m_nLiveHandle;
    int m_nDownloadHandle;
    int m_nPlayHandle;

private:
    int SoundPort() const;
};

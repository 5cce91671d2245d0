// Driver of the Hikvision PPV platform (device kind 1) over libPPVClient2,
// libRSMClient, the PlayCtrl decoder and VoiceDialogue.
#pragma once
#include <vector>

#include "BaseVideoDevice.h"
#include "VendorSdk.h"

// Loads the four libraries in turn (live container creation); false when one
// does not load (the later ones then stay unloaded).
QUILLON_API bool LoadHikSdk();
// The entry points the loader binds, per library.
QUILLON_API std::vector<VendorBinding> HikSdkBindings();

class QUILLON_API CHKVideoDeviceVideo : public CBaseVideoDevice
{
public:
    CHKVideoDeviceVideo();
    bool Login() override;
    bool Logout() override;
    std::list<std::string> GetDeviceInfo() override;
    bool IsOnline() override;
};

class QUILLON_API CHKVideoChannel : public CBaseVideoChannel
{
public:
    CHKVideoChannel();
    ~CHKVideoChannel() override;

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
    bool SetStreamType(int type) override { m_nStreamType = type; return true; }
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
    int GetFileTotalTime() override;
    bool BindCamera(int) override { return false; }

    static void CALLBACK LiveCallback(int handle, void* user, int type, const char* data, int len);
    static void CALLBACK DownloadCallback(int handle, const char* data, int len, void* user);
    static void CALLBACK PlaybackCallback(int handle, int type, const char* data, int len,
                                          void* user, int, int, int, int);
    static void CALLBACK FileEndCallback(LONG port, void* user);
    static void CALLBACK DeviceAudioCallback(int handle, const char* data, int len, int, int flag);
    static void CALLBACK MicrophoneCallback(int, const char* data, int len, void* user);

    // The record file, its flags and the header copy are shared with the live
    // callback: both sides hold m_pLock.
    LocalRecordFile m_recordFile;
    unsigned char m_bRecordRequested;
    unsigned char m_bRecordFileOpen;
    char* m_pHeader;
    int m_nHeaderLen;
    int64_t m_tRangeBegin;
    int64_t m_tRangeEnd;
    int m_nLivePort;
    int m_nPlayPort;
    int m_nLocalPort;
    int m_nTalkHandle;
    int m_nDownloadHandle;
    int m_nPlayHandle;
    int m_nLiveHandle;

private:
    void ChooseNextInRange();
    int SoundPort() const;
};

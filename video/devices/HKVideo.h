// Driver of the Hikvision PPV platform (device kind 1) over libPPVClient2,
// libRSMClient, the PlayCtrl decoder and VoiceDialogue.
#pragma once
#include <vector>

#include "HKDecoderChannel.h"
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

class QUILLON_API CHKVideoChannel : public CHKDecoderChannel
{
public:
    CHKVideoChannel();
    ~CHKVideoChannel() override;

    // Live view through the RSM stream, fed to the decoder.
    bool StartRealPlay() override;
    bool StopRealPlay() override;
    static void CALLBACK LiveCallback(int handle, void* user, int type, const char* data, int len);
    bool StartLocalRecord() override;
    bool CapturePicture(int format, int source, std::string* path) override;
    // Records on the platform.
    bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) override;
    bool DownloadByFile(std::string fileName, int fileSize) override;
    static void CALLBACK DownloadCallback(int handle, const char* data, int len, void* user);
    bool StopDownload() override;
    // Playback: a record by name or the records of a range, or a local file.
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    static void CALLBACK PlaybackCallback(int handle, int type, const char* data, int len,
                                          void* user, int, int, int, int);
    bool PlayBackByTime(int64_t tBegin, int64_t tEnd) override;
    static void CALLBACK FileEndCallback(LONG port, void* user);
    bool StopPlayBack() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool PlayLocalFile(std::string path) override;
    int GetFileTotalTime() override;
    // Talk: the device's sound out, the microphone in.
    bool StartTalk() override;
    bool StopTalk() override;
    static void CALLBACK DeviceAudioCallback(int handle, const char* data, int len, int, int flag);
    static void CALLBACK MicrophoneCallback(int, const char* data, int len, void* user);
    // Also while the microphone callback is registered for this channel.
    bool MayCallBack() override;

    // The stream's header, written into a record file the live callback
    // opens: under m_pLock like the record file.
    char* m_pHeader;
    int m_nHeaderLen;

protected:
    LONG TakeLocalPort() override;
    void ReturnDecoderPort(LONG port) override;
};

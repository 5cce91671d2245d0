// The channel of the two Hikvision drivers that feed the PlayM4 decoder
// themselves (vehicle client and PPV): its ports, the live stream's record
// file, and what runs on a port alone (snapshot, sound, speed, pause, local
// files, the overlay), over the decoder entries of the driver's own table.
#pragma once
#include "HKChannelBase.h"
#include "PlayM4Types.h"

// The PlayM4 entries both drivers bind, each from its own decoder library.
struct HikDecoderSdk
{
    PFN_PlayM4_OpenStream OpenStream = nullptr;
    PFN_PlayM4_Port CloseStream = nullptr;
    PFN_PlayM4_InputData InputData = nullptr;
    PFN_PlayM4_SetStreamOpenMode SetStreamOpenMode = nullptr;
    PFN_PlayM4_Play Play = nullptr;
    PFN_PlayM4_Port Stop = nullptr;
    PFN_PlayM4_OpenFile OpenFile = nullptr;
    PFN_PlayM4_Port CloseFile = nullptr;
    PFN_PlayM4_Port Fast = nullptr;
    PFN_PlayM4_Port Slow = nullptr;
    PFN_PlayM4_Pause Pause = nullptr;
    PFN_PlayM4_SetPlayPos SetPlayPos = nullptr;
    PFN_PlayM4_GetPlayPos GetPlayPos = nullptr;
    PFN_PlayM4_RegisterDrawFun RegisterDrawFun = nullptr;
    PFN_PlayM4_GetPictureSize GetPictureSize = nullptr;
    PFN_PlayM4_GetPicture GetBMP = nullptr;
    PFN_PlayM4_GetPicture GetJPEG = nullptr;
    PFN_PlayM4_Port PlaySoundShare = nullptr;
    PFN_PlayM4_Port StopSoundShare = nullptr;
};

class QUILLON_API CHKDecoderChannel : public CHKChannelBase
{
public:
    explicit CHKDecoderChannel(const HikDecoderSdk& sdk);
    ~CHKDecoderChannel() override;

    bool StopLocalRecord() override;
    bool PlayLocalFile(std::string path) override;
    bool StopLocalFile() override;
    bool SetPlaySpeed(int level) override;
    bool PlaySlow(int level) override;
    bool Pause() override;
    bool Resume() override;
    bool SetOsdText(std::string text) override;
    // Also an open decoder port: its draw callback gets this channel.
    bool MayCallBack() override;

    // The record file and its flags are shared with the live callback: both
    // sides hold m_pLock.
    LocalRecordFile m_recordFile;
    unsigned char m_bRecordFileOpen;
    int m_nLivePort;
    int m_nPlayPort;
    int m_nLocalPort;

protected:
    // A free decoder port for a local file (-1: none), and giving one back.
    virtual LONG TakeLocalPort() = 0;
    virtual void ReturnDecoderPort(LONG port) = 0;
    bool SoundOn() override;
    bool SoundOff() override;
    // The buffer a snapshot of the port's picture needs; false when the
    // decoder has no picture size or it is none a camera sends.
    bool SnapshotSize(LONG port, int format, DWORD* size);
    // Takes the snapshot (format 1 JPEG, else BMP) and, when the decoder gave
    // one, writes it to name; the decoder's result.
    BOOL SaveSnapshot(LONG port, int format, DWORD size, const std::wstring& name);

    const HikDecoderSdk& m_decoder;

private:
    int SoundPort() const;
};

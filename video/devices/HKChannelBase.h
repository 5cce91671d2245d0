// What the three Hikvision drivers (vehicle client, PPV, standard client)
// have in common: the first lines of a device's information, and a channel
// base with the stream handles, the record request, the playback range,
// sound on and off, a playback's start, the end of a stopped download and the
// operations none of them has.
#pragma once
#include "BaseVideoDevice.h"

// Empties the device's information and puts in the lines every Hikvision
// device starts it with: plate, device code, vendor, server and port.
void StartHikDeviceInfo(CBaseVideoDevice* dev);

class QUILLON_API CHKChannelBase : public CBaseVideoChannel
{
public:
    CHKChannelBase();

    bool DownloadByTime(int64_t, int64_t) override { return false; }
    bool Reserved16() override { return true; }
    bool SetStreamType(int type) override { m_nStreamType = type; return true; }
    bool ClearOsd() override { return true; }
    int GetFileTotalTime() override { return 0; }
    bool BindCamera(int) override { return false; }
    // Sound on/off once: m_nSoundOff follows what the library did.
    bool OpenSound() override;
    bool CloseSound() override;
    // A live stream, playback, download or talk the library still holds for
    // this channel.
    bool MayCallBack() override;

    unsigned char m_bRecordRequested;
    int m_nLiveHandle;
    int m_nPlayHandle;
    int m_nDownloadHandle;
    int m_nTalkHandle;      // -1: no talk (the vehicle client has none)
    int64_t m_tRangeBegin;  // the range of a playback by time
    int64_t m_tRangeEnd;

protected:
    // The library's sound call for the stream now shown; true when it took.
    virtual bool SoundOn() = 0;
    virtual bool SoundOff() = 0;
    // The record of the running download, found under m_pLock; null when
    // there is none.
    virtual tagRecordFileInfo* DownloadRecord() { return FindRecordByName(m_strDownloadFile); }
    // After the library stopped the download: its record shows it stopped
    // and the channel has none running.
    void DownloadStopped();
    // Plays the next record of the range not played yet, at the point the
    // range begins. The record is chosen under the record lock (a file-end
    // callback or the query thread may swap the list) and played outside it.
    void PlayNextInRange();
    // Under the record lock, once the library plays fileName: the channel
    // names it and its record shows it playing from its start at normal speed.
    void PlaybackStarted(const std::string& fileName);
};

/*
 * Supplies the state and flow that the Hikvision channels share, while the library calls sit in
 * virtual methods of the drivers. Sound goes through SoundOn and SoundOff and changes its flag
 * only by their result; playback by time picks a record and hands it to the driver's
 * PlayBackByFile. Record states change under the record guard, and a handle of -1 means nothing
 * runs.
 */
#include "HKChannelBase.h"

#include "VendorSdk.h"

void StartHikDeviceInfo(CBaseVideoDevice* dev)
{
    dev->m_lstInfo.clear();
    dev->m_lstInfo.push_back(InfoLine(L"车牌号: ", dev->m_strPlate));
    dev->m_lstInfo.push_back(InfoLine(L"设备号: ", dev->m_strDeviceCode));
    dev->m_lstInfo.push_back(InfoLine(L"设备厂商: 海康"));
    dev->m_lstInfo.push_back(InfoLine(L"服务器IP: ", dev->m_strServerIP));
    dev->m_lstInfo.push_back(InfoLine(L"端口: ", std::to_string(dev->m_nPort)));
}

CHKChannelBase::CHKChannelBase()
    : m_bRecordRequested(0),
      m_nLiveHandle(-1),
      m_nPlayHandle(-1),
      m_nDownloadHandle(-1),
      m_nTalkHandle(-1),
      m_tRangeBegin(0),
      m_tRangeEnd(0)
{
}

bool CHKChannelBase::OpenSound()
{
    // A repeated request makes no library call.
    if (m_nSoundOff == 0)
        return true;
    if (SoundOn()) {
        m_nSoundOff = 0;
        return true;
    }
    m_nSoundOff = 1;
    return false;
}

bool CHKChannelBase::CloseSound()
{
    if (m_nSoundOff)
        return true;
    if (!SoundOff())
        return false;
    m_nSoundOff = 1;
    return true;
}

void CHKChannelBase::PlayNextInRange()
{
    std::string name;
    int size = 0;
    double f = 0;
    // Position and mark follow only a successful start, so a record that fails to play is not
    // marked as played.
    if (NextRecordInRange(m_tRangeBegin, m_tRangeEnd, &name, &size, &f) && PlayBackByFile(name, size)) {
        SetPlayPos((float)f);
        MarkRecordPlayed(name);
    }
}

void CHKChannelBase::PlaybackStarted(const std::string& fileName)
{
    RecordGuard hold(this);
    m_strPlayFile = fileName;
    if (tagRecordFileInfo* rec = FindRecordByName(fileName)) {
        rec->nPlayState = RECORD_PLAY_PLAYING;
        rec->nSpeedLevel = 1;
        rec->fPlayPos = 0;
    }
}

void CHKChannelBase::DownloadStopped()
{
    RecordGuard hold(this);
    if (!m_strDownloadFile.empty()) {
        // The lookup is virtual, as a driver may find its record otherwise than by name.
        if (tagRecordFileInfo* rec = DownloadRecord())
            rec->nDownloadState = RECORD_DOWNLOAD_STOPPED;
    }
    m_bDownloading = 0;
    m_nDownloadHandle = -1;
}

bool CHKChannelBase::MayCallBack()
{
    return m_nLiveHandle >= 0 || m_nPlayHandle >= 0 || m_nDownloadHandle >= 0 || m_nTalkHandle >= 0;
}

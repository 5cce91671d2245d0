// The right panel's playback routing: commands to the two panes, progress,
// seek and speed for the toolbars' sliders. All on the UI thread, which is
// also the only thread that frees a shown record list, so the records looked
// up here stay valid for the call.
#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "PanelBus.h"
#include "PlaybackLists.h"
#include "UI_Containers.h"

namespace {

// The channel that plays a record. The sliders ask every second: the device
// is taken as the manager already holds it, never logged in again here.
CBaseVideoChannel* ChannelOf(const std::string& code, int channel)
{
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    return dev ? dev->FindChannel(channel) : nullptr;
}

CBaseVideoChannel* ChannelOf(const tagRecordFileInfo* rec)
{
    return ChannelOf(rec->szDeviceCode, rec->nChannel);
}

CBaseVideoChannel* ChannelOf(const LocalMediaEntry* e)
{
    // A media file's device is its name, which also gives the channel;
    // making it logs nothing in.
    int channel = 0;
    CBaseVideoDevice* dev = GetDeviceManager().GetOrCreateDevice(e->strName, "", &channel);
    return dev ? dev->FindChannel(channel) : nullptr;
}

}  // namespace

void CUI_RightUIContainer::SetPlaybackPanes(IPlaybackPane* remote, IPlaybackPane* local)
{
    m_pRemotePane = remote;
    m_pLocalPane = local;
}

void CUI_RightUIContainer::RunPlaybackCommand(int code, INT_PTR arg)
{
    switch (code) {
    case REPLAY_CMD_PLAY_FILE:
    case REPLAY_CMD_STOP:
    case REPLAY_CMD_SPEED:
    case REPLAY_CMD_PAUSE:
    case REPLAY_CMD_RESUME:
    case REPLAY_CMD_PREV_FILE:
    case REPLAY_CMD_NEXT_FILE:
    case REPLAY_CMD_SNAPSHOT:
        if (m_pRemotePane)
            m_pRemotePane->DoCommand(code, arg);
        break;
    case REPLAY_CMD_PREV_DAY:
        if (m_pLeft)
            m_pLeft->SetQueryDateAndSearch(m_pLeft->GetQueryDate() - 86400);
        break;
    case REPLAY_CMD_NEXT_DAY:
        if (m_pLeft)
            m_pLeft->SetQueryDateAndSearch(m_pLeft->GetQueryDate() + 86400);
        break;
    case REPLAY_CMD_FILE_LIST:   // the remote list's own window shows or hides it
    default:
        if (code >= LOCAL_CMD_PLAY && code <= LOCAL_CMD_SNAPSHOT && m_pLocalPane)
            m_pLocalPane->DoCommand(code, arg);
        break;
    }
}

int CUI_RightUIContainer::GetPlayProgress(int kind)
{
    if (kind == 3) {
        tagRecordFileInfo* rec = CurrentRecordList::Current();
        if (!rec)
            return 0;
        CBaseVideoChannel* ch = ChannelOf(rec);
        float pos = 0;
        if (!ch || !ch->GetPlayPos(&pos))
            return -1;
        int value = SecondOfDay(rec->tBegin) + (int)(rec->nDuration * pos);
        if (pos >= 1.0f) {
            // Ended: go on with the next recording of the list, if any.
            tagRecordFileInfo* next = CurrentRecordList::Next();
            ch->StopPlayBack();
            if (next && !(m_pRemotePane && m_pRemotePane->DoCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)next)))
                return -1;
        }
        return value;
    }
    if (kind == 4) {
        LocalMediaEntry* e = FindPlayingLocalFile();
        if (!e)
            return 0;
        CBaseVideoChannel* ch = ChannelOf(e);
        float pos = 0;
        if (!ch || !ch->GetPlayPos(&pos))
            return -1;
        int value = (int)(pos * 1000);
        if (pos >= 1.0f) {
            if (m_pLocalPane)
                m_pLocalPane->DoCommand(LOCAL_CMD_STOP, 0);
            OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, LOCAL_CMD_STOP, 0);
        }
        return value;
    }
    return 0;
}

bool CUI_RightUIContainer::SeekPlay(int kind, int value)
{
    if (kind == 3) {
        RunPlaybackCommand(REPLAY_CMD_STOP, 0);
        tagRecordFileInfo* rec = CurrentRecordList::AtTimeOfDay(value);
        if (!rec)
            return false;
        if (!m_pRemotePane || !m_pRemotePane->DoCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)rec))
            return false;
        CBaseVideoChannel* ch = ChannelOf(rec);
        if (!ch)
            return false;
        // A recording whose end equals its begin is played from its start.
        int64_t span = rec->tEnd - rec->tBegin;
        float pos = span > 0 ? (float)(value - SecondOfDay(rec->tBegin)) / (float)span : 0.0f;
        return ch->SetPlayPos(pos);
    }
    if (kind == 4) {
        LocalMediaEntry* e = FindPlayingLocalFile();
        CBaseVideoChannel* ch = e ? ChannelOf(e) : nullptr;
        return ch && ch->SetPlayPos(value / 1000.0f);
    }
    return false;
}

int CUI_RightUIContainer::GetPlaySpeed()
{
    tagRecordFileInfo* rec = CurrentRecordList::Current();
    if (!rec || rec->nPlayState != RECORD_PLAY_PLAYING || !ChannelOf(rec))
        return -1;
    return rec->nSpeedLevel;
}

// The right panel's playback routing: commands to the two panes, progress,
// seek and speed for the toolbars' sliders. All on the UI thread, which is
// also the only thread that frees a shown record list, so the records looked
// up here stay valid for the call. The real panes make their platform calls
// on their workers; GetPlayProgress and IPlaybackPane::Seek below are what a
// pane without one (a stand-in) gets.
#include <winsock2.h>

#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "panelbus/PanelBus.h"
#include "LogWriter.h"
#include "replay/PlaybackLists.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/PlaybackPane.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "module/VideoState.h"
#include "replay/UI_PopListWnd.h"
#include "ModuleThreads.h"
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

bool IPlaybackPane::Seek(INT_PTR target, float pos)
{
    // A remote pane's: target is the record. The stop routed before it has
    // ended what played.
    if (!target)
        return false;
    if (DoCommand(REPLAY_CMD_PLAY_FILE, target)) {
        CBaseVideoChannel* ch = ChannelOf(reinterpret_cast<tagRecordFileInfo*>(target));
        return ch && ch->SetPlayPos(pos);
    }
    return false;
}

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
    case REPLAY_CMD_FILE_LIST: {
        CUI_PopListWnd* list = RemoteList();
        if (list && list->IsCreate())
            ShowRemoteList(!::IsWindowVisible(list->GetSafeHwnd()));
        break;
    }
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
        tagRecordFileInfo* after = nullptr;
        if (!rec && !EndedRecord(&rec, &after))
            return 0;
        if (!after)
            after = CurrentRecordList::Next();
        CBaseVideoChannel* ch = ChannelOf(rec);
        float pos = 0;
        if (!ch || !ch->GetPlayPos(&pos))
            return -1;
        int value = SecondOfDay(rec->tBegin) + (int)(rec->nDuration * pos);
        if (pos >= 1.0f) {
            // Ended: go on with the next recording of the list, if any.
            if (m_pRemotePlay)
                m_pRemotePlay->m_strPlayFile.clear();
            ch->StopPlayBack();
            if (after && !(m_pRemotePane && m_pRemotePane->DoCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)after)))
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

bool CUI_RightUIContainer::EndedRecord(tagRecordFileInfo** rec, tagRecordFileInfo** after)
{
    // A driver marks a record stopped when its platform reports the end of
    // the data, which comes before the once-a-second progress sees the end:
    // the record the remote pane started still counts until its end is handled.
    CUI_RePlayVideoWnd* pane = m_pRemotePlay;
    if (!pane || pane->m_bIdle || pane->m_strPlayFile.empty())
        return false;
    CurrentRecordListLock hold;
    std::vector<tagRecordFileInfo*>* list = CurrentRecordList::Get();
    *rec = *after = nullptr;
    for (size_t i = 0; list && i < list->size(); ++i) {
        tagRecordFileInfo* r = (*list)[i];
        if (r && r->nPlayState == RECORD_PLAY_NONE && r->fPlayPos >= 1.0f && r->nChannel == pane->m_nChannel &&
            pane->m_strPlayFile == r->szFileName && pane->m_strDeviceCode == r->szDeviceCode) {
            *rec = r;
            *after = i + 1 < list->size() ? (*list)[i + 1] : nullptr;
            break;
        }
    }
    hold.Release();
    return *rec != nullptr;
}

void CUI_RightUIContainer::AskPlayProgress(int kind)
{
    IPlaybackPane* pane = kind == 3 ? m_pRemotePane : kind == 4 ? m_pLocalPane : nullptr;
    if (pane && pane->AskProgress())
        return;
    const int value = GetPlayProgress(kind);
    if (kind == 3 && m_pReplayBar)
        m_pReplayBar->ShowPosition(value);
    else if (kind == 4 && m_pLocalBar)
        m_pLocalBar->ShowPosition(value);
}

bool CUI_RightUIContainer::SeekPlay(int kind, int value)
{
    if (kind == 3) {
        RunPlaybackCommand(REPLAY_CMD_STOP, 0);
        tagRecordFileInfo* rec = CurrentRecordList::AtTimeOfDay(value);
        if (!rec || !m_pRemotePane)
            return false;
        // A recording whose end equals its begin is played from its start.
        int64_t span = rec->tEnd - rec->tBegin;
        float pos = span > 0 ? (float)(value - SecondOfDay(rec->tBegin)) / (float)span : 0.0f;
        return m_pRemotePane->Seek((INT_PTR)rec, pos);
    }
    if (kind == 4) {
        LocalMediaEntry* e = FindPlayingLocalFile();
        if (!e || !m_pLocalPane)
            return false;
        // A stand-in pane seeks here; the real one on its worker.
        if (CUI_RePlayVideoWnd* real = m_pLocalPane == m_pLocalPlay ? m_pLocalPlay : nullptr)
            return real->Seek((INT_PTR)e, value / 1000.0f);
        CBaseVideoChannel* ch = ChannelOf(e);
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

// ---- the playback panes and toolbars in the container ----

void CUI_RightUIContainer::CreatePlayback()
{
    HWND host = GetSafeHwndEx();
    // The panes are made as hidden children of the host at once; the
    // players draw into them while they are shown in a replay mode.
    for (CUI_RePlayVideoWnd* pane : {m_pRemotePlay, m_pLocalPlay}) {
        ServeOperatorDuringStart();   // each a step of the module's start
        RECT rc = {0, 0, 16, 16};
        if (!pane->m_hWnd)
            pane->Create(host, &rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        if (!pane->m_hWnd)
            CLogWriter::WriteFormat(L"Right panel: a playback pane could not be made");
    }
    ServeOperatorDuringStart();
    if (m_pRectBottom1 && !m_pReplayBar->IsCreate()) {
        RECT rc = m_pRectBottom1->GetCtrlRect();
        if (m_pReplayBar->Create(L"Tp_VideoBackContainerRealToolBar_Net", this, nullptr, &rc, 0x50000000, 0, FALSE))
            m_pReplayBar->ShowWithSlider(0);
        else
            CLogWriter::WriteFormat(L"Right panel: the remote playback toolbar could not be made");
    }
    ServeOperatorDuringStart();
    if (m_pRectBottom2 && !m_pLocalBar->IsCreate()) {
        RECT rc = m_pRectBottom2->GetCtrlRect();
        if (m_pLocalBar->Create(L"Tp_VideoBackContainerRealToolBar_Local", this, nullptr, &rc, 0x50000000, 0, FALSE))
            m_pLocalBar->ShowWithSlider(0);
        else
            CLogWriter::WriteFormat(L"Right panel: the local playback toolbar could not be made");
    }
}

void CUI_RightUIContainer::HidePlayback()
{
    for (CUI_RePlayVideoWnd* pane : {m_pRemotePlay, m_pLocalPlay}) {
        if (pane && pane->m_hWnd && !pane->m_bFullScreen)
            pane->ShowWindow(SW_HIDE);
    }
    if (m_pReplayBar)
        m_pReplayBar->ShowWithSlider(0);
    if (m_pLocalBar)
        m_pLocalBar->ShowWithSlider(0);
}

void CUI_RightUIContainer::LayoutPlayback(int mode)
{
    CUI_RePlayVideoWnd* shown = mode == VIEW_MODE_REMOTE_REPLAY ? m_pRemotePlay
                                : mode == VIEW_MODE_LOCAL_REPLAY ? m_pLocalPlay
                                                                 : nullptr;
    CHMICtrlBase* area = mode == VIEW_MODE_REMOTE_REPLAY ? m_pRectCenter : m_pRectCenter1;
    HidePlayback();
    if (!shown)
        return;
    if (shown->m_hWnd && area && !shown->m_bFullScreen) {
        RECT rc = area->GetCtrlRect();
        shown->MoveWindow(&rc, TRUE);
        shown->ShowWindow(SW_SHOW);
    }
    if (mode == VIEW_MODE_REMOTE_REPLAY)
        m_pReplayBar->ShowWithSlider(1);
    else
        m_pLocalBar->ShowWithSlider(1);
}

void CUI_RightUIContainer::DestroyPlayback()
{
    for (CUI_RePlayVideoWnd* pane : {m_pRemotePlay, m_pLocalPlay}) {
        if (pane && pane->m_hWnd && ::IsWindow(pane->m_hWnd))
            pane->DestroyWindow();
    }
    if (m_pReplayBar)
        m_pReplayBar->m_slider.Destroy();
    if (m_pLocalBar)
        m_pLocalBar->m_slider.Destroy();
}

void CUI_RightUIContainer::SetRemoteRanges(const std::vector<RecordRange>& ranges)
{
    if (m_pReplayBar)
        m_pReplayBar->m_slider.SetRanges(ranges);
}

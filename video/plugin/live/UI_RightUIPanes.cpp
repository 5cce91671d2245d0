// The right panel's work on panes: the remote recording list, live video
// started and stopped in panes, pane operations, selection, snapshots,
// recording and the copies tests and the tree read.
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include <time.h>

#include <algorithm>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "module/DriverHooks.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "LogWriter.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "UI_MessageBox.h"
#include "replay/UI_PopListWnd.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "live/UI_VideoWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
#include "bus/BusInfo.h"

// ---- remote recording list ----

void CUI_RightUIContainer::OpenRemoteList(const std::string& plate, const std::string& code, int channel)
{
    // The query date comes from the left container and the list is a window of its own, so nothing
    // can be asked until both are there.
    if (!m_pLeft || !m_pRemoteList->IsCreate())
        return;
    // The whole day of the query date, local time.
    __time64_t date = (__time64_t)m_pLeft->GetQueryDate();
    struct tm day;
    if (_localtime64_s(&day, &date) != 0)
        return;
    // The bounds run from 00:00:00 to 23:59:59. With tm_isdst at -1 the runtime works out daylight
    // saving for each bound by itself, so the span is 86399 seconds on a usual day and an hour
    // more or less when the clocks change.
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const int64_t begin = _mktime64(&day);
    day.tm_hour = 23;
    day.tm_min = day.tm_sec = 59;
    // The first _mktime64 call has filled this field in for midnight, so it is set back to -1
    // before the evening is converted.
    day.tm_isdst = -1;
    const int64_t end = _mktime64(&day);
    // A playback in the remote pane is stopped only with the user's consent. Any other answer
    // leaves before the query, with the playback and the list as they were.
    if (m_pRemotePane && !m_pRemotePane->IsIdle()) {
        if (ShowMessageBox(BoxOwner(), QuillonLang(L"Msg_Box_24"), QuillonLang(L"Msg_Box_Hint"),
                           MSGBOX_MODE_OKCANCEL, 0) != MSGBOX_RESULT_OK)
            return;
        RunPlaybackCommand(REPLAY_CMD_STOP, 0);
    }
    m_pRemoteList->OpenQuery(plate, code, channel, begin, end);
    ShowRemoteList(true);
}

// Works only from the current layout, so it is called again each time the list is shown. If the
// pane's bottom is at 900 on the screen and the list's layout is 300 high, the window's top goes
// to 600.
void CUI_RightUIContainer::PlaceRemoteList()
{
    if (!m_pRemoteList->IsCreate() || !m_pRectCenter || !m_pRemoteList->GetFrame())
        return;
    // Its layout size, left and bottom on the remote pane's.
    RECT pane = m_pRectCenter->GetCtrlRect();
    POINT corner = {pane.left, pane.bottom};
    ClientToScreen(GetSafeHwndEx(), &corner);
    RECT own = m_pRemoteList->GetFrame()->GetCtrlRect();
    const int w = own.right - own.left, h = own.bottom - own.top;
    SetWindowPos(m_pRemoteList->GetSafeHwnd(), nullptr, corner.x, corner.y - h, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The timer is killed first in both directions: a hidden list gets no ticks and a list shown again
// starts a full second afresh. Placing comes before showing, so the window does not appear at its
// former position.
void CUI_RightUIContainer::ShowRemoteList(bool show)
{
    if (!m_pRemoteList || !m_pRemoteList->IsCreate())
        return;
    m_pRemoteList->KillTimer(REMOTE_LIST_TIMER);
    if (show) {
        PlaceRemoteList();
        m_pRemoteList->SetTimer(REMOTE_LIST_TIMER, 1000, nullptr);
        m_pRemoteList->ShowWindow(SW_SHOW);
    } else {
        m_pRemoteList->ShowWindow(SW_HIDE);
    }
}

// The key is the vehicle together with the channel, so one vehicle can hold several panes. The
// lock covers the lookup only, and null means the channel has no pane in the map.
CUI_VideoWnd* CUI_RightUIContainer::PaneOf(VehicleEntry* entry, int channel)
{
    CScopedCS<CRITICAL_SECTION> g(&m_csMap);
    auto it = m_mapPanes.find(std::make_pair(entry, channel));
    return it == m_mapPanes.end() ? nullptr : it->second;
}

// Reuses the pane that already has the channel, otherwise takes the first idle pane of the current
// page, and otherwise enlarges the grid and sends the same message again.
void CUI_RightUIContainer::StartMonitor(unsigned int wParam, int lParam)
{
    VehicleEntry* entry = (VehicleEntry*)(intptr_t)lParam;
    const int channel = PanelParamChannel(wParam);
    if (!entry)
        return;
    CUI_VideoWnd* pane = PaneOf(entry, channel);
    if (!pane) {
        // The map lock is taken inside the page lock here. Code that needs both has to keep this
        // order, or two threads could block each other.
        CScopedCS<CRITICAL_SECTION> g(CurLock());
        for (CUI_VideoWnd* p : *m_pCurPage) {
            if (p->m_bIdle) {
                pane = p;
                break;
            }
        }
        if (pane) {
            CScopedCS<CRITICAL_SECTION> m(&m_csMap);
            m_mapPanes[std::make_pair(entry, channel)] = pane;
        }
    }
    if (!pane) {
        // A full grid of 1 grows to 2, and a full grid of 2 to 3. The message is repeated only
        // when the size really changed, which keeps a refused change from repeating for ever; at 3
        // the user is told instead.
        if (g_nGridSize == 1 || g_nGridSize == 2) {
            const int before = g_nGridSize;
            SetGrid(before + 1);
            if (g_nGridSize != before)
                OnPanelMsg(PANEL_MSG_START_MONITOR, wParam, lParam);
        } else {
            ShowBoxAfterDelivery(BoxOwner(), QuillonLang(L"Msg_Box_5"), nullptr, MSGBOX_MODE_OK, m_alive);
        }
        return;
    }
    // SetEntry comes before the command because it raises the assignment number that the request
    // is stamped with. A request queued earlier would carry the former number and be dropped by
    // the worker. The idle flag is cleared here, not by the worker, so the next start does not
    // pick this pane too.
    pane->SetEntry(entry, channel);
    pane->m_bIdle = 0;
    std::string code, plate;
    if (VehicleCodeAndPlate(entry, &code, &plate))
        pane->PushCommand(code, channel, plate);
}

void CUI_RightUIContainer::PaneOperation(int code, unsigned int wParam, int lParam)
{
    VehicleEntry* entry = (VehicleEntry*)(intptr_t)lParam;
    // For sound and talk a flag of 0 switches on and any other value switches off; for a stream
    // switch it is the stream type. The other operations ignore it.
    const int channel = PanelParamChannel(wParam), flag = PanelParamLow(wParam);
    if (!entry)
        return;
    CUI_VideoWnd* pane = PaneOf(entry, channel);
    std::string dev, plate;
    if (!pane || !VehicleCodeAndPlate(entry, &dev, &plate))
        return;
    switch (code) {
    case PANEL_MSG_STOP_MONITOR: pane->StopMonitor(dev, channel); break;
    case PANEL_MSG_SOUND: pane->SetSound(dev, channel, flag); break;
    case PANEL_MSG_CAPTURE: pane->Snapshot(dev, channel, plate); break;
    case PANEL_MSG_START_RECORD: pane->StartRecord(dev, channel); break;
    case PANEL_MSG_STOP_RECORD: pane->StopRecord(dev, channel); break;
    case PANEL_MSG_SWITCH_STREAM: pane->SwitchStream(dev, channel, flag); break;
    case PANEL_MSG_TALK: pane->SetTalk(dev, channel, flag); break;
    default: break;
    }
}

// Asks for a stop of each mapped pane from a copy of the map. The map lock is not held during the
// stops, because StopMonitor may put up a question about a running recording.
void CUI_RightUIContainer::StopAll()
{
    std::vector<std::pair<std::pair<VehicleEntry*, int>, CUI_VideoWnd*>> entries;
    {
        CScopedCS<CRITICAL_SECTION> g(&m_csMap);
        entries.assign(m_mapPanes.begin(), m_mapPanes.end());
    }
    // The entries stay: each worker drops its own once the stop has run.
    for (auto& e : entries) {
        std::string code;
        if (e.first.first && e.second && VehicleCodeAndPlate(e.first.first, &code, nullptr))
            e.second->StopMonitor(code, e.first.second);
    }
}

// A null pane is ignored and does not clear the selection. The flags are set before RedrawBorder,
// since that paints at once and picks the colour from them.
void CUI_RightUIContainer::SelectPane(CUI_VideoWnd* pane)
{
    if (!pane || pane == m_pSelected)
        return;
    if (m_pSelected) {
        m_pSelected->m_bSelected = 0;
        m_pSelected->RedrawBorder();
    }
    m_pSelected = pane;
    pane->m_bSelected = 1;
    pane->RedrawBorder();
}

void CUI_RightUIContainer::SnapshotSelected()
{
    CUI_VideoWnd* p = m_pSelected;
    if (!p || p->m_bIdle) {
        ShowMessageBox(BoxOwner(), QuillonLang(L"Msg_Box_9"), nullptr, MSGBOX_MODE_OK, 0);
        return;
    }
    std::string code, plate;
    if (VehicleCodeAndPlate(p->m_pEntry, &code, &plate))
        p->Snapshot(code, p->m_nChannel, plate);
}

// The direction follows the channel state, which the worker changes once a record request has
// succeeded. A channel that is still starting is not live yet and is passed over without a
// message.
void CUI_RightUIContainer::ToggleRecordSelected()
{
    CUI_VideoWnd* p = m_pSelected;
    if (!p || p->m_bIdle) {
        ShowMessageBox(BoxOwner(), QuillonLang(L"Msg_Box_9"), nullptr, MSGBOX_MODE_OK, 0);
        return;
    }
    std::string code;
    ChannelState st;
    if (!VehicleCodeAndPlate(p->m_pEntry, &code, nullptr) || !p->CopyChannelState(&st) || !st.bLive)
        return;
    if (st.bRecording)
        p->StopRecord(code, p->m_nChannel);
    else
        p->StartRecord(code, p->m_nChannel);
}

// Live panes are found through the map. Polling panes are not in it, so the idle flags of the
// current page are read instead. The two replay panes count in every view mode.
int CUI_RightUIContainer::IsAnyVideoOpen()
{
    if (g_nViewMode == VIEW_MODE_LIVE || g_nOtherViewMode == VIEW_MODE_LIVE) {
        CScopedCS<CRITICAL_SECTION> g(&m_csMap);
        if (!m_mapPanes.empty())
            return 1;
    }
    if (g_nViewMode == VIEW_MODE_POLLING || g_nOtherViewMode == VIEW_MODE_POLLING) {
        CScopedCS<CRITICAL_SECTION> g(CurLock());
        for (CUI_VideoWnd* p : *m_pCurPage) {
            if (!p->m_bIdle)
                return 1;
        }
    }
    return (m_pRemotePlay && !m_pRemotePlay->m_bIdle) || (m_pLocalPlay && !m_pLocalPlay->m_bIdle) ? 1 : 0;
}

void CUI_RightUIContainer::ShowTaskBar(bool show)
{
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    HWND start = FindWindowW(L"Button", nullptr);
    if (show) {
        // The task bar is brought back only if this panel hid it, so one that was already hidden
        // by something else stays as it was.
        if (tray && m_bTaskBarHidden) {
            ::ShowWindow(tray, SW_SHOW);
            if (start)
                ::ShowWindow(start, SW_SHOW);
        }
        m_bTaskBarHidden = 0;
    } else if (tray && ::IsWindowVisible(tray)) {
        ::ShowWindow(tray, SW_HIDE);
        if (start)
            ::ShowWindow(start, SW_HIDE);
        m_bTaskBarHidden = 1;
    }
}

// A pane that goes full screen is on the page as well, so it is hidden with the others and has to
// show itself again afterwards.
void CUI_RightUIContainer::ShowPagePanes(int showCommand)
{
    CScopedCS<CRITICAL_SECTION> g(CurLock());
    for (CUI_VideoWnd* p : *m_pCurPage) {
        if (p->m_hWnd)
            p->ShowWindow(showCommand);
    }
}

// Returns a copy, so the caller can walk the page and stop panes without holding its lock. A page
// swap after the return does not change the copy.
std::vector<CUI_VideoWnd*> CUI_RightUIContainer::CurrentPage()
{
    CScopedCS<CRITICAL_SECTION> g(CurLock());
    return *m_pCurPage;
}

int CUI_RightUIContainer::PaneCount()
{
    CScopedCS<CRITICAL_SECTION> g(&m_csList);
    return (int)m_lstPanes.size();
}

// Panes enter the pool when their stop is asked for, so the number can include some that are still
// busy.
int CUI_RightUIContainer::PoolCount()
{
    CScopedCS<CRITICAL_SECTION> g(&m_csPool);
    return (int)m_pool.size();
}

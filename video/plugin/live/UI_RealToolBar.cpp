/*
 * Passes clicks on the live toolbar's buttons to the container, which does the pane work; events
 * not handled here go on to XWnd.
 */
#include <winsock2.h>

#include "live/UI_RealToolBar.h"
#include "window/PluginUi.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "module/VideoState.h"
LRESULT CUI_RealToolBar::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) {
            OnCreate(wParam, lParam);
            return 0;
        }
        if (code == XWND_EVENT_DESTROY) {
            OnDestroy(wParam, lParam);
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    // The first three must keep this order, as the grid size is the index plus one: btn_WindowNine
    // at index 2 gives SetGrid(3), nine panes.
    static const wchar_t* const kButtons[] = {L"btn_WindowOne", L"btn_WindowFour", L"btn_WindowNine", L"btn_StopWatch",
                                              L"btn_ScreenMax", L"btn_GetPic",     L"btn_StartRecord"};
    bool ours = false;
    for (const wchar_t* b : kButtons)
        ours = ours || IsCtrl(ctrl, b);
    if (ours && code == CTRL_EVENT_MOUSEMOVE) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 0;
    }
    CUI_RightUIContainer* c = m_pContainer;
    // Without a container a click falls through to the base class.
    if (ours && code == CTRL_EVENT_CLICK && c) {
        // While polling runs, a grid button's click is swallowed and the layout stays; the other
        // buttons still reach the container.
        const bool pollingLocked = g_nViewMode == VIEW_MODE_POLLING && g_bPolling;
        for (int n = 1; n <= 3; ++n) {
            if (IsCtrl(ctrl, kButtons[n - 1])) {
                // SetGrid can still refuse, when more than n * n panes are busy.
                if (g_nGridSize != n && !pollingLocked)
                    c->SetGrid(n);
                return 0;
            }
        }
        if (IsCtrl(ctrl, L"btn_StopWatch"))
            c->OnPanelMsg(PANEL_MSG_STOP_ALL, 0, 0);
        else if (IsCtrl(ctrl, L"btn_ScreenMax"))
            c->ToggleFullScreen();
        else if (IsCtrl(ctrl, L"btn_GetPic"))
            c->SnapshotSelected();
        else if (IsCtrl(ctrl, L"btn_StartRecord"))
            c->ToggleRecordSelected();
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

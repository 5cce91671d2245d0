// Timers, hand cursor and tooltip of XWnd.
#include <windows.h>
#include <commctrl.h>

#include "ToolTipEx.h"
#include "XWnd.h"

// Runs a window's timers, hand-cursor list and tooltip. SetTimer adds a row per started timer to a
// table shared by all windows; on a tick the system calls XWnd_Delegate_TimerProc, which finds the
// row by system id and passes the tick to the row's window and callback. KillTimer and
// DropTimersOf stop timers and remove their rows. The tooltip lives from OnCreate to OnDestroy,
// and PreTriggerMessage feeds it mouse messages in between.
std::vector<tagTimerStuct> XWnd::s_vectorTimerMap;

UINT XWnd::SetTimer(UINT id, UINT elapse, TIMERPROC callback)
{
    // Counting first keeps this walk apart from KillTimer, which erases rows, and bounds the
    // attempts, since a failed kill leaves its row in place.
    size_t same = 0;
    for (const tagTimerStuct& t : s_vectorTimerMap)
        if (t.nTimerID == id)
            ++same;
    for (size_t i = 0; i < same; ++i) {
        OutputDebugStringW(L"-- WARNING: Trying to start an existing timer!!! --\n");
        KillTimer(id);
    }
    HWND host = TimerHost();
    UINT_PTR sys = ::SetTimer(host, id, elapse, XWnd_Delegate_TimerProc);
    if (!sys)
        return 0;
    // A row exists only for a timer the system accepted. The caller gets its own id back, the one
    // KillTimer looks up.
    s_vectorTimerMap.push_back(tagTimerStuct{sys, id, this, callback});
    return id;
}

int XWnd::KillTimer(UINT id)
{
    HWND host = TimerHost();
    for (auto it = s_vectorTimerMap.begin(); it != s_vectorTimerMap.end(); ++it) {
        if (it->nTimerID != id)
            continue;
        // A thread timer is known by the system's id only, and only to its window.
        if (!host && it->pWnd != this)
            continue;
        // With a host window the caller's id names the timer, without one only the system's id
        // does. The row goes once the system has stopped the timer, and the return follows at once
        // because erase invalidates the iterator.
        if (::KillTimer(host, host ? (UINT_PTR)id : it->nSysTimerID)) {
            s_vectorTimerMap.erase(it);
            return 1;
        }
    }
    OutputDebugStringW(L"-- WARNING: Trying to kill an non-existing timer!!! --\n");
    return 0;
}

int XWnd::DropTimersOf()
{
    // A child page whose page has already gone still has its timers on the
    // top-level window of its parents.
    bool any = false;
    for (const tagTimerStuct& t : s_vectorTimerMap)
        any = any || t.pWnd == this;
    if (!any)
        return 0;   // the parent is not touched: it may be gone already
    HWND host = TimerHost();
    if (!host && m_pParent)
        host = m_pParent->NearestNativeWindow();
    int n = 0;
    for (size_t i = 0; i < s_vectorTimerMap.size();) {
        const tagTimerStuct t = s_vectorTimerMap[i];
        if (t.pWnd != this) {
            ++i;
            continue;
        }
        // Falls back to a thread timer when there is no host or the host knows no such id. The row
        // is erased either way, so the table keeps no pointer to this window.
        if (!host || !::KillTimer(host, (UINT_PTR)t.nTimerID))
            ::KillTimer(nullptr, t.nSysTimerID);
        // The index stays put after an erase: dropping row 1 of three moves row 2 into its place.
        s_vectorTimerMap.erase(s_vectorTimerMap.begin() + (ptrdiff_t)i);
        ++n;
    }
    return n;
}

void CALLBACK XWnd::XWnd_Delegate_TimerProc(HWND hWnd, UINT msg, UINT_PTR sysId, DWORD time)
{
    const tagTimerStuct* found = nullptr;
    for (const tagTimerStuct& t : s_vectorTimerMap) {
        if (t.nSysTimerID == sysId) {
            found = &t;
            break;
        }
    }
    if (!found) {
        OutputDebugStringW(L"-- WARNING: wild timer found!!! --\n");
        return;
    }
    const tagTimerStuct entry = *found;   // the handler may start or stop timers
    if (entry.pWnd && entry.pWnd->m_pFrame && entry.pWnd->m_pFrame->IsCreate())
        entry.pWnd->OnXWndEvent(nullptr, XWND_EVENT_TIMER, entry.nTimerID, (LONG)(LONG_PTR)entry.pfnCallback);
    if (entry.pfnCallback)
        entry.pfnCallback(hWnd, msg, sysId, time);
}

void XWnd::AddCursorCtrl(CHMICtrlBase* ctrl)
{
    // Null and duplicates are refused here, so RemoveCursorCtrl can stop at its first match.
    if (ctrl && !IsInCursorCtrlList(ctrl))
        m_vecCursorCtrl.push_back(ctrl);
}

int XWnd::RemoveCursorCtrl(CHMICtrlBase* ctrl)
{
    for (auto it = m_vecCursorCtrl.begin(); it != m_vecCursorCtrl.end(); ++it) {
        if (*it == ctrl) {
            m_vecCursorCtrl.erase(it);
            return 1;
        }
    }
    return 0;
}

int XWnd::IsInCursorCtrlList(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return 0;
    for (CHMICtrlBase* c : m_vecCursorCtrl)
        if (c == ctrl)
            return 1;
    return 0;
}

void XWnd::SetTooltipShow(BOOL show)
{
    if (m_pFrame)
        m_pFrame->SetTooltipShow(show);
}

void XWnd::SetMaxTipWidth(int width)
{
    if (width > 0 && m_pToolTip)
        m_pToolTip->SetMaxTipWidth(width);
}

int XWnd::OnCreate(UINT, LONG)
{
    if (m_pToolTip) {
        m_pToolTip->Destroy(this);
        delete m_pToolTip;
        m_pToolTip = nullptr;
    }
    if (m_pFrame && (m_pFrame->GetExStyle() & CTRL_EXSTYLE_NOTOOLTIP))
        return 0;
    CHMICtrl_EX_ToolTip* tip = new CHMICtrl_EX_ToolTip();
    if (!tip->Create(this, nullptr, nullptr, TTS_NOPREFIX, 0, nullptr, nullptr)) {
        // Failure still returns 0; m_pToolTip stays null, which the other tooltip methods test
        // for.
        delete tip;
        OutputDebugStringW(L"\n[EXCEPTION]:>>> Unable to create ToolTip control.\n");
        return 0;
    }
    m_pToolTip = tip;
    tip->Activate(FALSE);   // off until a control is entered
    return 0;
}

int XWnd::OnDestroy(UINT, LONG)
{
    if (m_pToolTip) {
        m_pToolTip->Destroy(this);
        delete m_pToolTip;
        m_pToolTip = nullptr;
    }
    return 0;
}

int XWnd::PreTriggerMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindowVisible())
        return 0;
    if (msg >= WM_MOUSEFIRST && msg <= 0x20D && m_pToolTip) {
        static MSG s_msg;
        s_msg.hwnd = hWnd;
        s_msg.message = msg;
        s_msg.wParam = wParam;
        s_msg.lParam = lParam;
        // Relayed before the children are visited, because their calls refill the same static
        // message.
        m_pToolTip->RelayEvent(&s_msg);
        for (int i = 0; i < m_listChildWnd.GetCount(); ++i)
            if (XWnd* c = m_listChildWnd.GetAt(i))
                c->PreTriggerMessage(hWnd, msg, wParam, lParam);
    }
    return 1;
}

/*
 * Renames one channel: the create event fills the dialog with the current name, Save sends the new
 * one to the server, and the reply closes the dialog or frees it for another try. The pack ID in
 * m_nPendingPack ties a request to its reply. Answer runs on the receive thread, looks the dialog
 * up in the set of live ones and posts the result to a hidden window, whose PostProc calls
 * OnAnswer on the UI thread if the ID still matches. A timer ends the wait when no reply comes.
 */
#include "tree/UI_SetChannelName.h"
#include <algorithm>
#include <cstdio>
#include <set>

#include "tree/ChannelNameCore.h"
#include "CtrlExEdit.h"
#include "page/Frame.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ModuleThreads.h"
#include "ScopedCS.h"
#include "tree/UI_BusTree.h"
#include "UI_MessageBox.h"
#include "common/CommonMethod.h"
#include "fleet/BaseBusInfo.h"
#include "rfc/RemoteFuncMgr.h"
#include "rfc/client/ClientRecords.h"
#include "session/BaseLoginInfo.h"
#include "CodePageText.h"

namespace {

const UINT WM_NAME_ANSWER = WM_APP + 0x41;   // wParam the result code
const wchar_t kPostClass[] = L"QuillonChannelNamePost";

// The message window's class belongs to this library (ThisModule) and goes
// with its last window: one kept from an earlier load of the library (it is
// loaded again with every new session) would call the unloaded image's
// window procedure.
CRemoteFuncMgr* g_pTestMgr = nullptr;

// Not freed, so the lock can still be taken while static objects are being destroyed. The
// initialiser runs once even if two threads arrive together.
CRITICAL_SECTION* DialogsLock()
{
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}
// Read and changed only under DialogsLock. Answer checks a pointer against this set before
// following it, so a reply to a dialog already gone is dropped.
std::set<CUI_SetChannelName*>& LiveDialogs()
{
    static std::set<CUI_SetChannelName*> d;
    return d;
}

CRemoteFuncMgr* Manager()
{
    if (g_pTestMgr)
        return g_pTestMgr;
    CBaseLoginInfo* base = dynamic_cast<CBaseLoginInfo*>(QuillonLoginInfo());
    return base ? base->GetRemoteFuncMgr() : nullptr;
}

std::wstring FromAnsi(const char* text) { return codepage::AnsiToWide(text); }

}  // namespace

void CUI_SetChannelName::SetRemoteFuncMgr(CRemoteFuncMgr* mgr) { g_pTestMgr = mgr; }

CUI_SetChannelName::CUI_SetChannelName(CBaseBusInfo* bus, int channel, std::string* result)
    : m_pLbChannel(nullptr), m_pEdit(nullptr), m_pBtnSave(nullptr), m_pLbStatus(nullptr), m_nClearTimer(0),
      m_nReplyTimer(0), m_pBus(bus), m_nChannel(channel), m_pResult(result), m_nPendingPack(0), m_hPostWnd(nullptr)
{
}

// The erase does nothing if the destroy event has already made it. It comes before DestroyWindow
// because Answer posts under the lock, and so cannot use the handle once the dialog has left the
// set.
CUI_SetChannelName::~CUI_SetChannelName()
{
    {
        CScopedCS<CRITICAL_SECTION> lock(DialogsLock());
        LiveDialogs().erase(this);
    }
    if (m_hPostWnd) {
        DestroyWindow(m_hPostWnd);
        UnregisterClassW(kPostClass, ThisModule());   // refused while another dialog's window is open
    }
}

// Messages sent during the window's creation find no user data yet and go to DefWindowProcW. Only
// the answer to the current request counts: with pack 8 pending a result for 7 is ignored, and
// after a timeout the pending ID is 0 and nothing matches.
LRESULT CALLBACK CUI_SetChannelName::PostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CUI_SetChannelName* self = reinterpret_cast<CUI_SetChannelName*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && msg == WM_NAME_ANSWER) {
        if ((int)lParam == self->m_nPendingPack && self->m_nPendingPack)
            self->OnAnswer((int)wParam);
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

void CUI_SetChannelName::SetBusy(bool busy)
{
    if (m_pEdit)
        m_pEdit->SetEnable(busy ? 0 : 1);
    if (m_pBtnSave)
        m_pBtnSave->SetEnable(busy ? 0 : 1);
}

// The exchange reads and clears the ID in one step, so a second call finds 0 and does not stop the
// same request twice.
void CUI_SetChannelName::StopPending()
{
    if (const int pack = InterlockedExchange(&m_nPendingPack, 0))
        if (CRemoteFuncMgr* mgr = Manager())
            mgr->StopQuest_RemovePack_ForPackID(pack);
}

void CUI_SetChannelName::Save()
{
    if (m_nReplyTimer)
        KillTimer(m_nReplyTimer);
    // A clear timer left over from a timeout would wipe the saving text while the new request is
    // running.
    if (m_nClearTimer)
        KillTimer(m_nClearTimer);
    const wchar_t* t = m_pEdit ? m_pEdit->GetText() : nullptr;
    m_strName = t ? t : L"";
    if (m_strName.empty()) {
        ShowMessageBox(this, QuillonLang(L"Msg_Box_31"), QuillonLang(L"Msg_Box_Hint"), 0, 0);
        return;
    }
    CVideoChannelInfoMap* map = m_pBus ? m_pBus->GetVideoChannelInfoMap() : nullptr;
    tagVideoChannelInfo* info = map ? map->Find(m_nChannel) : nullptr;
    CRemoteFuncMgr* mgr = Manager();
    if (info && mgr) {
        std::vector<RFCClient2::CFunCodeParam> params(1);
        params[0].ChannelID = info->nID;
        const tagBusBasicInfo* basic = nullptr;
        m_pBus->GetBusBasicInfo_P(&basic);
        params[0].VehicleID = basic ? basic->nBusID : 0;
        params[0].SecondID = info->nSecondID;
        params[0].ChannelName = QuillonToAnsi(m_strName);
        tagNotifyAppAdditionData data;
        data.nKind = CHANNEL_REQ_RENAME;
        data.pOwner = this;
        data.pfnNotify = &CUI_SetChannelName::Answer;
        StopPending();
        // Recorded before the call: the answer may come before it returns.
        CScopedCS<CRITICAL_SECTION> lock(DialogsLock());
        // The pack ID is read from data once the call is back. Answer takes the same lock, so on
        // the receive thread it cannot post a result before the ID is stored.
        mgr->SetVideoChannelName(params, &data);
        InterlockedExchange(&m_nPendingPack, data.nPackID);
    }
    if (m_pLbStatus)
        m_pLbStatus->SetText(QuillonLang(L"Msg_Saving"), 1);
    SetBusy(true);
    // The timer ID is drawn from the shared counter once and reused by later saves. The 15 seconds
    // also run when no channel record or manager was found and nothing was sent, so the dialog
    // then ends in the timeout text.
    if (!m_nReplyTimer)
        m_nReplyTimer = (UINT)(++CCommonMethod::m_nTimerID);
    SetTimer(m_nReplyTimer, 15000, nullptr);
}

int CUI_SetChannelName::Answer(void*, int, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult*,
                               CRFCFunction* function)
{
    if (!data || data->nKind != CHANNEL_REQ_RENAME)
        return 0;
    // Stays -1 when the reply has no first output value or that value is not an int, so such a
    // reply does not count as success.
    int result = -1;
    if (function && function->GetOutParamNum() > 0)
        if (auto* r = dynamic_cast<CRFCBaseType<int>*>(function->GetOutParam(0)))
            result = r->m_Value;
    CScopedCS<CRITICAL_SECTION> lock(DialogsLock());
    CUI_SetChannelName* self = static_cast<CUI_SetChannelName*>(data->pOwner);
    // The membership test must come first, as self may point to a destroyed dialog. The lock keeps
    // the dialog in the set until the message is posted.
    if (LiveDialogs().count(self) && self->m_hPostWnd)
        PostMessageW(self->m_hPostWnd, WM_NAME_ANSWER, (WPARAM)result, (LPARAM)data->nPackID);
    return 0;
}

void CUI_SetChannelName::OnAnswer(int result)
{
    if (m_nReplyTimer)
        KillTimer(m_nReplyTimer);
    InterlockedExchange(&m_nPendingPack, 0);
    if (m_pLbStatus)
        m_pLbStatus->SetText(L"", 1);
    SetBusy(false);
    // On success the caller gets the name as Save read it, copied before Destroy ends the dialog.
    // Code 1 shows its own message; other codes leave the status blank and the dialog open for
    // another try.
    if (result == 0) {
        if (m_pResult)
            *m_pResult = QuillonToAnsi(m_strName);
        Destroy(1, FALSE);
    } else if (result == 1 && m_pLbStatus) {
        m_pLbStatus->SetText(QuillonLang(L"Msg_Box_32"), 1);
    }
}

LRESULT CUI_SetChannelName::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE: {
            XWnd::OnCreate(wParam, lParam);
            CFrame* page = GetFrame();
            m_pLbChannel = page->GetCtrlByName(L"lb_ChannelNoValue");
            CHMICtrlBase* edit = page->GetCtrlByName(L"EX_EDIT_ChannelName");
            m_pEdit = edit && edit->GetCtrlType() == CTRL_TYPE_EX_EDIT ? static_cast<CHMICtrl_EX_Edit*>(edit) : nullptr;
            m_pBtnSave = page->GetCtrlByName(L"btn_Save");
            m_pLbStatus = page->GetCtrlByName(L"lb_Loading");
            WNDCLASSW wc = {};
            wc.lpfnWndProc = &CUI_SetChannelName::PostProc;
            wc.hInstance = ThisModule();
            wc.lpszClassName = kPostClass;
            // Fails when another open dialog has already registered the class; the result is not
            // needed, because CreateWindowExW then finds that class.
            RegisterClassW(&wc);
            m_hPostWnd = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
            SetWindowLongPtrW(m_hPostWnd, GWLP_USERDATA, (LONG_PTR)this);
            {
                CScopedCS<CRITICAL_SECTION> lock(DialogsLock());
                // Done only after m_hPostWnd is set, since Answer posts to that handle.
                LiveDialogs().insert(this);
            }
            wchar_t number[16];
            swprintf(number, 16, L"%d", m_nChannel);
            if (m_pLbChannel)
                m_pLbChannel->SetText(number, 1);
            if (m_pLbStatus)
                m_pLbStatus->SetText(L"", 1);
            CVideoChannelInfoMap* map = m_pBus ? m_pBus->GetVideoChannelInfoMap() : nullptr;
            if (map && m_pEdit) {
                CScopedCS<CVideoChannelInfoMap> lock(map);
                auto it = map->m_mapData.find(m_nChannel);
                if (it != map->m_mapData.end())
                    m_pEdit->SetText(FromAnsi(it->second.szName).c_str(), 1);
            }
            if (HWND h = GetSafeHwnd()) {
                if (!IsRectEmpty(&m_rcOver)) {
                    RECT me;
                    ::GetWindowRect(h, &me);
                    // The centres are matched: over a rectangle from 1800 to 1900, a dialog 300
                    // wide gets x = 1850 - 150 = 1700.
                    const int w = me.right - me.left, hgt = me.bottom - me.top;
                    int x = (m_rcOver.left + m_rcOver.right) / 2 - w / 2;
                    int y = (m_rcOver.top + m_rcOver.bottom) / 2 - hgt / 2;
                    MONITORINFO mi = {};
                    mi.cbSize = sizeof(mi);
                    if (GetMonitorInfoW(MonitorFromRect(&m_rcOver, MONITOR_DEFAULTTONEAREST), &mi)) {
                        // With a work area from 0 to 1920, that 1700 becomes 1620 so that the
                        // right edge fits. The maximum is applied last, so a dialog wider than the
                        // work area keeps its left edge in view.
                        x = std::max((int)mi.rcWork.left, std::min(x, (int)mi.rcWork.right - w));
                        y = std::max((int)mi.rcWork.top, std::min(y, (int)mi.rcWork.bottom - hgt));
                    }
                    ::SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                // Taking the capture and releasing it at once removes it from whichever window of
                // this thread still held the mouse.
                SetCapture(h);
                ReleaseCapture();
            }
            EnableClientDrag(TRUE);
            return 0;
        }
        case XWND_EVENT_DESTROY:
            if (m_nReplyTimer)
                KillTimer(m_nReplyTimer);
            if (m_nClearTimer)
                KillTimer(m_nClearTimer);
            {
                // Out of the set first, so Answer posts nothing more; the lock is free again
                // before StopPending calls the manager.
                CScopedCS<CRITICAL_SECTION> lock(DialogsLock());
                LiveDialogs().erase(this);
            }
            StopPending();
            break;
        case XWND_EVENT_TIMER:
            if (wParam == m_nReplyTimer && m_nReplyTimer) {
                KillTimer(m_nReplyTimer);
                // Sets the pending ID to 0, so a reply posted before or after this point no longer
                // reaches OnAnswer.
                StopPending();
                if (m_pLbStatus)
                    m_pLbStatus->SetText(QuillonLang(L"Msg_RequestOutTime"), 1);
                SetBusy(false);
                if (!m_nClearTimer)
                    m_nClearTimer = (UINT)(++CCommonMethod::m_nTimerID);
                SetTimer(m_nClearTimer, 2000, nullptr);
                return 0;
            }
            if (wParam == m_nClearTimer && m_nClearTimer) {
                KillTimer(m_nClearTimer);
                if (m_pLbStatus)
                    m_pLbStatus->SetText(L"", 1);
                return 0;
            }
            break;
        default:
            break;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK) {
        if (ctrl == m_pBtnSave) {
            Save();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Cancel") || IsCtrl(ctrl, L"btn_CloseTip")) {
            Destroy(0, FALSE);
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

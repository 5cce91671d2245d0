// The main window's frame: maximised and restored, its system menu, the
// content area, the caption's tip and the status bar, and the home page.
#include <winsock2.h>

#include "MainDialog.h"
#include "MainDialogParts.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "page/CtrlBase.h"
#include "DBManage.h"
#include "CodePageText.h"
#include "page/Frame.h"
#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "ctrls/CtrlBtn.h"

using namespace maindialog;

namespace {

void SetCheck(CHMICtrlBase* btn, int check)
{
    if (btn && btn->GetCtrlType() == CTRL_TYPE_BUTTON) static_cast<CHMICtrlBtn*>(btn)->SetCheck(check);
}

RECT WorkArea()
{
    RECT r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

}  // namespace

void CMainDialog::ToggleMaximize()
{
    HWND h = GetSafeHwnd();
    if (!h) return;
    if (!m_bMaximized) {
        // A restore returns to where the page is now, in screen coordinates.
        if (CFrame* page = GetFrame()) {
            RECT pr = page->GetCtrlRect();
            POINT tl = {pr.left, pr.top};
            ClientToScreen(h, &tl);
            m_rcSaved = {tl.x, tl.y, tl.x + pr.right - pr.left, tl.y + pr.bottom - pr.top};
        }
    }
    SetMaximized(!m_bMaximized);
}

void CMainDialog::SetMaximized(bool maximized)
{
    HWND h = GetSafeHwnd();
    if (!h) return;
    m_bMaximized = maximized ? 1 : 0;
    SetCheck(m_pBtnMax, m_bMaximized);
    // Restored or maximised, the window is no longer minimised.
    const LONG style = GetWindowLongW(h, GWL_STYLE) & ~(LONG)(WS_MINIMIZE | WS_MAXIMIZE);
    SetWindowLongW(h, GWL_STYLE, maximized ? style | WS_MAXIMIZE : style);
    RECT to = m_rcSaved;
    if (maximized) {
        const RECT wa = WorkArea();
        to = {0, 0, wa.right - wa.left, wa.bottom - wa.top};
    }
    MoveWindow(h, to.left, to.top, to.right - to.left, to.bottom - to.top, TRUE);
    EnableClientDrag(maximized ? 0 : 1);
}

int CMainDialog::OnSizeChanged(UINT kind)
{
    if (!GetSafeHwnd()) return 1;
    if (kind == SIZE_RESTORED) SetMaximized(false);
    else if (kind == SIZE_MAXIMIZED) SetMaximized(true);
    return 0;
}

void CMainDialog::ShowSystemMenu()
{
    HWND h = GetSafeHwnd();
    HWND menu = m_systemMenu.GetSafeHwnd();
    if (!h || !menu || !m_pBtnMainMenu) return;
    RECT b = m_pBtnMainMenu->GetCtrlRect();
    POINT corner = {b.right, b.bottom};
    ClientToScreen(h, &corner);
    int w = 0, hgt = 0;
    if (CFrame* page = m_systemMenu.GetFrame()) {
        RECT pr = page->GetCtrlRect();
        w = pr.right - pr.left;
        hgt = pr.bottom - pr.top;
    }
    SetWindowPos(menu, HWND_TOPMOST, corner.x - w, corner.y, w, hgt, SWP_SHOWWINDOW);
    // Drawn before it takes input: a button's hit test reads its image, which
    // is decoded when the button is first drawn, so a click that came before
    // the first paint would fall through to the background.
    UpdateWindow(menu);
}

void CMainDialog::OnContentResized()
{
    RECT r;
    if (GetContentRect(&r)) m_plugins.NotifyAllItemsResize(&r);
}

bool CMainDialog::GetContentRect(RECT* rect)
{
    if (!rect || !m_pRectContent) return false;
    *rect = m_pRectContent->GetCtrlRect();
    return true;
}

LRESULT CMainDialog::GetCaptionTipText(LONG lParam)
{
    NMTTDISPINFOW* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    // The framework's tooltip names the control by its pointer, not its layout id.
    const CHMICtrlBase* ctrl = reinterpret_cast<const CHMICtrlBase*>(info->hdr.idFrom);
    const wchar_t* key = nullptr;
    if (!ctrl) return 1;
    if (ctrl == m_pBtnMin) key = L"btn_Min";
    else if (ctrl == m_pBtnClose) key = L"btn_Close";
    else if (ctrl == m_pBtnMax) key = m_bMaximized ? L"btn_Middle" : L"btn_Max";
    else if (ctrl == m_pBtnMainMenu) key = L"btn_Main_Menu";
    if (key) lstrcpynW(info->szText, Lang(key), 80);
    return 1;
}

void CMainDialog::UpdateStatusLabels()
{
    COperatorLoginInfo* s = m_pHolder ? m_pHolder->pSession : nullptr;
    if (s && s->IsConnectAndHasValidateSuccess()) {
        ShowUserLabel();
        ShowVehicleCountLabel();
        return;
    }
    if (m_pLbUser) {
        m_pLbUser->SetText(Lang(L"Main_lb_Unlogin"), 1);
        m_pLbUser->SetVisible(1);
    }
    if (m_pLbVehicles) m_pLbVehicles->SetVisible(0);
}

void CMainDialog::ShowUserLabel()
{
    COperatorLoginInfo* s = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!s || !m_pLbUser) return;
    std::wstring userKey = Lang(L"Main_lb_UserName"), serverKey = Lang(L"Main_lb_Server");
    if (userKey.empty() || serverKey.empty()) return;
    BSTR name = nullptr, host = nullptr;
    int port = 0;
    s->GetLoginIPInfo(&name, &host, &port);
    std::wstring logon;
    if (tagUserBasicinfo* user = s->GetLoginUserInfo())
        logon = codepage::FieldToWide(user->szLogonName, sizeof user->szLogonName);
    wchar_t text[512];
    swprintf(text, 512, L"%ls%ls %ls%ls", userKey.c_str(), logon.c_str(), serverKey.c_str(), name ? name : L"");
    m_pLbUser->SetText(text, 1);
    m_pLbUser->SetVisible(1);
    SysFreeString(name);
    SysFreeString(host);
}

std::string CMainDialog::GetClientVersionText()
{
    char text[64];
    snprintf(text, sizeof text, "%d.%s", CDBManage::m_pInstance ? CDBManage::m_pInstance->GetSysLogVersion() : 0,
             "040206101");
    return text;
}

void CMainDialog::ShowVehicleCountLabel()
{
    COperatorLoginInfo* s = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!s || !m_pLbVehicles || !s->IsConnectAndHasValidateSuccess()) return;
    std::wstring bus = Lang(L"Main_lb_Bus"), total = Lang(L"Main_lb_BusTotal"), online = Lang(L"Main_lb_BusOnline"),
                 mixer = Lang(L"Main_lb_MortarTank"), halt = Lang(L"Main_lb_BusHalt");
    if (bus.empty() || total.empty() || online.empty() || mixer.empty() || halt.empty()) return;
    int departments = 0, vehicles = 0;
    s->GetDepBusCount(&departments, &vehicles);
    const int mixers = (int)s->MixerSet().Size();
    const int onlineMixers = (int)s->OnlineMixerSet().Size();
    const int onlineOthers = (int)s->OnlineOtherSet().Size();
    const int halted = (int)s->OutOfServiceSet().Size();
    // While the link is down nobody is known to be on line: the sets keep the
    // last states for the session's login after the reconnection.
    const bool known = s->IsConnectedOK();
    const std::wstring others = known ? std::to_wstring(onlineOthers) : L"--";
    const std::wstring mixersOn = known ? std::to_wstring(onlineMixers) : L"--";
    wchar_t a[256] = L"", b[256] = L"", c[128] = L"";
    if (vehicles - mixers > 0)
        swprintf(a, 256, L"%ls%ls%d/%ls%ls  ", bus.c_str(), total.c_str(), vehicles - mixers, online.c_str(),
                 others.c_str());
    if (mixers > 0)
        swprintf(b, 256, L"%ls%ls%d/%ls%ls  ", mixer.c_str(), total.c_str(), mixers, online.c_str(),
                 mixersOn.c_str());
    if (halted > 0) swprintf(c, 128, L"%ls%d", halt.c_str(), halted);
    m_pLbVehicles->SetText((std::wstring(a) + b + c).c_str(), 1);
    m_pLbVehicles->SetVisible(1);
}

bool CMainDialog::SendToHomePage(const char* text)
{
    // The bridge is called outside the manager's lock: a bridge event on the
    // user-interface thread holds the bridge's lock and may need the manager's.
    std::string moduleId;
    {
        CScopedCS lock(m_plugins);
        if (m_pHomeItem && m_pHomeItem->pWebModule && text) moduleId = m_pHomeItem->pWebModule->strModuleId;
    }
    if (moduleId.empty()) return false;
    vantrel::PushToPage(moduleId, text);
    return true;
}

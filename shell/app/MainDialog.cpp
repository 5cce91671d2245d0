#include <winsock2.h>

#include "MainDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Agent.h"
#include "CtrlBase.h"
#include "DBManage.h"
#include "DBQuillon.h"
#include "Frame.h"
#include "LogWriter.h"
#include "OperatorLoginInfo.h"
#include "ShellProcess.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"

namespace {

const DWORD kPopupStyle = 0x820B0000;
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
// The update server when the local database names none.
const char kDefaultUpdateHost[] = "update.localdomain";
const int kDefaultUpdatePort = 9055;

bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* name)
{
    const wchar_t* n = ctrl ? ctrl->GetCtrlName() : nullptr;
    return n && wcscmp(n, name) == 0;
}

const wchar_t* Lang(const wchar_t* key)
{
    XApp* app = XApp::GetInstance(nullptr);
    const wchar_t* s = app ? app->GetLangStrByKey(key) : nullptr;
    return s ? s : L"";
}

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

CMainDialog::CMainDialog(int* relogin)
    : m_pBtnMax(nullptr), m_pBtnMin(nullptr), m_pBtnClose(nullptr), m_pBtnMainMenu(nullptr),
      m_pLbVehicles(nullptr), m_pLbUser(nullptr), m_pRectTabs(nullptr), m_pRectContent(nullptr),
      m_tabCtrl(this, &CMainDialog::OnTabEvent, &CMainDialog::QueryVideoClose), m_bMaximized(0), m_rcSaved(),
      m_bCreated(0), m_pRelogin(relogin), m_pHolder(nullptr)
{
}

CMainDialog::~CMainDialog()
{
    if (m_pHolder) ReleaseSession();
}

void CMainDialog::ReleaseSession()
{
    if (!m_pHolder) return;
    if (COperatorLoginInfo* s = m_pHolder->pSession) {
        s->CloseAllThread_NetWork();
        s->AcquireCS();
        s->SetMainWindow(nullptr);   // network threads stop reaching this window
        s->ReleaseCS();
        s->Release();
    }
    delete m_pHolder;
    m_pHolder = nullptr;
}

BOOL CMainDialog::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD msgMapId)
{
    return XWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, lResult, msgMapId);
}

LRESULT CMainDialog::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE:
            return OnCreate(wParam, lParam);
        case XWND_EVENT_DESTROY:
            return OnDestroy(wParam, lParam);
        case XWND_EVENT_TIMER:
            return 0;
        case WM_SIZE:
            if (!m_bCreated) return 1;
            return OnSizeChanged(wParam);
        default:
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        }
    }
    switch (code) {
    case CTRL_EVENT_CLICK:
        if (IsCtrl(ctrl, L"btn_Close")) {
            OnCloseClicked();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Max")) {
            ToggleMaximize();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Min")) {
            XWnd::ShowWindow(SW_MINIMIZE);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Main_Menu")) {
            if (m_systemMenu.IsCreate()) ShowSystemMenu();
            return 0;
        }
        break;
    case CTRL_EVENT_DBLCLICK:
        if (IsCtrl(ctrl, L"Rect_Head")) {
            ToggleMaximize();
            return 0;
        }
        break;
    case CTRL_EVENT_RESIZED:
        if (IsCtrl(ctrl, L"Rect_Content")) {
            OnContentResized();
            return 0;
        }
        break;
    case CTRL_EVENT_GETTIPTEXT:
        if (lParam && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) return GetCaptionTipText(lParam);
        break;
    default:
        break;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CMainDialog::OnCreate(UINT wParam, LONG lParam)
{
    CLogWriter::WriteFormat(L"CMainDialog::OnCreate Start");
    XWnd::OnCreate(wParam, lParam);
    m_pHolder = new SessionHolder{nullptr, this};
    if (!InitMainControls()) {
        CLogWriter::WriteFormat(L"CMainDialog::OnCreate : a control of the page is missing");
        return 1;
    }
    UpdateStatusLabels();
    SetForegroundWindow(GetSafeHwnd());
    ToggleMaximize();
    CLogWriter::WriteFormat(L"CMainDialog::OnCreate Start LoadPluginAndMenu");
    m_bCreated = 1;
    CLogWriter::WriteFormat(L"CMainDialog::OnCreate End");
    return 0;
}

int CMainDialog::InitMainControls()
{
    CFrame* page = GetFrame();
    if (!page) return 0;
    m_pBtnMax = page->GetCtrlByName(L"btn_Max");
    m_pBtnMin = page->GetCtrlByName(L"btn_Min");
    m_pBtnClose = page->GetCtrlByName(L"btn_Close");
    m_pBtnMainMenu = page->GetCtrlByName(L"btn_Main_Menu");
    m_pLbVehicles = page->GetCtrlByName(L"lbDepAndCarCount");
    m_pLbUser = page->GetCtrlByName(L"lbCurUser");
    m_pRectTabs = page->GetCtrlByName(L"Rect_TabContainer");
    m_pRectContent = page->GetCtrlByName(L"Rect_Content");
    if (!m_pBtnMax || !m_pBtnMin || !m_pBtnClose || !m_pBtnMainMenu || !m_pLbVehicles || !m_pLbUser ||
        !m_pRectTabs || !m_pRectContent)
        return 0;
    m_pLbUser->SetText(L"", 1);
    m_pLbVehicles->SetText(L"", 1);
    CreateTabContainer();
    CreateSystemMenu();
    return 1;
}

void CMainDialog::CreateTabContainer()
{
    if (m_tabCtrl.IsCreate()) return;
    RECT r = m_pRectTabs->GetCtrlRect();
    if (!m_tabCtrl.Create(L"TabContainer", this, nullptr, &r, kChildStyle, 0, FALSE)) {
        CLogWriter::WriteFormat(L"CMainDialog::CreateTabContainer failed");
        return;
    }
    m_tabCtrl.SetLayoutRect(r);
    if (CFrame* strip = m_tabCtrl.GetFrame()) strip->SetCtrlRect(&r, true);
}

void CMainDialog::CreateSystemMenu()
{
    if (!m_systemMenu.Create(L"SystemSetMenu", this, nullptr, nullptr, kPopupStyle, 0, FALSE)) {
        CLogWriter::WriteFormat(L"CMainDialog::CreateSystemMenu failed");
        return;
    }
    m_systemMenu.ShowWindow(SW_HIDE);
    std::string host = kDefaultUpdateHost;
    int port = kDefaultUpdatePort;
    if (CDBQuillon::m_pInstance) {
        CDBQuillon::m_pInstance->InitUserDBFile();
        CDBQuillon::m_pInstance->GetUpdateServerIP(host, port);
    }
    m_systemMenu.SetUpdateServer(host, port);
}

int CMainDialog::OnDestroy(UINT wParam, LONG lParam)
{
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : Start...... ) ");
    XWnd::OnDestroy(wParam, lParam);
    shellproc::SaveProcessList();
    COperatorLoginInfo* session = m_pHolder ? m_pHolder->pSession : nullptr;
    if (session) session->Disconnect();
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : End Close Corbisk...... ) ");
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : Before DestroyAllItem() ) ");
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : End DestroyAllItem() ) ");
    ReleaseSession();
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : [End] ) ");
    return 0;
}

void CMainDialog::OnCloseClicked()
{
    // Without the video module there is no live pane to ask about.
    XWnd::Destroy(0, 0);
}

void CMainDialog::ToggleMaximize()
{
    HWND h = GetSafeHwnd();
    if (!h) return;
    LONG style = GetWindowLongW(h, GWL_STYLE);
    if (m_bMaximized) {
        m_bMaximized = 0;
        SetCheck(m_pBtnMax, 0);
        SetWindowLongW(h, GWL_STYLE, style & 0xDEFFFFFF);
        MoveWindow(h, m_rcSaved.left, m_rcSaved.top, m_rcSaved.right - m_rcSaved.left,
                   m_rcSaved.bottom - m_rcSaved.top, TRUE);
    } else {
        m_bMaximized = 1;
        SetCheck(m_pBtnMax, 1);
        SetWindowLongW(h, GWL_STYLE, (style & 0xDFFFFFFF) | 0x01000000);
        if (CFrame* page = GetFrame()) {
            RECT pr = page->GetCtrlRect();
            POINT tl = {pr.left, pr.top};
            ClientToScreen(h, &tl);
            m_rcSaved = {tl.x, tl.y, tl.x + pr.right - pr.left, tl.y + pr.bottom - pr.top};
        }
        RECT wa = WorkArea();
        MoveWindow(h, 0, 0, wa.right - wa.left, wa.bottom - wa.top, TRUE);
    }
    EnableClientDrag(m_bMaximized ? 0 : 1);
}

int CMainDialog::OnSizeChanged(UINT kind)
{
    HWND h = GetSafeHwnd();
    if (!h) return 1;
    LONG style = GetWindowLongW(h, GWL_STYLE);
    if (kind == SIZE_RESTORED) {
        m_bMaximized = 0;
        SetCheck(m_pBtnMax, 0);
        SetWindowLongW(h, GWL_STYLE, style & 0xDEFFFFFF);
        MoveWindow(h, m_rcSaved.left, m_rcSaved.top, m_rcSaved.right - m_rcSaved.left,
                   m_rcSaved.bottom - m_rcSaved.top, TRUE);
        EnableClientDrag(1);
    } else if (kind == SIZE_MAXIMIZED) {
        m_bMaximized = 1;
        SetCheck(m_pBtnMax, 1);
        SetWindowLongW(h, GWL_STYLE, (style & 0xDFFFFFFF) | 0x01000000);
        RECT wa = WorkArea();
        MoveWindow(h, 0, 0, wa.right - wa.left, wa.bottom - wa.top, TRUE);
        EnableClientDrag(0);
    }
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
}

void CMainDialog::OnContentResized()
{
    // Module windows follow the content area once modules exist.
}

LRESULT CMainDialog::GetCaptionTipText(LONG lParam)
{
    NMTTDISPINFOW* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    const int id = (int)info->hdr.idFrom;
    const wchar_t* key = nullptr;
    if (m_pBtnMin && id == m_pBtnMin->GetID()) key = L"btn_Min";
    else if (m_pBtnClose && id == m_pBtnClose->GetID()) key = L"btn_Close";
    else if (m_pBtnMax && id == m_pBtnMax->GetID()) key = m_bMaximized ? L"btn_Middle" : L"btn_Max";
    else if (m_pBtnMainMenu && id == m_pBtnMainMenu->GetID()) key = L"btn_Main_Menu";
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
    wchar_t logon[64] = {0};
    if (tagUserBasicinfo* user = s->GetLoginUserInfo()) {
        char narrow[sizeof user->szLogonName + 1] = {0};
        memcpy(narrow, user->szLogonName, sizeof user->szLogonName);
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, logon, 64);
    }
    wchar_t text[512];
    swprintf(text, 512, L"%ls%ls %ls%ls", userKey.c_str(), logon, serverKey.c_str(), name ? name : L"");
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
    wchar_t a[256] = L"", b[256] = L"", c[128] = L"";
    if (vehicles - mixers > 0)
        swprintf(a, 256, L"%ls%ls%d/%ls%d  ", bus.c_str(), total.c_str(), vehicles - mixers, online.c_str(),
                 onlineOthers);
    if (mixers > 0)
        swprintf(b, 256, L"%ls%ls%d/%ls%d  ", mixer.c_str(), total.c_str(), mixers, online.c_str(), onlineMixers);
    if (halted > 0) swprintf(c, 128, L"%ls%d", halt.c_str(), halted);
    m_pLbVehicles->SetText((std::wstring(a) + b + c).c_str(), 1);
    m_pLbVehicles->SetVisible(1);
}

bool CMainDialog::SendToHomePage(const char*) { return false; }
void CMainDialog::DispatchGpsToModules(CBaseBusInfo*, int) {}
void CMainDialog::OpenModule(unsigned __int64, const wchar_t*, int, int) {}
void CMainDialog::CloseAllItemsExceptHome() {}

int CMainDialog::QueryVideoClose(void* user, int kind, DWORD_PTR)
{
    if (!user || kind != TAB_EVENT_CLOSED) return 0;
    return 0;   // no video module yet: nothing to confirm
}

int CMainDialog::OnTabEvent(void* user, int kind, DWORD_PTR)
{
    if (!user) return 1;
    CMainDialog* self = static_cast<CMainDialog*>(user);
    if (kind == TAB_EVENT_FRAMEDBLCLICK) self->ToggleMaximize();
    return 0;
}

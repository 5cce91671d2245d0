#include <winsock2.h>

#include "MainDialog.h"
#include "MainDialogParts.h"

#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <string>

#include "page/Agent.h"
#include "page/CtrlBase.h"
#include "DBManage.h"
#include "CodePageText.h"
#include "DBQuillon.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "OperatorLoginInfo.h"
#include "ModuleRequestPost.h"
#include "OperatorWait.h"
#include "ScopedCS.h"
#include "ShellProcess.h"
#include "UI_MessageBox.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"
#include "global/GlobalData.h"

using namespace maindialog;

namespace {

const DWORD kPopupStyle = 0x820B0000;
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
// The update server when the local database names none.
const char kDefaultUpdateHost[] = "update.localdomain";
const int kDefaultUpdatePort = 9055;
// The home page when the local database names none.
const wchar_t kDefaultHomePage[] = L"http://home.localdomain/index.html";
const UINT kModuleRequestMsg = WM_MODULE_REQUEST;
// Posted to wake the outermost loop for queued work or an asked end; a
// nested loop that dispatches it runs nothing.
const UINT kSessionSwitchMsg = WM_APP + 0x147;

// How the program's end was asked.
enum EndAsk : BYTE { END_NONE = 0, END_BY_OPERATOR = 1, END_UNATTENDED = 2 };

// Written by the UI thread's Run, read by any thread asking for the end.
std::atomic<HWND> g_runningMain{nullptr};
std::atomic<bool> g_endFromOutside{false};
std::atomic<const char*> g_endFromOutsideHow{""};

// The shared message box of the video tab, on the shell's own layout page.
bool AskOperatorToClose(CMainDialog* owner)
{
    return ShowMessageBox(owner, Lang(L"Msg_Box_30"), Lang(L"Msg_Box_Hint"), MSGBOX_MODE_OKCANCEL, 0) ==
           MSGBOX_RESULT_OK;
}

CMainDialog::CloseConfirmation g_closeConfirmation = &AskOperatorToClose;

void ShowTabLimitNotice(CMainDialog* owner)
{
    ShowMessageBox(owner, Lang(L"Msg_Box_TabLimit"), Lang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
}

CMainDialog::TabLimitNotice g_tabLimitNotice = &ShowTabLimitNotice;

bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* name)
{
    const wchar_t* n = ctrl ? ctrl->GetCtrlName() : nullptr;
    return n && wcscmp(n, name) == 0;
}

}  // namespace

const wchar_t* maindialog::Lang(const wchar_t* key)
{
    XApp* app = XApp::GetInstance(nullptr);
    const wchar_t* s = app ? app->GetLangStrByKey(key) : nullptr;
    return s ? s : L"";
}

CMainDialog::CMainDialog(int* relogin)
    : m_pBtnMax(nullptr), m_pBtnMin(nullptr), m_pBtnClose(nullptr), m_pBtnMainMenu(nullptr),
      m_pLbVehicles(nullptr), m_pLbUser(nullptr), m_pRectTabs(nullptr), m_pRectContent(nullptr),
      m_tabCtrl(this, &CMainDialog::OnTabEvent, &CMainDialog::QueryVideoClose), m_bMaximized(0), m_rcSaved(),
      m_bCreated(0), m_pRelogin(relogin), m_pHolder(nullptr), m_pHomeItem(nullptr), m_bTabLimitNoticeDue(0),
      m_bSwitching(0), m_bOwnLoop(0), m_nEndAsked(END_NONE), m_bEnding(0), m_bWaitLogged(0), m_bTopWake(0), m_bSysClose(0)
{
}

int CMainDialog::Run(const wchar_t* title)
{
    if (!Create(L"WebBrowser", nullptr, title, nullptr, kPopupStyle, 0, FALSE)) return -1;
    HWND h = GetSafeHwnd();
    if (!h) return -1;
    ::ShowWindow(h, SW_SHOW);
    m_bOwnLoop = 1;
    g_runningMain = h;
    OnLoopTurn();   // an end asked while the window was being made
    MSG msg;
    while (::IsWindow(h)) {
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r <= 0) {
            // a quit posted to this thread: the same end as any other
            AskToEnd(false, "a quit message");
        } else {
            m_bTopWake = msg.hwnd == h && msg.message == kSessionSwitchMsg;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            m_bTopWake = 0;
        }
        if (::IsWindow(h)) OnLoopTurn();
    }
    g_runningMain = nullptr;
    m_bOwnLoop = 0;
    return m_nReturnValue;
}

void CMainDialog::AskToEndFromOutside(const char* how)
{
    g_endFromOutsideHow = how;
    g_endFromOutside = true;
    if (HWND h = g_runningMain) ::PostMessageW(h, kSessionSwitchMsg, 0, 0);
}

void CMainDialog::AskToEnd(bool operatorAsks, const char* how)
{
    if (m_bEnding || !GetSafeHwnd()) return;
    // An end nobody can answer is not turned into a question by a later click.
    if (m_nEndAsked != END_UNATTENDED) {
        m_nEndAsked = operatorAsks ? END_BY_OPERATOR : END_UNATTENDED;
        m_strEndHow = how ? how : "";
    }
    if (m_bOwnLoop) ::PostMessageW(GetSafeHwnd(), kSessionSwitchMsg, 0, 0);
    else OnLoopTurn();   // a window run without Run's loop: where asked
}

void CMainDialog::OnLoopTurn()
{
    m_bSysClose = 0;   // its WM_CLOSE came inside the same message, or never
    if (g_endFromOutside.exchange(false)) AskToEnd(false, g_endFromOutsideHow.load());
    if (m_nEndAsked) RunAskedEnd();
    else if (!m_switches.empty()) RunWaitingSwitches();
}

void CMainDialog::RunAskedEnd()
{
    // Not under a switch's teardown or a module's call: the next turn.
    if (m_bSwitching || m_plugins.InModuleCall()) return;
    const bool operatorAsks = m_nEndAsked == END_BY_OPERATOR;
    const std::string how = m_strEndHow;
    m_nEndAsked = END_NONE;
    PluginItem* video = m_plugins.FindItem(MODULE_ID_VIDEO);
    if (video && video->bCreated && VideoAsksBeforeClose()) {
        if (operatorAsks) {
            if (!g_closeConfirmation(this)) {
                CLogWriter::WriteFormat("CMainDialog: the end (%s) was not confirmed", how.c_str());
                return;
            }
        } else {
            CLogWriter::WriteFormat("CMainDialog: video plays, and nobody can answer the question at %s: "
                                    "the program ends without it", how.c_str());
        }
    }
    HWND h = GetSafeHwnd();
    if (!h) return;
    CLogWriter::WriteFormat("CMainDialog: the program ends (%s)", how.c_str());
    m_bEnding = 1;
    if (m_bOwnLoop) {
        // between two messages of the outermost loop: nothing of the window is on the stack
        ::SendMessageW(h, WM_CLOSE, 0, 0);
        if (::IsWindow(h)) m_bEnding = 0;   // a child refused to close
    } else {
        XWnd::Destroy(0, 0);
    }
}

CMainDialog::~CMainDialog()
{
    m_plugins.ReleaseConfig();
    if (m_pHolder) ReleaseSession();
    m_plugins.DestroyAllItem();
    m_plugins.SetOwner(nullptr);
}

void CMainDialog::SetCloseConfirmation(CloseConfirmation confirm)
{
    g_closeConfirmation = confirm ? confirm : &AskOperatorToClose;
}

void CMainDialog::SetTabLimitNotice(TabLimitNotice notice)
{
    g_tabLimitNotice = notice ? notice : &ShowTabLimitNotice;
}

void CMainDialog::RunSessionSwitch(const std::function<void(SessionHolder&)>& step, SessionHolder& holder)
{
    if (!GetSafeHwnd()) {
        step(holder);
        return;
    }
    QueueModuleWork(step);
}

bool CMainDialog::WaitForSessionThread(HANDLE thread, DWORD ms)
{
    // Its own parts answer as during a module's end; what they ask for is
    // queued behind the switch under way.
    if (!GetSafeHwnd() || GetWindowThreadProcessId(GetSafeHwnd(), nullptr) != GetCurrentThreadId())
        return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    PaintAround around = {GetSafeHwnd(), {}};
    return WaitAnsweringOperator(thread, ms, [this](const MSG& m) {
        // A tab chosen now would make its module on the session that ends:
        // the tab strip's clicks wait until the end is over.
        if (m.hwnd == GetSafeHwnd() && m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m_pRectTabs) {
            const POINT pt = {(short)LOWORD(m.lParam), (short)HIWORD(m.lParam)};
            const RECT tabs = m_pRectTabs->GetCtrlRect();
            if (::PtInRect(&tabs, pt)) return false;
        }
        return AnswersInputDuringWait(m);
    }, GetContentRect(&around.page) ? &around : nullptr);
}

void CMainDialog::QueueModuleWork(const std::function<void(SessionHolder&)>& step)
{
    // Never inside the call that asked: a page's call holds its script until
    // it is answered, and ending a module may wait for the video platform.
    // Run from this window's loop, in the order asked; the page hears the
    // outcome through its notices.
    m_switches.push_back(step);
    ::PostMessageW(GetSafeHwnd(), kSessionSwitchMsg, 0, 0);
}

void CMainDialog::RunWaitingSwitches()
{
    // A switch ends modules and frees their libraries. Not while one of
    // them has a call of this thread under way (its loop may have brought
    // this request), nor inside a modal loop (which disables this window;
    // its end brings WM_ENABLE), nor inside another switch (its teardown
    // serves sent messages): the one running takes the rest in turn.
    if (m_bSwitching || m_plugins.InModuleCall() || !::IsWindowEnabled(GetSafeHwnd())) return;
    struct Running
    {
        BYTE& flag;
        explicit Running(BYTE& f) : flag(f) { flag = 1; }
        ~Running() { flag = 0; }   // also when a step throws: later switches still run
    } running(m_bSwitching);
    m_bWaitLogged = 0;
    while (!m_switches.empty() && m_pHolder) {
        std::function<void(SessionHolder&)> step = std::move(m_switches.front());
        m_switches.pop_front();
        step(*m_pHolder);
    }
}

void CMainDialog::ReleaseSession()
{
    m_switches.clear();
    if (!m_pHolder) return;
    // The same end as a logout's: the holder owns the session outright.
    vantrel::EndSession(*m_pHolder);
    delete m_pHolder;
    m_pHolder = nullptr;
}

BOOL CMainDialog::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD msgMapId)
{
    if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK && m_plugins.ModuleStarting() && m_pRectTabs) {
        // A module's start answers the window's clicks, but the tabs are not
        // its to change: the opening adds and chooses its own tab after the
        // start. They wait until it is over, as they did before.
        const POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        const RECT tabs = m_pRectTabs->GetCtrlRect();
        if (::PtInRect(&tabs, pt)) {
            MSG m = {};
            m.message = msg;
            m.wParam = wParam;
            m.lParam = lParam;
            m_tabClicksLater.push_back(m);
            lResult = 0;
            return TRUE;
        }
    }
    if (msg == WM_MOUSEMOVE) ForwardToShownModule(WM_MODULE_MOUSE_MOVE | (unsigned)(wParam & 0xFFFF), (void*)lParam);
    if (msg == kModuleRequestMsg) {
        lResult = OnModuleRequest(wParam, reinterpret_cast<ModuleRequest*>(lParam));
        return TRUE;
    }
    if (msg == kSessionSwitchMsg) {
        if (m_bOwnLoop) {
            // Run's loop takes the work once this message has been handled;
            // any other loop (a module's dialog, a drag) is left first.
            if (!m_bTopWake && !m_bWaitLogged && (!m_switches.empty() || m_nEndAsked)) {
                m_bWaitLogged = 1;
                CLogWriter::WriteFormat(L"CMainDialog: queued work waits until the loop inside a handler returns");
            }
            m_bTopWake = 0;
        } else if (!m_bSwitching && m_plugins.InModuleCall() && ::IsWindowEnabled(hWnd) && !m_switches.empty()) {
            // A module's call that does not disable this window has no end to
            // wait for: looked at again from the queue.
            ::PostMessageW(hWnd, kSessionSwitchMsg, 0, 0);
        } else {
            OnLoopTurn();
        }
        lResult = 0;
        return TRUE;
    }
    // Every way the program is asked to end: Alt+F4 and the window menu have
    // the operator at the window; a close message (another program, taskkill)
    // and the session's end have nobody to answer.
    // The framework's window hands every system command on to the default
    // procedure, which turns this one into the WM_CLOSE that follows at once.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) m_bSysClose = 1;
    if (msg == WM_CLOSE && !m_bEnding) {
        const bool operatorAsks = m_bSysClose != 0;
        m_bSysClose = 0;
        AskToEnd(operatorAsks, operatorAsks ? "Alt+F4 or the window menu" : "a close message");
        lResult = 0;
        return TRUE;
    }
    // Run's loop looks for its window after each message: one comes.
    if (msg == WM_DESTROY && m_bOwnLoop) ::PostMessageW(nullptr, WM_NULL, 0, 0);
    if (msg == WM_QUERYENDSESSION) {
        lResult = TRUE;
        return TRUE;
    }
    if (msg == WM_ENDSESSION) {
        if (wParam) AskToEnd(false, "the end of the session");
        lResult = 0;
        return TRUE;
    }
    // A module's modal loop (a menu, a dialog, a message box) has ended:
    // the switches that waited for it can run.
    if (msg == WM_ENABLE && wParam && !m_switches.empty()) ::PostMessageW(hWnd, kSessionSwitchMsg, 0, 0);
    if (msg == kTabLimitNoticeMsg) {
        g_tabLimitNotice(this);
        m_bTabLimitNoticeDue = 0;
        lResult = 0;
        return TRUE;
    }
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
        case XWND_EVENT_BASE + WM_COMMAND: {
            const unsigned notification = HIWORD(wParam);
            if (notification == 1 || notification == 0x100 || notification == 0x200 || notification == 0x300)
                ForwardToShownModule(wParam, (void*)(LONG_PTR)lParam);
            return 0;
        }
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
    m_plugins.SetOwner(this);
    m_plugins.LoadPluginConfig();
    UpdateStatusLabels();
    SetForegroundWindow(GetSafeHwnd());
    ToggleMaximize();
    CLogWriter::WriteFormat(L"CMainDialog::OnCreate Start LoadPluginAndMenu");
    m_strHomePage = CDBManage::m_pInstance ? CDBManage::m_pInstance->GetSysHomePage() : std::wstring();
    if (m_strHomePage.empty()) {
        m_strHomePage = kDefaultHomePage;
        if (CDBManage::m_pInstance) CDBManage::m_pInstance->SetSysHomePage(kDefaultHomePage);
    }
    m_strHomeOrigin = vantrel::UrlOrigin(codepage::WideToAnsi(m_strHomePage));
    PluginItem* home = m_plugins.OpenModule(MODULE_RID_HOME, m_strHomePage.c_str(), 1, 1);
    {
        CScopedCS lock(m_plugins);
        m_pHomeItem = home;
    }
    m_position.SetMainWindow(this);
    m_position.StartThread();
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
    // Going: the waits of the modules' ends below answer no input for it.
    ::EnableWindow(GetSafeHwnd(), FALSE);
    XWnd::OnDestroy(wParam, lParam);
    shellproc::SaveProcessList();
    if (m_pHolder) vantrel::CloseSessionLink(*m_pHolder);
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : End Close Corbisk...... ) ");
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : Before DestroyAllItem() ) ");
    {
        CScopedCS lock(m_plugins);
        m_pHomeItem = nullptr;
    }
    m_plugins.DestroyAllItem();
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : End DestroyAllItem() ) ");
    ReleaseSession();
    m_position.StopThread();
    if (CGlobalData* registry = CGlobalData::GetInstance()) registry->DetachAllNotifyObj();
    CLogWriter::WriteFormat(L"CMainDialog.OnDestroy : [End] ) ");
    return 0;
}

void CMainDialog::OnCloseClicked()
{
    AskToEnd(true, "the close button");
}

bool CMainDialog::VideoAsksBeforeClose()
{
    int answer = 0;
    ModuleRequest* r = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
    if (!r) return false;
    lstrcpynA(r->szModuleId, MODULE_ID_VIDEO, sizeof r->szModuleId);
    r->nCode = MODULE_KIND_QUERY_CLOSE;
    r->pData = &answer;
    // sent to this thread's own window: handled before the call returns
    SendModuleRequest(GetSafeHwnd(), WM_MODULE_QUERY_CLOSE, r, INFINITE);
    return answer == 1;
}

int CMainDialog::QueryVideoClose(void* user, int kind, DWORD_PTR)
{
    if (!user || kind != TAB_EVENT_CLOSED) return 0;
    CMainDialog* self = static_cast<CMainDialog*>(user);
    // Sent whichever tab closes: the module answers only while it exists.
    if (self->VideoAsksBeforeClose() && !g_closeConfirmation(self)) return 1;
    return 0;
}


#include <winsock2.h>

#include "MainDialog.h"

#include <commctrl.h>

#include <atomic>
#include <cstdio>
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
#include "PageRequest.h"
#include "RefusalLog.h"
#include "ModuleRequestPost.h"
#include "OperatorWait.h"
#include "ScopedCS.h"
#include "ShellProcess.h"
#include "UI_MessageBox.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"
#include "bus/BusInfo.h"
#include "cef/CEF_Mgr.h"
#include "global/GlobalData.h"

namespace {

const DWORD kPopupStyle = 0x820B0000;
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
// The update server when the local database names none.
const char kDefaultUpdateHost[] = "update.localdomain";
const int kDefaultUpdatePort = 9055;
// The home page when the local database names none.
const wchar_t kDefaultHomePage[] = L"http://home.localdomain/index.html";
const UINT kModuleRequestMsg = WM_MODULE_REQUEST;
// Posted to show the operator why a page's new tab did not open.
const UINT kTabLimitNoticeMsg = WM_APP + 0x146;
// Posted to wake the outermost loop for queued work or an asked end; a
// nested loop that dispatches it runs nothing.
const UINT kSessionSwitchMsg = WM_APP + 0x147;

// How the program's end was asked.
enum EndAsk : BYTE { END_NONE = 0, END_BY_OPERATOR = 1, END_UNATTENDED = 2 };

// Written by the UI thread's Run, read by any thread asking for the end.
std::atomic<HWND> g_runningMain{nullptr};
std::atomic<bool> g_endFromOutside{false};
std::atomic<const char*> g_endFromOutsideHow{""};

const wchar_t* Lang(const wchar_t* key);

// The shared message box of the video tab, on the shell's own layout page.
bool AskOperatorToClose(CMainDialog* owner)
{
    return ShowMessageBox(owner, Lang(L"Msg_Box_30"), Lang(L"Msg_Box_Hint"), MSGBOX_MODE_OKCANCEL, 0) ==
           MSGBOX_RESULT_OK;
}

CMainDialog::CloseConfirmation g_closeConfirmation = &AskOperatorToClose;

// As senders fill a request: zero-filled, the id text terminated inside its
// field, the owned flag 0 or 1.
bool IsWellFormed(const ModuleRequest& r)
{
    if (!memchr(r.szModuleId, 0, sizeof r.szModuleId) || r.bOwned > 1) return false;
    for (unsigned char b : r.reserved)
        if (b) return false;
    return true;
}

// Requests no module of this process posted come from another process:
// rate-limited like every refusal. The numbers they carry are not written
// (they may be addresses).
void LogForeignRequest(WPARAM wParam)
{
    static RefusalLog s_refused;
    s_refused.Write("OnModuleRequest, refused: a request no module of this process posted (code 0x%08X)",
                    (unsigned)wParam);
}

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

bool CMainDialog::IsSessionVehicle(const void* data)
{
    COperatorLoginInfo* session = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!session || !data) return false;
    // compared as addresses only: nothing is read through data before it is found
    CScopedCS lock(session);
    for (CBaseDepartmentInfo* dep : *session->GetDepartmentList()) {
        if (!dep) continue;
        CScopedCS depLock(dep);
        for (CBaseBusInfo* bus : *dep->GetBusList())
            if (static_cast<const void*>(bus) == data) return true;
    }
    return false;
}

LRESULT CMainDialog::OnModuleRequest(WPARAM wParam, ModuleRequest* request)
{
    if (!request) return 1;
    // Any process may post this message: lParam is only a number until it is
    // found in the table of requests this process's modules posted, with the
    // code they posted it with. Taken out, the block is this window's to free.
    if (!CModuleRequestTable::Take(request, wParam)) {
        LogForeignRequest(wParam);
        return 1;
    }
    if (!IsWellFormed(*request)) {
        CLogWriter::WriteFormat(L"OnModuleRequest, refused: a module's request is not filled as the contract says "
                                L"(code 0x%08X)", (unsigned)wParam);
        free(request);
        return 1;
    }
    bool freeData = request->bOwned == 1 && request->pData;
    char id[sizeof request->szModuleId + 1] = {0};
    memcpy(id, request->szModuleId, sizeof request->szModuleId);
    PluginItem* item = nullptr;
    if (id[0]) {
        item = m_plugins.FindItem(id);
        if (!item) {
            if (freeData) free(request->pData);
            free(request);
            return 1;
        }
    }
    if (request->nCode == WM_MODULE_GET_POSITION) {
        // The data must be a vehicle of the session, which owns it: queued
        // for the lookup thread, so never freed here whatever the flag says.
        // One of a session that ended since the module posted is not queued.
        if (IsSessionVehicle(request->pData)) {
            m_position.AppendBusPosition(static_cast<CBaseBusInfo*>(request->pData));
            if (freeData)
                CLogWriter::WriteFormat(L"OnModuleRequest, position request: the vehicle belongs to the session, "
                                        L"its owned flag is ignored");
            freeData = false;
        } else if (request->pData) {
            CLogWriter::WriteFormat(L"OnModuleRequest, position request refused: no vehicle of the session");
        }
    } else if (item) {
        // The close query's data is the answer's int*: checked before any module writes through it.
        if ((unsigned)wParam >> 16 == WM_MODULE_QUERY_CLOSE >> 16 && !request->pData)
            CLogWriter::WriteFormat(L"OnModuleRequest, close query without an answer pointer refused");
        else
            CPluninManager::NotifyItem((unsigned)wParam, item, request->pData);
    }
    if (freeData) free(request->pData);
    free(request);
    return 0;
}

void CMainDialog::ForwardToShownModule(unsigned int code, void* data)
{
    const std::string& shown = m_plugins.ShownId();
    if (shown.empty()) return;
    if (PluginItem* item = m_plugins.FindItem(shown)) CPluninManager::NotifyItem(code, item, data);
}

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

void CMainDialog::AddModuleTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.AddTab(title, iconPath, key, style);
}

void CMainDialog::RemoveModuleTab(DWORD_PTR key)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.RemoveTab(key);
}

bool CMainDialog::AnswersInputDuringWait(const MSG& m)
{
    // The window's own parts around the content area (caption, tab strip,
    // status bar), its system keys and its menu: what they do is queued for
    // this window's loop or refused while a module ends. Modules' pages are
    // drawn in the content area, and a focused control may be theirs. A
    // going window (the program's end) takes nothing.
    HWND h = GetSafeHwnd();
    if (!h || !m.hwnd || !::IsWindowEnabled(h)) return false;
    HWND menu = m_systemMenu.GetSafeHwnd();
    if (menu && (m.hwnd == menu || ::IsChild(menu, m.hwnd))) return true;
    if (m.hwnd != h) return false;
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
        return m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR;
    if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST || m.message == WM_MOUSEWHEEL ||
        m.message == WM_MOUSEHWHEEL)
        return false;   // a repaint (it draws the modules' pages too), or the wheel's screen point
    const POINT pt = {(short)LOWORD(m.lParam), (short)HIWORD(m.lParam)};
    RECT content;
    return !GetContentRect(&content) || !::PtInRect(&content, pt);
}

void CMainDialog::ShowModuleEnding(DWORD_PTR key, const std::wstring& title, bool ending)
{
    if (!m_tabCtrl.IsCreate()) return;
    m_tabCtrl.SetTabText(key, ending ? Lang(L"Main_Tab_Closing") : title.c_str());
}

void CMainDialog::ShowModuleStarting(DWORD_PTR key, const std::wstring& title, bool starting)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.SetTabText(key, starting ? Lang(L"Main_Tab_Opening") : title.c_str());
    if (starting) return;
    // The tab strip's clicks that came meanwhile, once the opening has added and chosen its tab.
    std::vector<MSG> later;
    later.swap(m_tabClicksLater);
    HWND h = GetSafeHwnd();
    for (const MSG& m : later)
        if (h) ::PostMessageW(h, m.message, m.wParam, m.lParam);
}

void CMainDialog::ShowModuleTabs(DWORD_PTR key)
{
    if (!m_tabCtrl.IsCreate() || !m_pRectTabs) return;
    m_tabCtrl.ShowTabs(m_pRectTabs->GetCtrlRect(), key);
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

void CMainDialog::DispatchGpsToModules(CBaseBusInfo* vehicle, int moved)
{
    if (!m_bCreated || !vehicle) return;
    if (!vehicle->IsGPSLockOrigin()) {
        if (tagGPSDataPack* last = vehicle->GetOriginLastGPSPack()) {
            last->nSpeed = 0;
            last->nDirection = 0;
        }
    }
    CBusInfo* bus = dynamic_cast<CBusInfo*>(vehicle);
    if (bus) bus->AnalyzeBusPic(&m_settings);
    COperatorLoginInfo* session = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!session) return;
    const size_t loaded = (size_t)session->GetTotalDownBusCount();
    const size_t limit = loaded < 100 ? loaded * 20 : loaded * 10;
    if (bus && bus->IsUseGetPosition()) m_position.QueueBusPosition(vehicle);
    m_plugins.QueueGpsToModules(vehicle, (WORD)(moved ? 1 : 0), limit);
}

void CMainDialog::OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag)
{
    // A page's request (the video tab, a new web tab): the module is made
    // after any session switch asked before it, never inside the page's call.
    if (!GetSafeHwnd()) {
        OpenModuleNow(rid, url, registerFlag, fixedFlag);
        return;
    }
    const std::wstring address = url ? url : L"";
    QueueModuleWork([this, rid, address, registerFlag, fixedFlag](SessionHolder&) {
        OpenModuleNow(rid, address.c_str(), registerFlag, fixedFlag);
    });
}

void CMainDialog::OpenModuleNow(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag)
{
    // each web tab is a browser with a render process of its own
    if (rid == MODULE_RID_HOME && m_plugins.WebItemCount() >= kMaxWebTabs) {
        CLogWriter::WriteFormat("OpenModule, new web tab refused: %u web tabs are open, the most allowed",
                                (unsigned)kMaxWebTabs);
        // shown once the page's request has returned, one notice at a time
        if (!m_bTabLimitNoticeDue && GetSafeHwnd()) {
            m_bTabLimitNoticeDue = 1;
            ::PostMessageW(GetSafeHwnd(), kTabLimitNoticeMsg, 0, 0);
        }
        return;
    }
    m_plugins.OpenModule(rid, url, registerFlag, fixedFlag);
}

PluginItem* CMainDialog::GetHomeItem()
{
    CScopedCS lock(m_plugins);
    return m_pHomeItem;
}

void CMainDialog::CloseAllItemsExceptHome()
{
    m_plugins.CloseAllItemsExcept(GetHomeItem());
    // The home page is what remains: it is shown, whichever tab was.
    if (PluginItem* home = GetHomeItem()) {
        m_plugins.ShowItemByPluginItem(home);
        ShowModuleTabs((DWORD_PTR)home);
    }
}

void CMainDialog::ReleaseSessionEntries()
{
    // Vehicles of the ending session leave every queue: the modules' and the address lookup's.
    m_plugins.ReleaseSessionEntries();
    m_position.ClearQueue();
    // The channel names were loaded into those vehicles: the next session's are asked for again.
    m_settings.m_byFlag = 0;
}

void CMainDialog::NotifyPositionText(CBaseBusInfo* vehicle)
{
    m_plugins.NotifyPositionText(vehicle);
}

void CMainDialog::SetModuleTitle(const char* tabKey, const char* title)
{
    if (!tabKey || !title) return;
    CScopedCS lock(m_plugins);
    if (PluginItem* item = m_plugins.FindItem(tabKey)) {
        wchar_t wide[512];
        codepage::AnsiToWideBuffer(title, wide, 512);
        m_tabCtrl.SetTabText((DWORD_PTR)item, wide);
    }
}

std::string CMainDialog::HandleModuleRequest(const std::string& request)
{
    if (!m_pHolder) return "json: try catch error";
    return vantrel::HandlePageRequest(*m_pHolder, request);
}

namespace {

// Where the tab's address landed, or, until the browser has told, the origin
// of the address itself.
std::string TabOrigin(const PluginItem* item)
{
    if (item->pWebModule && !item->pWebModule->strLandedOrigin.empty()) return item->pWebModule->strLandedOrigin;
    return vantrel::UrlOrigin(codepage::WideToAnsi(item->strUrl));
}

}  // namespace

bool CMainDialog::AcceptsRequestsFrom(const char* tabKey)
{
    if (!tabKey || m_strHomeOrigin.empty()) return false;
    PluginItem* item = m_plugins.FindItem(tabKey);
    if (!item || item->nType != 1) return false;
    return TabOrigin(item) == m_strHomeOrigin;
}

void CMainDialog::OnTabOriginLanded(const char* tabKey)
{
    PluginItem* item = tabKey ? m_plugins.FindItem(tabKey) : nullptr;
    if (!item || item != GetHomeItem()) return;
    // the home address's server may send it elsewhere (https, another port or
    // host): the home origin is where it landed, for the browser and here
    m_strHomeOrigin = TabOrigin(item);
    CLogWriter::WriteFormat("CMainDialog: the home origin is %s", m_strHomeOrigin.c_str());
}

int CMainDialog::QueryVideoClose(void* user, int kind, DWORD_PTR)
{
    if (!user || kind != TAB_EVENT_CLOSED) return 0;
    CMainDialog* self = static_cast<CMainDialog*>(user);
    // Sent whichever tab closes: the module answers only while it exists.
    if (self->VideoAsksBeforeClose() && !g_closeConfirmation(self)) return 1;
    return 0;
}

int CMainDialog::OnTabEvent(void* user, int kind, DWORD_PTR key)
{
    if (!user) return 1;
    CMainDialog* self = static_cast<CMainDialog*>(user);
    PluginItem* item = reinterpret_cast<PluginItem*>(key);
    if (kind == TAB_EVENT_CLOSEASKED || kind == TAB_EVENT_CLOSEASKED_DBLCLICK) {
        // Asked from the click of the tab's own close button (or the tab),
        // which the close deletes, and it ends the tab's module: closed from
        // this window's loop, behind any session switch under way.
        if (!self->GetSafeHwnd()) return 0;
        const bool byDoubleClick = kind == TAB_EVENT_CLOSEASKED_DBLCLICK;
        self->QueueModuleWork([self, key, byDoubleClick](SessionHolder&) { self->m_tabCtrl.CloseTab(key, byDoubleClick); });
        return TAB_CLOSE_TAKEN;
    }
    if (kind == TAB_EVENT_SELECTED) {
        const bool ending = item && item->bEnding;
        // Queued work under way (a session switch) answers the tab strip in
        // its waits: a module made now would start on the session that ends.
        const bool switching = item && self->m_bSwitching && !item->bCreated;
        if (!switching) self->m_plugins.ShowItemByPluginItem(item);   // refused while its module ends
        if ((ending || switching) && self->GetSafeHwnd()) {
            // Chosen while its module ended or a switch ran: shown once that
            // is over, if its tab is still there and still the one chosen.
            const std::string id = item->strId;
            self->QueueModuleWork([self, id](SessionHolder&) {
                PluginItem* chosen = self->m_plugins.FindItem(id);
                if (chosen && self->m_tabCtrl.GetCurrentKey() == (DWORD_PTR)chosen)
                    self->m_plugins.ShowItemByPluginItem(chosen);
            });
        }
    } else if (kind == TAB_EVENT_CLOSED) self->m_plugins.RemoveItem(item);
    else if (kind == TAB_EVENT_FRAMEDBLCLICK) self->ToggleMaximize();
    return 0;
}

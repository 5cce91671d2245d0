// CMainDialog: the shell's one main window, a borderless popup on the layout
// page "WebBrowser" run modally by the user-interface thread. It draws its
// own caption buttons, shows the status labels, holds the tab strip and the
// content area, and owns the system menu and the session holder.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <string>

#include "common/CommonMethod.h"
#include "GeneralBusPosition.h"
#include "PageRequest.h"
#include "PluginManager.h"
#include "ShellHost.h"
#include "SystemMenu.h"
#include "TabCtrl.h"
#include "WebModule.h"
#include "XWnd.h"

class COperatorLoginInfo;

class CMainDialog : public XWnd,
                    public IShellHost,
                    public IPluginOwner,
                    public IWebModuleOwner,
                    public IPositionTextReceiver
{
public:
    explicit CMainDialog(int* relogin);
    ~CMainDialog() override;
    // Makes the window and runs the thread's outermost loop until the window
    // has gone; the window's return value. Work that ends modules and the
    // program's end run only from this loop, between two messages.
    int Run(const wchar_t* title);
    // Any thread (the hidden window's, at a close message or the session's
    // end): the running main window ends as when nobody can answer its question.
    static void AskToEndFromOutside(const char* how);

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD msgMapId) override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    int OnEnter(UINT, LONG) override { return 0; }
    int OnEsc(UINT, LONG) override { return 0; }

    // IShellHost.
    bool SendToHomePage(const char* text) override;
    void UpdateStatusLabels() override;
    void ShowVehicleCountLabel() override;
    void DispatchGpsToModules(CBaseBusInfo* vehicle, int moved) override;
    void OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag) override;
    void CloseAllItemsExceptHome() override;
    void ReleaseSessionEntries() override;
    void CloseDllModules() override { m_plugins.CloseDllModules(); }
    void ReopenShownDllModule() override { m_plugins.ReopenShownDllModule(); }
    void RunSessionSwitch(const std::function<void(SessionHolder&)>& step, SessionHolder& holder) override;
    bool WaitForSessionThread(HANDLE thread, DWORD ms) override;
    // Work that creates or ends modules (a session switch, a tab's close, a
    // page's opening of a module): run later from this window's own loop,
    // one at a time in the order queued, never inside a module's call or loop.
    void QueueModuleWork(const std::function<void(SessionHolder&)>& step);
    // Queued work not yet run, and whether some runs now (tests).
    size_t PendingModuleWork() const { return m_switches.size() + (m_bSwitching ? 1 : 0); }

    // IPluginOwner.
    HWND GetOwnerHwnd() override { return GetSafeHwnd(); }
    XWnd* GetOwnerWnd() override { return this; }
    bool GetContentRect(RECT* rect) override;
    void AddModuleTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style) override;
    void RemoveModuleTab(DWORD_PTR key) override;
    void ShowModuleTabs(DWORD_PTR key) override;
    COperatorLoginInfo* GetSessionObject() override { return m_pHolder ? m_pHolder->pSession : nullptr; }
    CSystemSettingData* GetSettingData() override { return &m_settings; }
    IWebModuleOwner* GetWebModuleOwner() override { return this; }
    bool AnswersInputDuringWait(const MSG& m) override;
    void ShowModuleEnding(DWORD_PTR key, const std::wstring& title, bool ending) override;
    void ShowModuleStarting(DWORD_PTR key, const std::wstring& title, bool starting) override;

    // IWebModuleOwner.
    void SetModuleTitle(const char* tabKey, const char* title) override;
    std::string HandleModuleRequest(const std::string& request) override;
    bool AcceptsRequestsFrom(const char* tabKey) override;
    void OnTabOriginLanded(const char* tabKey) override;

    // IPositionTextReceiver (address lookup thread).
    void NotifyPositionText(CBaseBusInfo* vehicle) override;

    // A module's request (message 0xA803): 0 handled, 1 no record or unknown module.
    LRESULT OnModuleRequest(WPARAM wParam, ModuleRequest* request);
    // data is the address of a vehicle of the current session.
    bool IsSessionVehicle(const void* data);
    // The close button: asks the video module (WM_MODULE_QUERY_CLOSE) and the operator first.
    void OnCloseClicked();
    // Every way the program is asked to end comes here: operatorAsks when
    // someone at the window can answer the question (the caption, Alt+F4).
    void AskToEnd(bool operatorAsks, const char* how);
    // Asks the video module whether to confirm closing (true: it has video open).
    bool VideoAsksBeforeClose();
    // The operator's confirmation of closing while video is open: true to close.
    typedef bool (*CloseConfirmation)(CMainDialog* owner);
    static void SetCloseConfirmation(CloseConfirmation confirm);
    // Tells the operator that a page's new tab was refused (web tab limit).
    typedef void (*TabLimitNotice)(CMainDialog* owner);
    static void SetTabLimitNotice(TabLimitNotice notice);
    static const size_t kMaxWebTabs = 12;

    CPluninManager& GetPluginManager() { return m_plugins; }
    PluginItem* GetHomeItem();
    SessionHolder* GetSessionHolder() { return m_pHolder; }
    CGeneralBusPosition& GetPositionLookup() { return m_position; }
    const std::wstring& GetHomePage() const { return m_strHomePage; }
    int IsCreated() const { return m_bCreated; }

    static int QueryVideoClose(void* user, int kind, DWORD_PTR key);
    static int OnTabEvent(void* user, int kind, DWORD_PTR key);

    // "%d.%s" of the database's log version and the client build, e.g. 3.040206101 (the login request).
    static std::string GetClientVersionText();

    void ToggleMaximize();
    int IsMaximized() const { return m_bMaximized; }
    CUITP_TabCtrl& GetTabCtrl() { return m_tabCtrl; }
    CUISystemMenu& GetSystemMenu() { return m_systemMenu; }

private:
    int OnCreate(UINT wParam, LONG lParam);
    int OnDestroy(UINT wParam, LONG lParam);
    int InitMainControls();
    void CreateTabContainer();
    void CreateSystemMenu();
    void ForwardToShownModule(unsigned int code, void* data);
    int OnSizeChanged(UINT kind);
    // Marks the window maximised or not and moves it to the work area or the saved rectangle.
    void SetMaximized(bool maximized);
    void ShowSystemMenu();
    void OnContentResized();
    void ShowUserLabel();
    LRESULT GetCaptionTipText(LONG lParam);
    void ReleaseSession();
    // Runs the waiting session switches when no module's code is on the stack.
    void RunWaitingSwitches();
    // Between two messages of the outermost loop (or where woken, for a
    // window run without that loop): the asked end, else the waiting work.
    void OnLoopTurn();
    void RunAskedEnd();
    void OpenModuleNow(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag);

    CHMICtrlBase* m_pBtnMax;
    CHMICtrlBase* m_pBtnMin;
    CHMICtrlBase* m_pBtnClose;
    CHMICtrlBase* m_pBtnMainMenu;
    CHMICtrlBase* m_pLbVehicles;
    CHMICtrlBase* m_pLbUser;
    CHMICtrlBase* m_pRectTabs;
    CHMICtrlBase* m_pRectContent;
    CUITP_TabCtrl m_tabCtrl;
    CUISystemMenu m_systemMenu;
    int m_bMaximized;
    RECT m_rcSaved;
    BYTE m_bCreated;
    int* m_pRelogin;
    SessionHolder* m_pHolder;
    CPluninManager m_plugins;
    PluginItem* m_pHomeItem;   // guarded by the plug-in manager's lock
    BYTE m_bTabLimitNoticeDue;   // UI thread
    CGeneralBusPosition m_position;
    CSystemSettingData m_settings;
    std::wstring m_strHomePage;
    std::string m_strHomeOrigin;
    std::vector<MSG> m_tabClicksLater;   // the tab strip's clicks during a module's start
    std::deque<std::function<void(SessionHolder&)>> m_switches;   // UI thread
    BYTE m_bSwitching;                                            // a switch runs (UI thread)
    BYTE m_bOwnLoop;       // Run's loop is on the stack (UI thread)
    BYTE m_nEndAsked;      // 0, or how the end was asked: EndAsk (UI thread)
    BYTE m_bEnding;        // the close under way is the program's own (UI thread)
    BYTE m_bWaitLogged;    // the wait for the outermost loop was logged (UI thread)
    BYTE m_bTopWake;       // Run's loop itself dispatches a wake now (UI thread)
    BYTE m_bSysClose;      // inside SC_CLOSE (Alt+F4): its WM_CLOSE is the operator's (UI thread)
    std::string m_strEndHow;   // what asked for the end, for the log (UI thread)
};

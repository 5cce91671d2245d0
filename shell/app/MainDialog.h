// CMainDialog: the shell's one main window, a borderless popup on the layout
// page "WebBrowser" run modally by the user-interface thread. It draws its
// own caption buttons, shows the status labels, holds the tab strip and the
// content area, and owns the system menu and the session holder.
#pragma once
#include <windows.h>

#include <string>

#include "ShellHost.h"
#include "SystemMenu.h"
#include "TabCtrl.h"
#include "XWnd.h"

class COperatorLoginInfo;
class CMainDialog;

struct SessionHolder
{
    COperatorLoginInfo* pSession;   // null until the first login
    CMainDialog* pOwner;
};

class CMainDialog : public XWnd, public IShellHost
{
public:
    explicit CMainDialog(int* relogin);
    ~CMainDialog() override;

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
    void OnCloseClicked();
    int OnSizeChanged(UINT kind);
    void ShowSystemMenu();
    void OnContentResized();
    void ShowUserLabel();
    LRESULT GetCaptionTipText(LONG lParam);
    void ReleaseSession();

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
};

// XWnd: the base of every screen. It shows one page of its module's layout,
// either in a top-level native window of its own (CBaseWnd, class
// "ToskarWindowClass") or as a child page inside its parent's page, and
// hands the page's control events and its window's messages to one handler,
// OnXWndEvent. It owns the modal loop, the close protocol (ask the window and
// its children before anything is torn down), the child list, client-area
// dragging, timers, the hand cursor and the tooltip. UI thread only.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "MordaneDef.h"
#include "TempList.h"
#include "atl/AtlWin.h"

class CBaseWnd;
class CHMICtrl_EX_ToolTip;
class XWnd;

// Event codes of OnXWndEvent with a null control: window messages plus
// XWND_EVENT_BASE, and the framework's own codes.
enum
{
    XWND_EVENT_BASE = 0x9000,
    XWND_EVENT_CREATE = 0x9001,
    XWND_EVENT_DESTROY = 0x9002,
    XWND_EVENT_ENABLE = 0x900A,
    XWND_EVENT_CLOSEALLOWED = 0x9010,
    XWND_EVENT_TIMER = 0x9113,
    XWND_EVENT_QUERYCLOSE = 0x9FFF,
};

// One running timer started through XWnd::SetTimer.
struct tagTimerStuct
{
    UINT_PTR nSysTimerID;    // what the system answered when the timer started
    UINT nTimerID;           // the caller's id
    XWnd* pWnd;              // not owned
    TIMERPROC pfnCallback;   // may be null
};
static_assert(sizeof(tagTimerStuct) == 16, "timer entry layout");

class MORDANE_API XWnd : public ATL::CMessageMap, public CEventSink
{
public:
    XWnd();
    XWnd(const XWnd& other);
    XWnd& operator=(const XWnd& other);

    // CMessageMap part, in slot order.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD msgMapId);
    virtual LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam);
    virtual int OnEnter(UINT wParam, LONG lParam);
    virtual int OnEsc(UINT wParam, LONG lParam);
    virtual int CanDraged(CFrame* page, POINT pt);
    virtual int PreTriggerMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual int OnNcHitTest(UINT wParam, LONG lParam, LRESULT& lResult);
    // CEventSink part: the hand-cursor decision, then OnXWndEvent.
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CEventSink::OnHMIEvent;
    // Neither the native window nor the page goes with the object: close first.
    virtual ~XWnd();

    // Creation.
    int Create(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle,
               BOOL modal);
    int DoModal(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle);
    int DoModalless(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style,
                    DWORD exStyle);
    int DoModal2(const wchar_t* frame, HWND owner, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle);

    // Close and state.
    int Destroy(int returnValue, BOOL atOnce);
    int ShowWindow(int cmd);
    int EnableWindow(BOOL enable);
    int IsWindowEnabled();
    int IsWindowVisible();
    int IsCreate();
    HWND GetSafeHwnd();
    HWND GetSafeHwndEx();
    CFrame* GetFrame() { return m_pFrame; }
    XWnd* GetParentXWnd() { return m_pParent; }
    int GetReturnValue() { return m_nReturnValue; }
    LRESULT SendMessageW(UINT code, UINT wParam, LONG lParam);
    DWORD GetLastError();
    void SetLastError(DWORD error);
    void EnableClientDrag(BOOL enable) { m_bClientDrag = enable; }
    HICON SetIcon(const wchar_t* path);
    void AttachFrame(CFrame* page, XWnd* parent);
    int ChangeView(const wchar_t* frame);
    XWnd* AddChild(XWnd* child);
    XWnd* RemoveChild(XWnd* child);
    void BroadcastMsg2Child(UINT code, WPARAM wParam, LPARAM lParam);
    void ReleaseChildXWnd();
    void SetOsCtrlVisible(CFrame* page, BOOL show);
    int RunModalLoop(HWND window, HWND owner);
    HINSTANCE GetModule() const { return m_hModule; }

    // Timers: one process-wide table, ids unique in the process.
    UINT SetTimer(UINT id, UINT elapse, TIMERPROC callback);
    int KillTimer(UINT id);
    static void CALLBACK XWnd_Delegate_TimerProc(HWND hWnd, UINT msg, UINT_PTR sysId, DWORD time);
    static std::vector<tagTimerStuct> s_vectorTimerMap;

    // Hand cursor and tooltip.
    void AddCursorCtrl(CHMICtrlBase* ctrl);
    int RemoveCursorCtrl(CHMICtrlBase* ctrl);
    int IsInCursorCtrlList(CHMICtrlBase* ctrl);
    void SetTooltipShow(BOOL show);
    void SetMaxTipWidth(int width);
    CHMICtrl_EX_ToolTip* GetToolTip() const { return m_pToolTip; }

protected:
    int OnCreate(UINT wParam, LONG lParam);
    int OnDestroy(UINT wParam, LONG lParam);
    int OnQueryClose(UINT wParam, LONG lParam);
    // Replaces the page's placeholders (and those of its inner pages) by native
    // controls under the same names; 0 for a null page.
    int InitExCtrls(CFrame* page);

private:
    friend class CBaseWnd;
    int CreateFor(HMODULE caller, const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect,
                  DWORD style, DWORD exStyle, BOOL modal);
    int DoModalFor(HMODULE caller, const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect,
                   DWORD style, DWORD exStyle);
    int CreateChildPage(bool rectGiven);
    int CreateTopLevel();
    LRESULT OnNativeCreate();
    int RunCloseProtocol(UINT wParam, LONG lParam, bool ask);
    HWND NearestNativeWindow();       // own or nearest ancestor's native window
    CBaseWnd* NearestBaseWnd();
    HWND TimerHost();
    void ConvertPlaceholders(CFrame* page);
    int DropTimersOf();
    void CopyFrom(const XWnd& other);

public:
    CBaseWnd* m_pBaseWnd;               // null for a child page and once the window has gone
    HINSTANCE m_hModule;                // module whose XApp supplies pages and strings
    int m_bModal;
    CFrame* m_pFrame;                   // the page shown; owned by the XApp (top level) or the parent's page
    XWnd* m_pParent;
    std::wstring m_strTitle;
    RECT m_rcWnd;                       // screen rectangle; for a child page its offset in the parent's page
    std::wstring m_strFrameName;
    DWORD m_dwStyle;
    DWORD m_dwExStyle;
    CHMICtrl_EX_ToolTip* m_pToolTip;    // owned
    int m_nReturnValue;
    int m_bCreated;
    int m_bOwnerWasDisabled;
    CTempList<XWnd> m_listChildWnd;     // not owning
    HICON m_hIcon;                      // owned
    int m_bClientDrag;
    std::vector<CHMICtrlBase*> m_vecCursorCtrl;
    int m_bCloseQueried;
};

// The native window of a top-level XWnd.
#include "BaseWnd.h"

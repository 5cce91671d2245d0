// CUITP_TabCtrl: the strip of module tabs above the content area. A child
// window on the layout page "TabContainer", whose controls are the template
// of one tab. UI thread; the lists have their own (re-entrant) locks.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "XWnd.h"

class CHMICtrlBtn;

// (user data, kind, key): the owner's answer.
typedef int (*TabCallback)(void* user, int kind, DWORD_PTR key);

enum
{
    TAB_EVENT_SELECTED = 0,
    TAB_EVENT_CLOSED = 1,
    TAB_EVENT_SCROLLBACK = 2,
    TAB_EVENT_SCROLLFORWARD = 3,
    TAB_EVENT_FRAMEDBLCLICK = 4,
    // The operator asked to close a tab (its close button, or a double click
    // on it): the owner answers TAB_CLOSE_TAKEN and calls CloseTab once the
    // click has returned, since the close deletes the clicked control.
    TAB_EVENT_CLOSEASKED = 5,
    TAB_EVENT_CLOSEASKED_DBLCLICK = 6,
};

enum
{
    TAB_CLOSE_TAKEN = 1,
};

enum
{
    TAB_STYLE_CLOSE = 0x1,
    TAB_STYLE_TEXT = 0x2,
    TAB_STYLE_ICON = 0x4,
    TAB_STYLE_ALL = 0xFFFF,
    TAB_STYLE_FIXED = 0xFFFE,
};

struct TabEntry
{
    DWORD_PTR key;
    WORD style;
    CHMICtrlBtn* tab;
    CHMICtrlBase* close;
    CHMICtrlBase* icon;
    CHMICtrlBase* text;
};

class CUITP_TabCtrl : public XWnd
{
public:
    CUITP_TabCtrl(void* user, TabCallback onEvent, TabCallback queryClose, const wchar_t* icon = L"Rect_TabIcon",
                  const wchar_t* tab = L"btn_Tab", const wchar_t* text = L"lb_TabText",
                  const wchar_t* close = L"btn_Close", const wchar_t* next = L"btn_TabNext",
                  const wchar_t* prev = L"btn_TabPre", const wchar_t* frame = L"Rect_Frame");
    ~CUITP_TabCtrl() override;

    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    int AddTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style);
    void ShowTabs(const RECT& rect, DWORD_PTR key);
    int RemoveTab(DWORD_PTR key);
    void SetTabText(DWORD_PTR key, const wchar_t* text);
    void RemoveAllTabs();
    void SetLayoutRect(const RECT& rect) { m_rcLayout = rect; }

    // For the owner and the tests.
    int GetTabCount();
    int GetFirstShownIndex() const { return m_nFirstShown; }
    DWORD_PTR GetCurrentKey();
    TabEntry* FindTab(DWORD_PTR key, int* index = nullptr);
    TabEntry* TabAt(int index);
    int GetVisibleTabCount();
    CHMICtrlBase* GetPrevButton() const { return m_pBtnPre; }
    CHMICtrlBase* GetNextButton() const { return m_pBtnNext; }
    // The control handlers, reachable without a mouse. CloseTab closes at
    // once: never from a handler of the strip's own controls.
    void CloseTab(DWORD_PTR key, bool byDoubleClick);
    void OnTabClicked(DWORD_PTR key, CHMICtrlBtn* button);
    void ScrollTabsBack();
    void ScrollTabsForward();

private:
    int OnTabCtrlCreate(UINT wParam, LONG lParam);
    // A close asked for by a click: handed to the owner, which closes later.
    void AskClose(DWORD_PTR key, bool byDoubleClick);
    TabEntry* BuildTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style);
    CHMICtrlBase* TemplateCtrl(const std::wstring& name, bool copy);
    void UpdateScrollButtons();
    void LayoutTabs();
    void PlaceTabControls(TabEntry* e, int x, int y);
    void HideTab(TabEntry* e);
    int SelectTab(DWORD_PTR key);
    int IsTabFixed(DWORD_PTR key);
    void DispatchTabControlEvent(CHMICtrlBase* ctrl, int code);
    void RelayoutTabs();
    void Fire(int kind, DWORD_PTR key);

    void* m_pUser;
    TabCallback m_pfnEvent;
    TabCallback m_pfnQueryClose;
    std::wstring m_strIcon, m_strTab, m_strText, m_strClose, m_strNext, m_strPrev, m_strFrame;
    CHMICtrlBase* m_pBtnPre;
    CHMICtrlBase* m_pBtnNext;
    std::vector<TabEntry*> m_vecTabs;
    CRITICAL_SECTION m_csTabs;
    std::vector<TabEntry*> m_vecFree;
    CRITICAL_SECTION m_csFree;
    TabEntry* m_pCurrent;
    TabEntry* m_pPrevious;
    int m_nGap;
    int m_nFirstShown;
    RECT m_rcLayout;
};

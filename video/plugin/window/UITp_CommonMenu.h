// CUITp_CommonMenu: the context menu of the video tab, built at run time from
// item records on the page "Cons_CommonMenu" (one "btn_Menu" row per item,
// an optional "Rect_Icon" and the check mark "Rect_SingleCheck") and run
// modally at an anchor point. UI thread; the item list has its own lock.
#pragma once
#include <windows.h>

#include <vector>

#include "QuillonDef.h"
#include "XWnd.h"

// Called with the menu's owner, the item's data and value and its check state.
typedef int (*MenuItemCallback)(void* owner, int itemData, int itemValue, int checked);

struct MenuItemRecord
{
    wchar_t szText[260];
    wchar_t szIcon[260];   // empty: no icon
    int nData;
    int nValue;
    MenuItemCallback pfnCallback;
    int bEnabled;
    int bChecked;
};

enum
{
    MENU_ANCHOR_TOPLEFT = 0,
    MENU_ANCHOR_TOPRIGHT = 1,
    MENU_ANCHOR_BOTTOMLEFT = 2,
    MENU_ANCHOR_BOTTOMRIGHT = 3,
};

class QUILLON_API CUITp_CommonMenu : public XWnd
{
public:
    CUITp_CommonMenu();
    ~CUITp_CommonMenu() override;
    CUITp_CommonMenu(const CUITp_CommonMenu&) = delete;
    CUITp_CommonMenu& operator=(const CUITp_CommonMenu&) = delete;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    void AddItem(const wchar_t* text, MenuItemCallback callback, int itemData, int itemValue, int enabled,
                 int checked);
    void AddIconItem(const wchar_t* text, const wchar_t* iconPath, MenuItemCallback callback, int itemData,
                     int itemValue, int enabled);
    void Clear();
    void SetPosition(int x, int y);
    int GetItemCount();
    // A copy of item i (false when there is none).
    bool GetItem(int i, MenuItemRecord* out);
    // Runs the menu over owner; returns after a click or when it closes:
    // the item's index + 1, or 0 when closed without a choice.
    int Show(XWnd* owner);

    CHMICtrlBase* m_pLastCtrl;     // the row chosen last
    CHMICtrlBase* m_pCheckMark;
    void* m_pOwner;                // passed to the callbacks
    int m_nX;
    int m_nY;
    int m_nAnchor;
    CRITICAL_SECTION m_cs;
    std::vector<MenuItemRecord> m_vecItems;
    int m_bShowCheck;
    int m_nWidth;                  // 0: the layout's
    int m_bMultiCheck;
    int m_nPrevSel;
    int m_nSel;
    int m_bCloseAfterClick;

private:
    int OnMenuCreate(UINT wParam, LONG lParam);
    void OnItemClick(CHMICtrlBase* ctrl);
    void CloseMenu(int result);
    CHMICtrlBase* RowOf(int index);
    std::vector<CHMICtrlBase*> m_rows;
};

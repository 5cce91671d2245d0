// Native report list, check-box list, button / check box and Flash player
// controls that replace layout placeholders.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include "CtrlExBase.h"
#include "CtrlExEdit.h"
#include "atl/AtlAx.h"
#include "atl/AtlWin.h"

// List view with check boxes: clicking (or Space on) the check box of a
// selected item gives every selected item the state that item takes.
class MORDANE_API CCtrlExCheckList
    : public ATL::CWindowImpl<CCtrlExCheckList, ATL::CWindow,
                              ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                                  LVS_SHOWSELALWAYS | LVS_ALIGNLEFT,
                                              0>>
{
public:
    // The null name lets ATL generate a class name. The new class is built on the system list
    // view, so that class must already be registered; the constructor of CHMICtrl_EX_List sees to
    // this. Messages the map leaves unhandled go on to the system procedure.
    DECLARE_WND_SUPERCLASS(nullptr, L"SysListView32")
    enum { kListExStyle = 0x75 };   // grid lines, check boxes, header drag, full row, one-click activate
    virtual ~CCtrlExCheckList() {}

    // The second press of a quick pair arrives as a double-click message and not as a button-down,
    // so both lead to OnClick; otherwise fast clicking would change the clicked item without the
    // rest of the selection.
    BEGIN_MSG_MAP(CCtrlExCheckList)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClick)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnClick)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()

    BOOL GetCheckState(int item) const;
    BOOL SetCheckState(int item, BOOL check) const;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnClick(UINT, WPARAM, LPARAM l, BOOL& handled);
    LRESULT OnKeyDown(UINT, WPARAM w, LPARAM, BOOL& handled);
    // Must be called before the list view has processed the click or key, since it works out the
    // new state from the old one.
    void CheckSelectedWith(int item);
};

// Wraps a report list: nearly all methods send one message to m_hCtrlWnd, so Create must have
// succeeded first. Failures come back as the list view reports them, mostly FALSE or -1.
class MORDANE_API CHMICtrl_EX_List : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_List(const wchar_t* name);
    virtual ~CHMICtrl_EX_List();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_LIST; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    static const wchar_t* GetPrefixKeyword() { return L"EX_LIST_"; }

    DWORD GetExtendedListViewStyle();
    DWORD SetExtendedListViewStyle(DWORD style, DWORD mask);
    DWORD_PTR GetItemData(int item);
    BOOL SetItemData(int item, DWORD data);
    BOOL SetItemText(int item, int sub, const wchar_t* text);
    // Fills the caller's own buffer; the next overload allocates the text instead.
    int GetItemText(int item, int sub, wchar_t* buffer, int length);
    BOOL GetItemText(int item, int sub, wchar_t*& text);   // text: SysAllocString, the caller frees
    BOOL SetTextBkColor(COLORREF c);
    COLORREF GetTextBkColor();
    BOOL SetTextColor(COLORREF c);
    COLORREF GetTextColor();
    BOOL GetSelectedItem(LVITEMW* item);
    BOOL DeleteAllItems();
    BOOL DeleteItem(int item);
    int InsertItem(const LVITEMW* item);
    int InsertItem(UINT mask, int item, const wchar_t* text, UINT state, UINT stateMask, int image, LPARAM param);
    int InsertItem(int item, const wchar_t* text, int image);
    int InsertItem(int item, const wchar_t* text);
    // The image defaults to -1, which adds the text without one.
    int AddItem(int item, int sub, const wchar_t* text, int image = -1);
    int InsertColumn(int col, const LVCOLUMNW* column);
    int InsertColumn(int col, const wchar_t* text, int format = LVCFMT_LEFT, int width = -1, int sub = -1,
                     int image = -1, int order = -1);
    // The mask picks what is applied: without LVCF_WIDTH the width measured from the heading is
    // ignored, and without LVCF_SUBITEM so is the sub-item.
    int AddColumn(const wchar_t* text, int col, int sub = -1,
                  int mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, int format = LVCFMT_LEFT);

protected:
};

// Reuses the item and column methods of the plain list on a window with check boxes, whose
// messages pass through m_wndList first.
class MORDANE_API CHMICtrl_EX_ChkList : public CHMICtrl_EX_List
{
public:
    explicit CHMICtrl_EX_ChkList(const wchar_t* name);
    virtual ~CHMICtrl_EX_ChkList();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_CHKLIST; }
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    static const wchar_t* GetPrefixKeyword() { return L"EX_CHKLIST_"; }
    // Sets just the one item and does not spread to the selection, unlike a click by the user.
    // FALSE when there is no window.
    BOOL SetCheckState(int item, BOOL check);
    int GetCheckState(int item);

    CCtrlExCheckList m_wndList;
};

// One class for push buttons and check boxes; the style given to Create decides which, so the
// reported type is that of a push button until then.
class MORDANE_API CHMICtrl_EX_Button : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_Button(const wchar_t* name);
    virtual ~CHMICtrl_EX_Button();
    virtual int GetCtrlType() const { return m_bCheckBox ? CTRL_TYPE_EX_CHECKBOX : CTRL_TYPE_EX_BUTTON; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    static const wchar_t* GetPrefixKeyword() { return L"EX_BUTTON_"; }
    int IsCheckBox() const { return m_bCheckBox; }
    int GetCheck();

    int m_bCheckBox;
};

// A player error raised by the Flash operations.
struct CFlashPlayerError
{
    // The failing HRESULT as the player returned it.
    HRESULT code;
};

// Can exist without a working player: the host window, the control and the player interface are
// obtained in turn, and the later ones may be absent.
class MORDANE_API CHMICtrl_EX_Flash : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_Flash(const wchar_t* name);
    virtual ~CHMICtrl_EX_Flash();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_FLASH; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    static const wchar_t* GetPrefixKeyword() { return L"EX_FLASH_"; }

    // Returns 0 on success and 1 on failure, the opposite of Create.
    int CreateFlashCtrl(HWND parent, RECT rect);
    int SetFlashMoive(const wchar_t* path);
    // This, Stop, Rewind and GotoFrame return 0 when done and 1 without a player. If the player
    // itself fails they throw CFlashPlayerError, so callers need a handler.
    int Play();
    int Stop();
    int Rewind();
    int GotoFrame(long frame);
    long GetCurrentFrame();
    int ShowWindow(int cmd);
    // Both getters lend their pointer without adding a reference. A caller that keeps one beyond
    // this control's life must add its own, and either may be null.
    IUnknown* GetControl() const { return m_pUnknown; }
    IDispatch* GetPlayer() const { return m_pPlayer; }

private:
    HRESULT CallPlayer(int slot);

    // The parent given to CreateFlashCtrl, which can also be called without Create. The destructor
    // compares the host's parent with it before destroying the host.
    HWND m_hParentWnd;
    ATL::CAxWindow m_wndHost;   // also the control's native window
    IUnknown* m_pUnknown;       // owned reference
    IDispatch* m_pPlayer;       // owned reference; null without the player
};

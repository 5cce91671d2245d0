// Native edit, text-area and combo controls that replace layout placeholders.
// Their windows are superclasses of the system classes so the focus flag,
// key forwarding and clipboard rules sit in front of the system procedure.
#pragma once
#include <windows.h>

#include "CtrlExBase.h"
#include "atl/AtlWin.h"

class CHMICtrl_EX_Edit;

enum
{
    CTRL_TYPE_EX_EDIT = 100,
    CTRL_TYPE_EX_FLASH = 101,
    CTRL_TYPE_EX_COMBO = 102,
    CTRL_TYPE_EX_TEXTAREA = 103,
    CTRL_TYPE_EX_BUTTON = 104,
    CTRL_TYPE_EX_CHECKBOX = 105,
    CTRL_TYPE_EX_LIST = 106,
    CTRL_TYPE_EX_CHKLIST = 107,
};

// Layout style bits the edit reads.
enum
{
    EX_STYLE_WRITABLE = 0x80,     // at creation the same bit asks for read-only
    EX_STYLE_MULTILINE = 0x3000,
    EX_EXSTYLE_NOCOPY = 0x100,    // owner's extended style: no WM_COPY
    EX_EXSTYLE_NOPASTE = 0x200,   // owner's extended style: no WM_PASTE
};

// Edit window of the edit and text-area kinds.
class MORDANE_API CCtrlExEdit : public ATL::CWindowImpl<CCtrlExEdit, ATL::CWindow, ATL::CControlWinTraits>
{
public:
    DECLARE_WND_SUPERCLASS(nullptr, L"EDIT")
    CCtrlExEdit();
    virtual ~CCtrlExEdit() {}

    BEGIN_MSG_MAP(CCtrlExEdit)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SETFOCUS, OnFocusIn)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnFocusIn)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnFocusOut)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
    MESSAGE_HANDLER(WM_KEYUP, OnKey)
    MESSAGE_HANDLER(WM_CHAR, OnChar)
    MESSAGE_HANDLER(WM_COPY, OnClipboard)
    MESSAGE_HANDLER(WM_PASTE, OnClipboard)
    END_MSG_MAP()

    virtual void OnFinalMessage(HWND hWnd);

    int m_bFocused;                    // holds the drawn focus: caret shown, keys accepted
    HMICtrl_EX_Base* m_pOwnerCtrl;     // the edit's owner; null for a text area
    HMICtrl_EX_Base* m_pHostCtrl;      // the control whose window this is (forgets it when it goes)

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnFocusIn(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnFocusOut(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnKey(UINT msg, WPARAM w, LPARAM l, BOOL& handled);
    LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnClipboard(UINT msg, WPARAM, LPARAM, BOOL& handled);
};

// Combo-box window of the combo kind.
class MORDANE_API CCtrlExCombo : public ATL::CWindowImpl<CCtrlExCombo, ATL::CWindow, ATL::CControlWinTraits>
{
public:
    DECLARE_WND_SUPERCLASS(nullptr, L"COMBOBOX")
    CCtrlExCombo();
    virtual ~CCtrlExCombo() {}

    BEGIN_MSG_MAP(CCtrlExCombo)
    MESSAGE_HANDLER(WM_SETFOCUS, OnFocusIn)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnFocusIn)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnFocusOut)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
    MESSAGE_HANDLER(WM_KEYUP, OnKey)
    MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()

    virtual void OnFinalMessage(HWND hWnd);

    int m_bFocused;
    HMICtrl_EX_Base* m_pOwnerCtrl;
    HMICtrl_EX_Base* m_pHostCtrl;

private:
    LRESULT OnFocusIn(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnFocusOut(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnKey(UINT msg, WPARAM w, LPARAM l, BOOL& handled);
    LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL& handled);
};

class MORDANE_API CHMICtrl_EX_Edit : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_Edit(const wchar_t* name);
    virtual ~CHMICtrl_EX_Edit();
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual int IsStyle(DWORD bits) const;
    virtual void SetFocus();
    virtual void KillFocus();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_EDIT; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    virtual int DestroyWindow();

    static const wchar_t* GetPrefixKeyword() { return L"EX_EDIT_"; }
    // Layout style bits to edit window style.
    static DWORD ConvertStyle(DWORD style);
    // The password kind: its native style would not survive the layout conversion.
    int CreatePassword(HWND parent, RECT* rect, BOOL visible);

    int SetReadOnly(BOOL readOnly);
    void LimitText(int chars);
    void SetSel(int start, int end, BOOL noScroll);
    void GetSel(int& start, int& end);
    void SetCueText(const wchar_t* text, BOOL showFocused);
    void SetPasswordChar(wchar_t ch);
    wchar_t GetPasswordChar();

    CCtrlExEdit m_wndEdit;

private:
    int CreateWith(HWND parent, RECT* rect, DWORD windowStyle, DWORD exStyle);
};

class MORDANE_API CHMICtrl_EX_TextArea : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_TextArea(const wchar_t* name);
    virtual ~CHMICtrl_EX_TextArea();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_TEXTAREA; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    virtual int DestroyWindow();
    int SetReadOnly(BOOL readOnly);

    CCtrlExEdit m_wndEdit;
};

class MORDANE_API CHMICtrl_EX_Combo : public HMICtrl_EX_Base
{
public:
    explicit CHMICtrl_EX_Combo(const wchar_t* name);
    virtual ~CHMICtrl_EX_Combo();
    virtual void SetFocus();
    virtual void KillFocus();
    virtual int GetCtrlType() const { return CTRL_TYPE_EX_COMBO; }
    using HMICtrl_EX_Base::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    virtual int DestroyWindow();

    int AddString(const wchar_t* text);
    int InsertString(int index, const wchar_t* text);
    int DeleteString(UINT index);
    int GetLBText(int index, wchar_t* buffer);
    int SetItemData(int index, DWORD data);
    DWORD GetItemData(int index);
    int SetCurSel(int index);
    int GetCurSel();
    int GetCount();
    int SetDroppedWidth(UINT width);
    int GetDroppedWidth();
    int DeleteAll();

    CCtrlExCombo m_wndCombo;
};

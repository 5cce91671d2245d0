// The framework's message boxes. A module that links the framework binds the
// name MessageBoxW to the framework's box (link it before user32); the box
// has the language font, a white message area over a grey button strip, the
// system's button captions and an optional check box.
#pragma once
#include <windows.h>

#include <string>

#include "MordaneDef.h"
#include "MordaneRes.h"
#include "atl/AtlWin.h"

class XWnd;

// Owner window (null: none), text, caption, type flags, check value (nonzero
// on entry shows the check box; 1 on return when it was ticked), check text.
MORDANE_API int MessageBoxExW(XWnd* owner, const wchar_t* text, const wchar_t* caption, UINT type, BOOL* check,
                              const wchar_t* checkText);

class CMessageBoxExDlg : public ATL::CDialogImpl<CMessageBoxExDlg>
{
public:
    enum { IDD = IDD_MESSAGEBOXEX };

    CMessageBoxExDlg(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, BOOL showCheck,
                     const wchar_t* checkText);
    ~CMessageBoxExDlg();
    CMessageBoxExDlg(const CMessageBoxExDlg&) = delete;
    CMessageBoxExDlg& operator=(const CMessageBoxExDlg&) = delete;

    // Runs the box over its owner; the end code, or -1 when it could not be made.
    INT_PTR Run();
    int GetCheckState() const { return m_nCheckState; }

    BEGIN_MSG_MAP(CMessageBoxExDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        COMMAND_ID_HANDLER(IDOK, OnButton)
        COMMAND_ID_HANDLER(IDCANCEL, OnButton)
        COMMAND_ID_HANDLER(IDC_MSGBOX_BUTTON3, OnButton)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButton(WORD, WORD id, HWND, BOOL&);
    void ReadCheck();
    void CreateBoxFont();
    void GrowForText();
    void ArrangeButtons();
    void SetFocusByDefault();
    void SetBoxIcon();

    HWND m_hOwnerWnd;
    std::wstring m_strText;
    std::wstring m_strCaption;
    UINT m_nType;
    BOOL m_bShowCheck;
    std::wstring m_strCheckText;
    HWND m_hBtn1, m_hBtn2, m_hBtn3, m_hIcon, m_hText, m_hCheck;
    HFONT m_hFont;           // owned
    HBRUSH m_hWhiteBrush;    // owned: the message area
    HBRUSH m_hGreyBrush;     // owned: the button strip
    RECT m_rcClient;
    RECT m_rcStrip;
    int m_nCheckState;
};

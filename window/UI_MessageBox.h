// The message box of the video tab and of the shell: a caption, a
// text and one or two drawn buttons on the layout page "Cons_MessageBox" of
// the module that links it (each module brings the page in its own layout).
// UI thread only; the box lives for one modal call.
#pragma once
#include <windows.h>

#include <string>

#include "XWnd.h"

// Button modes.
enum
{
    MSGBOX_MODE_OK = 0,
    MSGBOX_MODE_OKCANCEL = 1,
};

// Results of ShowMessageBox.
enum
{
    MSGBOX_RESULT_OK = 1,
    MSGBOX_RESULT_CANCEL = 2,
    MSGBOX_RESULT_CLOSE = 3,
};

class CUI_MessageBox : public XWnd
{
public:
    CUI_MessageBox();
    ~CUI_MessageBox() override;

    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    int m_nButtonMode;          // 0 OK only, 1 OK and Cancel, other values neither
    std::wstring m_strText;
    std::wstring m_strCaption;
    int m_bTopMost;
    int m_bActivate;
    int m_bFitHeight;
    std::wstring m_strOkText;       // empty: the layout's text stays
    std::wstring m_strCancelText;

private:
    int OnBoxCreate(UINT wParam, LONG lParam);
    void FitTextHeight(CHMICtrlBase* text);
    void Activate();
};

// Runs the box modally over owner (may be null). A null caption shows the
// language text of "Msg_Box_Hint", a null text an empty text. Returns 1 for
// "btn_Ok", 2 for "btn_Cancel" or Esc, 3 for "btn_CloseTip"; -1 when the box
// could not be made.
int ShowMessageBox(XWnd* owner, const wchar_t* text, const wchar_t* caption, int buttonMode, int fitHeight);

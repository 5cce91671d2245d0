// The framework's message boxes over dialog resource 104.
#define WINUSERAPI   // this file defines MessageBoxW itself
#include "MessageBoxEx.h"

#include <cwchar>

#include "XApp.h"
#include "XWnd.h"

namespace {
const int kStripHeight = 45;   // the grey button strip at the bottom, pixels

// The system's own button text; where the system carries none (some Wine
// builds), the English one, so a button never shows empty.
std::wstring SystemCaption(UINT id)
{
    // The size passed to LoadStringW includes the terminator, so at most 31 characters are loaded.
    wchar_t buf[33] = {};
    if (LoadStringW(GetModuleHandleW(L"user32.dll"), id, buf, 32) > 0)
        return buf;
    // These four are the captions that ArrangeButtons asks for; any other number gives an empty
    // string.
    switch (id) {
    case 800:
        return L"OK";
    case 801:
        return L"Cancel";
    case 805:
        return L"&Yes";
    case 806:
        return L"&No";
    default:
        return L"";
    }
}

// Gives the child's rectangle in the dialog's client coordinates, the ones PlaceAt expects.
// GetWindowRect answers in screen coordinates, and the rectangle is converted as two points, its
// top left and bottom right corners.
RECT ChildRect(HWND dlg, HWND child)
{
    RECT rc = {0, 0, 0, 0};
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

void PlaceAt(HWND child, int x, int y, int w, int h)
{
    SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves a child by a distance and keeps its size. Positive values go right and down.
void Offset(HWND dlg, HWND child, int dx, int dy)
{
    RECT rc = ChildRect(dlg, child);
    PlaceAt(child, rc.left + dx, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top);
}
}  // namespace

// Null strings become empty ones. The window handles, font and brushes stay null until
// OnInitDialog fills them in.
CMessageBoxExDlg::CMessageBoxExDlg(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
                                   BOOL showCheck, const wchar_t* checkText)
    : m_hOwnerWnd(owner), m_strText(text ? text : L""), m_strCaption(caption ? caption : L""), m_nType(type),
      m_bShowCheck(showCheck), m_strCheckText(checkText ? checkText : L""), m_hBtn1(nullptr), m_hBtn2(nullptr),
      m_hBtn3(nullptr), m_hIcon(nullptr), m_hText(nullptr), m_hCheck(nullptr), m_hFont(nullptr),
      m_hWhiteBrush(nullptr), m_hGreyBrush(nullptr), m_rcClient{0, 0, 0, 0}, m_rcStrip{0, 0, 0, 0},
      m_nCheckState(0)
{
}

// The font and brushes are freed here and not when the box closes, because the controls and paint
// handlers use them for as long as the window exists. Run is modal, so the window is gone by now.
CMessageBoxExDlg::~CMessageBoxExDlg()
{
    if (m_hFont)
        DeleteObject(m_hFont);
    if (m_hWhiteBrush)
        DeleteObject(m_hWhiteBrush);
    if (m_hGreyBrush)
        DeleteObject(m_hGreyBrush);
}

// Blocks until the box closes and returns the code given to EndDialog, or -1 if the dialog could
// not be created.
INT_PTR CMessageBoxExDlg::Run()
{
    return DoModal(m_hOwnerWnd);
}

// Uses the application's language font if there is one, otherwise Verdana 11 pixels high; the
// negative height means character height without the internal leading. Only the listed fields are
// taken over. As the structure starts zeroed and one place is held back in the copy, the face name
// stays terminated.
void CMessageBoxExDlg::CreateBoxFont()
{
    // The framework has no instance of its own: this finds the main one.
    XApp* app = XApp::FindInstance(ATL::AtlGetModuleInstance());
    LOGFONTW lang = {}, lf = {};
    if (app && app->GetLanguageFont(0, &lang)) {
        lf.lfHeight = lang.lfHeight;
        lf.lfWidth = lang.lfWidth;
        lf.lfWeight = lang.lfWeight;
        lf.lfItalic = lang.lfItalic;
        lf.lfUnderline = lang.lfUnderline;
        wcsncpy(lf.lfFaceName, lang.lfFaceName, LF_FACESIZE - 1);
    } else {
        lf.lfHeight = -11;
        lf.lfWeight = FW_NORMAL;
        wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    }
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfClipPrecision = 1;
    m_hFont = CreateFontIndirectW(&lf);
}

// Enlarges the box when the text does not fit and never shrinks it. If the text control is 200 by
// 40 and the wrapped text needs 180 by 90, the width difference of -20 counts as 0 and the height
// grows by 50: the check box and buttons move down 50 and the window becomes 50 taller. Needs the
// font and the child handles to be set.
void CMessageBoxExDlg::GrowForText()
{
    RECT tr = ChildRect(m_hWnd, m_hText);
    RECT calc = {0, 0, tr.right - tr.left, 0};
    HDC dc = GetDC(m_hWnd);
    // A new device context has the system font selected, so measuring without this would give the
    // wrong size. The old font goes back in before the context is released.
    HGDIOBJ old = SelectObject(dc, m_hFont);
    // The text wraps at the control's width, and the rectangle becomes wider than that only when a
    // single word does not fit. That is the case where the box grows sideways.
    DrawTextW(dc, m_strText.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    const int dw = (calc.right - calc.left) - (tr.right - tr.left);
    const int dh = (calc.bottom - calc.top) - (tr.bottom - tr.top);
    const int gw = dw > 0 ? dw : 0, gh = dh > 0 ? dh : 0;
    if (!gw && !gh)
        return;
    PlaceAt(m_hText, tr.left, tr.top, tr.right - tr.left + gw, tr.bottom - tr.top + gh);
    Offset(m_hWnd, m_hCheck, 0, gh);
    // The buttons also move right by the added width, so they keep their distance from the right
    // edge.
    for (HWND b : {m_hBtn1, m_hBtn2, m_hBtn3})
        Offset(m_hWnd, b, gw, gh);
    RECT wr;
    GetWindowRect(&wr);
    SetWindowPos(nullptr, 0, 0, wr.right - wr.left + gw, wr.bottom - wr.top + gh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMessageBoxExDlg::ArrangeButtons()
{
    // All three places are read before anything moves, because the buttons take over each other's
    // places: in a two-button box the first goes to the second's place and the second to the
    // third's, which keeps them at the right.
    const RECT r1 = ChildRect(m_hWnd, m_hBtn1), r2 = ChildRect(m_hWnd, m_hBtn2), r3 = ChildRect(m_hWnd, m_hBtn3);
    auto moveTo = [](HWND b, const RECT& place) {
        PlaceAt(b, place.left, place.top, place.right - place.left, place.bottom - place.top);
    };
    switch (m_nType & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNO: {
        const bool yesNo = (m_nType & 0xF) == MB_YESNO;
        moveTo(m_hBtn1, r2);
        moveTo(m_hBtn2, r3);
        ::ShowWindow(m_hBtn3, SW_HIDE);
        ::SetWindowTextW(m_hBtn1, SystemCaption(yesNo ? 805 : 800).c_str());
        ::SetWindowTextW(m_hBtn2, SystemCaption(yesNo ? 806 : 801).c_str());
        // Greys the close command, since a Yes/No box has no cancel answer. OnClose refuses the
        // message as well, in case it comes by another way.
        if (yesNo)
            EnableMenuItem(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        break;
    }
    case MB_YESNOCANCEL:
        ::SetWindowTextW(m_hBtn1, SystemCaption(805).c_str());
        ::SetWindowTextW(m_hBtn2, SystemCaption(806).c_str());
        ::SetWindowTextW(m_hBtn3, SystemCaption(801).c_str());
        break;
    default:   // MB_OK, and the types nothing asks for: one OK button at the right
        moveTo(m_hBtn1, r3);
        ::ShowWindow(m_hBtn2, SW_HIDE);
        ::ShowWindow(m_hBtn3, SW_HIDE);
        ::SetWindowTextW(m_hBtn1, SystemCaption(800).c_str());
        (void)r1;
        break;
    }
}

// Reads the default button from its own part of the type. A second or third default counts only
// for the kinds that show that button; otherwise no focus message is sent.
void CMessageBoxExDlg::SetFocusByDefault()
{
    const UINT kind = m_nType & 0xF;
    HWND focus = nullptr;
    switch (m_nType & 0xF00) {
    case MB_DEFBUTTON2:
        if (kind == MB_OKCANCEL || kind == MB_YESNOCANCEL || kind == MB_YESNO)
            focus = m_hBtn2;
        break;
    case MB_DEFBUTTON3:
        if (kind == MB_YESNOCANCEL)
            focus = m_hBtn3;
        break;
    default:
        focus = m_hBtn1;
        break;
    }
    // Going through the dialog, and not through a plain SetFocus, also moves the default-button
    // frame, so Enter presses the button that has the focus.
    if (focus)
        SendMessage(WM_NEXTDLGCTL, (WPARAM)focus, TRUE);
}

// The type packs three choices into separate hex digits. MB_YESNO with MB_ICONQUESTION is 0x24:
// the last digit, 4, is the button set, 0x20 is the icon, and the 0xF00 part is 0, the first
// button as default.
void CMessageBoxExDlg::SetBoxIcon()
{
    LPCWSTR id = nullptr;
    switch (m_nType & 0xF0) {
    case MB_ICONINFORMATION:
        id = IDI_INFORMATION;
        break;
    case MB_ICONERROR:
        id = IDI_ERROR;
        break;
    case MB_ICONWARNING:
        id = IDI_WARNING;
        break;
    case MB_ICONQUESTION:
        id = IDI_QUESTION;
        break;
    default:
        break;
    }
    // The stock icons are shared by the system and must not be destroyed, so no handle is kept.
    if (id) {
        ::SendMessageW(m_hIcon, STM_SETICON, (WPARAM)LoadIconW(nullptr, id), 0);
        return;
    }
    // Without an icon the space it took is closed: the text, and the check box if shown, move left
    // by the icon's width.
    const RECT ir = ChildRect(m_hWnd, m_hIcon);
    const int w = ir.right - ir.left;
    ::ShowWindow(m_hIcon, SW_HIDE);
    Offset(m_hWnd, m_hText, -w, 0);
    if (m_bShowCheck)
        Offset(m_hWnd, m_hCheck, -w, 0);
}

// Prepares the controls while the dialog is still hidden. The font has to come before GrowForText,
// which measures with it, and the child handles before every step that moves or fills them.
LRESULT CMessageBoxExDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow(m_hOwnerWnd);
    CreateBoxFont();
    SetWindowText(m_strCaption.c_str());
    m_hBtn1 = GetDlgItem(IDOK);
    m_hBtn2 = GetDlgItem(IDCANCEL);
    m_hBtn3 = GetDlgItem(IDC_MSGBOX_BUTTON3);
    m_hIcon = GetDlgItem(IDC_MSGBOX_ICON);
    m_hText = GetDlgItem(IDC_MSGBOX_TEXT);
    m_hCheck = GetDlgItem(IDC_MSGBOX_CHECK);
    ::SendMessageW(m_hText, WM_SETFONT, (WPARAM)m_hFont, TRUE);
    ::SendMessageW(m_hCheck, WM_SETFONT, (WPARAM)m_hFont, TRUE);
    ::SetWindowTextW(m_hText, m_strText.c_str());
    GrowForText();
    if (m_bShowCheck)
        ::SetWindowTextW(m_hCheck, m_strCheckText.c_str());
    ::ShowWindow(m_hCheck, m_bShowCheck ? SW_SHOW : SW_HIDE);
    ArrangeButtons();
    SetFocusByDefault();
    for (HWND b : {m_hBtn1, m_hBtn2, m_hBtn3})
        ::SendMessageW(b, WM_SETFONT, (WPARAM)m_hFont, TRUE);
    SetBoxIcon();
    // Both brushes serve the paint handlers for the whole life of the window, so they are made
    // once here.
    m_hWhiteBrush = CreateSolidBrush(RGB(255, 255, 255));
    m_hGreyBrush = CreateSolidBrush(RGB(240, 240, 240));
    GetClientRect(&m_rcClient);
    m_rcStrip = m_rcClient;
    m_rcStrip.top = m_rcClient.bottom - kStripHeight;
    // Returning 0 stops the dialog manager from giving the focus to the first control and undoing
    // SetFocusByDefault.
    return 0;   // the focus is set
}

// Paints the whole client area white and then the strip over its bottom: with a height of 200, the
// strip covers 155 to 200. The size is read afresh so that it fits the current window. Returning 1
// tells the system that the background is done.
LRESULT CMessageBoxExDlg::OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HDC dc = (HDC)wParam;
    GetClientRect(&m_rcClient);
    m_rcStrip = m_rcClient;
    m_rcStrip.top = m_rcClient.bottom - kStripHeight;
    FillRect(dc, &m_rcClient, m_hWhiteBrush);
    FillRect(dc, &m_rcStrip, m_hGreyBrush);
    return 1;
}

// Gives the static controls the white of the area behind them. The system does not free the
// returned brush, so the same one can be handed out again and again.
LRESULT CMessageBoxExDlg::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    SetBkColor((HDC)wParam, RGB(255, 255, 255));
    return (LRESULT)m_hWhiteBrush;
}

// Has to run before EndDialog: once the modal call has returned, the check box no longer exists
// and only the stored value is left.
void CMessageBoxExDlg::ReadCheck()
{
    m_nCheckState = (int)::SendMessageW(m_hCheck, BM_GETCHECK, 0, 0);
}

// The buttons keep their control ids whatever their captions say, so the answer follows from the
// id and the kind together. In a Yes/No box the second button arrives as IDCANCEL and returns
// IDNO; in a Yes/No/Cancel box the third returns IDCANCEL.
LRESULT CMessageBoxExDlg::OnButton(WORD, WORD id, HWND, BOOL&)
{
    ReadCheck();
    const UINT kind = m_nType & 0xF;
    const bool yesNo = kind == MB_YESNOCANCEL || kind == MB_YESNO;
    int code = IDCANCEL;
    if (id == IDOK)
        code = kind == MB_ABORTRETRYIGNORE ? IDABORT : yesNo ? IDYES : IDOK;
    else if (id == IDCANCEL)
        code = kind == MB_ABORTRETRYIGNORE ? IDRETRY : yesNo ? IDNO : IDCANCEL;
    else
        code = kind == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    EndDialog(code);
    return 0;
}

// Closing from the title bar counts as cancelling, so a plain OK box closed this way returns
// IDCANCEL and not IDOK.
LRESULT CMessageBoxExDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    ReadCheck();
    const UINT kind = m_nType & 0xF;
    if (kind == MB_YESNO)
        return 0;   // Yes/No has no way out but its buttons
    EndDialog(kind == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL);
    return 0;
}

// The check argument works both ways: a nonzero value on entry shows the check box, and on return
// it holds 1 for ticked or 0. As an unticked box leaves 0 behind, a caller that reuses the
// variable must set it again, or the next box appears without its check box. A null pointer also
// means no check box.
int MessageBoxExW(XWnd* owner, const wchar_t* text, const wchar_t* caption, UINT type, BOOL* check,
                  const wchar_t* checkText)
{
    const BOOL showCheck = check && *check;
    CMessageBoxExDlg box(owner ? owner->GetSafeHwnd() : nullptr, text, caption, type, showCheck,
                         checkText ? checkText : L"");
    const INT_PTR r = box.Run();
    // When the dialog could not be created, no answer was given, so the result is cleared.
    if (check)
        *check = (r != -1 && box.GetCheckState() != 0) ? 1 : 0;
    return (int)r;
}

// Takes the place of the system's box for the modules that link the framework.
extern "C" MORDANE_API int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // The system's signature has no way to hand back a tick, so this box never shows the check
    // box.
    const BOOL showCheck = FALSE;
    CMessageBoxExDlg box(owner, text, caption, type, showCheck, L"");
    return (int)box.Run();
}

// The native-control shell.
#include "CtrlExBase.h"

#include <cwchar>
#include <string>

#include "XApp.h"

HMICtrl_EX_Base::HMICtrl_EX_Base() : m_hCtrlWnd(nullptr), m_hFont(nullptr) {}

HMICtrl_EX_Base::~HMICtrl_EX_Base()
{
    if (m_hFont)
        DeleteObject(m_hFont);
}

// The native window receives its own paint, mouse and key messages, so the page's calls for drawn
// controls do nothing here and return 0.
int HMICtrl_EX_Base::OnPaint(XDC*, const tagUIPAINTSTRUCT*) { return 0; }
int HMICtrl_EX_Base::OnLButtonDown(int, const POINT&) { return 0; }
int HMICtrl_EX_Base::OnLButtonUp(int, const POINT&) { return 0; }
int HMICtrl_EX_Base::OnMouseMove(int, const POINT&) { return 0; }
int HMICtrl_EX_Base::OnKeyDown(int, int, int) { return 0; }
int HMICtrl_EX_Base::OnKeyUp(int, int, int) { return 0; }
int HMICtrl_EX_Base::OnChar(int, int, int) { return 0; }
int HMICtrl_EX_Base::Create(HWND, RECT*, DWORD, DWORD, void*) { return 0; }

// A null rectangle leaves the previous one in place. Derived classes call this before making the
// window, so the shell's state is set even if creation fails.
void HMICtrl_EX_Base::Store(HWND parent, RECT* rect, DWORD style, DWORD exStyle)
{
    m_hParent = parent;
    if (rect)
        m_rcCtrl = *rect;
    m_dwStyle = style;
    m_dwExStyle = exStyle;
}
void HMICtrl_EX_Base::KillFocus() {}

void HMICtrl_EX_Base::PlaceWindow(const RECT& rc)
{
    if (m_hCtrlWnd)
        MoveWindow(m_hCtrlWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

// Shifts the whole rectangle so that its top left corner lands on x, y; the size stays the same.
void HMICtrl_EX_Base::MoveCtrl2Pos(int x, int y)
{
    OffsetRect(&m_rcCtrl, x - m_rcCtrl.left, y - m_rcCtrl.top);
    PlaceWindow(m_rcCtrl);
}

// m_rcCtrl keeps the full, unclipped rectangle and only the native window is clipped. For example,
// a control at 10..110 moved by -30 is stored as -20..80, and in a parent spanning 0..200 its
// window covers 0..80. Moving it back by 30 restores 10..110, which would be lost if the clipped
// rectangle were stored.
void HMICtrl_EX_Base::OffsetCtrl(int dx, int dy)
{
    OffsetRect(&m_rcCtrl, dx, dy);
    RECT place = m_rcCtrl;
    CHMICtrlBase* parent = GetParentCtrl();
    if (parent && parent->GetIntersectRectFlag()) {
        // Clip to the parent and to the outermost clipping container above it.
        CHMICtrlBase* outer = parent;
        for (CHMICtrlBase* p = parent; p; p = p->GetParentCtrl())
            if (p->GetIntersectRectFlag())
                outer = p;
        RECT a = parent->GetCtrlRect(), b = outer->GetCtrlRect(), both;
        IntersectRect(&both, &a, &b);
        // With no overlap IntersectRect gives an empty rectangle, so the window shrinks to zero
        // size.
        IntersectRect(&place, &place, &both);
    }
    if (!m_hCtrlWnd)
        return;
    // IsWindowVisible also looks at the parents, so under a hidden parent the hide and show are
    // skipped.
    const bool visible = IsWindowVisible(m_hCtrlWnd) != 0;
    if (visible)
        ::ShowWindow(m_hCtrlWnd, SW_HIDE);   // no trails while it moves
    PlaceWindow(place);
    if (visible)
        ::ShowWindow(m_hCtrlWnd, SW_SHOW);
}

void HMICtrl_EX_Base::SetCtrlRect(RECT* rect, bool)
{
    if (!rect)
        return;
    m_rcCtrl = *rect;
    PlaceWindow(m_rcCtrl);
}

void HMICtrl_EX_Base::SetParentHwnd(HWND hwnd)
{
    m_hParent = hwnd;
    if (m_hCtrlWnd)
        SetParent(m_hCtrlWnd, hwnd);
}

// Visibility is applied to the window and kept in m_dwStyle as WS_VISIBLE, even with no window
// yet. The enabled state lives only in the window, so without one that request has no effect.
int HMICtrl_EX_Base::SetStyle(DWORD bits, int set, int)
{
    if (bits & CTRL_STYLE_VISIBLE) {
        if (m_hCtrlWnd)
            ::ShowWindow(m_hCtrlWnd, set ? SW_SHOW : SW_HIDE);
        m_dwStyle = set ? (m_dwStyle | WS_VISIBLE) : (m_dwStyle & ~(DWORD)WS_VISIBLE);
    }
    if ((bits & CTRL_STYLE_ENABLE) && m_hCtrlWnd)
        ::EnableWindow(m_hCtrlWnd, set ? TRUE : FALSE);
    return 1;
}

// Answers from the live window, not from m_dwStyle. Every requested bit must hold: asking for
// visible and enabled together gives 0 if either fails. A bit outside these four gives 0, so
// derived classes must strip their own bits before calling this.
int HMICtrl_EX_Base::IsStyle(DWORD bits) const
{
    if (bits & ~(DWORD)(CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_FOCUS | CTRL_STYLE_KEEPACTIVE))
        return 0;
    if ((bits & CTRL_STYLE_VISIBLE) && !(m_hCtrlWnd && IsWindowVisible(m_hCtrlWnd)))
        return 0;
    if ((bits & CTRL_STYLE_ENABLE) && !(m_hCtrlWnd && IsWindowEnabled(m_hCtrlWnd)))
        return 0;
    if ((bits & CTRL_STYLE_FOCUS) && !(m_hCtrlWnd && GetFocus() == m_hCtrlWnd))
        return 0;
    return 1;
}

int HMICtrl_EX_Base::IsFocus() const
{
    return IsStyle(CTRL_STYLE_FOCUS);
}

void HMICtrl_EX_Base::SetFocus()
{
    if (m_hCtrlWnd)
        ::SetFocus(m_hCtrlWnd);
}

// The text is kept in the base class as well as in the window, so it can be read back when there
// is no window.
void HMICtrl_EX_Base::SetText(const wchar_t* text, int redraw)
{
    CHMICtrlBase::SetText(text && *text ? text : L"", redraw);
    if (m_hCtrlWnd)
        SetWindowTextW(m_hCtrlWnd, text && *text ? text : L"");
}

// The user may have typed since the last call, so the window's text is first copied into the base
// class, without a redraw. The pointer returned belongs to the base class's copy, not to the local
// buffer; it is never null.
const wchar_t* HMICtrl_EX_Base::GetText()
{
    if (m_hCtrlWnd) {
        int n = GetWindowTextLengthW(m_hCtrlWnd);
        std::wstring buf((size_t)n + 1, L'\0');
        GetWindowTextW(m_hCtrlWnd, &buf[0], n + 1);
        CHMICtrlBase::SetText(buf.c_str(), 0);
    }
    const wchar_t* t = CHMICtrlBase::GetText();
    return t ? t : L"";
}

void HMICtrl_EX_Base::SetFont(HFONT font, BOOL redraw)
{
    // The return address identifies the calling module, so this must stay in the function that
    // callers enter directly. Taken in a helper, it would name this module instead.
    SetFontFor(XApp::ModuleOfAddress(__builtin_return_address(0)), font, redraw);
}

// Always builds a font of its own. A font passed in is only read for its description, so the
// caller keeps ownership of it; a null font selects the caller's language font or the Verdana
// default.
void HMICtrl_EX_Base::SetFontFor(HMODULE caller, HFONT font, BOOL redraw)
{
    if (m_hFont) {
        DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    // Zeroed first, so copying at most LF_FACESIZE - 1 characters leaves the face name terminated.
    LOGFONTW lf = {};
    if (font) {
        GetObjectW(font, sizeof(lf), &lf);
    } else {
        XApp* app = XApp::FindInstance(caller);
        LOGFONTW lang = {};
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
        // Set for both defaults: the language font's own character set is not taken over.
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfClipPrecision = 1;
    }
    m_hFont = CreateFontIndirectW(&lf);
    if (m_hCtrlWnd)
        SendMessageW(m_hCtrlWnd, WM_SETFONT, (WPARAM)m_hFont, redraw);
}

// Native edit, text-area and combo controls.
#include "CtrlExEdit.h"

#include "page/Frame.h"

namespace {

// A click or focus in a native control makes it its page's active control,
// so the page's own focus moves away from the drawn controls.
void ActivateOwner(HMICtrl_EX_Base* owner)
{
    // The owner is null until Create has stored it, so focus messages that arrive during creation
    // are ignored.
    if (!owner)
        return;
    CHMICtrlBase* parent = owner->GetParentCtrl();
    if (!parent)
        return;
    // Only these two types are treated as a CFrame; under any other parent the active control does
    // not change.
    const int t = parent->GetCtrlType();
    if (t == CTRL_TYPE_FRAMETEMPLATE || t == CTRL_TYPE_FRAME)
        static_cast<CFrame*>(parent)->SetActiveCtrl(owner);
}

// The edit, text area and combo own the object that runs their window's
// procedure: the window goes before that object does, and before a new one.
template <class TWnd>
int DestroyHosted(TWnd& wnd, HWND* ctrlWnd)
{
    // The shell's handle is cleared before the window is destroyed, so messages sent during the
    // destruction find a shell without a window. With nothing to destroy the call succeeds with 1,
    // which lets Create and the destructors call it unconditionally.
    HWND h = wnd.m_hWnd;
    *ctrlWnd = nullptr;
    if (!h)
        return 1;
    return ::DestroyWindow(h);
}

}  // namespace

// ---- CCtrlExEdit ----

CCtrlExEdit::CCtrlExEdit() : m_bFocused(0), m_pOwnerCtrl(nullptr), m_pHostCtrl(nullptr) {}

// Covers a window destroyed along with its parent, when DestroyHosted has not run: the shell drops
// its stale handle. ForgetWindow compares handles, so a newer window is left alone.
void CCtrlExEdit::OnFinalMessage(HWND hWnd)
{
    if (m_pHostCtrl)
        m_pHostCtrl->ForgetWindow(hWnd);
}

LRESULT CCtrlExEdit::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled)
{
    if (m_bFocused)
        ShowCaret(m_hWnd);
    else
        HideCaret(m_hWnd);
    // FALSE lets the native edit process the message too; without that its own creation would be
    // skipped.
    handled = FALSE;
    return 0;
}

// m_bFocused is the gate that OnKey, OnChar and OnClipboard test before they let input through to
// the edit.
LRESULT CCtrlExEdit::OnFocusIn(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_bFocused = 1;
    ShowCaret(m_hWnd);
    ActivateOwner(m_pOwnerCtrl);
    handled = FALSE;
    return 0;
}

LRESULT CCtrlExEdit::OnFocusOut(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_bFocused = 0;
    HideCaret(m_hWnd);
    handled = FALSE;
    return 0;
}

// The parent sees the key first, then the edit gets it if m_bFocused is set. In a writable
// multi-line edit Enter goes to the edit alone, so it makes a new line and does not trigger the
// window's Enter action; in a read-only one it reaches the parent.
LRESULT CCtrlExEdit::OnKey(UINT msg, WPARAM w, LPARAM l, BOOL& handled)
{
    // The window's Enter/Esc/Tab handling works while the edit has the focus;
    // only a writable multi-line edit keeps its Enter.
    const DWORD style = GetStyle();
    const bool keepsEnter = w == VK_RETURN && (style & ES_WANTRETURN) && !(style & ES_READONLY);
    if (!keepsEnter)
        ::SendMessageW(GetParent(), msg, w, l);
    handled = m_bFocused ? FALSE : TRUE;
    return 0;
}

LRESULT CCtrlExEdit::OnChar(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // TRUE ends the processing here, so characters are swallowed while the edit is not marked as
    // focused.
    handled = m_bFocused ? FALSE : TRUE;
    return 0;
}

// Any message other than WM_COPY is tested against the no-paste bit. Blocking means reporting the
// message as handled, so the native edit never sees it.
LRESULT CCtrlExEdit::OnClipboard(UINT msg, WPARAM, LPARAM, BOOL& handled)
{
    const DWORD bit = msg == WM_COPY ? EX_EXSTYLE_NOCOPY : EX_EXSTYLE_NOPASTE;
    const bool blocked = !m_bFocused || (m_pOwnerCtrl && (m_pOwnerCtrl->GetExStyle() & bit));
    handled = blocked ? TRUE : FALSE;
    return 0;
}

// ---- CCtrlExCombo ----

CCtrlExCombo::CCtrlExCombo() : m_bFocused(0), m_pOwnerCtrl(nullptr), m_pHostCtrl(nullptr) {}

void CCtrlExCombo::OnFinalMessage(HWND hWnd)
{
    if (m_pHostCtrl)
        m_pHostCtrl->ForgetWindow(hWnd);
}

LRESULT CCtrlExCombo::OnFocusIn(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_bFocused = 1;
    ActivateOwner(m_pOwnerCtrl);
    handled = FALSE;
    return 0;
}

LRESULT CCtrlExCombo::OnFocusOut(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_bFocused = 0;
    handled = FALSE;
    return 0;
}

// Unlike the edit, the combo forwards every key, Enter included, to the parent before handling it.
LRESULT CCtrlExCombo::OnKey(UINT msg, WPARAM w, LPARAM l, BOOL& handled)
{
    ::SendMessageW(GetParent(), msg, w, l);
    handled = m_bFocused ? FALSE : TRUE;
    return 0;
}

LRESULT CCtrlExCombo::OnChar(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = m_bFocused ? FALSE : TRUE;
    return 0;
}

// ---- CHMICtrl_EX_Edit ----

CHMICtrl_EX_Edit::CHMICtrl_EX_Edit(const wchar_t* name)
{
    SetCtrlName(name);
    // Set at construction, so that OnFinalMessage can reach the shell however the window ends.
    m_wndEdit.m_pHostCtrl = this;
}

CHMICtrl_EX_Edit::~CHMICtrl_EX_Edit()
{
    // The window goes before the object that runs its procedure.
    DestroyWindow();
}

int CHMICtrl_EX_Edit::DestroyWindow() { return DestroyHosted(m_wndEdit, &m_hCtrlWnd); }

DWORD CHMICtrl_EX_Edit::ConvertStyle(DWORD style)
{
    DWORD ws = 0;
    if (style & CTRL_STYLE_VISIBLE)
        ws |= WS_VISIBLE;
    if (style & EX_STYLE_WRITABLE)
        ws |= ES_READONLY;
    // OnKey tests ES_WANTRETURN to decide whether Enter belongs to the edit, so multi-line edits
    // need it here.
    if (style & EX_STYLE_MULTILINE)
        ws |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
    else
        ws |= ES_AUTOHSCROLL;
    return ws;
}

// Shared by Create and CreatePassword; windowStyle holds native window styles, already converted.
// An existing window is destroyed first, because m_wndEdit can serve only one window at a time.
// The font is set here since a new edit would otherwise show the system font.
int CHMICtrl_EX_Edit::CreateWith(HWND parent, RECT* rect, DWORD windowStyle, DWORD exStyle)
{
    DestroyWindow();
    Store(parent, rect, windowStyle, exStyle);
    m_hCtrlWnd = m_wndEdit.Create(parent, rect, nullptr, windowStyle, exStyle, 0, nullptr);
    SetFontFor(nullptr, nullptr, FALSE);
    m_wndEdit.m_pOwnerCtrl = this;
    return m_hCtrlWnd ? 1 : 0;
}

int CHMICtrl_EX_Edit::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    return CreateWith(parent, rect, ConvertStyle(style) | WS_CHILD | WS_TABSTOP, exStyle);
}

// Builds the native styles directly and does not go through ConvertStyle, as control styles have
// no bit for a password field here.
int CHMICtrl_EX_Edit::CreatePassword(HWND parent, RECT* rect, BOOL visible)
{
    const DWORD ws = (visible ? WS_VISIBLE : 0) | WS_CHILD | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL;
    return CreateWith(parent, rect, ws, 0);
}

int CHMICtrl_EX_Edit::SetStyle(DWORD bits, int set, int redraw)
{
    if (bits & EX_STYLE_WRITABLE) {
        // A live edit must be switched by message: changing ES_READONLY in its style bits has no
        // effect after creation.
        if (m_hCtrlWnd)
            ::SendMessageW(m_hCtrlWnd, EM_SETREADONLY, set ? 0 : 1, 0);
        m_dwStyle = set ? (m_dwStyle & ~(DWORD)ES_READONLY) : (m_dwStyle | ES_READONLY);
    }
    if ((bits & EX_STYLE_MULTILINE) && m_hCtrlWnd) {
        const DWORD before = (DWORD)GetWindowLongPtrW(m_hCtrlWnd, GWL_STYLE);
        const DWORD want = set ? (before | ES_MULTILINE) : (before & ~(DWORD)ES_MULTILINE);
        SetWindowLongPtrW(m_hCtrlWnd, GWL_STYLE, (LONG_PTR)want);
        // The style is read back because the window may not accept the change; m_dwStyle follows
        // only if the bit really took the wanted value.
        const DWORD now = (DWORD)GetWindowLongPtrW(m_hCtrlWnd, GWL_STYLE);
        if ((now & ES_MULTILINE) == (want & ES_MULTILINE))
            m_dwStyle = set ? (m_dwStyle | ES_MULTILINE) : (m_dwStyle & ~(DWORD)ES_MULTILINE);
    }
    // The base class picks out the visible and enable bits and ignores the rest.
    HMICtrl_EX_Base::SetStyle(bits, set, redraw);
    return 1;
}

// Writable means that a window exists and lacks ES_READONLY. The bit is then removed, because the
// base class answers 0 for bits it does not know; if nothing else was asked, the answer is 1.
int CHMICtrl_EX_Edit::IsStyle(DWORD bits) const
{
    if (bits & EX_STYLE_WRITABLE) {
        if (!m_hCtrlWnd || (GetWindowLongPtrW(m_hCtrlWnd, GWL_STYLE) & ES_READONLY))
            return 0;
        bits &= ~(DWORD)EX_STYLE_WRITABLE;
        if (!bits)
            return 1;
    }
    return HMICtrl_EX_Base::IsStyle(bits);
}

void CHMICtrl_EX_Edit::SetFocus()
{
    HMICtrl_EX_Base::SetFocus();
    // Set directly as well, so input is let through even if the focus message did not reach
    // OnFocusIn.
    m_wndEdit.m_bFocused = 1;
    if (m_hCtrlWnd)
        ShowCaret(m_hCtrlWnd);
}

// The Win32 focus is not moved. Clearing the flag makes the edit swallow characters and clipboard
// messages even if its window still has the focus.
void CHMICtrl_EX_Edit::KillFocus()
{
    m_wndEdit.m_bFocused = 0;
    if (m_hCtrlWnd)
        HideCaret(m_hCtrlWnd);
}

int CHMICtrl_EX_Edit::SetReadOnly(BOOL readOnly)
{
    SetStyle(EX_STYLE_WRITABLE, readOnly ? 0 : 1, 1);
    return 1;
}

// Limits what the user can type or paste, not what SetText can put in. Zero selects the control's
// largest limit.
void CHMICtrl_EX_Edit::LimitText(int chars)
{
    ::SendMessageW(m_hCtrlWnd, EM_LIMITTEXT, (WPARAM)chars, 0);
}

// Start 0 with end -1 selects all the text; start -1 removes the selection. The caret is scrolled
// into view unless noScroll is set.
void CHMICtrl_EX_Edit::SetSel(int start, int end, BOOL noScroll)
{
    ::SendMessageW(m_hCtrlWnd, EM_SETSEL, (WPARAM)start, (LPARAM)end);
    if (!noScroll)
        ::SendMessageW(m_hCtrlWnd, EM_SCROLLCARET, 0, 0);
}

// The positions are taken through the two pointers, as the message's return value has only 16 bits
// for each. Without a window both come back as 0.
void CHMICtrl_EX_Edit::GetSel(int& start, int& end)
{
    DWORD s = 0, e = 0;
    ::SendMessageW(m_hCtrlWnd, EM_GETSEL, (WPARAM)&s, (LPARAM)&e);
    start = (int)s;
    end = (int)e;
}

void CHMICtrl_EX_Edit::SetCueText(const wchar_t* text, BOOL)
{
    // The zero wParam makes the cue text disappear once the edit has the focus, even while it is
    // empty.
    if (text)
        ::SendMessageW(m_hCtrlWnd, 0x1501 /* EM_SETCUEBANNER */, 0, (LPARAM)text);
}

void CHMICtrl_EX_Edit::SetPasswordChar(wchar_t ch)
{
    ::SendMessageW(m_hCtrlWnd, EM_SETPASSWORDCHAR, (WPARAM)ch, 0);
}

wchar_t CHMICtrl_EX_Edit::GetPasswordChar()
{
    return (wchar_t)::SendMessageW(m_hCtrlWnd, EM_GETPASSWORDCHAR, 0, 0);
}

// ---- CHMICtrl_EX_TextArea ----

CHMICtrl_EX_TextArea::CHMICtrl_EX_TextArea(const wchar_t* name)
{
    SetCtrlName(name);
    m_wndEdit.m_pHostCtrl = this;
}

CHMICtrl_EX_TextArea::~CHMICtrl_EX_TextArea()
{
    DestroyWindow();
}

int CHMICtrl_EX_TextArea::DestroyWindow() { return DestroyHosted(m_wndEdit, &m_hCtrlWnd); }

// The style goes to the native window unconverted, so callers pass window styles such as WS_CHILD
// and ES_MULTILINE, not the control styles that the edit's Create takes.
int CHMICtrl_EX_TextArea::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    DestroyWindow();
    Store(parent, rect, style, exStyle);
    m_hCtrlWnd = m_wndEdit.Create(parent, rect, nullptr, style, exStyle, 0, nullptr);
    SetFontFor(nullptr, nullptr, FALSE);
    return m_hCtrlWnd ? 1 : 0;
}

int CHMICtrl_EX_TextArea::SetReadOnly(BOOL readOnly)
{
    return (int)::SendMessageW(m_hCtrlWnd, EM_SETREADONLY, (WPARAM)readOnly, 0);
}

// ---- CHMICtrl_EX_Combo ----

CHMICtrl_EX_Combo::CHMICtrl_EX_Combo(const wchar_t* name)
{
    SetCtrlName(name);
    m_wndCombo.m_pHostCtrl = this;
}

CHMICtrl_EX_Combo::~CHMICtrl_EX_Combo()
{
    DestroyWindow();
}

int CHMICtrl_EX_Combo::DestroyWindow() { return DestroyHosted(m_wndCombo, &m_hCtrlWnd); }

// As in the text area, the style is passed on as native window styles, here the CBS_ ones. The old
// window goes first because m_wndCombo serves one window at a time.
int CHMICtrl_EX_Combo::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    DestroyWindow();
    Store(parent, rect, style, exStyle);
    m_hCtrlWnd = m_wndCombo.Create(parent, rect, nullptr, style, exStyle, 0, nullptr);
    SetFontFor(nullptr, nullptr, FALSE);
    m_wndCombo.m_pOwnerCtrl = this;
    return m_hCtrlWnd ? 1 : 0;
}

void CHMICtrl_EX_Combo::SetFocus()
{
    HMICtrl_EX_Base::SetFocus();
    m_wndCombo.m_bFocused = 1;
}

// Only the flag is cleared; from then on keys and characters no longer reach the native combo.
void CHMICtrl_EX_Combo::KillFocus()
{
    m_wndCombo.m_bFocused = 0;
}

// Returns the new item's index, which in a sorted combo need not be the last, or a negative error
// code.
int CHMICtrl_EX_Combo::AddString(const wchar_t* text)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_ADDSTRING, 0, (LPARAM)text);
}

// Index -1 appends. The text goes exactly where asked, even in a combo with the sort style.
int CHMICtrl_EX_Combo::InsertString(int index, const wchar_t* text)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_INSERTSTRING, (WPARAM)index, (LPARAM)text);
}

int CHMICtrl_EX_Combo::DeleteString(UINT index)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_DELETESTRING, index, 0);
}

// The message carries no buffer size: the caller must provide room for the whole item and its
// terminating null.
int CHMICtrl_EX_Combo::GetLBText(int index, wchar_t* buffer)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_GETLBTEXT, (WPARAM)index, (LPARAM)buffer);
}

int CHMICtrl_EX_Combo::SetItemData(int index, DWORD data)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_SETITEMDATA, (WPARAM)index, (LPARAM)data);
}

// Item data is handled as 32 bits, so a 64-bit pointer does not survive the round trip. An invalid
// index gives CB_ERR, which looks the same as a stored 0xFFFFFFFF.
DWORD CHMICtrl_EX_Combo::GetItemData(int index)
{
    return (DWORD)::SendMessageW(m_hCtrlWnd, CB_GETITEMDATA, (WPARAM)index, 0);
}

// Index -1 clears the selection and returns CB_ERR although nothing failed. The parent gets no
// selection-change notification for a change made this way.
int CHMICtrl_EX_Combo::SetCurSel(int index)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_SETCURSEL, (WPARAM)index, 0);
}

int CHMICtrl_EX_Combo::GetCurSel()
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_GETCURSEL, 0, 0);
}

int CHMICtrl_EX_Combo::GetCount()
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_GETCOUNT, 0, 0);
}

int CHMICtrl_EX_Combo::SetDroppedWidth(UINT width)
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_SETDROPPEDWIDTH, width, 0);
}

int CHMICtrl_EX_Combo::GetDroppedWidth()
{
    return (int)::SendMessageW(m_hCtrlWnd, CB_GETDROPPEDWIDTH, 0, 0);
}

// Returns the result of the last deletion: 0 once the list has been emptied or was empty already,
// CB_ERR if the window refused.
int CHMICtrl_EX_Combo::DeleteAll()
{
    int last = 0;
    // A window that refuses (or is gone) must not keep us here.
    for (int n = GetCount(); n > 0; n = GetCount()) {
        // Deletes from the end, so the remaining items keep their indexes. With three items it
        // removes 2, 1 and 0, and the message returns the counts left: 2, 1 and 0.
        last = DeleteString((UINT)(n - 1));
        if (last == CB_ERR)
            break;
    }
    return last;
}

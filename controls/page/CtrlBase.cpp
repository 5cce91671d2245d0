// CHMICtrlBase: states, input defaults, lists and events of every drawn control.
#include "page/CtrlBase.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "CodePageText.h"

// Gives every drawn control its default behaviour. Mouse handlers test the style bits and
// m_rcCtrl, change state through SetStyle and report through FireEvent to one event sink; a
// nonzero result means the input was taken. Geometry changes store the new rectangle first and
// then run OnPositionChange and OnSizeChange, which a container overrides to carry its children
// along. Images and fonts are borrowed pointers, while colours and strings are copies the control
// owns. The functions at the end measure text widths, either on a caller's XDC or on a temporary
// memory context.
long CEventSink::OnHMIEvent(CHMICtrlBase*, _CTRL_EVENT, UINT, LONG)
{
    return 0;
}

long CEventSink::OnHMIEvent(UINT, LONG)
{
    return 0;
}

int CEventSink::OnHMIGesture(UINT, UINT, LONG)
{
    return 0;
}

// The style starts at 0, so a new control is neither visible nor enabled until those bits are set.
// Sync type 3 is bits 1 and 2: the left and top edges stay put when the parent changes size.
CHMICtrlBase::CHMICtrlBase()
    : m_pEventSink(nullptr), m_nID(0), m_dwStyle(0), m_hParent(nullptr), m_nStretchType(1), m_nSyncType(3),
      m_pName(nullptr), m_nLayer(0), m_bRepaint(1), m_bIntersectRect(0), m_pText(nullptr), m_bTextEnabled(0),
      m_nTextOffsetX(0), m_nTextOffsetY(0), m_pParentCtrl(nullptr), m_dwExStyle(0), m_nShadowX(0), m_nShadowY(0),
      m_nDelayMask(0), m_pTrackData(nullptr), m_dwExtraData(0)
{
    memset(&m_action, 0, sizeof(m_action));
    // The rectangle is left to Create; zero it so an uncreated control hits nothing.
    SetRectEmpty(&m_rcCtrl);
}

CHMICtrlBase::~CHMICtrlBase()
{
    // Each release has to match its allocation: the name and track data come from _wcsdup, the
    // text from new[].
    free(m_pName);
    delete[] m_pText;
    free(m_pTrackData);
    m_listImage.AddTail(nullptr, false);   // images and fonts are only unlinked
    m_listImage.RemoveAll();
    m_listFont.AddTail(nullptr, false);
    m_listFont.RemoveAll();
    m_listColor.RemoveAll();
    m_listShadowColor.RemoveAll();
}

namespace {

bool Inside(const RECT& rc, const POINT& pt)
{
    // PtInRect counts the left and top edges as inside but not the right and bottom, so two
    // controls sharing an edge never both claim a point.
    return PtInRect(&rc, pt) != FALSE;
}

LONG PackPoint(const POINT& pt)
{
    // x goes in the low word and y in the high word. The mask stops a negative x from spilling
    // into y: (-1, 2) gives 0x0002FFFF, so a reader must sign-extend each half.
    return (LONG)((pt.x & 0xFFFF) | ((DWORD)pt.y << 16));
}

}  // namespace

int CHMICtrlBase::OnLButtonDown(int, const POINT& pt)
{
    if (!IsVisible() || !Inside(m_rcCtrl, pt))
        return 0;
    // A disabled control still returns 1 for a press inside it, which keeps the press from
    // reaching a control beneath, but it fires nothing and gets no focus.
    if (IsEnable()) {
        FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
        SetFocus();
    }
    return 1;
}

int CHMICtrlBase::OnLButtonUp(int, const POINT& pt)
{
    // Focus or highlight stands in for a captured pointer: a control with neither was not involved
    // in the press and lets the release pass on.
    if (!IsFocus() && !IsHighlight())
        return 0;
    if (!IsKeepActive())
        KillFocus();
    SetHighlight(0);
    // Focus and highlight are settled before the click goes out, so the sink sees the final state.
    // Releasing outside the rectangle cancels the click but still counts as taken.
    if (Inside(m_rcCtrl, pt))
        FireEvent(CTRL_EVENT_CLICK, 0, 0);
    return 1;
}

int CHMICtrlBase::OnMouseMove(int flags, const POINT& pt)
{
    if (!IsVisible() || !IsEnable())
        return 0;
    // While the left button is down, a focused or lit control keeps receiving moves even outside
    // its rectangle, which is what makes dragging work. Other controls decline.
    if (flags & MK_LBUTTON) {
        if (!IsFocus() && !IsHighlight())
            return 0;
        FireEvent(CTRL_EVENT_MOUSEMOVE, 0, PackPoint(pt));
        return 1;
    }
    const int inside = Inside(m_rcCtrl, pt) ? 1 : 0;
    const int lit = IsHighlight() ? 1 : 0;
    // Comparing where the pointer is with the highlight bit finds the crossings. Inside and unlit
    // fires enter, outside and lit fires leave, inside and lit fires a plain move, outside and
    // unlit is declined.
    if (inside == lit) {
        if (!inside)
            return 0;
        FireEvent(CTRL_EVENT_MOUSEMOVE, 0, PackPoint(pt));
        return 1;
    }
    SetHighlight(inside);
    FireEvent(inside ? CTRL_EVENT_MOUSEENTER : CTRL_EVENT_MOUSELEAVE, 0, 0);
    return 1;
}

void CHMICtrlBase::MoveCtrl2Pos(int x, int y)
{
    // The target is turned into a distance so that OffsetCtrl does the work: a control with left
    // 40 sent to x = 100 moves by 60.
    OffsetCtrl(x - m_rcCtrl.left, y - m_rcCtrl.top);
}

void CHMICtrlBase::OffsetCtrl(int dx, int dy)
{
    // One redraw before the move covers the place being left, the one after it covers the new
    // place.
    Redraw(nullptr, 0);
    OffsetRect(&m_rcCtrl, dx, dy);
    OnPositionChange(dx, dy);
    Redraw(nullptr, 0);
}

void CHMICtrlBase::SetCtrlRect(RECT* rect, bool redraw)
{
    if (!rect)
        return;
    if (redraw)
        Redraw(nullptr, 0);
    RECT old = m_rcCtrl;
    // The new rectangle is stored before the notifications, since overrides and sinks may read it.
    // The position step runs before the size step, so a container first shifts its children and
    // then adjusts them to the new size.
    m_rcCtrl = *rect;
    OnPositionChange(rect->left - old.left, rect->top - old.top);
    SIZE so = {old.right - old.left, old.bottom - old.top};
    SIZE sn = {rect->right - rect->left, rect->bottom - rect->top};
    OnSizeChange(so, sn);
    if (redraw)
        Redraw(nullptr, 0);
}

void CHMICtrlBase::SetParentHwnd(HWND hwnd)
{
    m_hParent = hwnd;
}

int CHMICtrlBase::SetStyle(DWORD bits, int set, int redraw)
{
    DWORD now = set ? (m_dwStyle | bits) : (m_dwStyle & ~bits);
    // An unchanged style returns 0 without a redraw, so callers can set the same bits repeatedly
    // at no painting cost.
    if (now == m_dwStyle)
        return 0;
    m_dwStyle = now;
    if (redraw)
        Redraw(nullptr, 0);
    return 1;
}

int CHMICtrlBase::IsStyle(DWORD bits) const
{
    // One matching bit is enough when several are asked for; IsExStyle, by contrast, wants all of
    // them.
    return (m_dwStyle & bits) ? 1 : 0;
}

int CHMICtrlBase::IsFocus() const
{
    return IsStyle(CTRL_STYLE_FOCUS);
}

void CHMICtrlBase::SetFocus()
{
    if (!IsEnable() || IsFocus())
        return;
    // The bit is set before the event fires, so a sink that calls SetFocus again returns at the
    // test above instead of recursing.
    SetStyle(CTRL_STYLE_FOCUS, 1, 1);
    FireEvent(CTRL_EVENT_SETFOCUS, 0, 0);
    OnSetFocus();
}

void CHMICtrlBase::KillFocus()
{
    if (!IsFocus())
        return;
    SetStyle(CTRL_STYLE_FOCUS, 0, 1);
    // The order is the reverse of SetFocus: here the control's own hook runs first and the sink
    // hears of it afterwards.
    OnKillFocus();
    FireEvent(CTRL_EVENT_KILLFOCUS, 0, 0);
}

void CHMICtrlBase::FireEvent(_CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (m_pEventSink)
        m_pEventSink->OnHMIEvent(this, event, wParam, lParam);
}

CHMICtrlBase* CHMICtrlBase::HitTest(POINT& pt, int)
{
    // Only the rectangle counts, so a hidden or disabled control is found too. The second argument
    // matters to containers.
    return Inside(m_rcCtrl, pt) ? this : nullptr;
}

int CHMICtrlBase::SetExStyle(DWORD bits, int set, int redraw)
{
    DWORD now = set ? (m_dwExStyle | bits) : (m_dwExStyle & ~bits);
    if (now == m_dwExStyle)
        return 0;
    m_dwExStyle = now;
    if (redraw)
        Redraw(nullptr, 0);
    return 1;
}

void CHMICtrlBase::Create(HWND parent, UINT id, DWORD style, RECT* rect, const wchar_t* name, STRETCH_TYPE stretch,
                          BYTE sync)
{
    // A null name leaves the current one in place.
    if (name)
        SetCtrlName(name);
    Create(parent, id, style, rect, stretch, sync);
}

void CHMICtrlBase::Create(HWND parent, UINT id, DWORD style, RECT* rect, STRETCH_TYPE stretch, BYTE sync)
{
    m_nID = id;
    m_hParent = parent;
    m_nSyncType = sync;
    m_nStretchType = stretch;
    if (rect)   // callers must give one; a null one keeps the empty rectangle
        m_rcCtrl = *rect;
    // The bits are added to those already set, without a redraw, and no move or size event is
    // fired for the first rectangle.
    SetStyle(style, 1, 0);
}

int CHMICtrlBase::IsContainer()
{
    return 0;
}

int CHMICtrlBase::OnLButtonDblClk(int, const POINT& pt)
{
    if (!IsVisible() || !Inside(m_rcCtrl, pt))
        return 0;
    if (IsEnable()) {
        FireEvent(CTRL_EVENT_DBLCLICK, 0, PackPoint(pt));
        SetFocus();
    }
    return 1;
}

int CHMICtrlBase::OnRButtonDown(int, const POINT& pt)
{
    if (!IsVisible() || !Inside(m_rcCtrl, pt))
        return 0;
    // Unlike the left button, the right one does not move the focus.
    if (IsEnable())
        FireEvent(CTRL_EVENT_RBUTTONDOWN, 0, 0);
    return 1;
}

int CHMICtrlBase::OnRButtonUp(int, const POINT& pt)
{
    if (!IsVisible() || !Inside(m_rcCtrl, pt))
        return 0;
    if (IsEnable())
        FireEvent(CTRL_EVENT_RBUTTONUP, 0, 0);
    return 1;
}

int CHMICtrlBase::OnMouseWheel(UINT, short, const POINT&)
{
    // The wheel follows the focus, not the pointer: the point is not looked at.
    return (IsVisible() && IsFocus()) ? 1 : 0;
}

int CHMICtrlBase::OnKeyDown(int, int, int)
{
    return 0;
}

int CHMICtrlBase::OnKeyUp(int, int, int)
{
    return 0;
}

int CHMICtrlBase::OnChar(int, int, int)
{
    return 0;
}

int CHMICtrlBase::OnPositionChange(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return 0;
    // The distance is packed like a point, dx in the low word and dy in the high word. A zero move
    // returns earlier and fires nothing.
    FireEvent(CTRL_EVENT_MOVED, 0, (LONG)((dx & 0xFFFF) | ((DWORD)dy << 16)));
    return 1;
}

int CHMICtrlBase::OnSizeChange(const SIZE& oldSize, const SIZE& newSize)
{
    if (oldSize.cx == newSize.cx && oldSize.cy == newSize.cy)
        return 0;
    // The sizes travel by address and belong to the caller, so a sink has to read them during the
    // call and must not keep the pointers.
    FireEvent(CTRL_EVENT_RESIZED, (UINT)(UINT_PTR)&oldSize, (LONG)(LONG_PTR)&newSize);
    return 1;
}

void CHMICtrlBase::SetText(const wchar_t* text, int redraw)
{
    delete[] m_pText;
    m_pText = nullptr;
    // An empty string is stored as null, so GetText returns null, not an empty string, for a
    // control without text.
    if (text && *text) {
        size_t n = wcslen(text);
        m_pText = new wchar_t[n + 1];
        wmemcpy(m_pText, text, n + 1);
    }
    if (redraw)
        Redraw(nullptr, 0);
}

const wchar_t* CHMICtrlBase::GetText()
{
    return m_pText;
}

void CHMICtrlBase::OnSetFocus() {}
void CHMICtrlBase::OnKillFocus() {}
void CHMICtrlBase::OnSetEnable(int) {}

void CHMICtrlBase::Redraw(const RECT* rect, int update)
{
    // Nothing is painted here: the control marks itself and asks the sink to repaint. The
    // rectangle passed is a local copy that ends with this call.
    m_bRepaint = 1;
    RECT rc = rect ? *rect : m_rcCtrl;
    FireEvent(CTRL_EVENT_REDRAW, (UINT)(UINT_PTR)&rc, update);
}

void CHMICtrlBase::SetEnable(int v)
{
    SetStyle(CTRL_STYLE_ENABLE, v, 1);
    // The hook runs even when the enable bit did not change, so overrides must tolerate repeated
    // calls.
    OnSetEnable(v);
}

DWORD CHMICtrlBase::ChangeStyle(DWORD remove, DWORD add)
{
    // Returns which of the removed bits were set, so a caller can restore them. With style 0x13,
    // remove 0x10 and add 0x4000, the result is 0x10 and the style becomes 0x4003. No redraw and
    // no SetStyle override is involved.
    DWORD was = m_dwStyle & remove;
    m_dwStyle = (m_dwStyle & ~remove) | add;
    return was;
}

void CHMICtrlBase::SetTextStyle(DWORD format)
{
    // The format takes 12 bits at position 16, so 0x25 is stored as 0x00250000 and higher format
    // bits are dropped. The rest of the style survives.
    m_dwStyle = (m_dwStyle & ~(DWORD)CTRL_STYLE_TEXTFORMAT) | ((format & 0xFFF) << 16);
    Redraw(&m_rcCtrl, 0);
}

void CHMICtrlBase::SetCtrlName(const wchar_t* name)
{
    if (!name)
        return;
    free(m_pName);
    m_pName = _wcsdup(name);
}

void CHMICtrlBase::SetCtrlTrackData(const wchar_t* data)
{
    // Null is ignored, not taken as a request to clear.
    if (!data)
        return;
    free(m_pTrackData);
    m_pTrackData = _wcsdup(data);
}

void CHMICtrlBase::SetActionInfo(Action_Info* info)
{
    if (!info) {
        memset(&m_action, 0, sizeof(m_action));
        return;
    }
    m_action.action = info->action;
    m_action.animation = info->animation;
    wcsncpy(m_action.target, info->target, 259);
    // wcsncpy writes no terminator when the source fills all 259 places, so the last element is
    // set by hand.
    m_action.target[259] = 0;
}

void CHMICtrlBase::SetStretchType(STRETCH_TYPE type)
{
    m_nStretchType = type;
    // Updates the images already attached; later ones receive the type in SetImage.
    for (int i = 0; i < m_listImage.GetCount(); ++i)
        if (XBMP* b = m_listImage.GetAt(i))
            b->SetStretchType(type);
}

void CHMICtrlBase::SetImage(XBMP* image)
{
    if (!image)
        return;
    image->SetStretchType(m_nStretchType);
    // Appends to the list, so repeated calls build up images for successive indexes. The array
    // form replaces them all.
    m_listImage.AddTail(image, false);
    m_dwStyle = (m_dwStyle & ~(DWORD)CTRL_STYLE_BKMASK) | CTRL_STYLE_BKIMAGE;
}

void CHMICtrlBase::SetImage(XBMP* const* images, int count)
{
    // The same two steps as in the destructor: the old images are unlinked and stay with the cache
    // that holds them.
    m_listImage.AddTail(nullptr, false);
    m_listImage.RemoveAll();
    for (int i = 0; images && i < count; ++i) {
        if (images[i])
            images[i]->SetStretchType(m_nStretchType);
        m_listImage.AddTail(images[i], false);   // null slots keep the state indexes
    }
    if (count > 0)
        m_dwStyle = (m_dwStyle & ~(DWORD)CTRL_STYLE_BKMASK) | CTRL_STYLE_BKIMAGE;
}

void CHMICtrlBase::SetFont(XFONT* font)
{
    if (font)
        m_listFont.AddTail(font, false);
}

void CHMICtrlBase::SetFont(XFONT** fonts, int count)
{
    if (!fonts || count < 1)
        return;
    m_listFont.AddTail(nullptr, false);
    m_listFont.RemoveAll();
    // The first null ends the list here, while the image version keeps null slots.
    for (int i = 0; i < count && fonts[i]; ++i)
        m_listFont.AddTail(fonts[i], false);
}

void CHMICtrlBase::SetColor(XCOLOR color)
{
    // The list owns its entries, so it gets a heap copy. This form appends; the array form starts
    // afresh.
    m_listColor.AddTail(new XCOLOR(color), true);
}

void CHMICtrlBase::SetColor(XCOLOR* colors, int count)
{
    m_listColor.RemoveAll();
    for (int i = 0; colors && i < count; ++i)
        m_listColor.AddTail(new XCOLOR(colors[i]), true);
}

XCOLOR CHMICtrlBase::GetColor(int index) const
{
    unsigned n = (unsigned)m_listColor.GetCount();
    if (n == 0)
        return XCOLOR();
    // Indexes wrap around, so one colour can serve every state: with 3 colours, index 4 yields
    // colour 1. The unsigned cast keeps a negative index in range.
    XCOLOR* c = m_listColor.GetAt((int)((unsigned)index % n));
    return c ? *c : XCOLOR();
}

void CHMICtrlBase::SetShadowColor(XCOLOR color)
{
    m_listShadowColor.AddTail(new XCOLOR(color), true);
}

void CHMICtrlBase::SetShadowColor(XCOLOR* colors, int count)
{
    m_listShadowColor.RemoveAll();
    for (int i = 0; colors && i < count; ++i)
        m_listShadowColor.AddTail(new XCOLOR(colors[i]), true);
}

XCOLOR CHMICtrlBase::GetShadowColor(int index) const
{
    // Shadow colours do not wrap: an index outside the list gives a default colour, and an empty
    // slot falls back to the first entry.
    if (index < 0 || index >= m_listShadowColor.GetCount())
        return XCOLOR();
    XCOLOR* c = m_listShadowColor.GetAt(index);
    if (!c)
        c = m_listShadowColor.GetAt(0);
    return c ? *c : XCOLOR();
}

int CHMICtrlBase::CalcuIntersectRectPoint(RECT ctrl, RECT part, POINT& offset)
{
    // A control wholly inside the part needs no offset; 0 is returned and offset is untouched.
    if (ctrl.left >= part.left && ctrl.top >= part.top && ctrl.right <= part.right && ctrl.bottom <= part.bottom)
        return 0;
    // On each axis the offset is how much was cut from the near side: a control spanning 0 to 100
    // with a part from 30 to 100 gives 30. If neither case fits, the axis keeps the caller's
    // value, so offset should be initialised first.
    if (ctrl.top == part.top)
        offset.y = 0;
    else if (ctrl.top < part.top && ctrl.bottom == part.bottom)
        offset.y = part.top - ctrl.top;
    if (ctrl.left == part.left)
        offset.x = 0;
    else if (ctrl.left < part.left && ctrl.right == part.right)
        offset.x = part.left - ctrl.left;
    return 1;
}

int GetStringSizeW_PassDC(XDC* xdc, const wchar_t* text, XFONT* font, int length)
{
    if (!xdc || !text)
        return 0;
    // Here 0 or less means the whole string, whereas GetStringSizeW measures nothing for 0 and the
    // whole string only for a negative length.
    if (length <= 0)
        length = (int)wcslen(text);
    // The XDC belongs to the caller, so its previous font is put back after measuring.
    XFONT* prev = xdc->setFont(font);
    RECT rc = {0, 0, 0, 0};
    xdc->drawTextW(text, length, &rc, DT_CALCRECT | DT_SINGLELINE);
    xdc->setFont(prev);
    return rc.right - rc.left;
}

namespace {

int CharWidth(HDC dc, wchar_t ch)
{
    // Starts at zero so that a failed measurement adds no width.
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, &ch, 1, &sz);
    return sz.cx;
}

// A memory context of their own, never bound to a window: measuring only.
int SumCharWidths(const wchar_t* text, int n, XFONT* font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return 0;
    // Without a usable font the context's default one is measured, and old stays null so nothing
    // is put back.
    HGDIOBJ old = font && font->GetFont() ? SelectObject(dc, font->GetFont()) : nullptr;
    int w = 0;
    for (int i = 0; i < n; ++i)
        w += CharWidth(dc, text[i]);
    // The caller's font must be out of the context before the context is deleted.
    if (old)
        SelectObject(dc, old);
    DeleteDC(dc);
    return w;
}

}  // namespace

int GetStringSizeA_PassDC(XDC* xdc, const char* text, XFONT* font, int length)
{
    if (!xdc || !text)
        return 0;
    if (length <= 0)
        length = (int)strlen(text);
    // Measured by characters: a double-byte one is one glyph, not two halves.
    const std::wstring wide = codepage::AnsiToWide(std::string(text, (size_t)length));
    XFONT* prev = xdc->setFont(font);
    int w = 0;
    for (wchar_t ch : wide)
        w += CharWidth(xdc->GetSafeHdc(), ch);
    xdc->setFont(prev);
    return w;
}

int GetStringSizeW(const wchar_t* text, XFONT* font, int length)
{
    if (!text || length == 0)
        return 0;
    if (length < 0)
        length = (int)wcslen(text);
    return SumCharWidths(text, length, font);
}

int GetStringSizeA(const char* text, XFONT* font, int length)
{
    if (!text || length == 0)
        return 0;
    if (length < 0)
        length = (int)strlen(text);
    // length counts bytes of the narrow string; the sum below runs over the converted characters,
    // which may be fewer.
    const std::wstring wide = codepage::AnsiToWide(std::string(text, (size_t)length));
    return SumCharWidths(wide.data(), (int)wide.size(), font);
}

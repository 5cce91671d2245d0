/*
 * Implements keyboard focus movement between linked controls, and a button drawn from images,
 * fills and text. Arrow keys follow the sibling links to the next usable control, and the parent
 * window learns of focus changes and Enter through posted messages. On the button, the mouse
 * handlers change focus, highlight and the check bit. GetStateIdx folds these into one index,
 * which OnPaint passes on to choose the picture, colour and font. A press must land on the
 * button's shape, while the release and drag tests of a button that is not round use its plain
 * rectangle.
 */
#include "ctrls/CtrlBtn.h"

#include <cstring>
#include <vector>

namespace {

bool InRect(const RECT& rc, const POINT& pt)
{
    return PtInRect(&rc, pt) != 0;
}

}  // namespace

// ---------------------------------------------------------------- hard-key base

CHMIHardKeyBase::CHMIHardKeyBase()
{
    // With all links null, an arrow key finds no neighbour until siblings are set.
    memset(m_pSiblings, 0, sizeof(m_pSiblings));
}

CHMIHardKeyBase::~CHMIHardKeyBase() {}

// Replaces all four links at once; a null entry cuts that direction, while a null array leaves the
// present links alone.
void CHMIHardKeyBase::SetSiblings(CHMIHardKeyBase* const siblings[SIBLING_COUNT])
{
    if (!siblings)
        return;
    for (int i = 0; i < SIBLING_COUNT; ++i)
        m_pSiblings[i] = siblings[i];
}

// Links one way: the sibling's own link back has to be set separately. A null sibling clears the
// link. The const is cast away because the key walk later gives the neighbour the focus.
void CHMIHardKeyBase::SetSibling(SIBLING_ORDER order, const CHMIHardKeyBase* sibling)
{
    if (order >= 0 && order < SIBLING_COUNT)
        m_pSiblings[order] = const_cast<CHMIHardKeyBase*>(sibling);
}

CHMIHardKeyBase* CHMIHardKeyBase::GetSibling(SIBLING_ORDER order) const
{
    return (order >= 0 && order < SIBLING_COUNT) ? m_pSiblings[order] : nullptr;
}

int CHMIHardKeyBase::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (!IsFocus())
        return 0;
    if (!IsHardKeySupport())
        return CHMICtrlBase::OnKeyDown(key, repeat, keyFlags);
    if (key == VK_RETURN) {
        // Posted, not sent, so the window handles it after this handler has returned; the control
        // must still exist by then.
        PostMessageW(GetParentHwnd(), WM_HARDKEY_ENTER, (WPARAM)GetID(), (LPARAM)this);
        return 1;
    }
    if (key < VK_LEFT || key > VK_DOWN)
        return CHMICtrlBase::OnKeyDown(key, repeat, keyFlags);

    // SIBLING_ORDER has to keep the order of the key codes: VK_RIGHT, 0x27, gives 2, which is
    // SIBLING_RIGHT.
    const int dir = key - VK_LEFT;   // VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN are 0x25..0x28
    // Walk past disabled or hidden neighbours; a chain that loops without coming
    // back here ends when a control repeats.
    std::vector<CHMIHardKeyBase*> seen;
    CHMIHardKeyBase* target = nullptr;
    for (CHMIHardKeyBase* n = m_pSiblings[dir]; n; n = n->m_pSiblings[dir]) {
        // Coming back to this control ends the walk even if it is disabled; the test after the
        // loop then leaves the focus where it is.
        if (n == this || (n->IsEnable() && n->IsVisible())) {
            target = n;
            break;
        }
        const int type = n->GetCtrlType();
        // A disabled or hidden rectangle or label ends the walk instead of being passed over; a
        // usable one was already taken above.
        if (type == CTRL_TYPE_RECT || type == CTRL_TYPE_LABEL)
            break;
        bool again = false;
        // Catches loops that bypass this control: with links B to C and C to B, both disabled, the
        // second visit to B stops the walk.
        for (CHMIHardKeyBase* s : seen)
            again = again || s == n;
        if (again)
            break;
        seen.push_back(n);
    }
    if (target && target != this) {
        KillFocus();
        target->SetFocus();
        PostMessageW(GetParentHwnd(), WM_HARDKEY_FOCUS, (WPARAM)target, (LPARAM)this);
    }
    // The arrow key counts as handled even when no neighbour could take the focus.
    return 1;
}

void CHMIHardKeyBase::OnSetFocus()
{
    // The previous holder is not known here, so lParam is 0, unlike the message posted by the
    // arrow-key walk.
    if (IsHardKeySupport())
        PostMessageW(GetParentHwnd(), WM_HARDKEY_FOCUS, (WPARAM)this, 0);
    CHMICtrlBase::OnSetFocus();
}

// ---------------------------------------------------------------- button

CHMICtrlBtn::CHMICtrlBtn()
    : m_nBkImageId(0), m_dwData(0), m_pOwnerDraw(nullptr), m_pGetIdx(nullptr), m_nExpand(0), m_nMinWidth(0)
{
}

CHMICtrlBtn::~CHMICtrlBtn() {}

int CHMICtrlBtn::GetCtrlType() const
{
    return CTRL_TYPE_BUTTON;
}

void CHMICtrlBtn::SetCheck(int check)
{
    if (IsStyle(BTN_STYLE_CHECK) && IsEnable())
        SetStyle(BTN_STYLE_CHECKED, check ? 1 : 0, 1);
}

int CHMICtrlBtn::IsChecked() const
{
    return IsStyle(BTN_STYLE_CHECK) ? IsStyle(BTN_STYLE_CHECKED) : 0;
}

// Rejects an index without an image. The choice shows when BTN_STYLE_STATEIMAGE is off; with that
// style the state picks the image.
int CHMICtrlBtn::ChooseBkgrndImage(int index)
{
    if (index < 0 || index >= GetImageCount())
        return 0;
    m_nBkImageId = (unsigned char)index;
    Redraw(nullptr, 0);
    return 1;
}

// A bound callback decides alone. Otherwise focus outranks disabled, which outranks highlight, and
// checked or expanded adds 4, so the result runs from 0 to 7: a highlighted, checked button
// without focus gives 3 + 4 = 7.
int CHMICtrlBtn::GetStateIdx(int) const
{
    if (m_pGetIdx)
        return m_pGetIdx(this);
    int idx = 0;
    if (IsFocus())
        idx = 1;
    else if (!IsEnable())
        idx = 2;
    else if (IsHighlight())
        idx = 3;
    if (IsChecked() || m_nExpand == 1)
        idx += 4;
    return idx;
}

// Rounded distance (halves up) to the centre of the circle inscribed at the
// left: round(sqrt(d2)) <= r is d2 < (r + 0.5)^2, i.e. d2 <= r*r + r.
int CHMICtrlBtn::InCircle(const POINT& pt) const
{
    // With a height of 20, r is 10 and the limit 110: an offset of (10, 3) gives 109 and hits,
    // (10, 4) gives 116 and misses.
    const long r = (m_rcCtrl.bottom - m_rcCtrl.top) / 2;
    const long long dx = pt.x - (m_rcCtrl.left + r), dy = pt.y - (m_rcCtrl.top + r);
    return dx * dx + dy * dy <= (long long)r * r + r ? 1 : 0;
}

int CHMICtrlBtn::PtInSolidImage(POINT pt)
{
    // Image 0 defines the shape for every state, so the clickable area does not change with the
    // picture shown. Without it the whole rectangle counts.
    XBMP* img = GetImage(0);
    if (!img)
        return InRect(m_rcCtrl, pt) ? 1 : 0;
    if (!IsVisible() || !IsEnable())
        return 0;
    if (!InRect(m_rcCtrl, pt))
        return 0;
    // The point relative to the top-left corner, in the rectangle moved there.
    POINT rel = {pt.x - m_rcCtrl.left, pt.y - m_rcCtrl.top};
    RECT at = {0, 0, m_rcCtrl.right - m_rcCtrl.left, m_rcCtrl.bottom - m_rcCtrl.top};
    return img->GetAlphaValue(rel, at, GetStretchType()) != 0 ? 1 : 0;
}

int CHMICtrlBtn::OnLButtonDown(int flags, const POINT& pt)
{
    if (!IsVisible())
        return 0;
    if (IsStyle(BTN_STYLE_ROUND)) {
        if (!InCircle(pt))
            return 0;
        // A disabled round button still takes the press inside its circle, but fires no event and
        // gets no focus.
        if (IsEnable()) {
            FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
            SetFocus();
        }
    } else {
        if (!PtInSolidImage(pt) || !CHMICtrlBase::OnLButtonDown(flags, pt))
            return 0;
        if (IsExStyle(CTRL_EXSTYLE_POINTEVENTS))
            FireEvent(CTRL_EVENT_PRESSPOINT, 0, PackCtrlPoint(pt));
    }
    Redraw(&m_rcCtrl, 1);
    return 1;
}

int CHMICtrlBtn::OnLButtonUp(int flags, const POINT& pt)
{
    // Ignores a release when the button has neither focus nor highlight.
    if (!IsFocus() && !IsHighlight())
        return 0;
    if (IsStyle(BTN_STYLE_ROUND)) {
        if (!IsKeepActive())
            KillFocus();
        SetHighlight(0);
        if (InCircle(pt))
            FireEvent(CTRL_EVENT_CLICK, 0, 0);
        return 1;
    }
    // Toggled before the base handler runs, so whatever that sets off already sees the new check
    // state. Releasing outside the rectangle leaves the check alone.
    if (InRect(m_rcCtrl, pt))
        SetCheck(!IsChecked());
    CHMICtrlBase::OnLButtonUp(flags, pt);
    if (IsExStyle(CTRL_EXSTYLE_POINTEVENTS))
        FireEvent(CTRL_EVENT_RELEASEPOINT, 0, PackCtrlPoint(pt));
    return 1;
}

int CHMICtrlBtn::OnMouseMove(int flags, const POINT& pt)
{
    int result = PtInSolidImage(pt);
    if (result)
        result = CHMICtrlBase::OnMouseMove(flags, pt);
    const bool held = (flags & MK_LBUTTON) != 0;
    if (held && IsFocus() && IsExStyle(CTRL_EXSTYLE_POINTEVENTS))
        FireEvent(CTRL_EVENT_DRAGPOINT, 0, PackCtrlPoint(pt));
    if (!IsStyle(BTN_STYLE_STATEIMAGE) && !IsTextEnabled())
        return result;
    // Dragging out drops the focus. The highlight is not touched here, and if it is still set,
    // dragging back in takes the focus again.
    if (held) {
        if (IsFocus() || IsHighlight()) {
            if (InRect(m_rcCtrl, pt)) {
                if (!IsHighlight())
                    SetHighlight(1);
                if (!IsFocus())
                    SetFocus();
            } else {
                KillFocus();
            }
        }
    } else if (!IsFocus()) {
        // Acts on a change alone, so enter and leave are fired once per crossing and not on every
        // move.
        if ((result != 0) != (IsHighlight() != 0)) {
            SetHighlight(result ? 1 : 0);
            FireEvent(result ? CTRL_EVENT_MOUSEENTER : CTRL_EVENT_MOUSELEAVE, 0, 0);
        }
    }
    return result;
}

int CHMICtrlBtn::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    // A hidden button keeps its repaint flag, so the pending paint is done once it is visible.
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    SetRePaintFlag(0);
    if (m_pOwnerDraw) {
        m_pOwnerDraw(xdc, ps, this);
        return 1;
    }
    if (!xdc)
        return 1;
    const int state = GetStateIdx(0);
    // With a paint structure, only the given part is drawn, starting at the offset inside the
    // control; without one, the whole control.
    const RECT target = ps ? ps->rcPaint : m_rcCtrl;
    const POINT src = {ps ? ps->nOffsetX : 0, ps ? ps->nOffsetY : 0};
    const DWORD kind = GetStyle() & CTRL_STYLE_BKMASK;
    if (kind == CTRL_STYLE_BKIMAGE)
        _drawImage(xdc, target, src, state);
    else if (kind == CTRL_STYLE_BKCOLOR)
        _drawFill(xdc, target, src, state);
    if (IsTextEnabled() && m_pText && m_pText[0])
        _drawText(xdc, target, src, state);
    return 1;
}

void CHMICtrlBtn::_drawImage(XDC* xdc, const RECT& target, POINT src, int state)
{
    const int index = IsStyle(BTN_STYLE_STATEIMAGE) ? state : m_nBkImageId;
    XBMP* img = GetImage(index);
    // A state without its own image falls back to image 0.
    if (!img)
        img = GetImage(0);
    if (!img)
        return;
    // A background image is expanded horizontally to the button's width; the
    // image may be shared through the cache, so the width is set only around
    // this drawing.
    const bool expand = !IsStyle(BTN_STYLE_STATEIMAGE);
    if (expand)
        img->SetHoriExpandWidth(m_rcCtrl.right - m_rcCtrl.left);
    img->draw_X(xdc, target.left, target.top, src.x, src.y, target.right - target.left, target.bottom - target.top);
    if (expand)
        img->SetHoriExpandWidth(0);
}

void CHMICtrlBtn::_drawFill(XDC* xdc, const RECT& target, POINT, int state)
{
    if (IsStyle(BTN_STYLE_CHECK))
        return;
    // With four colours, state 5 has none of its own and uses colour 0.
    const XCOLOR c = m_listColor.GetCount() > state ? GetColor(state) : GetColor(0);
    RECT rc = target;
    if (IsStyle(BTN_STYLE_ROUND)) {
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        xdc->drawRoundRect(&rc, 0, w, h, w, h, c);
    } else {
        xdc->fillRect(&rc, c);
    }
}

void CHMICtrlBtn::_drawText(XDC* xdc, const RECT& target, POINT src, int state)
{
    if (!m_pText || !GetFont(0))
        return;
    const XCOLOR prevColor = xdc->setTextColor(GetColor(state));
    XFONT* prevFont = xdc->setFont(GetFont(state) ? GetFont(state) : GetFont(0));
    const SIZE shadow = GetShadowOffset();
    // The shadow goes first so that the text lies over it; with a zero offset the text would cover
    // it, so it is skipped.
    if (IsShadowText() && (shadow.cx || shadow.cy)) {
        RECT rc = target;
        OffsetRect(&rc, shadow.cx, shadow.cy);
        const XCOLOR text = xdc->setTextColor(GetShadowColor(state));
        PaintText(xdc, m_pText, -1, &rc, state, src.x, src.y);
        xdc->setTextColor(text);
    }
    PaintText(xdc, m_pText, -1, &target, state, src.x, src.y);
    // The drawing context is shared with later painting, so its colour and font are put back.
    xdc->setTextColor(prevColor);
    xdc->setFont(prevFont);
}

/*
 * Holds two controls: a slider that turns pointer positions, arrow keys and direct calls into a
 * value within a range, and a tooltip that sizes itself to another control's text. The slider's
 * input paths all end in SetPage, which clamps the value, moves the thumb and fires the page
 * event. Its paint draws the background, a fill image cut off at the thumb's middle, and then the
 * thumb. For the tooltip, SetPositionInfo measures and places the box and OnPaint draws it.
 */
#include "ctrls/CtrlSlider.h"

#include <algorithm>

#include "page/Frame.h"

// ---------------------------------------------------------------- slider

CHMICtrlSlider::CHMICtrlSlider() : m_pThumb(nullptr), m_nValue(50), m_nMin(0), m_nMax(100) {}

CHMICtrlSlider::~CHMICtrlSlider() {}

int CHMICtrlSlider::GetCtrlType() const
{
    return CTRL_TYPE_SLIDER;
}

CHMICtrlBase* CHMICtrlSlider::InsertCtrl(CHMICtrlBase* ctrl)
{
    // Takes one button as the thumb and refuses anything after it; the type test is what makes the
    // cast below valid.
    if (m_pThumb || !ctrl || ctrl->GetCtrlType() != CTRL_TYPE_BUTTON)
        return nullptr;   // refused: stays the caller's
    m_pThumb = static_cast<CHMICtrlBtn*>(ctrl);
    return CHMICtrlContainer::InsertCtrl(ctrl);
}

void CHMICtrlSlider::SetRange(int min, int max, int redraw)
{
    if (max < min)
        return;
    m_nMin = min;
    m_nMax = max;
    // For a range starting at 0 or above, -1 lies outside it, so the next SetPage counts as a
    // change and places the thumb even if the number is the old one. The thumb stays where it was
    // until then.
    m_nValue = -1;
    if (redraw)
        Redraw(nullptr, 0);
}

void CHMICtrlSlider::SetPage(int value, int redraw)
{
    value = std::max(m_nMin, std::min(value, m_nMax));
    // An unchanged value moves nothing, redraws nothing and fires no event.
    if (value == m_nValue)
        return;
    m_nValue = value;
    if (m_pThumb) {
        const RECT t = m_pThumb->GetCtrlRect();
        const int S = m_nMax - m_nMin;
        // The ratio is rounded to single precision before the multiplication.
        if (!IsVertical()) {
            const int T = (m_rcCtrl.right - m_rcCtrl.left) - (t.right - t.left);
            const float r = S ? (float)((double)T / S) : 0.0f;
            // The maximum is pinned to the end because the rounded ratio can fall short. With 180
            // pixels of travel over 0 to 100, the ratio 1.8 in single precision is slightly low,
            // so 100 would truncate to 179 instead of 180.
            const int left = value == m_nMax ? m_rcCtrl.left + T : m_rcCtrl.left + (int)((double)r * (value - m_nMin));
            m_pThumb->MoveCtrl2Pos(left, t.top);
        } else {
            const int T = (m_rcCtrl.bottom - m_rcCtrl.top) - (t.bottom - t.top);
            const float r = S ? (float)((double)T / S) : 0.0f;
            // Vertical sliders have the maximum at the top, so the offset counts down from m_nMax
            // and it is the minimum that is pinned.
            const int top = value == m_nMin ? m_rcCtrl.top + T : m_rcCtrl.top + (int)((double)r * (m_nMax - value));
            m_pThumb->MoveCtrl2Pos(t.left, top);
        }
    }
    if (redraw)
        Redraw(nullptr, 0);
    FireEvent(CTRL_EVENT_SLIDERPAGE, (UINT)value, 0);
}

void CHMICtrlSlider::CountPage(int flags, const POINT& pt)
{
    // The flags must equal MK_LBUTTON exactly; a press with Ctrl or Shift also held leaves the
    // value alone.
    if (flags != MK_LBUTTON || !IsEnable())
        return;
    int d, L;
    if (!IsVertical()) {
        d = pt.x - m_rcCtrl.left;
        L = m_rcCtrl.right - m_rcCtrl.left;
    } else {
        // Measured from the bottom, so that moving up raises the value.
        d = m_rcCtrl.bottom - pt.y;
        L = m_rcCtrl.bottom - m_rcCtrl.top;
    }
    if (L <= 0)
        return;
    d = std::max(0, std::min(d, L));
    // The extra 1 gives each value an equal stretch of the bar. With 0 to 100 over 200 pixels, d =
    // 100 gives 50, while d = 200 gives 101, which SetPage clamps to 100.
    SetPage((int)((long long)(m_nMax - m_nMin + 1) * d / L) + m_nMin, 1);
}

int CHMICtrlSlider::OnLButtonDown(int flags, const POINT& pt)
{
    const int r = CHMICtrlContainer::OnLButtonDown(flags, pt);
    if (!r)
        return 0;
    // Runs before the press event, so a handler of that event already finds the value for this
    // point.
    CountPage(flags, pt);
    if (IsEnable()) {
        if (m_pThumb) {
            m_pThumb->SetFocus();
            m_pThumb->SetHighlight(1);
        }
        FireEvent(CTRL_EVENT_PRESSPOINT, 0, PackCtrlPoint(pt));
    }
    return r;
}

int CHMICtrlSlider::OnMouseMove(int flags, const POINT& pt)
{
    // The drag event needs only the left button among the flags, so it also fires on moves where
    // CountPage changes nothing. The result is 0 even for a handled drag.
    if (CHMICtrlContainer::OnMouseMove(flags, pt) && (flags & MK_LBUTTON)) {
        CountPage(flags, pt);
        FireEvent(CTRL_EVENT_DRAGPOINT, 0, PackCtrlPoint(pt));
    }
    return 0;
}

int CHMICtrlSlider::OnLButtonUp(int flags, const POINT& pt)
{
    const int r = CHMICtrlContainer::OnLButtonUp(flags, pt);
    if (r && IsEnable()) {
        FireEvent(CTRL_EVENT_RELEASEPOINT, 0, PackCtrlPoint(pt));
        KillFocus();
    }
    return r;
}

int CHMICtrlSlider::OnKeyDown(int key, int, int)
{
    int step = 0;
    if (!IsVertical())
        step = key == VK_RIGHT ? 1 : (key == VK_LEFT ? -1 : 0);
    else
        step = key == VK_UP ? 1 : (key == VK_DOWN ? -1 : 0);
    if (!step)
        return 0;
    // At either end SetPage clamps the step away, yet the key still counts as handled.
    SetPage(m_nValue + step, 1);
    return 1;
}

int CHMICtrlSlider::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!xdc || !GetRePaintFlag() || !IsVisible())
        return 0;
    CHMICtrlRect::OnPaint(xdc, ps);
    XBMP* fill = GetImage(1);
    const int S = m_nMax - m_nMin;
    if (fill && fill->loadBitmap() && S > 0) {
        const int W = m_rcCtrl.right - m_rcCtrl.left, H = m_rcCtrl.bottom - m_rcCtrl.top;
        // The value may lie below the minimum after SetRange, which would give the fill a negative
        // length.
        const int p = std::max(0, m_nValue - m_nMin);
        RECT rc = m_rcCtrl;
        if (!IsVertical()) {
            const int tw = m_pThumb ? m_pThumb->GetCtrlRect().right - m_pThumb->GetCtrlRect().left : 0;
            // Ends the fill at the thumb's middle: a width of 200, a thumb of 20 and half the
            // range give 180 / 2 + 10 = 100.
            rc.right = rc.left + (W - tw) * p / S + tw / 2;
        } else {
            const int th = m_pThumb ? m_pThumb->GetCtrlRect().bottom - m_pThumb->GetCtrlRect().top : 0;
            rc.top = rc.bottom - ((H - th) * p / S + th / 2);
        }
        RECT clip = xdc->GetArea();
        RECT img = {m_rcCtrl.left, m_rcCtrl.top, m_rcCtrl.left + fill->width(), m_rcCtrl.top + fill->height()};
        if (ps)
            IntersectRect(&rc, &rc, &ps->rcPaint);
        // Limits the fill to the image's own size, and to the drawing area unless that is empty,
        // which counts as no limit.
        if (IntersectRect(&rc, &rc, &img) && (IsRectEmpty(&clip) || IntersectRect(&rc, &rc, &clip))) {
            RECT src = rc;
            // The source is the same area relative to the bar's corner, so a higher value uncovers
            // more of the image rather than stretching it.
            OffsetRect(&src, -m_rcCtrl.left, -m_rcCtrl.top);
            fill->DrawConvImage(xdc->GetArea(), xdc->GetBits(), xdc->GetRows(), rc, src, 0);
        }
    }
    if (m_pThumb) {
        // The background and fill have just been drawn over the thumb's place, so it is marked for
        // repaint and drawn last.
        m_pThumb->SetRePaintFlag(1);
        m_pThumb->OnPaint(xdc, nullptr);
    }
    return 1;
}

// ---------------------------------------------------------------- tooltip

CHMICtrlToolTip::CHMICtrlToolTip() : m_clrBack(XCOLOR::FromValue(0xFFDADADA)), m_clrFrame(XCOLOR::FromValue(0xFF000000))
{
    // This is the padding that SetPositionInfo adds on both sides of the measured text.
    SetTextOffset(3, 3);
}

CHMICtrlToolTip::~CHMICtrlToolTip() {}

int CHMICtrlToolTip::GetCtrlType() const
{
    return CTRL_TYPE_TOOLTIP;
}

void CHMICtrlToolTip::SetPositionInfo(RECT bounds, CHMICtrlBase* ctrl)
{
    XDC* xdc = CFrame::GetXDC();
    if (!ctrl || !GetFont(0) || !xdc)
        return;
    const RECT c = ctrl->GetCtrlRect();
    RECT rc = {c.left + 10, c.bottom + 10, bounds.right, bounds.bottom};
    const wchar_t* text = ctrl->GetText();
    RECT calc = rc;
    XFONT* prev = xdc->setFont(GetFont(0));
    // Only measures: DT_CALCRECT adjusts calc without drawing, wrapping at the width from the
    // box's left edge to the right bound. The font must be selected first, as the size depends on
    // it.
    if (text)
        xdc->drawTextW(text, -1, &calc, GetTextStyle() | DT_CALCRECT | DT_WORDBREAK);
    else
        calc.right = calc.left, calc.bottom = calc.top;
    xdc->setFont(prev);
    int w = (calc.right - calc.left) + 2 * GetTextOffsetX();
    int h = (calc.bottom - calc.top) + 2 * GetTextOffsetY();
    const int bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    if (w > bw) {
        rc.left = bounds.left;
        w = bw;
    } else if (rc.left + w > bounds.right) {
        // Shifts the box back inside. With the right bound at 300, a left edge of 260 and a width
        // of 46, it moves to 254.
        rc.left = bounds.right - w;
    }
    rc.left = std::max(rc.left, bounds.left);
    if (h > bh) {
        rc.top = bounds.top;
        h = bh;
    } else if (rc.top + h > bounds.bottom) {
        rc.top = bounds.bottom - h;
    }
    rc.top = std::max(rc.top, bounds.top);
    rc.right = rc.left + w;
    rc.bottom = rc.top + h;
    SetText(text, 1);
    SetCtrlRect(&rc, true);
}

int CHMICtrlToolTip::OnPaint(XDC* xdc)
{
    // Without text this returns before the repaint flag is cleared, so the request stays pending.
    if (!xdc || !GetRePaintFlag() || !IsVisible() || !m_pText)
        return 0;
    SetRePaintFlag(0);
    RECT rc = m_rcCtrl;
    InflateRect(&rc, -1, -1);
    xdc->setPen(0, 1, m_clrFrame);
    xdc->drawRoundRect(&rc, 0, 2, 2, 2, 2, m_clrBack);
    const XCOLOR prevColor = xdc->setTextColor(GetColor(0));
    XFONT* prevFont = xdc->setFont(GetFont(0));
    PaintText(xdc, m_pText, -1, &m_rcCtrl, 0, 0, 0);
    xdc->setTextColor(prevColor);
    xdc->setFont(prevFont);
    return 1;
}

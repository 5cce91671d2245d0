/*
 * Implements a container whose children keep coordinates relative to its top-left corner, and a
 * paged scroll bar built from such children. The container shifts child rectangles to the page for
 * painting and redraw events, and shifts the pointer inward before it offers input to the
 * children. The scroll bar knows its back, forward and slider parts by their ids and keeps range,
 * step and current page in m_pages. Presses, drags, the wheel and the repeat timer change the
 * page; the next paint then works out the slider's place from it. Mouse handling therefore relies
 * on the slider rectangle of the last paint.
 */
#include "ctrls/CtrlRelContainer.h"

#include "page/ContainerChildren.h"

// ---------------------------------------------------------------- relative container

CHMICtrlRelContainer::CHMICtrlRelContainer() {}
CHMICtrlRelContainer::~CHMICtrlRelContainer() {}

int CHMICtrlRelContainer::GetCtrlType() const
{
    return CTRL_TYPE_RECT;
}

int CHMICtrlRelContainer::OnPositionChange(int dx, int dy)
{
    return CHMICtrlBase::OnPositionChange(dx, dy);   // children stay where they are, relative to us
}

int CHMICtrlRelContainer::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    // Read before the base paints, since that clears the flag; the children need the old value.
    const int flag = GetRePaintFlag();
    if (!CHMICtrlRect::OnPaint(xdc, ps))
        return 0;
    const RECT paint = ps ? ps->rcPaint : m_rcCtrl;
    if (IsRectEmpty(&paint))
        return 1;
    // Page position of our top-left corner.
    const int ox = paint.left - (ps ? ps->nOffsetX : 0), oy = paint.top - (ps ? ps->nOffsetY : 0);
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (!c)
            continue;
        RECT moved = c->GetCtrlRect();
        OffsetRect(&moved, ox, oy);
        RECT part;
        if (!IntersectRect(&part, &moved, &paint))
            continue;
        tagUIPAINTSTRUCT rec;
        rec.rcPaint = part;
        rec.nOffsetX = part.left - moved.left;
        rec.nOffsetY = part.top - moved.top;
        // A child may not have asked for a repaint itself, and without the flag it would leave its
        // part blank.
        c->SetRePaintFlag(flag);
        c->OnPaint(xdc, &rec);
    }
    return 1;
}

int CHMICtrlRelContainer::OnLButtonDown(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnLButtonDown(flags, pt))
        return 0;
    if (!IsEnable())
        return 1;
    const POINT in = ToInner(pt);
    // Cleared before the children are asked, so nothing is left from an earlier press. OnLButtonUp
    // reads m_pPressCtrl, and the scroll bar reads m_nPressTaken.
    m_nPressTaken = 0;
    m_pPressCtrl = nullptr;
    SetFocus();
    m_nPressTaken = PressChildren(m_listCtrl, flags, in, m_pPressCtrl);
    // The press counts as handled even if no child took it; a subclass tells the cases apart by
    // m_nPressTaken.
    return 1;
}

int CHMICtrlRelContainer::OnLButtonUp(int flags, const POINT& pt)
{
    // Taken over and cleared at once, so the press is used for one release only, whichever way
    // this method returns.
    CHMICtrlBase* pressed = m_pPressCtrl;
    m_pPressCtrl = nullptr;
    // Our focus loss would take the focus from the pressed child before it
    // sees its release (and so its click): keep it until the children had it.
    const int keep = IsKeepActive();
    if (!keep)
        ChangeStyle(0, CTRL_STYLE_KEEPACTIVE);
    const int base = CHMICtrlBase::OnLButtonUp(flags, pt);
    if (!keep)
        ChangeStyle(CTRL_STYLE_KEEPACTIVE, 0);
    if (!base)
        return 0;
    int result = 1;
    if (IsEnable()) {
        // The release goes to the child that took the press first: a later
        // sibling still lit (a row below, lit when the pointer last went over
        // it) would take it, and the pressed one would never click.
        const POINT in = ToInner(pt);
        result = 0;
        // The pointer dates from the press, and the child may have left the list since, so it is
        // used only if the list still holds it.
        if (pressed && m_listCtrl.Contains(pressed))
            result = pressed->OnLButtonUp(flags, in);
        if (!result)
            result = OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnLButtonUp(flags, in); });
    }
    // Makes up for the focus loss held back above, now that the children have had the release.
    if (!keep)
        KillFocus();
    return result;
}

int CHMICtrlRelContainer::OnMouseMove(int flags, const POINT& pt)
{
    const int r = CHMICtrlBase::OnMouseMove(flags, pt);
    if (!r)
        return 0;
    if (!IsEnable())
        return r;
    MoveOverChildren(m_listCtrl, flags, ToInner(pt));
    return r;
}

int CHMICtrlRelContainer::OnLButtonDblClk(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnLButtonDblClk(flags, pt))
        return 0;
    const POINT in = ToInner(pt);
    // Children are painted from the head on, so the tail lies on top and is asked first. The
    // answer is not passed on: the double click counts as handled.
    OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnLButtonDblClk(flags, in); });
    return 1;
}

int CHMICtrlRelContainer::OnRButtonDown(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnRButtonDown(flags, pt))
        return 0;
    if (!IsEnable())
        return 1;
    const POINT in = ToInner(pt);
    // Unlike the double click, the right button returns the children's answer, so 0 means that
    // none took it.
    return OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnRButtonDown(flags, in); });
}

int CHMICtrlRelContainer::OnRButtonUp(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnRButtonUp(flags, pt))
        return 0;
    if (!IsEnable())
        return 1;
    const POINT in = ToInner(pt);
    return OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnRButtonUp(flags, in); });
}

int CHMICtrlRelContainer::OnMouseWheel(UINT flags, short delta, const POINT& pt)
{
    if (!CHMICtrlBase::OnMouseWheel(flags, delta, pt))
        return 0;
    if (!IsEnable())
        return 1;
    const POINT in = ToInner(pt);
    OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnMouseWheel(flags, delta, in); });
    return 1;
}

long CHMICtrlRelContainer::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    // A child gives its redraw area in the container's coordinates. In a container at 100 to 120,
    // a child area of 5 to 25 becomes 105 to 125 and is cut to 120. An event without an area goes
    // on unchanged.
    if (event == CTRL_EVENT_REDRAW && wParam) {
        RECT rc = *reinterpret_cast<const RECT*>(wParam);
        OffsetRect(&rc, m_rcCtrl.left, m_rcCtrl.top);
        RECT clipped;
        if (!IntersectRect(&clipped, &rc, &m_rcCtrl))
            SetRectEmpty(&clipped);
        return CHMICtrlContainer::OnHMIEvent(ctrl, event, (UINT)(UINT_PTR)&clipped, lParam);
    }
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

// ---------------------------------------------------------------- relative scroll bar

namespace {

const int kSliderStopMargin = 5;

}  // namespace

CHMICtrlRelScrollBar::CHMICtrlRelScrollBar()
    : m_nInterval(200), m_rcSlider(), m_ptLast(), m_ptDragStart(), m_dPagePixels(0), m_bDragging(0), m_nDragPage(0),
      m_rcSliderInserted(), m_pages()
{
}

CHMICtrlRelScrollBar::~CHMICtrlRelScrollBar()
{
    // The repeat run keeps a pointer to its bar, so it must end before the bar is gone; StopFor
    // names this bar because the run is shared.
    CScrollRepeat::StopFor(this);
}

int CHMICtrlRelScrollBar::GetCtrlType() const
{
    return CTRL_TYPE_RELSCROLL;
}

int CHMICtrlRelScrollBar::IsAutoRepeating()
{
    // Tells of the one shared run, whichever bar started it.
    return CScrollRepeat::IsRunning();
}

CHMICtrlBase* CHMICtrlRelScrollBar::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    const int id = ctrl->GetID();
    // Only the ids of the bar's own parts are taken, and the test comes before anything is
    // changed.
    if (id <= 0 || id > RELSCROLL_ID_SLIDER)
        return nullptr;   // refused: stays the caller's
    // Kept apart from m_rcSlider, which each paint works out anew; CalcScrollSlider takes the
    // slider's smallest length from here.
    if (id == RELSCROLL_ID_SLIDER)
        m_rcSliderInserted = ctrl->GetCtrlRect();
    PlaceScrollPart(*this, ctrl, id, IsVertical() != 0);
    return CHMICtrlRelContainer::InsertCtrl(ctrl);
}

void CHMICtrlRelScrollBar::SetScrollRange(int min, int max, int)
{
    m_pages.min = min;
    m_pages.max = max;
    CalcTotalPage();
}

void CHMICtrlRelScrollBar::SetTrackPos(int step)
{
    m_pages.step = step;
    CalcTotalPage();
}

void CHMICtrlRelScrollBar::CalcTotalPage()
{
    // The page count depends on the bar's own length as well as on range and step, so both setters
    // come through here.
    SetTotalPageNum(m_pages.Count(ScrollWindowLength(m_rcCtrl, IsVertical() != 0)));
}

void CHMICtrlRelScrollBar::SetTotalPageNum(int n)
{
    if (!m_pages.SetTotal(n))
        return;
    // With a single page there is nothing to scroll, so the slider is hidden.
    if (CHMICtrlBase* s = GetCtrlByID(RELSCROLL_ID_SLIDER))
        s->SetStyle(CTRL_STYLE_VISIBLE, n > 1, 0);
    Redraw(nullptr, 0);
}

// Pages count from 1. Setting the current page again succeeds without an event or a redraw.
int CHMICtrlRelScrollBar::SetCurPageNum(int page, int notify)
{
    if (page < 1 || page > m_pages.total)
        return 0;
    if (page == m_pages.cur)
        return 1;
    const int old = m_pages.cur;
    m_pages.cur = page;
    // The new page is stored first, so a handler sees it. The event carries the signed distance:
    // from page 2 to 5 with a step of 40 it is 120, and back again -120.
    if (notify)
        FireEvent(page > old ? CTRL_EVENT_PAGEFORWARD : CTRL_EVENT_PAGEBACK, (UINT)page,
                  (LONG)(page - old) * m_pages.step);
    Redraw(nullptr, 0);
    return 1;
}

void CHMICtrlRelScrollBar::ResetScroll()
{
    m_pages.Reset();
    if (CHMICtrlBase* s = GetCtrlByID(RELSCROLL_ID_SLIDER))
        s->SetStyle(CTRL_STYLE_VISIBLE, 0, 0);
}

void CHMICtrlRelScrollBar::ScrollUp()
{
    StepScrollPage(*this, m_bDragging, 0);
}

void CHMICtrlRelScrollBar::ScrollDown()
{
    StepScrollPage(*this, m_bDragging, 1);
}

// Unlike the plain bar's, these buttons do not follow the bar's own enabling.
void CHMICtrlRelScrollBar::UpdateScrollBtn()
{
    EnableScrollButtons(*this, true, m_pages);
}

// Works out the slider's rectangle in the bar's own coordinates and m_dPagePixels, the distance
// that one page takes on the track.
void CHMICtrlRelScrollBar::CalcScrollSlider()
{
    const bool vert = IsVertical() != 0;
    const int W = m_rcCtrl.right - m_rcCtrl.left, H = m_rcCtrl.bottom - m_rcCtrl.top;
    const int L = vert ? H : W;
    m_rcSlider = RECT{0, 0, W, H};
    CHMICtrlBase* back = GetCtrlByID(RELSCROLL_ID_BACK);
    CHMICtrlBase* fwd = GetCtrlByID(RELSCROLL_ID_FORWARD);
    const RECT rb = back ? back->GetCtrlRect() : RECT{0, 0, 0, 0};
    // A missing forward button counts as an empty one at the far corner, so the track runs to the
    // bar's end.
    const RECT rf = fwd ? fwd->GetCtrlRect() : RECT{W, H, W, H};
    int ts, te;
    // With either style the track runs from the back button's start to the forward button's end;
    // otherwise it is the room between them.
    if (IsStyle(0x100 | 0x200)) {
        ts = vert ? rb.top : rb.left;
        te = vert ? rf.bottom : rf.right;
    } else {
        ts = vert ? rb.bottom : rb.right;
        te = vert ? rf.top : rf.left;
    }
    const int track = te - ts;
    int minLen = RELSCROLL_MIN_SLIDER;
    if (GetCtrlByID(RELSCROLL_ID_SLIDER))
        minLen = vert ? m_rcSliderInserted.bottom - m_rcSliderInserted.top
                      : m_rcSliderInserted.right - m_rcSliderInserted.left;
    int start = ts, len = 0;
    m_dPagePixels = 0;
    // The slider fills a track this short. m_dPagePixels stays 0, which keeps OnMouseMove from
    // dragging.
    if (track <= minLen) {
        len = track;
    } else if (m_pages.total > 0) {
        const int total = m_pages.total;
        int R = m_pages.max - m_pages.min;
        // A range shorter than the bar would make the slider longer than its track.
        if (R < L)
            R = L;
        // The slider takes the share of the track that the bar's length has in the range: track
        // 160, bar 200 and range 1000 give 32. The product is formed in 64 bits so that a large
        // range cannot overflow it.
        len = (int)((long long)track * L / R);
        m_dPagePixels = (double)(track - len) / total;
        if (len < minLen) {
            len = minLen;
            // The longer slider leaves less way, shared among the steps between pages: track 160,
            // smallest length 40 and 5 pages give 120 / 4 = 30. A single page has no step, and the
            // test avoids dividing by zero.
            m_dPagePixels = total > 1 ? (double)(track - minLen) / (total - 1) : 0;
        }
        start = m_pages.ThumbStart(ts, te, len, m_dPagePixels);
    }
    if (vert) {
        m_rcSlider.top = start;
        m_rcSlider.bottom = start + len;
    } else {
        m_rcSlider.left = start;
        m_rcSlider.right = start + len;
    }
    // Styles 0x100 and 0x200 cut the slider off at the back button's left or right edge, so it
    // does not cover the button.
    if (IsStyle(0x100))
        m_rcSlider.right = rb.left;
    if (IsStyle(0x200))
        m_rcSlider.left = rb.right;
}

int CHMICtrlRelScrollBar::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    // Buttons and slider must be up to date before the base call, which paints them as children.
    UpdateScrollBtn();
    CalcScrollSlider();
    if (CHMICtrlBase* s = GetCtrlByID(RELSCROLL_ID_SLIDER))
        m_pages.ShowOn(s, m_rcSlider);
    return CHMICtrlRelContainer::OnPaint(xdc, ps);
}

int CHMICtrlRelScrollBar::OnLButtonDown(int flags, const POINT& pt)
{
    if (!CHMICtrlRelContainer::OnLButtonDown(flags, pt))
        return 0;
    // A drag is measured from this point and page, not from the last move, so rounding does not
    // add up.
    m_ptDragStart = pt;
    m_ptLast = pt;
    m_nDragPage = m_pages.cur;
    const POINT in = ToInner(pt);
    // A slider that fires no press event of its own (a plain label) starts the
    // drag here, as its event would.
    CHMICtrlBase* s = GetCtrlByID(RELSCROLL_ID_SLIDER);
    // If the slider's own event has already begun the drag, m_bDragging is set and this is
    // skipped.
    if (m_nPressTaken && s && s->IsVisible() && !m_bDragging && PtInRect(&m_rcSlider, in)) {
        StopAutoRepeat();
        m_bDragging = 1;
    }
    // With style 0x8000 a press on the bare track pages towards the pointer and goes on while the
    // button is held: before the slider's start it goes back, otherwise forward.
    if (!m_nPressTaken && IsStyle(0x8000)) {
        const int sliderStart = IsVertical() ? m_rcSlider.top : m_rcSlider.left;
        const int back = Axis(in) < sliderStart ? 1 : 0;
        if (back)
            ScrollUp();
        else
            ScrollDown();
        StartAutoRepeat(back);
    }
    return 1;
}

long CHMICtrlRelScrollBar::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (ctrl && event == CTRL_EVENT_LBUTTONDOWN) {
        // Presses on the three parts are used up here and do not reach the bar's parent.
        switch (ctrl->GetID()) {
        case RELSCROLL_ID_BACK:
            ScrollUp();
            StartAutoRepeat(1);
            return 0;
        case RELSCROLL_ID_FORWARD:
            ScrollDown();
            StartAutoRepeat(0);
            return 0;
        case RELSCROLL_ID_SLIDER:
            StopAutoRepeat();
            m_bDragging = 1;
            return 0;
        }
    }
    if (ctrl && event == CTRL_EVENT_CLICK) {
        StopAutoRepeat();
        return 0;
    }
    return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

int CHMICtrlRelScrollBar::OnMouseMove(int flags, const POINT& pt)
{
    // The press gave the bar its focus, so moves without a press are ignored.
    if (!IsFocus() || !IsVisible())
        return 0;
    if (m_bDragging && m_dPagePixels != 0) {
        SetCurPageNum(m_pages.DragPage(m_nDragPage, Axis(pt) - Axis(m_ptDragStart), m_dPagePixels), 1);
        return 1;
    }
    // Kept in page coordinates for RepeatTick; (0, 0) stands for a pointer outside the bar.
    m_ptLast = PtInRect(&m_rcCtrl, pt) ? pt : POINT{0, 0};
    return CHMICtrlRelContainer::OnMouseMove(flags, pt);
}

int CHMICtrlRelScrollBar::OnLButtonUp(int flags, const POINT& pt)
{
    if (CHMICtrlRelContainer::OnLButtonUp(flags, pt)) {
        m_bDragging = 0;
        m_ptLast = POINT{0, 0};
        KillFocus();
        return 1;
    }
    // Reached when the container did not handle the release. A running repeat must still end, and
    // the active child gets the release so that it does not stay pressed.
    if (CScrollRepeat::IsRunning()) {
        StopAutoRepeat();
        if (m_pActiveCtrl)
            m_pActiveCtrl->OnLButtonUp(flags, ToInner(pt));
    }
    m_bDragging = 0;
    m_ptLast = POINT{0, 0};
    return 0;
}

int CHMICtrlRelScrollBar::OnMouseWheel(UINT, short delta, const POINT&)
{
    if (!IsVertical() || !IsVisible() || !IsEnable())
        return 0;
    // One wheel notch is 120: 240 pages up twice, -120 down once. A smaller turn gives 0 steps but
    // still counts as handled.
    int steps = delta / 120;
    for (; steps > 0; --steps)
        ScrollUp();
    for (; steps < 0; ++steps)
        ScrollDown();
    return 1;
}

void CHMICtrlRelScrollBar::StartAutoRepeat(int back)
{
    CScrollRepeat::Start(this, GetParentHwnd(), (UINT)m_nInterval, back, RepeatTick);
}

void CHMICtrlRelScrollBar::StopAutoRepeat()
{
    CScrollRepeat::Stop();
}

void CHMICtrlRelScrollBar::RepeatTick(CHMICtrlBase* ctrl, int back)
{
    // The cast holds because StartAutoRepeat hands over this function together with its own bar.
    CHMICtrlRelScrollBar* bar = static_cast<CHMICtrlRelScrollBar*>(ctrl);
    if (back)
        bar->ScrollUp();
    else
        bar->ScrollDown();
    if (CScrollRepeat::GetBar() != bar)
        return;   // a page event's handler stopped or replaced the run
    // Going back ends at the first page and going forward at the last, so the run does not tick on
    // with no page left.
    const bool atEnd = back ? bar->IsFirstPage() != 0 : bar->IsLastPage() != 0;
    // The slider is kept in the bar's coordinates; the pointer in the page's.
    if (ScrollRepeatEnds(atEnd, bar->m_ptLast, bar->ToInner(bar->m_ptLast), bar->m_rcSlider, bar->IsVertical() != 0,
                         kSliderStopMargin))
        StopAutoRepeat();
}

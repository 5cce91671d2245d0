/*
 * Turns a pixel range and a step into pages and moves between them by buttons, track presses,
 * wheel, thumb drag and a repeat timer. Range and step changes recount the pages held in m_pages,
 * and a page change made with notify fires an event carrying the new page and the pixel distance.
 * Thumb geometry is worked out while painting, so the pointer handlers use m_rcThumb and
 * m_dPerPage as the last paint left them. A press on a button or the track steps once at once,
 * then the timer goes on through RepeatTick.
 */
#include "ctrls/CtrlScrollBar.h"


CHMIScrollBarCtrl::CHMIScrollBarCtrl()
    : m_pages(), m_bAutoHide(1), m_nRepeatMs(200), m_rcThumb(), m_dPerPage(0), m_bDragging(0), m_ptDragStart(), m_nDragPage(0), m_ptLast(), m_rcLabel()
{
}

CHMIScrollBarCtrl::~CHMIScrollBarCtrl()
{
    // The repeat run is given a raw pointer to this bar, so it must end before the bar is gone; a
    // later tick would step a destroyed object.
    CScrollRepeat::StopFor(this);
}

int CHMIScrollBarCtrl::GetCtrlType() const
{
    return CTRL_TYPE_SCROLL;
}

int CHMIScrollBarCtrl::IsAutoRepeating()
{
    return CScrollRepeat::IsRunning();
}

CHMICtrlBase* CHMIScrollBarCtrl::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    const int id = ctrl->GetID();
    if (id < SCROLL_ID_BACK || id > SCROLL_ID_LABEL)
        return nullptr;   // refused: stays the caller's
    // Placed first, because the label's rectangle is read just below: CalcScrollSlider takes the
    // shortest thumb length from that saved copy.
    PlaceScrollPart(*this, ctrl, id, IsVertical() != 0);
    if (id == SCROLL_ID_LABEL)
        m_rcLabel = ctrl->GetCtrlRect();
    return CHMICtrlContainer::InsertCtrl(ctrl);
}

void CHMIScrollBarCtrl::SetScrollRange(int min, int max, int)
{
    m_pages.min = min;
    m_pages.max = max;
    CalcTotalPage();
}

void CHMIScrollBarCtrl::SetTrackPos(int step)
{
    m_pages.step = step;
    CalcTotalPage();
}

void CHMIScrollBarCtrl::CalcTotalPage()
{
    SetTotalPageNum(m_pages.Count(ScrollWindowLength(m_rcCtrl, IsVertical() != 0)));
}

void CHMIScrollBarCtrl::SetTotalPageNum(int n)
{
    // An update that SetTotal reports as no change ends here, without touching visibility or
    // redrawing.
    if (!m_pages.SetTotal(n))
        return;
    if (CHMICtrlBase* label = GetCtrlByID(SCROLL_ID_LABEL))
        label->SetVisible(n >= 2);
    // One page leaves nothing to scroll, so an auto-hiding bar shows from two pages on.
    if (m_bAutoHide)
        SetVisible(n >= 2);
    Redraw(nullptr, 0);
}

void CHMIScrollBarCtrl::ResetScroll()
{
    m_pages.Reset();
    if (CHMICtrlBase* label = GetCtrlByID(SCROLL_ID_LABEL))
        label->SetVisible(0);
    if (m_bAutoHide)
        SetVisible(0);
}

void CHMIScrollBarCtrl::SetCurPageNum(int page, int notify)
{
    // With no pages (total 0) every page number is refused here, and asking for the current page
    // fires no event.
    if (page < 1 || page > m_pages.total || page == m_pages.cur)
        return;
    const int old = m_pages.cur;
    // Stored before the event fires, so a handler that asks for the current page gets the new one.
    m_pages.cur = page;
    if (notify) {
        // A step onto or off the short last page moves by its length only.
        const int k = page - old, step = m_pages.step, remainder = m_pages.remainder;
        // The distance is signed. With step 100, remainder 30 and 5 pages, going from 3 to 5 gives
        // 200 - 70 = 130, and going back from 5 to 4 gives -100 + 70 = -30.
        if (k > 0) {
            long l = (long)k * step;
            if (page == m_pages.total && remainder > 0)
                l -= step - remainder;
            FireEvent(CTRL_EVENT_PAGEFORWARD, (UINT)page, l);
        } else {
            long l = (long)k * step;
            if (old == m_pages.total && remainder > 0)
                l += step - remainder;
            FireEvent(CTRL_EVENT_PAGEBACK, (UINT)page, l);
        }
    }
    Redraw(nullptr, 0);
}

void CHMIScrollBarCtrl::ScrollUp()
{
    StepScrollPage(*this, m_bDragging, 0);
}

void CHMIScrollBarCtrl::ScrollDown()
{
    StepScrollPage(*this, m_bDragging, 1);
}

void CHMIScrollBarCtrl::UpdateScrollBtn()
{
    EnableScrollButtons(*this, IsEnable() != 0, m_pages);
}

// Places the thumb on the track between the buttons. Its length is to the track as the bar's
// length is to the range, and m_dPerPage is the travel left over, divided by the page steps. A
// value of 0 there means the thumb cannot travel, and OnMouseMove then does not drag.
void CHMIScrollBarCtrl::CalcScrollSlider()
{
    const bool vert = IsVertical() != 0;
    CHMICtrlBase* back = GetCtrlByID(SCROLL_ID_BACK);
    CHMICtrlBase* fwd = GetCtrlByID(SCROLL_ID_FORWARD);
    CHMICtrlBase* label = GetCtrlByID(SCROLL_ID_LABEL);
    // A missing button counts as an empty rectangle at the bar's corner, so the track runs to that
    // edge.
    const RECT rb = back ? back->GetCtrlRect() : RECT{m_rcCtrl.left, m_rcCtrl.top, m_rcCtrl.left, m_rcCtrl.top};
    const RECT rf = fwd ? fwd->GetCtrlRect() : RECT{m_rcCtrl.right, m_rcCtrl.bottom, m_rcCtrl.right, m_rcCtrl.bottom};
    int ts, te;
    // With either of these styles the thumb sits beside the buttons, so the track spans their full
    // height.
    if (vert && IsStyle(SCROLL_STYLE_BTN_LEFT | SCROLL_STYLE_BTN_RIGHT)) {
        ts = rb.top;
        te = rf.bottom;
    } else if (vert) {
        ts = rb.bottom;
        te = rf.top;
    } else {
        ts = rb.right;
        te = rf.left;
    }
    const int T = te - ts;
    const int L = vert ? m_rcCtrl.bottom - m_rcCtrl.top : m_rcCtrl.right - m_rcCtrl.left;
    int m = SCROLL_MIN_THUMB;
    // The shortest thumb is the label's size across the bar: its width when vertical, its height
    // when horizontal.
    if (label)
        m = vert ? m_rcLabel.right - m_rcLabel.left : m_rcLabel.bottom - m_rcLabel.top;

    m_rcThumb = m_rcCtrl;
    int start = ts, len = T;
    m_dPerPage = 0;
    if (m >= T) {
        start = ts;
        len = T;
    } else if (m_pages.total > 0 && m_pages.max > m_pages.min) {
        const int total = m_pages.total;
        // For a bar of 200 with a track of 160 and a range of 1000, the thumb is 200 * 160 / 1000
        // = 32; with 5 pages each step moves it (160 - 32) / 4 = 32 pixels. The product is 64-bit
        // so that it cannot overflow.
        int e = (int)((long long)L * T / (m_pages.max - m_pages.min));
        if (e >= T) {
            len = 0;
        } else {
            if (total > 1)
                m_dPerPage = (double)(T - e) / (total - 1);
            // A raised thumb has less room to travel, so the pixels per page are worked out again.
            // In the same bar a range of 4000 gives 8, raised to 16 without a label, and 21 pages
            // then move 144 / 20 = 7.2 pixels each.
            if (e < m) {
                e = m;
                if (total > 1)
                    m_dPerPage = (double)(T - m) / (total - 1);
            }
            start = m_pages.ThumbStart(ts, te, e, m_dPerPage);
            len = e;
        }
    } else {
        // No pages, or an empty range: no thumb.
        len = 0;
    }
    if (vert) {
        m_rcThumb.top = start;
        m_rcThumb.bottom = start + len;
    } else {
        m_rcThumb.left = start;
        m_rcThumb.right = start + len;
    }
    if (IsStyle(SCROLL_STYLE_BTN_LEFT))
        m_rcThumb.right = rb.left;
    if (IsStyle(SCROLL_STYLE_BTN_RIGHT))
        m_rcThumb.left = rb.right;
    if (label)
        label->SetStyle(CTRL_STYLE_ENABLE, IsEnable(), 0);
}

int CHMIScrollBarCtrl::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    UpdateScrollBtn();
    // Must run before ShowOn, which is handed the thumb rectangle computed here.
    CalcScrollSlider();
    if (CHMICtrlBase* label = GetCtrlByID(SCROLL_ID_LABEL))
        m_pages.ShowOn(label, m_rcThumb);
    return CHMICtrlContainer::OnPaint(xdc, ps);
}

int CHMIScrollBarCtrl::OnLButtonDown(int flags, const POINT& pt)
{
    if (!CHMICtrlContainer::OnLButtonDown(flags, pt))
        return 0;
    // A disabled bar still reports the press as handled, but neither pages nor drags.
    if (!IsEnable())
        return 1;
    m_ptDragStart = pt;
    m_ptLast = pt;
    m_nDragPage = m_pages.cur;
    // A plain label fires no press event of its own: a press it took on the
    // thumb starts the drag here as its event would.
    CHMICtrlBase* label = GetCtrlByID(SCROLL_ID_LABEL);
    if (m_nPressTaken && label && !m_bDragging && label->IsVisible()) {
        RECT lr = label->GetCtrlRect();
        if (PtInRect(&lr, pt)) {
            StopAutoRepeat();
            m_bDragging = 1;
        }
    }
    if (!m_nPressTaken && IsStyle(SCROLL_STYLE_TRACKPAGE)) {
        const int thumbStart = IsVertical() ? m_rcThumb.top : m_rcThumb.left;
        // Whatever is not before the thumb's start counts as forward, the thumb itself included.
        const int forward = Axis(pt) < thumbStart ? 0 : 1;
        if (forward)
            ScrollDown();
        else
            ScrollUp();
        StartAutoRepeat(forward);
    }
    return 1;
}

long CHMIScrollBarCtrl::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (ctrl && event == CTRL_EVENT_LBUTTONDOWN) {
        switch (ctrl->GetID()) {
        case SCROLL_ID_BACK:
            ScrollUp();
            StartAutoRepeat(0);
            break;
        case SCROLL_ID_FORWARD:
            ScrollDown();
            StartAutoRepeat(1);
            break;
        case SCROLL_ID_LABEL:
            StopAutoRepeat();
            m_bDragging = 1;
            break;
        }
        return 0;
    }
    if (ctrl && event == CTRL_EVENT_CLICK) {
        StopAutoRepeat();
        return 0;
    }
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

int CHMIScrollBarCtrl::OnMouseMove(int flags, const POINT& pt)
{
    if (!IsFocus() || !IsVisible())
        return 0;
    if (m_bDragging && m_dPerPage != 0) {
        // The page is derived from the press point and the page held then, not from the previous
        // move, so rounding does not add up during a drag.
        SetCurPageNum(m_pages.DragPage(m_nDragPage, Axis(pt) - Axis(m_ptDragStart), m_dPerPage), 1);
        return 1;
    }
    if (PtInRect(&m_rcCtrl, pt))
        m_ptLast = pt;
    else
        m_ptLast = POINT{0, 0};
    return CHMICtrlContainer::OnMouseMove(flags, pt);
}

int CHMIScrollBarCtrl::OnLButtonUp(int flags, const POINT& pt)
{
    if (CHMICtrlContainer::OnLButtonUp(flags, pt)) {
        m_bDragging = 0;
        m_ptLast = POINT{0, 0};
        KillFocus();
        return 1;
    }
    // The base class did not take this release, so the repeat is stopped here and the active part
    // is still handed the release.
    if (CScrollRepeat::IsRunning())
        StopAutoRepeat();
    if (m_pActiveCtrl)
        m_pActiveCtrl->OnLButtonUp(flags, pt);
    m_bDragging = 0;
    m_ptLast = POINT{0, 0};
    return 0;
}

int CHMIScrollBarCtrl::OnMouseWheel(UINT, short delta, const POINT&)
{
    if (!IsVertical() || !IsVisible() || !IsEnable())
        return 0;
    // One message moves one page whatever the size of delta; a delta of 0 counts as down.
    if (delta <= 0)
        ScrollDown();
    else
        ScrollUp();
    return 1;
}

void CHMIScrollBarCtrl::StartAutoRepeat(int forward)
{
    // The direction is turned round here: RepeatTick's argument is 1 for back and 0 for forward.
    CScrollRepeat::Start(this, GetParentHwnd(), m_nRepeatMs, forward ? 0 : 1, RepeatTick);
}

void CHMIScrollBarCtrl::StopAutoRepeat()
{
    CScrollRepeat::Stop();
}

void CHMIScrollBarCtrl::RepeatTick(CHMICtrlBase* ctrl, int back)
{
    CHMIScrollBarCtrl* bar = static_cast<CHMIScrollBarCtrl*>(ctrl);
    if (back)
        bar->ScrollUp();
    else
        bar->ScrollDown();
    if (CScrollRepeat::GetBar() != bar)
        return;   // a page event's handler stopped or replaced the run
    // Read after the step, so it describes the page just reached.
    const bool atEnd = back ? bar->IsFirstPage() != 0 : bar->IsLastPage() != 0;
    if (ScrollRepeatEnds(atEnd, bar->m_ptLast, bar->m_ptLast, bar->m_rcThumb, bar->IsVertical() != 0,
                         SCROLL_THUMB_STOP_MARGIN))
        StopAutoRepeat();
}

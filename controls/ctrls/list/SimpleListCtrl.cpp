// The report-style list: header, horizontal scrolling, sort indicator and
// column resizing on top of the list control.
#include "ctrls/list/SimpleListCtrl.h"

#include <algorithm>

#include "page/Frame.h"
#include "ScopedCS.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListHeader.h"

namespace {

// Keeps a header, a horizontal scroll bar and a sort indicator lined up with the rows of the base
// list. Child controls are recognised by ID and type as they are inserted, in any order, and their
// heights go into the grid margins. Scrolling moves the row template, header and indicator by one
// shared distance. A column resize arrives as press, drag and release events from the header: the
// press marks which cells move or stretch, each drag resizes the row template, and the template's
// own resize event then adjusts the header and the scroll bar.
int Width(const RECT& r)
{
    return r.right - r.left;
}

}  // namespace

CHMISimpleListCtrl::CHMISimpleListCtrl()
    : m_pHeader(nullptr), m_pHScroll(nullptr), m_pIndicator(nullptr), m_nSortedCol(-1)
{
}

CHMISimpleListCtrl::~CHMISimpleListCtrl() {}

int CHMISimpleListCtrl::GetCtrlType() const
{
    return CTRL_TYPE_SIMPLELIST;
}

XDC* CHMISimpleListCtrl::GetXDC()
{
    return CFrame::GetXDC();
}

CHMICtrlBase* CHMISimpleListCtrl::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    // The bar gets its ID before the base class sees it, and the switch below depends on that ID.
    if (ctrl->GetCtrlType() == CTRL_TYPE_SCROLL && !ctrl->IsStyle(SCROLL_STYLE_VERTICAL))
        ctrl->SetID(SLIST_ID_HSCROLL);
    CHMIListCtrl::InsertCtrl(ctrl);
    switch (ctrl->GetID()) {
    case SLIST_ID_HEADER:
        if (ctrl->GetCtrlType() == CTRL_TYPE_HEADER) {
            m_pHeader = static_cast<CHMIListHeader*>(ctrl);
            const int hw = Width(m_pHeader->GetCtrlRect());
            // The range lives on the horizontal bar, which may come later.
            if (hw > Width(m_rcCtrl) && m_pHScroll)
                m_pHScroll->SetScrollRange(0, hw, 0);
        }
        break;
    case SLIST_ID_HSCROLL:
        if (ctrl->GetCtrlType() == CTRL_TYPE_SCROLL) {
            m_pHScroll = static_cast<CHMIScrollBarCtrl*>(ctrl);
            m_pHScroll->SetTrackPos(1);
            m_pHScroll->SetAutoRepeatPeriod(10);
            // Covers the case where the header was inserted before the bar; the header case above
            // covers the other order.
            if (m_pHeader)
                m_pHScroll->SetScrollRange(0, Width(m_pHeader->GetCtrlRect()), 0);
        }
        break;
    case LIST_ID_SHOTITEM:
        // Revolving text is switched off when the row template goes in, so a caller who wants it
        // must set the style after this.
        if (m_pShotItem)
            m_pShotItem->SetExStyle(CTRL_EXSTYLE_REVOLVE, 0, 0);
        break;
    case SLIST_ID_INDICATOR:
        m_pIndicator = static_cast<CHMICtrlRect*>(ctrl);
        break;
    default:
        break;
    }
    // The header and bars changed the margins: lay the grids out again.
    if (m_pShotItem && (ctrl->GetID() == SLIST_ID_HEADER || ctrl->GetID() == SLIST_ID_HSCROLL)) {
        RECT rc = m_pShotItem->GetCtrlRect();
        SetItemMetrics(Width(rc), rc.bottom - rc.top, m_pShotItem->GetItemOffsetX(), m_pShotItem->GetItemOffsetY(),
                       0, 0, m_pShotItem->GetItemGapX(), m_pShotItem->GetItemGapY());
    }
    return ctrl;
}

// Adds the heights of the visible header and bar to the top and bottom margins, so callers pass
// margins without them. With a header 24 high and a bar 16 high, margins of 2 and 0 become 26 and
// 16.
bool CHMISimpleListCtrl::SetItemMetrics(int w, int h, int ml, int mt, int mr, int mb, int gx, int gy)
{
    if (m_pHeader && m_pHeader->IsVisible())
        mt += m_pHeader->GetCtrlRect().bottom - m_pHeader->GetCtrlRect().top;
    if (m_pHScroll && m_pHScroll->IsVisible())
        mb += m_pHScroll->GetCtrlRect().bottom - m_pHScroll->GetCtrlRect().top;
    return CHMIListCtrl::SetItemMetrics(w, h, ml, mt, mr, mb, gx, gy);
}

void CHMISimpleListCtrl::SetColumnStatus_Start()
{
    CScopedCS lock(this);
    if (m_pHeader && m_pShotItem) {
        m_pHeader->SetColumnStatus_Start();
        m_pShotItem->SetColumnStatus_Start();
    }
}

// Header and row template must receive the same entries, or titles and cells would drift apart. A
// column beyond the cell count is dropped for both.
void CHMISimpleListCtrl::SetColumnStatus(int col, int value, int visible)
{
    CScopedCS lock(this);
    if (m_pHeader && m_pShotItem && col < m_pShotItem->GetCellCount()) {
        m_pHeader->SetColumnStatus(col, value, visible);
        m_pShotItem->SetColumnStatus(col, value, visible);
    }
}

// Applies the layout only when header, row template and horizontal bar all exist. The header goes
// first because the scroll range and the indicator's place are taken from its new layout. The
// indicator is hidden if its sorted column no longer shows.
void CHMISimpleListCtrl::SetColumnStatus_End()
{
    {
        CScopedCS lock(this);
        if (m_pHeader && m_pShotItem && m_pHScroll) {
            m_pHeader->SetColumnStatus_End();
            m_pShotItem->SetColumnStatus_End();
            m_pHScroll->SetScrollRange(0, Width(m_pHeader->GetCtrlRect()), 0);
            if (m_nSortedCol >= 0 && m_pIndicator && m_pIndicator->IsVisible()) {
                CHMICtrlBase* btn = m_pHeader->GetCtrlByIndex(m_nSortedCol);
                if (btn && btn->IsVisible())
                    PlaceIndicator(m_nSortedCol);
                else
                    m_pIndicator->SetStyle(CTRL_STYLE_VISIBLE, 0, 0);
            }
        }
    }
    // The redraw is asked for after the block above has given up the lock.
    Redraw(nullptr, 0);
}

// Aligns the indicator's right edge with that of the column's button and keeps its width. Button
// positions are relative to the header, so the header's left is added: button right 200, header
// left -50 and width 12 give 138 to 150.
void CHMISimpleListCtrl::PlaceIndicator(int col)
{
    if (!m_pHeader || !m_pIndicator)
        return;
    CHMICtrlBase* btn = m_pHeader->GetCtrlByIndex(col);
    if (!btn)
        return;
    RECT r = m_pIndicator->GetCtrlRect();
    const int w = Width(r);
    r.right = btn->GetCtrlRect().right + m_pHeader->GetCtrlRect().left;
    r.left = r.right - w;
    m_pIndicator->SetCtrlRectOnlySelf(r);
}

// Sorts first and touches the indicator only on success. With fewer than two rows, or no such
// header button, the sort still returns 1 but the indicator and the remembered column stay as they
// were.
int CHMISimpleListCtrl::Sort(int col, int image, HMILISTCOMPAREPROC compare)
{
    if (!CHMIListCtrl::Sort(compare))
        return 0;
    if (m_pHeader && m_pHeader->GetCtrlByIndex(col) && m_pIndicator && GetCount() >= 2) {
        m_nSortedCol = col;
        PlaceIndicator(col);
        m_pIndicator->SetStyle(CTRL_STYLE_VISIBLE, 1, 0);
        m_pIndicator->SelectImage(image, 1);
    }
    return 1;
}

int CHMISimpleListCtrl::Sort(int col, int numeric, int ascending)
{
    if (!CHMIListCtrl::Sort(col, numeric, ascending))
        return 0;
    if (m_pHeader && m_pHeader->GetCtrlByIndex(col) && m_pIndicator && GetCount() >= 2) {
        m_nSortedCol = col;
        PlaceIndicator(col);
        m_pIndicator->SetStyle(CTRL_STYLE_VISIBLE, 1, 0);
        // Image 1 marks ascending order and image 0 descending.
        m_pIndicator->SelectImage(ascending ? 1 : 0, 1);
    }
    return 1;
}

// The remembered sort column stays set, but SetColumnStatus_End also checks that the indicator is
// visible and so will not bring it back.
void CHMISimpleListCtrl::DeleteAll()
{
    CHMIListCtrl::DeleteAll();
    if (m_pIndicator)
        m_pIndicator->SetStyle(CTRL_STYLE_VISIBLE, 0, 1);
}

bool CHMISimpleListCtrl::DeleteItem(int row)
{
    const bool ok = CHMIListCtrl::DeleteItem(row);
    // One row or none has no order to show, which matches the two-row minimum in Sort.
    if (ok && GetCount() <= 1 && m_pIndicator)
        m_pIndicator->SetStyle(CTRL_STYLE_VISIBLE, 0, 1);
    return ok;
}

int CHMISimpleListCtrl::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    // Read before the base class paints, since painting may clear the flag that is handed on to
    // the children below.
    const BYTE repaint = m_bRepaint;
    if (!CHMIListCtrl::OnPaint(xdc, ps))
        return 0;
    const RECT area = ps ? ps->rcPaint : m_rcCtrl;
    if (IsRectEmpty(&area))
        return 1;
    // Painted after the rows, so these controls cover rows that reach under them; the indicator
    // follows the header because it lies on top of it. Without a header it is not drawn.
    CHMICtrlBase* top[] = {m_pHeader, m_pHeader ? m_pIndicator : nullptr, m_pScroll, m_pHScroll};
    for (CHMICtrlBase* c : top) {
        if (!c)
            continue;
        RECT rc = c->GetCtrlRect(), part;
        if (!IntersectRect(&part, &rc, &area))
            continue;
        tagUIPAINTSTRUCT sub = {part, part.left - rc.left, part.top - rc.top};
        // A control may skip painting when its flag is 0, as the row template does, so at least 1
        // is passed.
        c->SetRePaintFlag(repaint ? repaint : 1);
        c->OnPaint(xdc, &sub);
    }
    return 1;
}

// The header and the bar get the release before the visibility and focus tests, so a drag on them
// can end even when the list has lost the focus.
int CHMISimpleListCtrl::OnLButtonUp(int flags, const POINT& pt)
{
    if (m_pHeader && m_pHeader->OnLButtonUp(flags, pt))
        return 1;
    if (m_pHScroll && m_pHScroll->OnLButtonUp(flags, pt))
        return 1;
    if (!IsVisible() || !IsFocus())
        return 0;
    return CHMIListCtrl::OnLButtonUp(flags, pt);
}

// The bar or header keeps the move to itself only while it is being dragged or is the active
// control. Otherwise the move goes on to the base list.
int CHMISimpleListCtrl::OnMouseMove(int flags, const POINT& pt)
{
    if (m_pHScroll && m_pHScroll->OnMouseMove(flags, pt) && m_pActiveCtrl == m_pHScroll)
        return 1;
    if (m_pHeader && m_pHeader->OnMouseMove(flags, pt) && m_pHeader->IsHeaderDraging())
        return 1;
    if (!IsVisible() || !IsEnable())
        return 0;
    return CHMIListCtrl::OnMouseMove(flags, pt);
}

// Moves the content left by l. It stops when the row's left edge reaches the list's: with the list
// at 0, the row at -30 and l -50, the move is cut from 50 to 30 and the bar is set to page 1.
void CHMISimpleListCtrl::OnHScroll(long l)
{
    if (l == 0 || !m_pShotItem)
        return;
    RECT row = m_pShotItem->GetCtrlRect();
    long move = -l;
    if (row.left + move > m_rcCtrl.left) {
        if (m_pHScroll)
            m_pHScroll->SetCurPageNum(1, 0);
        move = m_rcCtrl.left - row.left;
    }
    if (move == 0)
        return;
    OffsetRect(&row, move, 0);
    m_pShotItem->SetCtrlRect(&row, false);
    // The offset must change with the rectangle, because painting and hit tests add it to the cell
    // positions.
    m_pShotItem->SetHScrollOffset(move);
    if (m_pHeader)
        m_pHeader->OffsetCtrl(move, 0);
    if (m_pIndicator)
        m_pIndicator->OffsetCtrl(move, 0);
    Redraw(nullptr, 0);
}

// Header buttons follow a column resize with the same sync types as the cells.
void CHMISimpleListCtrl::RelocateHeader(long x)
{
    if (!m_pHeader)
        return;
    bool found = false;
    for (int i = (int)m_pHeader->GetCtrlSize() - 1; i >= 0; --i) {
        CHMICtrlBase* b = m_pHeader->GetCtrlByIndex(i);
        if (!b || (!found && !b->IsVisible()))
            continue;
        if (found)
            b->SetSyncType(HEADER_SYNC_BEFORE);
        else if (b->GetCtrlRect().left > x)
            b->SetSyncType(HEADER_SYNC_AFTER);
        else {
            b->SetSyncType(HEADER_SYNC_PRESSED);
            found = true;
        }
    }
}

void CHMISimpleListCtrl::RecoverHeader()
{
    if (!m_pHeader)
        return;
    for (int i = 0; i < (int)m_pHeader->GetCtrlSize(); ++i)
        if (CHMICtrlBase* b = m_pHeader->GetCtrlByIndex(i))
            b->SetSyncType(HEADER_SYNC_NORMAL);
}

// Changes the row width by dx, and the sync types set beforehand decide how the cells share it.
// Does nothing while the row starts right of the list's left edge.
void CHMISimpleListCtrl::ResizeShotItem(long dx)
{
    if (!m_pShotItem || !m_pHeader || dx == 0)
        return;
    RECT r = m_pShotItem->GetCtrlRect();
    const long vsLeft = m_pScroll && m_pScroll->IsVisible() ? m_pScroll->GetCtrlRect().left : m_rcCtrl.right;
    if (r.left > m_rcCtrl.left)
        return;
    RECT n = r;
    n.right += dx;
    // When a scrolled row shrinks and would leave a gap at the right, hidden content is pulled in
    // from the left. For a list from 0 to 200, a row from -100 to 220 and dx -50, the row would
    // end at 170, so it shifts by 50 and becomes -50 to 220.
    if (dx < 0 && r.left < m_rcCtrl.left && n.right < vsLeft) {
        const long shift = std::min<long>(m_rcCtrl.left - r.left, -dx);
        OffsetRect(&n, shift, 0);
    }
    // Gives up if the row would still end short of the right edge while part of it remains hidden
    // on the left.
    if (n.right < vsLeft && r.left < m_rcCtrl.left && n.left < m_rcCtrl.left)
        return;
    m_pShotItem->SetCtrlRect(&n, false);
    Redraw(nullptr, 0);
}

// Fits the last cell by index that starts left of x to the widest text found in the grids, but not
// below SLIST_MIN_FIT.
void CHMISimpleListCtrl::ResizeToFit(long x)
{
    if (!m_pShotItem || !m_pHeader)
        return;
    int col = -1;
    for (int i = 0; i < m_pShotItem->GetCellCount(); ++i) {
        CHMICtrlBase* c = m_pShotItem->GetCell(i);
        if (c && c->GetCtrlRect().left < x)
            col = i;
    }
    if (col < 0)
        return;
    int need = 0;
    {
        CScopedCS lock(this);
        for (int g = 0; g < m_nGridCount; ++g)
            need = std::max(need, m_pGrids[g].GetFitSize(GetXDC(), col));
    }
    if (need < SLIST_MIN_FIT)
        need = SLIST_MIN_FIT;
    CHMICtrlBase* cell = m_pShotItem->GetCell(col);
    const long dx = need - Width(cell->GetCtrlRect());
    // One less than the right edge, so that this column and not the next is marked as resized. For
    // a column from 100 to 180 the edge is 179, and the next one, starting at 180, counts as right
    // of it; with 180 the next one would be taken.
    const long edge = cell->GetCtrlRect().right - 1;
    m_pShotItem->RelocateChildSyncMode(edge);
    RelocateHeader(edge);
    ResizeShotItem(dx);
    // The sync types are restored even when the width did not change, so a later resize does not
    // start from these marks.
    m_pShotItem->RecoverDefSyncMode();
    RecoverHeader();
}

// Runs when the row template reports a new size. The header takes the same width change and the
// same shift as in ResizeShotItem, which keeps titles above their cells.
void CHMISimpleListCtrl::OnRowResized(const SIZE& oldSize, const SIZE& newSize)
{
    const long dw = newSize.cx - oldSize.cx;
    if (m_pHeader && dw != 0) {
        RECT h = m_pHeader->GetCtrlRect();
        h.right += dw;
        const long vsLeft = m_pScroll && m_pScroll->IsVisible() ? m_pScroll->GetCtrlRect().left : m_rcCtrl.right;
        if (dw < 0 && h.left < m_rcCtrl.left && h.right < vsLeft)
            OffsetRect(&h, std::min<long>(m_rcCtrl.left - h.left, -dw), 0);
        m_pHeader->SetCtrlRect(&h, true);
    }
    // A first grid without width means the rows are not laid out yet, so there is nothing to
    // compare with.
    if (m_pHScroll && m_nGridCount && Width(m_pGrids[0].GetRect()) != 0) {
        m_pHScroll->SetScrollRange(0, newSize.cx, 0);
        const bool wide = newSize.cx > Width(m_pGrids[0].GetRect());
        // Showing or hiding the bar changes the height left for rows, so the grids and the scroll
        // range are redone, but only when its state really flips.
        if ((m_pHScroll->IsVisible() != 0) != wide) {
            m_pHScroll->SetStyle(CTRL_STYLE_VISIBLE, wide ? 1 : 0, 1);
            RelayoutFromGrid0();
            UpdateScrollRange();
        }
    }
}

// Paging events from the bar, column events from the header and resize events from the row
// template or the bar end here; anything else goes to the base list.
long CHMISimpleListCtrl::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (ctrl && ctrl == m_pHScroll && (event == CTRL_EVENT_PAGEBACK || event == CTRL_EVENT_PAGEFORWARD)) {
        OnHScroll(lParam);
        return 0;
    }
    if (ctrl && ctrl == m_pHeader) {
        switch (event) {
        case CTRL_EVENT_PRESSPOINT: {
            // The low word is read as signed, so a coordinate left of zero stays negative.
            const long x = (short)(lParam & 0xFFFF);
            if (m_pShotItem)
                m_pShotItem->RelocateChildSyncMode(x);
            // The indicator gets 6 when the sorted column ends at or right of x and so moves with
            // the resize, otherwise 3. The drag event below tests bit 4, which is set in 6 but not
            // in 3.
            if (m_nSortedCol >= 0 && m_pIndicator)
                if (CHMICtrlBase* btn = m_pHeader->GetCtrlByIndex(m_nSortedCol))
                    m_pIndicator->SetSyncType(btn->GetCtrlRect().right >= x ? 6 : 3);
            return 0;
        }
        case CTRL_EVENT_DRAGPOINT:
            // The drag distance is signed but travels in an unsigned parameter; the cast to int
            // brings back negative values when a column shrinks.
            ResizeShotItem((long)(int)wParam);
            if (m_pIndicator && (m_pIndicator->GetSyncType() & 4))
                m_pIndicator->OffsetCtrl((int)wParam, 0);
            return 0;
        // Ends the resize by clearing the marks made at the press, so that a later size change
        // treats the columns alike again.
        case CTRL_EVENT_RELEASEPOINT:
            if (m_pShotItem)
                m_pShotItem->RecoverDefSyncMode();
            if (m_pIndicator)
                m_pIndicator->SetSyncType(3);
            return 0;
        case CTRL_EVENT_COLUMNFIT:
            ResizeToFit((short)(lParam & 0xFFFF));
            return 0;
        default:
            break;
        }
    }
    if (event == CTRL_EVENT_RESIZED && ctrl && ctrl == m_pShotItem) {
        // Both parameters are pointers, to the old and the new size, and are read only during this
        // call.
        OnRowResized(*reinterpret_cast<const SIZE*>(wParam), *reinterpret_cast<const SIZE*>(lParam));
        return 0;
    }
    if (event == CTRL_EVENT_RESIZED && ctrl && ctrl == m_pHScroll) {
        // The bar is needed only while it is narrower than the rows; before any grid exists its
        // visibility is left alone.
        if (m_nGridCount)
            m_pHScroll->SetStyle(CTRL_STYLE_VISIBLE,
                                 reinterpret_cast<const SIZE*>(lParam)->cx < Width(m_pGrids[0].GetRect()), 0);
        return 0;
    }
    return CHMIListCtrl::OnHMIEvent(ctrl, event, wParam, lParam);
}

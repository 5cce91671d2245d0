// The drawn list's slot mapper (row numbers of a page onto the template row)
// and its slots (the grids a page shows, each painting and forwarding input
// through the template row).
#include "ctrls/list/ListCtrl.h"

// There is one template row for all slots, so the result is good only until the next call binds it
// again. With a start of 20, relative index 3 is row 23. A row outside the holder's range binds
// null data.
CHMIListShotItem* CHMIListItemDynamicShot::Shot(int index, const RECT& rc, int relative)
{
    if (!m_pShotItem)
        return nullptr;
    const int row = relative ? index + m_nStart : index;
    m_pShotItem->BindData(m_pHolder ? m_pHolder->GetData(row) : nullptr, rc, row);
    return m_pShotItem;
}

// ---- CHMIItemGrid ----

CHMIListShotItem* CHMIItemGrid::Bind()
{
    // Must run before each use of the template row, as another grid may have bound it since.
    return m_pShot ? m_pShot->Shot(m_nGridNo, m_rc, 1) : nullptr;
}

void CHMIItemGrid::Redraw()
{
    if (m_pList)
        m_pList->RedrawGridRect(m_rc);
}

int CHMIItemGrid::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    CHMIListShotItem* row = Bind();
    if (!row || !m_pList)
        return 0;
    RECT clip = m_rc;
    // A grid that doesn't touch the paint area is skipped; without a paint struct the whole grid
    // is drawn.
    if (ps && !IntersectRect(&clip, &m_rc, &ps->rcPaint))
        return 0;
    row->SetListRect(m_pList->GetCtrlRect());
    // In a single-column list the row may be wider than its grid, so the clip is stretched to the
    // right. With a grid from 0 to 200, a row 300 wide and a paint area ending at 250, it ends at
    // 250.
    if (m_pList->GetColumnNum() == 1) {
        RECT full = row->GetCtrlRect();
        const int w = full.right - full.left;
        if (clip.right < m_rc.left + w && (!ps || ps->rcPaint.right > clip.right))
            clip.right = ps ? std::min<LONG>(ps->rcPaint.right, m_rc.left + w) : m_rc.left + w;
    }
    // The last two values tell the row how far the clip starts from the grid's own corner.
    tagUIPAINTSTRUCT sub = {clip, clip.left - m_rc.left, clip.top - m_rc.top};
    row->SetRePaintFlag(1);
    return row->OnPaint(xdc, &sub);
}

// Binds the template row to this slot, then calls the given handler on it. Results 1 and 2 repaint
// the grid if the caller asked for it; the double click is the one that doesn't. Without a
// template row the result is 0.
int CHMIItemGrid::Forward(int (CHMIListShotItem::*fn)(int, const POINT&), int flags, const POINT& pt, bool redraw)
{
    CHMIListShotItem* row = Bind();
    if (!row)
        return 0;
    const int r = (row->*fn)(flags, pt);
    if (redraw && (r == 1 || r == 2))
        Redraw();
    return r;
}

int CHMIItemGrid::OnLButtonDown(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnLButtonDown, flags, pt, true);
}

int CHMIItemGrid::OnLButtonDblClk(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnLButtonDblClk, flags, pt, false);
}

int CHMIItemGrid::OnLButtonUp(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnLButtonUp, flags, pt, true);
}

int CHMIItemGrid::OnRButtonDown(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnRButtonDown, flags, pt, true);
}

int CHMIItemGrid::OnRButtonUp(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnRButtonUp, flags, pt, true);
}

int CHMIItemGrid::OnMouseMove(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnMouseMove, flags, pt, true);
}

int CHMIItemGrid::GetFitSize(XDC* xdc, int col)
{
    CHMIListShotItem* row = Bind();
    return row ? row->GetFitSize(xdc, col) : 0;
}

// Copies pointers only, so both mappers then serve the same holder and template row.
CHMIListItemDynamicShot& CHMIListItemDynamicShot::operator=(const CHMIListItemDynamicShot& o)
{
    m_pHolder = o.m_pHolder;
    m_pShotItem = o.m_pShotItem;
    m_nStart = o.m_nStart;
    m_nPerPage = o.m_nPerPage;
    return *this;
}

CHMIItemGrid& CHMIItemGrid::operator=(const CHMIItemGrid& o)
{
    m_pShot = o.m_pShot;
    m_rc = o.m_rc;
    m_nGridNo = o.m_nGridNo;
    m_pList = o.m_pList;
    return *this;
}

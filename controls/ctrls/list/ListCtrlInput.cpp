// CHMIListCtrl input: presses, releases and drags over the grids, double and
// right clicks, wheel, keys and gestures.
#include "ctrls/list/ListCtrl.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ScopedCS.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListPaging.h"

namespace {

using Lock = CScopedCS<CHMIListCtrl>;

// y goes in the high word and x in the low one, so (30, 5) becomes 0x0005001E. The mask stops the
// sign bits of a negative x from overwriting y; a receiver must read each half as a signed 16-bit
// value.
LONG PackPoint(const POINT& pt)
{
    return (LONG)(((DWORD)pt.y << 16) | ((DWORD)pt.x & 0xFFFF));
}

}  // namespace

using listpaging::g_clicksAllowed;
using listpaging::g_run;

int CHMIListCtrl::OfferGrids(int (CHMIItemGrid::*fn)(int, const POINT&), int flags, const POINT& pt, int maxResult,
                             int* grid)
{
    Lock lock(this);
    for (int g = 0; g < m_nGridCount; ++g) {
        const int r = (m_pGrids[g].*fn)(flags, pt);
        // An answer above maxResult counts as a miss and the search goes on: with a limit of 2, a
        // slot that returns 3 is passed over, though its handler has already run.
        if (r >= 1 && r <= maxResult) {
            *grid = g;
            return r;
        }
    }
    *grid = -1;
    return 0;
}

int CHMIListCtrl::PressRow(int (CHMIItemGrid::*fn)(int, const POINT&), int flags, const POINT& pt, int* grid,
                           bool* changed)
{
    // Held from the search to the change of m_nCurSel, so that the rows cannot shift in between.
    // The change is reported through *changed because the caller fires the event after this lock
    // is released.
    Lock lock(this);
    *changed = false;
    const int r = OfferGrids(fn, flags, pt, 2, grid);
    if (*grid < 0)
        return 0;
    const int row = m_pGrids[*grid].GetItemIndex();
    if (row != m_nCurSel) {
        if (HMIListData* old = m_holder.GetData(m_nCurSel)) {
            old->status = HMI_STATUS_NORMAL;
            RedrawRow(m_nCurSel);
        }
        m_nCurSel = row;
        *changed = true;
    }
    return r;
}

int CHMIListCtrl::OnLButtonDown(int flags, const POINT& pt)
{
    if (!IsVisible() || !IsEnable() || !PtInRect(&m_rcCtrl, pt))
        return 0;
    m_bMoved = 0;
    m_nHitTest = 0;
    if (!g_clicksAllowed)
        return 1;
    // A press during a paging run only stops the run; it selects nothing.
    if (g_run.running) {
        StopPage();
        return 1;
    }
    // Offered before the rows, and remembered as active so that OnLButtonUp hands it the release
    // even when the pointer has left it.
    if (m_pScroll && m_pScroll->OnLButtonDown(flags, pt)) {
        m_pActiveCtrl = m_pScroll;
        return 1;
    }
    int grid = -1;
    bool changed = false;
    const int r = PressRow(&CHMIItemGrid::OnLButtonDown, flags, pt, &grid, &changed);
    if (grid < 0)
        return CHMICtrlContainer::OnLButtonDown(flags, pt);
    if (changed)
        FireEvent(CTRL_EVENT_SELCHANGE, (UINT)m_nCurSel, 0);
    m_nHitTest = r;
    FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
    SetFocus();
    m_ptPress = pt;
    // Looked up after the events, as a handler may have changed the selection or the rows.
    HMIListData* sel = m_holder.GetData(m_nCurSel);
    if (m_bDragEnable && sel && sel->exchangeable) {
        m_dragGrid = m_pGrids[grid];
        m_ptDrag = pt;
        m_bDragging = 1;
        FireEvent(CTRL_EVENT_PRESSPOINT, (UINT)m_nCurSel, PackPoint(pt));
    }
    m_pActiveCtrl = m_pShotItem;
    return 1;
}

int CHMIListCtrl::OnLButtonUp(int flags, const POINT& pt)
{
    // Comes before the checks below so that the scroll bar is let go even if the list has been
    // hidden, disabled or has lost focus since the press.
    if (m_pActiveCtrl && m_pActiveCtrl == m_pScroll)
        m_pScroll->OnLButtonUp(flags, pt);
    if (!IsVisible() || !IsEnable() || !IsFocus())
        return 0;
    if (!g_clicksAllowed)
        return 1;
    if (m_pScroll && m_pActiveCtrl != m_pScroll && m_pScroll->OnLButtonUp(flags, pt))
        return 1;
    int grid = -1;
    // The limit is 3 here, against 2 for a press: an answer of 3 claims the release, and ends a
    // drag, but is not a click.
    const int r = OfferGrids(&CHMIItemGrid::OnLButtonUp, flags, pt, 3, &grid);
    if (grid < 0) {
        // Released off the rows, the drag is dropped: no row moves and CTRL_EVENT_RELEASEPOINT is
        // not fired.
        if (m_bDragging) {
            m_bDragging = 0;
            if (m_bDragEnable)
                Redraw(nullptr, 0);
        }
        return CHMICtrlContainer::OnLButtonUp(flags, pt);
    }
    if ((r == 1 || r == 2) && !m_bMoved && pt.x == m_ptPress.x && pt.y == m_ptPress.y) {
        FireEvent(CTRL_EVENT_SETCURSEL, (UINT)grid, 0);
        FireEvent(CTRL_EVENT_CLICK, 0, 0);
    }
    if (m_bDragging) {
        const int target = m_pGrids[grid].GetItemIndex();
        if (m_bDragImmediate)
            DoDragResult(target, grid);
        m_bDragging = 0;
        Redraw(nullptr, 0);
        FireEvent(CTRL_EVENT_RELEASEPOINT, (UINT)target, grid);
    }
    return 1;
}

void CHMIListCtrl::DoDragResult(int target, int)
{
    if (target == m_nCurSel || m_nCurSel < 0 || !m_holder.GetData(target))
        return;
    const int steps = abs(m_nCurSel - target);
    // The row moves by swaps with its neighbour, so the rows it passes keep their order: from 2 to
    // 5, A B C D E F becomes A B D E F C, where a single swap would give A B F D E C. Each round
    // reads m_nCurSel anew and needs ExchangeItem to have moved it along with the row.
    for (int i = 0; i < steps; ++i) {
        const int sel = m_nCurSel;
        const int next = sel > target ? sel - 1 : sel + 1;
        if (!ExchangeItem(sel, next, 1))
            break;
    }
}

int CHMIListCtrl::OnMouseMove(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnMouseMove(flags, pt) && !m_bDragging && !PtInRect(&m_rcCtrl, pt)) {
        // Leaving the list still takes highlights off its rows.
    }
    if (m_pScroll && m_pScroll->OnMouseMove(flags, pt) && m_pActiveCtrl == m_pScroll)
        return 1;
    {
        Lock lock(this);
        if (m_pShotItem)
            m_pShotItem->ClearRevolvingActive();
        // Each slot gets the move, not just the one under the pointer, so that a slot the pointer
        // has left can drop its highlight.
        for (int g = 0; g < m_nGridCount; ++g)
            m_pGrids[g].OnMouseMove(flags, pt);
    }
    if (m_bDragging && (flags & MK_LBUTTON) && IsVisible() && IsFocus() && m_nGridCount) {
        m_dragGrid.OffsetRect(pt.x - m_ptDrag.x, pt.y - m_ptDrag.y);
        m_ptDrag = pt;
        if (pt.y <= m_pGrids[0].GetRect().top) {
            if (!IsFirstPage() && PageUp(1))
                m_dragGrid.SetGridNo(m_dragGrid.GetGridNo() + 1);
        } else if (pt.y >= m_pGrids[m_nGridCount - 1].GetRect().bottom) {
            if (!IsLastPage() && PageDown(1))
                m_dragGrid.SetGridNo(m_dragGrid.GetGridNo() - 1);
        }
        Redraw(nullptr, 0);
        FireEvent(CTRL_EVENT_DRAGPOINT, 0, PackPoint(pt));
    }
    return 1;
}

int CHMIListCtrl::OnLButtonDblClk(int flags, const POINT& pt)
{
    if (!IsVisible() || !IsEnable() || !PtInRect(&m_rcCtrl, pt))
        return 0;
    if (m_pScroll && m_pScroll->OnLButtonDblClk(flags, pt))
        return 1;
    int grid = -1;
    if (OfferGrids(&CHMIItemGrid::OnLButtonDblClk, flags, pt, 2, &grid))
        FireEvent(CTRL_EVENT_DBLCLICK, (UINT)m_nCurSel, 0);
    else
        return CHMICtrlContainer::OnLButtonDblClk(flags, pt);   // the header's edges, say
    return 1;
}

int CHMIListCtrl::OnRButtonDown(int flags, const POINT& pt)
{
    if (!IsVisible() || !IsEnable() || !PtInRect(&m_rcCtrl, pt))
        return 0;
    m_bMoved = 0;
    m_nHitTest = 0;
    int grid = -1;
    bool changed = false;
    // Selects as a left press does, but is not held back by paging, is not offered to the scroll
    // bar and starts no drag.
    const int r = PressRow(&CHMIItemGrid::OnRButtonDown, flags, pt, &grid, &changed);
    if (grid < 0)
        return CHMICtrlContainer::OnRButtonDown(flags, pt);
    if (changed)
        FireEvent(CTRL_EVENT_SELCHANGE, (UINT)m_nCurSel, 0);
    m_nHitTest = r;
    FireEvent(CTRL_EVENT_RBUTTONDOWN, 0, 0);
    SetFocus();
    m_pActiveCtrl = m_pShotItem;
    return 1;
}

int CHMIListCtrl::OnRButtonUp(int flags, const POINT& pt)
{
    if (!IsVisible() || !IsEnable())
        return 0;
    int grid = -1;
    const int r = OfferGrids(&CHMIItemGrid::OnRButtonUp, flags, pt, 3, &grid);
    if (grid < 0)
        return CHMICtrlContainer::OnRButtonUp(flags, pt);
    if (r == 1 || r == 2) {
        // The event carries the address of this local copy, so a handler must copy the point if it
        // needs it after returning.
        POINT p = pt;
        FireEvent(CTRL_EVENT_ITEMRBUTTONUP, (UINT)m_pGrids[grid].GetItemIndex(), (LONG)(LONG_PTR)&p);
        FireEvent(CTRL_EVENT_RBUTTONUP, 0, 0);
    }
    KillFocus();
    return 1;
}

void CHMIListCtrl::ClearHighlight(int row)
{
    HMIListData* d = m_holder.GetData(row);
    if (!d)
        return;
    if (d->status == HMI_STATUS_HIGHLIGHT)
        d->status = HMI_STATUS_NORMAL;
    for (int c = 0; c < GetCellCount(); ++c)
        if (d->cells && d->cells[c].status == HMI_STATUS_HIGHLIGHT)
            d->cells[c].status = HMI_STATUS_NORMAL;
    RedrawRow(row);
}

int CHMIListCtrl::OnMouseWheel(UINT flags, short delta, const POINT& pt)
{
    {
        // The highlight is taken off before the container handles the wheel, since it is stored in
        // the row and would travel with it away from the pointer.
        Lock lock(this);
        ClearHighlight(GetCurHighLightItemIndex());
    }
    return CHMICtrlContainer::OnMouseWheel(flags, delta, pt);
}

int CHMIListCtrl::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (!IsFocus())
        return CHMICtrlContainer::OnKeyDown(key, repeat, keyFlags);
    const int count = m_holder.GetCount();
    int step = 0;
    switch (key) {
    case VK_LEFT:
    case VK_NUMPAD4:
        step = -1;
        break;
    case VK_RIGHT:
    case VK_NUMPAD6:
        step = 1;
        break;
    case VK_UP:
    case VK_NUMPAD8:
        step = -(m_nColumns > 0 ? m_nColumns : 1);
        break;
    case VK_DOWN:
    case VK_NUMPAD2:
        step = m_nColumns > 0 ? m_nColumns : 1;
        break;
    default:
        return CHMICtrlContainer::OnKeyDown(key, repeat, keyFlags);
    }
    const bool horizontal = key == VK_LEFT || key == VK_RIGHT || key == VK_NUMPAD4 || key == VK_NUMPAD6;
    if (horizontal && m_nColumns <= 1)
        return CHMICtrlContainer::OnKeyDown(key, repeat, keyFlags);
    if (count <= 0 && step > 0)
        return CHMICtrlContainer::OnKeyDown(key, repeat, keyFlags);
    int cursor = GetCurHighLightItemIndex();
    if (cursor < 0)
        cursor = m_nCurSel >= 0 ? m_nCurSel : 0;
    int target = cursor + step;
    // No wrapping and no partial step: with 10 rows in 3 columns, down from row 8 aims at 11 and
    // stays at 8. The key still counts as handled.
    if (target < 0 || target >= count)
        target = cursor;
    if (target != cursor) {
        ClearHighlight(cursor);
        if (cursor == m_nCurSel)
            SetCurSel(cursor);
        // The selected row keeps its own status. The next key then finds no highlight and starts
        // from m_nCurSel, which is this row, so the cursor is not lost.
        if (target != m_nCurSel)
            if (HMIListData* d = m_holder.GetData(target)) {
                d->status = HMI_STATUS_HIGHLIGHT;
            }
        const int page = m_pScroll ? m_pScroll->GetCurPageNum() : 1;
        // Pages count from 1: with 10 slots, page 2 covers rows 10 to 19, so target 9 pages up and
        // target 20 pages down.
        if (step < 0 && target < (page - 1) * m_nGridCount)
            PageUp(1);
        else if (step > 0 && target > page * m_nGridCount - 1)
            PageDown(1);
        RedrawRow(target);
    }
    return 1;
}

int CHMIListCtrl::OnHMIGesture(UINT valid, UINT code, LONG)
{
    if (valid != 1 || (m_pActiveCtrl && m_pActiveCtrl == m_pScroll))
        return 0;
    const int distance = (int)(code >> 16), direction = (int)(code & 0xFFFF);
    const int gridH = m_nGridCount ? m_pGrids[0].GetRect().bottom - m_pGrids[0].GetRect().top : 0;
    // Half the height of m_nItemPerPage rows; as the distance is doubled below, a page is earned
    // for each quarter of that height. With slots 40 high and 10 per page the divisor is 200, so a
    // distance of 100 gives 1 page and 99 gives 0. Without slots the result is 0 pages.
    const int divisor = (gridH * m_nItemPerPage) / 2;
    const int pages = divisor ? (distance * 2) / divisor : 0;
    if (pages == 0)
        return 0;
    int paged = 0;
    if (direction == 1)
        paged = PageDown(pages);
    else if (direction == 2)
        paged = PageUp(pages);
    // The selection is cleared only if the list did page, and CTRL_EVENT_SELCHANGE is not fired
    // here.
    if (paged) {
        if (HMIListData* d = m_holder.GetData(m_nCurSel))
            d->status = HMI_STATUS_NORMAL;
        m_nCurSel = -1;
    }
    m_bMoved = 1;
    return 1;
}

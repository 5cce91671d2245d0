// CHMIListCtrl paging: the top row, page steps, the paging timer that runs
// a multi-page step one page a tick, and the click pause after it.
#include "ctrls/list/ListCtrl.h"

#include "ScopedCS.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListPaging.h"

namespace listpaging {

PagingRun g_run;
int g_clicksAllowed = 1;

}  // namespace listpaging

namespace {

HWND g_pauseHwnd = nullptr;

using Lock = CScopedCS<CHMIListCtrl>;

}  // namespace

using listpaging::PagingRun;
using listpaging::g_clicksAllowed;
using listpaging::g_run;

// Rounds the row to the page that holds it instead of putting it first. With 10 rows a page, row
// 25 gives (25 + 1 + 9) / 10 = page 3, so the top becomes 20. If the list has only 27 rows and 10
// grids, the limit is 17 and the top is pulled back to it, so the grids stay filled.
int CHMIListCtrl::SetTopIdx(int row)
{
    const int count = m_holder.GetCount();
    if (m_pScroll && m_nItemPerPage > 0) {
        int page = (row + 1 + m_nItemPerPage - 1) / m_nItemPerPage;
        if (page < 1)
            page = 1;
        if (page > m_pScroll->GetTotalPageNum())
            page = m_pScroll->GetTotalPageNum();
        // A bar with no pages brings the page down to 0, and the bar is then left as it is.
        if (page >= 1)
            m_pScroll->SetCurPageNum(page, 0);
        // The page is read back from the bar, so the top row follows the page the bar really
        // holds.
        int top = (m_pScroll->GetCurPageNum() - 1) * m_nItemPerPage;
        const int limit = count - m_nGridCount;
        if (top > limit)
            top = limit > 0 ? limit : 0;
        m_nTop = top < 0 ? 0 : top;
    } else {
        m_nTop = 0;
    }
    // The slot mapper adds this start to each grid number, so it must change together with m_nTop
    // or the grids would draw other rows than the list reports.
    m_shot.SetShotStartPos(m_nTop);
    Redraw(nullptr, 0);
    return 1;
}

// A list without a bar counts as being on its last page. The second test covers a top row that
// SetTopIdx pulled back to fill the grids.
int CHMIListCtrl::IsLastPage()
{
    if (!m_pScroll || m_pScroll->IsLastPage())
        return 1;
    return m_nTop == m_holder.GetCount() - m_nGridCount;
}

int CHMIListCtrl::GetCurPageNum() const
{
    return m_pScroll ? m_pScroll->GetCurPageNum() : 0;
}

int CHMIListCtrl::GetTotalPageNum() const
{
    return m_pScroll ? m_pScroll->GetTotalPageNum() : 0;
}

int CHMIListCtrl::IsClickAllowed()
{
    return g_clicksAllowed;
}

int CHMIListCtrl::IsPaging()
{
    return g_run.running;
}

// One tick takes at most one step. The end is tested before the step, so a bar already there is
// not scrolled, and again after it, so the run stops at once without waiting for another tick.
void CALLBACK CHMIListCtrl::PagingProc(HWND hwnd, UINT, UINT_PTR, DWORD)
{
    if (!g_run.running || !g_run.bar) {
        KillTimer(hwnd, LIST_PAGING_TIMER_ID);
        return;
    }
    CHMIScrollBarCtrl* bar = g_run.bar;
    auto atEnd = [bar] { return g_run.forward ? bar->IsLastPage() : bar->IsFirstPage(); };
    if (!atEnd()) {
        if (g_run.forward)
            bar->ScrollDown();
        else
            bar->ScrollUp();
    }
    // The tick is counted whether or not the bar moved, so a run can't outlast the number of pages
    // asked for.
    --g_run.remaining;
    if (g_run.remaining <= 0 || atEnd()) {
        KillTimer(hwnd, LIST_PAGING_TIMER_ID);
        if (g_run.list)
            g_run.list->SetDelayMask(0);
        // A run that finishes by itself starts no click pause; StopPage does that for a run that
        // is cut short.
        g_run = PagingRun();
    }
}

// Windows timers repeat until killed, so this one kills itself first to act as a one-shot, then
// lets clicks through again.
void CALLBACK CHMIListCtrl::PauseProc(HWND hwnd, UINT, UINT_PTR, DWORD)
{
    KillTimer(hwnd, LIST_PAGING_PAUSE_TIMER_ID);
    g_clicksAllowed = 1;
    g_pauseHwnd = nullptr;
}

// Starts the timed part of a multi-page step. A request in the direction already running is
// dropped and the old count stands, even when it comes from another list. A request the other way
// stops the old run first.
void CHMIListCtrl::StartPaging(CHMIListCtrl* list, int forward, int pages)
{
    if (g_run.running) {
        if (g_run.forward == forward)
            return;
        g_run.list->StopPage();
    }
    HWND hwnd = list->m_pScroll ? list->m_pScroll->GetParentHwnd() : nullptr;
    // Without a window or a timer there is no run; the page StepPages has already turned still
    // stands.
    if (!hwnd || !SetTimer(hwnd, LIST_PAGING_TIMER_ID, LIST_PAGING_PERIOD, PagingProc))
        return;
    g_run.running = 1;
    g_run.list = list;
    g_run.bar = list->m_pScroll;
    g_run.hwnd = hwnd;
    g_run.forward = forward;
    g_run.remaining = pages;
    // Both ways of ending a run, in PagingProc and in StopPage, set this mask back to 0.
    list->SetDelayMask(1);
}

// Stops the shared run whichever list it is called on, and clears the delay mask of the list that
// owns the run.
void CHMIListCtrl::StopPage()
{
    if (!g_run.running)
        return;
    if (g_run.hwnd)
        KillTimer(g_run.hwnd, LIST_PAGING_TIMER_ID);
    // Kept aside because resetting g_run clears the handle that the pause timer needs.
    HWND hwnd = g_run.hwnd;
    if (g_run.list)
        g_run.list->SetDelayMask(0);
    g_run = PagingRun();
    // Clicks are blocked only once the timer is really set, since PauseProc is what allows them
    // again.
    if (hwnd && SetTimer(hwnd, LIST_PAGING_PAUSE_TIMER_ID, LIST_PAGING_PAUSE, PauseProc)) {
        g_clicksAllowed = 0;
        g_pauseHwnd = hwnd;
    }
}

// The first page turns at once and the timer takes the rest: n = 4 scrolls the bar here and leaves
// 3 ticks. A result of 1 means that paging began, not that the target page is reached.
int CHMIListCtrl::StepPages(int forward, int n)
{
    if (n <= 0 || (forward ? IsLastPage() : IsFirstPage()))
        return 0;
    if (m_pScroll) {
        if (forward)
            m_pScroll->ScrollDown();
        else
            m_pScroll->ScrollUp();
        if (n > 1)
            StartPaging(this, forward, n - 1);
    }
    return 1;
}

int CHMIListCtrl::PageDown(int n) { return StepPages(1, n); }

int CHMIListCtrl::PageUp(int n) { return StepPages(0, n); }

// Pages count from 1. Going from page 2 to page 5 becomes PageDown(3), one step now and two by
// timer.
int CHMIListCtrl::GoToPage(int page)
{
    if (!m_pScroll || page < 1 || page > m_pScroll->GetTotalPageNum())
        return 0;
    const int cur = m_pScroll->GetCurPageNum();
    if (page > cur)
        return PageDown(page - cur);
    if (page < cur)
        return PageUp(cur - page);
    return PageDown(1);
}

// The delta is in rows, but SetTopIdx snaps the target to a page. With 10 rows a page and a start
// of 10, a delta of -1 aims at row 9 and so shows page 1 from row 0.
int CHMIListCtrl::Scroll(int delta)
{
    const int count = m_holder.GetCount();
    const int start = m_shot.GetShotStartPos();
    int target = start + delta;
    if (target < 0)
        target = 0;
    if (target >= count)
        target = count - m_nItemPerPage > 0 ? count - m_nItemPerPage : 0;
    if (target == start || (delta < 0 && IsFirstPage()) || (delta > 0 && IsLastPage()))
        return 0;
    SetTopIdx(target);
    return 1;
}

// Runs after the bar has changed its page, while m_nTop and the mapper still hold the old one. The
// slide therefore draws the old rows moving away, and the new start is set only after it.
void CHMIListCtrl::OnPageEvent(_CTRL_EVENT event)
{
    const int count = m_holder.GetCount();
    int onPage = m_nGridCount;
    if (m_pScroll && m_pScroll->IsLastPage() && m_nGridCount > 0) {
        // With 27 rows and 10 grids the last page holds 7; a remainder of 0 means a full page.
        onPage = count % m_nGridCount;
        if (onPage == 0)
            onPage = m_nGridCount;
    }
    const bool slide = IsStyle(LIST_STYLE_SLIDE) && m_pShotItem && m_nGridCount > 0;
    const bool back = event == CTRL_EVENT_PAGEBACK;
    const int steps = m_nScrollInterval;
    const int d = m_nGridCount ? m_pGrids[0].GetRect().bottom - m_pGrids[0].GetRect().top : 0;
    if (slide && steps >= 2) {
        const RECT rs = m_pShotItem->GetCtrlRect();
        const int shift = (rs.bottom - rs.top) + m_pShotItem->GetItemGapX();
        for (int c = 0; c < m_nColumns; ++c) {
            RECT base = back ? m_pGrids[0].GetRect() : m_pGrids[std::max(onPage - 1, 0)].GetRect();
            OffsetRect(&base, 0, back ? -shift : shift);
            // Grid numbers count from the mapper's start, so -1 binds the row just above the page
            // and onPage the row just below it.
            m_pSlideGrids[c].SetGridNo(back ? -1 : onPage);
            m_pSlideGrids[c].SetRect(base);
        }
        for (int s = 0; s < steps - 1; ++s) {
            const int dy = back ? d / steps : -d / steps;
            for (int g = 0; g < onPage && g < m_nGridCount; ++g)
                m_pGrids[g].OffsetRect(0, dy);
            for (int c = 0; c < m_nColumns; ++c)
                m_pSlideGrids[c].OffsetRect(0, dy);
            Redraw(nullptr, 1);
            // The wait blocks the calling thread. With 5 steps and a scroll sleep of 100 there are
            // 4 frames of 20 ms each.
            Sleep(m_nScrollSleep / (unsigned)steps);
        }
    }
    int top = m_pScroll ? (m_pScroll->GetCurPageNum() - 1) * m_nItemPerPage : 0;
    if (top < 1)
        top = 0;
    // The last page keeps its short length here: with 27 rows it starts at 20, where SetTopIdx
    // would go back to 17.
    if (top > count - onPage)
        top = count - onPage > 0 ? count - onPage : 0;
    m_nTop = top;
    m_shot.SetShotStartPos(top);
    if (slide && steps >= 2) {
        // Undoes the slide exactly because it divides before it multiplies, as the frames did.
        // With d = 34 and 4 steps, three frames move 8 each, 24 in all; 34 * 3 / 4 would give 25
        // and leave the grids one pixel off.
        const int dy = (back ? -d : d) / steps * (steps - 1);
        for (int g = 0; g < onPage && g < m_nGridCount; ++g)
            m_pGrids[g].OffsetRect(0, dy);
        for (int c = 0; c < m_nColumns; ++c)
            m_pSlideGrids[c].SetGridNo(-2);
    }
    Redraw(nullptr, 0);
}

long CHMIListCtrl::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (ctrl && ctrl == m_pScroll && (event == CTRL_EVENT_PAGEBACK || event == CTRL_EVENT_PAGEFORWARD)) {
        // A sliding list without a template row drops the page event, so the container doesn't see
        // it either.
        if (IsStyle(LIST_STYLE_SLIDE) && !m_pShotItem)
            return 0;
        {
            // The lock covers the whole page change, its sleeps included, and is released before
            // the event goes on to the container.
            Lock lock(this);
            OnPageEvent(event);
        }
        return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
    }
    if (event == CTRL_EVENT_REDRAW && lParam != 0 && ctrl != this)
        return 0;
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

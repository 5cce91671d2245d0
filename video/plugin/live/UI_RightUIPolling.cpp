// Polling on the right panel: the next page is filled from the polling list
// with channels whose devices are online, then swapped in for the shown one
// at each period; the pages, the pool and the map under their locks.
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include <algorithm>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "module/DriverHooks.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "LogWriter.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "UI_MessageBox.h"
#include "replay/UI_PopListWnd.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "live/UI_VideoWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
#include "bus/BusInfo.h"

// ---- polling ----

UINT CUI_RightUIContainer::PollFillDelayMs()
{
    // A page is filled 5 s before it is shown; a period of 5 s or less from
    // the database or the file still leaves a second between fills.
    const int ms = g_nPollSeconds * 1000 - 5000;
    return ms < 1000 ? 1000u : (UINT)ms;
}

bool CUI_RightUIContainer::TakeOnlinePair(const std::vector<CUI_VideoWnd*>& page, std::pair<VehicleEntry*, int>* pair,
                                          std::string* code, std::string* plate)
{
    if (!m_pPolling)
        return false;
    // One pass over the list at most: with fewer online channels than panes
    // the rest of the panes stay free instead of the search going round for
    // ever, and a channel already on the page is not opened twice.
    const size_t n = m_pPolling->size();
    for (size_t i = 0; i < n; ++i) {
        if (m_nPollCursor >= n)
            m_nPollCursor = 0;
        std::pair<VehicleEntry*, int> p;
        const bool got = m_pPolling->At(m_nPollCursor, &p);
        m_nPollCursor = m_nPollCursor + 1 >= n ? 0 : m_nPollCursor + 1;
        if (!got || !p.first)
            continue;
        bool shown = false;
        for (CUI_VideoWnd* pane : page)
            shown = shown || (pane->m_pEntry == p.first && pane->m_nChannel == p.second && !pane->m_bIdle);
        if (shown || !VehicleCodeAndPlate(p.first, code, plate))
            continue;
        if (GetDeviceManager().IsDeviceOnline(*code)) {
            *pair = p;
            return true;
        }
    }
    return false;
}

void CUI_RightUIContainer::StartPolling(PollingList* list)
{
    m_pPolling = list;
    if (!list || !m_pCurPage)
        return;
    m_nPollCursor = 0;
    {
        CScopedCS<CRITICAL_SECTION> g(CurLock());
        for (CUI_VideoWnd* pane : *m_pCurPage) {
            if (!pane->m_bIdle)
                continue;
            std::pair<VehicleEntry*, int> p;
            std::string code, plate;
            if (!TakeOnlinePair(*m_pCurPage, &p, &code, &plate))
                break;   // a whole pass found nothing: the other panes stay free
            pane->SetEntry(p.first, p.second);
            pane->m_bIdle = 0;
            pane->PushCommand(code, p.second, plate);
        }
    }
    SetTimer(POLL_TIMER_FILL, PollFillDelayMs(), nullptr);
}

void CUI_RightUIContainer::OnFillTimer()
{
    KillTimer(POLL_TIMER_FILL);
    if (!m_pPolling)
        return;   // stopped while the timer message was queued
    const int n = g_nGridSize < 1 ? 1 : g_nGridSize > 3 ? 3 : g_nGridSize;
    {
        CScopedCS<CRITICAL_SECTION> nx(NextLock());
        std::vector<CUI_VideoWnd*>& next = *m_pNextPage;
        while ((int)next.size() < n * n) {
            std::pair<VehicleEntry*, int> p;
            std::string code, plate;
            if (!TakeOnlinePair(next, &p, &code, &plate))
                break;   // the swap fills the page up with free panes
            CUI_VideoWnd* pane = nullptr;
            {
                // A channel of the page on screen keeps its pane and stream.
                CScopedCS<CRITICAL_SECTION> cur(CurLock());
                auto it = std::find_if(m_pCurPage->begin(), m_pCurPage->end(), [&](CUI_VideoWnd* w) {
                    return w->m_pEntry == p.first && w->m_nChannel == p.second;
                });
                if (it != m_pCurPage->end()) {
                    pane = *it;
                    m_pCurPage->erase(it);
                }
            }
            if (pane) {
                next.push_back(pane);
                continue;
            }
            {
                // A pane whose stop has not run yet still shows its channel:
                // handed another one, the stop would be dropped and the old
                // stream left playing.
                CScopedCS<CRITICAL_SECTION> pl(&m_csPool);
                auto idle = std::find_if(m_pool.begin(), m_pool.end(),
                                         [](CUI_VideoWnd* w) { return w->m_bIdle != 0; });
                if (idle != m_pool.end()) {
                    pane = *idle;
                    m_pool.erase(idle);
                }
            }
            if (!pane)
                pane = NewPane();
            next.push_back(pane);
            pane->SetEntry(p.first, p.second);
            pane->m_bIdle = 0;
            pane->PushCommand(code, p.second, plate);
        }
    }
    SetTimer(POLL_TIMER_SWAP, 5, nullptr);
}

void CUI_RightUIContainer::StopPane(CUI_VideoWnd* pane)
{
    // Polling panes are outside the pane map and their entries may already
    // be detached: the pane stops by the code it opened with.
    pane->StopStream();
}

void CUI_RightUIContainer::OnSwapTimer()
{
    KillTimer(POLL_TIMER_SWAP);
    if (!m_pPolling)
        return;
    {
        CScopedCS<CRITICAL_SECTION> a(&m_csPageA), b(&m_csPageB);
        std::swap(m_pCurPage, m_pNextPage);
        ++m_nPollSwaps;
    }
    if (CUI_VideoWnd* sel = m_pSelected) {
        m_pSelected = nullptr;
        sel->m_bSelected = 0;
        if (sel->m_hWnd)
            ::InvalidateRect(sel->m_hWnd, nullptr, TRUE);
        sel->RedrawBorder();
    }
    {
        CScopedCS<CRITICAL_SECTION> old(NextLock());
        for (CUI_VideoWnd* pane : *m_pNextPage) {
            StopPane(pane);
            CScopedCS<CRITICAL_SECTION> pl(&m_csPool);
            m_pool.push_back(pane);
        }
        m_pNextPage->clear();
    }
    ShowMode();
    SetTimer(POLL_TIMER_FILL, PollFillDelayMs(), nullptr);
}

void CUI_RightUIContainer::StopPolling()
{
    m_pPolling = nullptr;
    m_nPollCursor = 0;
    KillTimer(POLL_TIMER_SWAP);
    KillTimer(POLL_TIMER_FILL);
    for (CUI_VideoWnd* pane : CurrentPage())
        StopPane(pane);
    CScopedCS<CRITICAL_SECTION> nx(NextLock());
    for (CUI_VideoWnd* pane : *m_pNextPage) {
        StopPane(pane);
        CScopedCS<CRITICAL_SECTION> pl(&m_csPool);
        m_pool.push_back(pane);
    }
    m_pNextPage->clear();
}

std::vector<CUI_VideoWnd*> CUI_RightUIContainer::NextPage()
{
    CScopedCS<CRITICAL_SECTION> g(NextLock());
    return *m_pNextPage;
}

// Polling over the checked vehicles: the check boxes keep the checked list
// and, while polling runs, the polling list the right panel walks.
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include <algorithm>

#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "UI_MessageBox.h"
#include "ctrls/CtrlBtn.h"

using namespace bustree;

// Brings the lists in line with the state the box already shows after the click. m_csChecked is
// taken before m_polling.cs, as in BuildPollingList; the reverse order in one of them could
// deadlock.
void CUI_BusTree::OnCheckClick(CHMICtrlBtn* box, VehicleEntry* entry)
{
    const bool checked = box->IsChecked() != 0;
    const int choice = m_nPollChoice;
    // Choice 0 polls channels 1 to 4, so a vehicle accounts for four pairs; any other choice is
    // the single channel polled.
    const int pairs = choice ? 1 : 4;
    CScopedCS<CRITICAL_SECTION> checkedLock(&m_csChecked);
    CScopedCS<CRITICAL_SECTION> pollingLock(m_polling.cs);
    auto pos = std::find(m_vChecked.begin(), m_vChecked.end(), entry);
    bool refused = false;
    if (checked) {
        if (g_bPolling) {
            if (choice)
                m_polling.pairs.push_back(std::make_pair(entry, choice));
            else
                for (int c = 1; c <= 4; ++c)
                    m_polling.pairs.push_back(std::make_pair(entry, c));
        }
        if (pos == m_vChecked.end())
            m_vChecked.push_back(entry);
    } else if (g_bPolling) {
        // The rest must still fill more than one page of panes.
        if (g_nGridSize * g_nGridSize < (int)m_polling.pairs.size() - pairs) {
            auto& v = m_polling.pairs;
            v.erase(std::remove_if(v.begin(), v.end(), [entry](const std::pair<VehicleEntry*, int>& p) {
                        return p.first == entry;
                    }),
                    v.end());
            if (pos != m_vChecked.end())
                m_vChecked.erase(pos);
        } else {
            // Neither list has changed. With grid size 2 and choice 0, 8 pairs would leave 4, not
            // more than the 4 panes, and are refused; 12 would leave 8 and pass.
            refused = true;
        }
    } else if (pos != m_vChecked.end()) {
        m_vChecked.erase(pos);
    }
    pollingLock.Release();
    checkedLock.Release();
    // Shown after both locks are released, so nobody waits for them while the message is open. The
    // box is checked again to match the lists.
    if (refused) {
        box->SetCheck(1);
        ShowMessageBox(this, QuillonLang(L"Msg_Box_8"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
    }
}

void CUI_BusTree::EndPolling()
{
    // The left panel's check box goes off with the polling it drives.
    if (CUI_LeftUIContainer* left = dynamic_cast<CUI_LeftUIContainer*>(GetParentXWnd()))
        left->StopPolling();
    // Tested again because StopPolling may already have ended the polling.
    if (g_bPolling) {
        BuildPollingList(0, 0);
        g_bPolling = 0;
    }
}

// With start 0 the list is emptied and the panels are told to stop; otherwise it is rebuilt from
// the checked vehicles. Returns 0 only for a start with too few pairs.
int CUI_BusTree::BuildPollingList(int choice, int start)
{
    CScopedCS<CRITICAL_SECTION> checkedLock(&m_csChecked);
    CScopedCS<CRITICAL_SECTION> pollingLock(m_polling.cs);
    m_polling.pairs.clear();
    int ok = 1;
    if (start) {
        m_nPollChoice = choice;
        for (VehicleEntry* e : m_vChecked) {
            if (choice)
                m_polling.pairs.push_back(std::make_pair(e, choice));
            else
                for (int c = 1; c <= 4; ++c)
                    m_polling.pairs.push_back(std::make_pair(e, c));
        }
        // With grid size 2 and choice 0, one vehicle gives 4 pairs for 4 panes and fails; two give
        // 8 and polling starts.
        ok = g_nGridSize * g_nGridSize < (int)m_polling.pairs.size() ? 1 : 0;
        if (!ok)
            m_polling.pairs.clear();
    }
    pollingLock.Release();
    checkedLock.Release();
    // The panels get the address of m_polling itself, not a copy, so it must outlive their polling
    // and its lock must be free by now.
    if (start && ok)
        BroadcastPanelMsg(this, PANEL_MSG_START_POLLING, 0, (int)(INT_PTR)&m_polling);
    else if (!start)
        BroadcastPanelMsg(this, PANEL_MSG_STOP_POLLING, 0, 0);
    return ok;
}

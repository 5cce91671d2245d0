// The tree's search: the search box's list for the chosen field, the field
// chooser and the jump to a found node. UI thread.
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include "ScopedCS.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BaseBusInfo.h"

using namespace bustree;

// Each item's key is the pointer value the matching node got when the tree was loaded, which is
// what lets GoToNode find that node. Changing the key on one side breaks the jump.
void CUI_BusTree::RebuildSearchList()
{
    m_search.Clear();
    if (m_nSearchField == SEARCH_FIELD_COMPANY) {
        std::vector<std::pair<tagDepartmentInfo*, std::wstring>> deps;
        {
            CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
            deps = m_vDepartments;
        }
        for (const auto& d : deps)
            m_search.AddItem((DWORD)(UINT_PTR)d.first, d.second);
        return;
    }
    std::vector<IBusInfo*> order;
    {
        // Copied so that the lock is not held while the session is asked for each vehicle's text.
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        order = m_vVehicleOrder;
    }
    for (IBusInfo* bus : order) {
        std::wstring text;
        BSTR b = nullptr;
        switch (m_nSearchField) {
        case SEARCH_FIELD_PLATE:
            CCommonMethod::GetBusBrand(bus, text);
            break;
        case SEARCH_FIELD_NUMBER:
            bus->GetBusNumber(&b);
            text = TakeBstr(b);
            break;
        case SEARCH_FIELD_SERVER_NUMBER:
            bus->GetBusSIMID(&b);
            text = TakeBstr(b);
            break;
        case SEARCH_FIELD_DRIVER: {
            const tagBusBasicInfo i = BasicInfo(bus);
            // The same 10-byte bound as for the driver in RefreshOverlay.
            text = FromAnsi(i.szDriver, 10);
            break;
        }
        case SEARCH_FIELD_SIM: {
            const tagBusBasicInfo i = BasicInfo(bus);
            text = FromAnsi(i.szSIMNumber, sizeof(i.szSIMNumber));
            break;
        }
        default:
            break;
        }
        // A vehicle with no value for the chosen field is left out of the list.
        if (!text.empty())
            m_search.AddItem((DWORD)(UINT_PTR)bus, text);
    }
}

void CUI_BusTree::SetSearchField(int field)
{
    if (field < 0 || field > 5)
        return;
    // The chooser's index is set even if the field stays the same; only a real change pays for a
    // rebuild.
    m_queryCondition.SetIndex(field);
    if (field == m_nSearchField)
        return;
    m_nSearchField = field;
    RebuildSearchList();
}

void CUI_BusTree::GoToNode(unsigned int key)
{
    if (m_pTree)
        m_pTree->GoToItem(key, -1, 0);
}

void CUI_BusTree::OpenSearchFieldChooser()
{
    // Opens only while the search box is empty, and not a second time while the chooser's window
    // exists.
    if (!m_search.GetEditText().empty() || m_queryCondition.IsCreate() || !m_pSearchBg)
        return;
    RECT sr = m_pSearchBg->GetCtrlRect();
    // Two pixels below the search background: a control with left 10 and bottom 40 gives the
    // client point 10, 42. It is converted because a popup window is placed in screen coordinates.
    POINT pt = {sr.left, sr.bottom + 2};
    ClientToScreen(GetSafeHwndEx(), &pt);
    RECT rc = {pt.x, pt.y, pt.x + 120, pt.y + 150};
    m_queryCondition.m_nIndex = m_nSearchField;
    m_queryCondition.Create(L"COM_POP_SetQueryCondition", this, nullptr, &rc, 0x920B0000, WS_EX_TOOLWINDOW, FALSE);
}

void CUI_BusTree::RestartSearchFieldTimer()
{
    if (!m_queryCondition.IsCreate())
        return;
    // The ID is drawn once from the shared counter and then kept, so a later call restarts the
    // same one-second timer instead of adding another.
    if (!m_queryCondition.m_nTimerID)
        m_queryCondition.m_nTimerID = (UINT)(++CCommonMethod::m_nTimerID);
    m_queryCondition.SetTimer(m_queryCondition.m_nTimerID, 1000, nullptr);
}

/*
 * Binds the page's six radio buttons when the window is created and keeps one of them checked
 * through a single stored index. A click moves the check, then reports the index to the owner
 * callback. The index outlives the window, so a new window opens on the last choice. A timer
 * destroys the popup once the cursor is outside it.
 */
#include <winsock2.h>

#include "tree/UITP_SetQueryCondition.h"
#include "page/Frame.h"
#include "window/PluginUi.h"
#include "ctrls/CtrlBtn.h"

namespace {
// The position in this table is the index given to SetIndex and to the owner: radio_Driver is 3.
const wchar_t* const kFieldRadios[6] = {L"radio_BusBrand",   L"radio_BusID",      L"radio_ServerNumber",
                                        L"radio_Driver",     L"radio_SimNumber",  L"radio_CompanyName"};
}

CUITP_SetQueryCondition::CUITP_SetQueryCondition()
    : m_pRadio(), m_nTimerID(0), m_nOwnerID(200), m_pfnOwner(nullptr), m_pOwnerWnd(nullptr), m_nIndex(0)
{
}

void CUITP_SetQueryCondition::SetIndex(int index)
{
    if (index < 0 || index > 5)
        return;
    // The old button must be cleared while m_nIndex still names it; choosing the same index again
    // unchecks and rechecks it.
    if (m_pRadio[m_nIndex] && m_pRadio[m_nIndex]->GetCtrlType() == CTRL_TYPE_BUTTON)
        static_cast<CHMICtrlBtn*>(m_pRadio[m_nIndex])->SetCheck(0);
    // Stored even with no buttons bound, so an index set before creation is applied by the create
    // event.
    m_nIndex = index;
    if (m_pRadio[index] && m_pRadio[index]->GetCtrlType() == CTRL_TYPE_BUTTON)
        static_cast<CHMICtrlBtn*>(m_pRadio[index])->SetCheck(1);
}

LRESULT CUITP_SetQueryCondition::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) {
            XWnd::OnCreate(wParam, lParam);
            for (int i = 0; i < 6; ++i) {
                m_pRadio[i] = GetFrame()->GetCtrlByName(kFieldRadios[i]);
                if (m_pRadio[i])
                    AddCursorCtrl(m_pRadio[i]);
            }
            SetIndex(m_nIndex);
            return 0;
        }
        if (code == XWND_EVENT_DESTROY) {
            if (m_nTimerID)
                KillTimer(m_nTimerID);
            for (CHMICtrlBase*& r : m_pRadio)
                r = nullptr;
        } else if (code == XWND_EVENT_TIMER && wParam == m_nTimerID && m_nTimerID) {
            if (!CursorInside(GetSafeHwnd()))
                Destroy(0, FALSE);
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK)
        for (int i = 0; i < 6; ++i)
            if (ctrl == m_pRadio[i]) {
                // Done before the callback, so an owner that calls GetIndex already gets the new
                // value.
                SetIndex(i);
                if (m_pfnOwner)
                    m_pfnOwner(m_nOwnerID, 0, m_pOwnerWnd, i, 0);
                return 0;
            }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

/*
 * Shows the current label mode in a three-item radio and passes a new choice to the owner's
 * callback, then destroys itself. The owner sets m_pMode, m_pOwner and m_pfnMode before creating
 * the window, because the create event already reads the mode. Losing the focus closes it without
 * a report.
 */
#include "tree/UITp_MapTreeSet.h"
#include "page/Frame.h"
#include "module/QuillonModule.h"
#include "ctrls/CtrlRadio.h"

CUITp_MapTreeSet::CUITp_MapTreeSet() : m_pRadio(nullptr), m_pMode(nullptr), m_pOwner(nullptr), m_pfnMode(nullptr) {}

LRESULT CUITp_MapTreeSet::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) {
            XWnd::OnCreate(wParam, lParam);
            CHMICtrlBase* r = GetFrame()->GetCtrlByName(L"radio_Type");
            m_pRadio = r && r->GetCtrlType() == CTRL_TYPE_RADIO ? static_cast<CHMIRadioCtrl*>(r) : nullptr;
            if (m_pRadio) {
                m_pRadio->SetText(0, QuillonLang(L"BusNumber"), 0);
                m_pRadio->SetText(1, QuillonLang(L"BusBrand"), 0);
                m_pRadio->SetText(2, QuillonLang(L"BusNumberAndBusBrand"), 0);
                const int mode = m_pMode ? *m_pMode : 0;
                // A mode other than 1 or 2 checks item 0, as does a missing m_pMode.
                m_pRadio->SetCheck(mode == 1 ? 1 : mode == 2 ? 2 : 0);
            }
            return 0;
        }
        if (code == WM_KILLFOCUS && IsCreate()) {
            Destroy(0, FALSE);
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (ctrl == m_pRadio && (code == CTRL_EVENT_CLICK || code == CTRL_EVENT_SETCURSEL)) {
        const int choice = m_pRadio->GetCheck();
        // The mode is not written here: the callback gets the pointer and the choice and decides
        // what to store.
        if (m_pfnMode)
            m_pfnMode(m_pOwner, m_pMode, choice);
        Destroy(0, FALSE);
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

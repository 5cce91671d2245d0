// CUITP_SetQueryCondition: the popup under the search box that chooses the
// field the search list holds (plate, number, server number, driver, SIM or
// company); reports the choice through the search box's owner callback and
// closes once the cursor has left it. UI thread.
#pragma once
#include <windows.h>

#include "tree/UITP_ComboBox.h"
#include "XWnd.h"

class QUILLON_API CUITP_SetQueryCondition : public XWnd
{
public:
    CUITP_SetQueryCondition();
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    void SetIndex(int index);
    int GetIndex() const { return m_nIndex; }
    CHMICtrlBase* m_pRadio[6];
    UINT m_nTimerID;
    int m_nOwnerID;
    SearchOwnerCallback m_pfnOwner;
    void* m_pOwnerWnd;
    int m_nIndex;
};

// CUI_RealToolBar: the live toolbar under the right panel's grid (one, four
// or nine panes, stop all, full screen, snapshot and recording of the
// selected pane); its clicks go to the container.
#pragma once
#include <windows.h>

#include "QuillonDef.h"
#include "XWnd.h"

class CUI_RightUIContainer;

class QUILLON_API CUI_RealToolBar : public XWnd
{
public:
    CUI_RealToolBar() : m_pContainer(nullptr) {}
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    CUI_RightUIContainer* m_pContainer;
};

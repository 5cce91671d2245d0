// CUITp_MapTreeSet: the popup that chooses how the tree labels its vehicles
// (number, plate or both); hands the choice to its owner and closes. UI thread.
#pragma once
#include <windows.h>

#include "QuillonDef.h"
#include "XWnd.h"

class CHMIRadioCtrl;

class QUILLON_API CUITp_MapTreeSet : public XWnd
{
public:
    typedef void (*ModeCallback)(void* owner, int* mode, int choice);
    CUITp_MapTreeSet();
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    CHMIRadioCtrl* m_pRadio;
    int* m_pMode;
    void* m_pOwner;
    ModeCallback m_pfnMode;
};

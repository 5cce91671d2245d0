// CHMICtrl_EX_ToolTip: the native tooltip of an XWnd. Its one tool covers the
// whole client area of the window's timer host; the text follows the control
// the mouse entered (the control's own text when it does not fit or is not
// drawn, or what the window answers to CTRL_EVENT_GETTIPTEXT).
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "CtrlExBase.h"

class XWnd;
class CFrame;

enum { TOOLTIP_TOOL_ID = 45567 };

class MORDANE_API CHMICtrl_EX_ToolTip : public HMICtrl_EX_Base, public CEventSink
{
public:
    CHMICtrl_EX_ToolTip();
    virtual ~CHMICtrl_EX_ToolTip();
    virtual int GetCtrlType() const;
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CEventSink::OnHMIEvent;

    using HMICtrl_EX_Base::Create;
    HWND Create(XWnd* wnd, RECT* rect, const wchar_t* name, DWORD style, DWORD exStyle, HMENU id, void* param);
    void Destroy(XWnd* wnd);
    void RelayEvent(MSG* msg);
    void Activate(BOOL on);
    void SetMaxTipWidth(int width);
    // Registers or removes the tooltip's sink with the page and its direct child pages.
    void AttachPages(CFrame* page, bool attach);
    int IsTipEntered() const { return m_bTipEntered; }

private:
    void ShowTipFor(CHMICtrlBase* ctrl);
    TOOLINFOW ToolInfo(wchar_t* text) const;

    HWND m_hTipWnd;     // also the control's native window
    int m_bTipEntered;  // a control was entered and no mouse move was relayed since
    HWND m_hOwner;      // the timer host the tool covers
};

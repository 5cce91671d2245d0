// CBaseWnd: the native top-level window (class "ToskarWindowClass") of an
// XWnd that is not a child page. It hands every message to its XWnd first
// and deletes itself after the window's last message. UI thread only.
#pragma once
#include <windows.h>

#include "MordaneDef.h"
#include "atl/AtlWin.h"

class XWnd;

// The native top-level window of an XWnd; it deletes itself after the
// window's last message.
class MORDANE_API CBaseWnd : public ATL::CWindowImpl<CBaseWnd, ATL::CWindow, ATL::CWinTraits<0, 0>>
{
public:
    DECLARE_WND_CLASS_EX(L"ToskarWindowClass", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    explicit CBaseWnd(XWnd* owner);
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD msgMapId);
    virtual ~CBaseWnd();
    virtual void OnFinalMessage(HWND hWnd);

    XWnd* m_pOwner;           // cleared when the native window has gone
    HCURSOR m_hHandCursor;    // the system's, not owned
    int m_bHandCursor;        // show the hand on the next WM_SETCURSOR
    bool m_bBorrowed;         // refers to a window it does not own (DoModal2)
};

// ActiveX host windows: the classes "AtlAxWin90" and "AtlAxWinLic90" whose
// window text names the control (a ProgID or a CLSID in braces). The host
// creates the control's object and keeps it for QueryControl; it does no
// in-place activation. Where the control is not installed the host window
// is not created (CreateWindow answers null) and the reason goes to the
// debugger output: a clean failure the caller can test.
#pragma once
#include <ole2.h>

#include "atl/AtlWin.h"

namespace ATL {

// Registers the two host classes for this module; TRUE when both exist.
BOOL AtlAxWinInit();

class CAxWindow : public CWindow
{
public:
    CAxWindow(HWND hWnd = nullptr) : CWindow(hWnd) {}
    static LPCWSTR GetWndClassName() { return L"AtlAxWin90"; }
    HWND Create(HWND parent, const RECT* rect, LPCWSTR control, DWORD style = WS_CHILD | WS_VISIBLE,
                DWORD exStyle = 0, UINT_PTR id = 0);
    // An empty host (no control yet) for CreateControl; null when the window
    // cannot be made.
    HWND CreateHost(HWND parent, const RECT* rect, DWORD style = WS_CHILD | WS_VISIBLE, DWORD exStyle = 0,
                    UINT_PTR id = 0);
    // Creates the named control (ProgID or CLSID in braces) in an empty host;
    // the failure's code when it cannot be made or the host already holds one.
    HRESULT CreateControl(LPCWSTR control);
    // The hosted object's interface; E_FAIL without one.
    HRESULT QueryControl(REFIID iid, void** out) const;
};

}  // namespace ATL

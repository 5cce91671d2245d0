/*
 * Passes each message to the owning XWnd first, then decides by message whether the owner's
 * answer, a fixed answer or default processing counts. For messages outside the switch the owner's
 * result is dropped and default processing follows. The object must be created with new, since it
 * deletes itself after the last message.
 */
#include "BaseWnd.h"

#include <commctrl.h>

#include "XWnd.h"
#include "atl/AtlAx.h"

CBaseWnd::CBaseWnd(XWnd* owner)
    : m_pOwner(owner), m_hHandCursor(LoadCursorW(nullptr, IDC_HAND)), m_bHandCursor(0), m_bBorrowed(false)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    ATL::AtlAxWinInit();
}

CBaseWnd::~CBaseWnd() {}

BOOL CBaseWnd::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD id)
{
    BOOL owner = FALSE;
    LRESULT ownerResult = 0;
    if (m_pOwner)
        owner = m_pOwner->ProcessWindowMessage(hWnd, msg, wParam, lParam, ownerResult, id);
    switch (msg) {
    case WM_CLOSE:
    case WM_GETOBJECT:
        lResult = ownerResult;
        return owner ? TRUE : FALSE;
    case WM_PAINT:
        // The owner painted what was due; a window whose owner has gone paints nothing.
        if (!m_pOwner)
            ValidateRect(hWnd, nullptr);
        lResult = 0;
        return TRUE;
    case WM_ERASEBKGND:
        lResult = 1;   // the page covers the client area: never erased
        return TRUE;
    case WM_SETCURSOR:
        if (!m_bHandCursor)
            return FALSE;
        // The hand lasts for one WM_SETCURSOR; the flag must be set again for the next.
        SetCursor(m_hHandCursor);
        m_bHandCursor = 0;
        lResult = TRUE;
        return TRUE;
    case WM_NCHITTEST:
        if (!owner)
            return FALSE;
        lResult = ownerResult;
        return TRUE;
    default:
        return FALSE;
    }
}

void CBaseWnd::OnFinalMessage(HWND)
{
    // The owner may already refer to another window, so its pointer is cleared only if it still
    // names this one.
    if (m_pOwner && m_pOwner->m_pBaseWnd == this)
        m_pOwner->m_pBaseWnd = nullptr;
    m_pOwner = nullptr;
    delete this;
}

/*
 * Helpers that work on what the caller passes in and keep no state of their own except the GDI+
 * token. BlitCachedPicture leaves its bitmap with the caller, and ShowBoxAfterDelivery may finish
 * its work after it has returned.
 */
#include "window/PluginUi.h"
#include <gdiplus.h>

#include <cwchar>

#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "panelbus/PanelBus.h"
#include "ProductUtility.h"
#include "UI_MessageBox.h"
#include "panelbus/UiDispatch.h"
#include "window/UITp_CommonMenu.h"
#include "XWnd.h"

bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* name)
{
    const wchar_t* n = ctrl ? ctrl->GetCtrlName() : nullptr;
    return n && wcscmp(n, name) == 0;
}

bool CursorInside(HWND hwnd)
{
    POINT pt;
    RECT rc;
    return hwnd && GetCursorPos(&pt) && GetWindowRect(hwnd, &rc) && PtInRect(&rc, pt);
}

ULONG_PTR ModuleGdiplusToken()
{
    // The start is tried once, by the first caller; a failure is kept as 0 and not tried again.
    static ULONG_PTR token = [] {
        ULONG_PTR t = 0;
        Gdiplus::GdiplusStartupInput in;
        if (Gdiplus::GdiplusStartup(&t, &in, nullptr) != Gdiplus::Ok)
            t = 0;
        return t;
    }();
    return token;
}

std::wstring VideoBackImage(const wchar_t* name)
{
    // From the images folder: its path ends in a backslash, the program
    // folder's does not.
    return ProductUtility().GetPath(ProductUtility::PATH_LAYOUT_IMAGES, std::wstring(L"Quillon\\VideoBack\\") + name);
}

void BlitCachedPicture(HDC dc, const RECT& client, HBITMAP* cache, bool rebuild,
                       const std::function<void(HDC mem, const RECT& client)>& paint)
{
    const int w = client.right - client.left, h = client.bottom - client.top;
    HDC mem = CreateCompatibleDC(dc);
    // The bitmap's size is not compared with client, so the caller has to set rebuild after a
    // change of size.
    if (rebuild || !*cache) {
        if (*cache)
            DeleteObject(*cache);
        *cache = CreateCompatibleBitmap(dc, w > 0 ? w : 1, h > 0 ? h : 1);
        HGDIOBJ old = SelectObject(mem, *cache);
        paint(mem, client);
        SelectObject(mem, old);
    }
    HGDIOBJ old = SelectObject(mem, *cache);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void PlaceMenuAtCursor(CUITp_CommonMenu& menu, int rows, int width)
{
    POINT pt;
    GetCursorPos(&pt);
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (pt.x + width > work.right)
        pt.x -= 90;
    // With 5 rows and the cursor at 1000 over a work area ending at 1040, 1000 + 110 is too far
    // down, so the menu opens at 890.
    if (pt.y + 22 * rows > work.bottom)
        pt.y -= 22 * rows;
    menu.SetPosition(pt.x, pt.y);
}

void SizePageToCreateRect(XWnd& wnd)
{
    // A child page has no native window of its own; its m_rcWnd is the
    // rectangle given to Create, in the parent's page (a window's is on the screen).
    RECT rc = wnd.m_rcWnd;
    CFrame* page = wnd.GetFrame();
    if (page && !wnd.m_pBaseWnd && !IsRectEmpty(&rc))
        page->SetCtrlRect(&rc, true);
}

XWnd* BoxOwnerOf(XWnd* container)
{
    if (!container)
        return nullptr;
    XWnd* parent = container->GetParentXWnd();
    return parent ? parent : container;
}

void ShowBoxAfterDelivery(XWnd* owner, const std::wstring& text, const wchar_t* caption, int buttonMode,
                          std::shared_ptr<bool> alive, std::function<void(int)> then)
{
    const bool hasCaption = caption != nullptr;
    const std::wstring cap = hasCaption ? caption : L"";
    // Captures copies of the strings, since a posted box opens after the caller's own may be gone.
    // hasCaption keeps a null caption apart from an empty one.
    auto show = [owner, text, hasCaption, cap, buttonMode, then]() {
        const int answer = ShowMessageBox(owner, text.c_str(), hasCaption ? cap.c_str() : nullptr, buttonMode, 0);
        if (then)
            then(answer);
    };
    // *alive is read on the UI thread just before the box opens. Without an alive flag, or when
    // posting fails, the box is shown at once.
    if (InPanelDelivery() && alive && PostToUiThread([alive, show]() {
            if (*alive)
                show();
        }))
        return;
    show();
}

/*
 * Gives the page tests a real window, ready-made controls and fonts. The window's procedure finds
 * its PageWindow through the window's user data; once a page is attached, painting, mouse and
 * character or key messages go to that page, and the rest to Windows. The page is only pointed to,
 * never deleted here.
 */
#include "PageFixture.h"

TestCtrl* MakeCtrl(HWND hwnd, UINT id, RECT rc, const wchar_t* name, XCOLOR color, DWORD style, int type)
{
    TestCtrl* c = new TestCtrl(type);
    c->Create(hwnd, id, style, &rc, name, 1, 3);
    c->SetColor(color);
    return c;
}

namespace {
const wchar_t kClass[] = L"PallidorPageTestWindow";
}

PageWindow::PageWindow(int w, int h)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);   // a second registration fails harmlessly
    RECT r = {0, 0, w, h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    m_hwnd = CreateWindowW(kClass, L"page test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    // Messages sent during CreateWindowW arrive before this and get the default handling.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    PumpPosted();   // what the window's creation posted
}

PageWindow::~PageWindow()
{
    // Cleared first, so that messages sent while the window is destroyed no longer reach the page,
    // which may already be deleted.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK PageWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    PageWindow* self = reinterpret_cast<PageWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->m_page) {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            self->m_page->DrawBase(dc, &ps.rcPaint);
            EndPaint(h, &ps);
            return 0;
        }
        if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR)
            return self->m_page->TriggerMessage(m, w, l);
    }
    return DefWindowProcW(h, m, w, l);
}

XFONT* NewTestFont(int height, const wchar_t* face)
{
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    // Copies at most 31 characters; the zeroed struct supplies the ending zero.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    XFONT* f = new XFONT();
    f->createFont(lf);
    return f;
}

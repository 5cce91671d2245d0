#include "PluginFixture.h"

#include "TestSupport.h"

namespace plugin_test {

namespace {

ModalDriver* g_driver = nullptr;

BOOL CALLBACK Newest(HWND h, LPARAM lp)
{
    wchar_t cls[64] = {0};
    GetClassNameW(h, cls, 64);
    if (!IsWindowVisible(h) || wcscmp(cls, L"ToskarWindowClass") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(lp) = h;   // the enumeration runs from the top of the z-order
    return FALSE;
}

}  // namespace

std::wstring ResLayout() { return testsupport::UnixPathToWine(QUILLON_RES_DIR) + L"\\Layout\\LayoutQuillon.xml"; }

std::wstring ResLanguage(const wchar_t* file)
{
    return testsupport::UnixPathToWine(QUILLON_RES_DIR) + L"\\MuiLang\\" + file;
}

HWND FindThreadWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), Newest, reinterpret_cast<LPARAM>(&found));
    return found;
}

void ClickAt(HWND window, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void ClickCtrl(HWND window, CHMICtrlBase* ctrl)
{
    const RECT rc = ctrl->GetCtrlRect();
    ClickAt(window, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

ModalDriver::ModalDriver(std::function<void(HWND)> act, DWORD boundMs)
    : m_act(std::move(act)), m_start(GetTickCount()), m_bound(boundMs)
{
    g_driver = this;
    m_timer = SetTimer(nullptr, 0, 50, Tick);
}

ModalDriver::~ModalDriver()
{
    KillTimer(nullptr, m_timer);
    g_driver = nullptr;
}

void CALLBACK ModalDriver::Tick(HWND, UINT, UINT_PTR, DWORD)
{
    ModalDriver* d = g_driver;
    if (!d)
        return;
    if (GetTickCount() - d->m_start > d->m_bound) {
        d->m_timedOut = true;
        if (HWND h = FindThreadWindow())
            PostMessageW(h, WM_CLOSE, 0, 0);
        return;
    }
    if (d->m_acted)
        return;
    HWND h = FindThreadWindow();
    if (!h)
        return;
    d->m_acted = true;
    d->m_hWnd = h;
    d->m_act(h);
}

bool PumpUntil(const std::function<bool()>& done, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > boundMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return true;
}

}  // namespace plugin_test

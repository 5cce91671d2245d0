#include "panelbus/UiDispatch.h"
#include <windows.h>

#include <deque>

#include "ModuleThreads.h"
#include "ScopedCS.h"

namespace {

const wchar_t kClass[] = L"QuillonUiDispatch";
const UINT kWakeMsg = WM_APP + 2;

struct Dispatch
{
    Dispatch() { InitializeCriticalSection(&cs); }
    ~Dispatch() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
    HWND hwnd = nullptr;
    std::deque<std::function<void()>> queue;
};

Dispatch g_dispatch;   // made when the module is loaded

LRESULT CALLBACK DispatchProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kWakeMsg)
        return DefWindowProcW(h, msg, wParam, lParam);
    // One item at a time, taken under the lock and run outside it: the work
    // may post more, or run a modal loop that dispatches further wakes.
    for (;;) {
        std::function<void()> work;
        {
            CScopedCS<CRITICAL_SECTION> lock(&g_dispatch.cs);
            if (g_dispatch.hwnd == h && !g_dispatch.queue.empty()) {
                work = std::move(g_dispatch.queue.front());
                g_dispatch.queue.pop_front();
            }
        }
        if (!work)
            return 0;
        work();
    }
}

}  // namespace

bool StartUiDispatch()
{
    CScopedCS<CRITICAL_SECTION> lock(&g_dispatch.cs);
    const bool running = g_dispatch.hwnd != nullptr;
    lock.Release();
    if (running)
        return true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DispatchProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);   // registered before: fine
    HWND h = CreateWindowW(kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!h)
        return false;
    CScopedCS<CRITICAL_SECTION> hold(&g_dispatch.cs);
    g_dispatch.hwnd = h;
    return true;
}

void StopUiDispatch()
{
    std::deque<std::function<void()>> dropped;
    CScopedCS<CRITICAL_SECTION> lock(&g_dispatch.cs);
    HWND h = g_dispatch.hwnd;
    g_dispatch.hwnd = nullptr;
    dropped.swap(g_dispatch.queue);
    lock.Release();
    if (h) {
        DestroyWindow(h);
        // The class goes with the image it names: a later load registers its own.
        UnregisterClassW(kClass, ThisModule());
    }
}

bool PostToUiThread(std::function<void()> work)
{
    if (!work)
        return false;
    CScopedCS<CRITICAL_SECTION> lock(&g_dispatch.cs);
    HWND h = g_dispatch.hwnd;
    if (h)
        g_dispatch.queue.push_back(std::move(work));
    lock.Release();
    if (h)
        PostMessageW(h, kWakeMsg, 0, 0);   // a lost wake is made up by the next one
    return h != nullptr;
}

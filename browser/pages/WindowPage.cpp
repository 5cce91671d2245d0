/*
 * Lets the built-in test pages move, minimise, maximise and restore the host's top-level window.
 * The delegate recognises the four messages, checks who sent them, finds the root window above the
 * browser's own, and calls the matching function. For a move, the wanted rectangle is first fitted
 * to the work area of the monitor the window belongs to.
 */
#include "BuiltInPages.h"

#include "RefusalLog.h"
#include "LogWriter.h"

namespace window_page {

namespace {

int IntAt(CefRefPtr<CefListValue> args, int i)
{
    // An argument of another type counts as 0, so a fractional number is not rounded; a width or
    // height of 0 is later raised to 100.
    return args->GetType(i) == VTYPE_INT ? args->GetInt(i) : 0;
}

// Moves the host's top-level window: the root ancestor of the browser's.
class ProcessMessageDelegate : public ClientHandler::ProcessMessageDelegate
{
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser> browser, CefProcessId,
                                  const MessageSender& sender, CefRefPtr<CefProcessMessage> message) override
    {
        const std::string name = message->GetName().ToString();
        // The name is checked before the sender, so unrelated messages are passed over without a
        // line in the log.
        if (name != kPosition && name != kMinimize && name != kMaximize && name != kRestore)
            return false;
        // They move the host's whole window: the built-in test pages only.
        if (sender.kind != MessageSender::kMainFrame || sender.origin + "/" != page_host::kOrigin) {
            static RefusalLog s_refusals;
            s_refusals.Write("window test: %s refused from the %s: not a built-in test page", name.c_str(),
                             sender.Describe().c_str());
            // A refused message is still reported as handled, since its name belongs to this
            // delegate.
            return true;
        }
        HWND window = GetAncestor(browser->GetHost()->GetWindowHandle(), GA_ROOT);
        if (!window)
            return true;
        if (name == kPosition) {
            CefRefPtr<CefListValue> args = message->GetArgumentList();
            // A position message with fewer than four arguments moves nothing.
            if (args.get() && args->GetSize() >= 4)
                PlaceTopLevelWindow(window, IntAt(args, 0), IntAt(args, 1), IntAt(args, 2), IntAt(args, 3));
        } else if (name == kMinimize) {
            ToggleMinimized(window);
        } else if (name == kMaximize) {
            ToggleMaximized(window);
        } else {
            ShowWindow(window, SW_RESTORE);
        }
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(ProcessMessageDelegate);
};

}  // namespace

void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates)
{
    delegates.insert(new ProcessMessageDelegate());
}

void FitRectToWorkArea(const RECT& area, int* x, int* y, int* width, int* height)
{
    // In a work area of 1920 x 1040 at 0,0, a request for x 1800, y -20, width 400, height 50
    // becomes x 1520, y 0, width 400, height 100.
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    *x += area.left;
    *y += area.top;
    if (*x < area.left)
        *x = area.left;
    if (*y < area.top)
        *y = area.top;
    if (*width < 100)
        *width = 100;
    else if (*width >= areaW)
        *width = areaW;
    if (*height < 100)
        *height = 100;
    else if (*height >= areaH)
        *height = areaH;
    // The size has to be final before this shift, which uses it. In an area narrower than 100 the
    // width stays 100, so the left edge ends up outside the area.
    if (*x + *width >= area.left + areaW)
        *x = area.left + areaW - *width;
    if (*y + *height >= area.top + areaH)
        *y = area.top + areaH - *height;
}

void PlaceTopLevelWindow(HWND window, int x, int y, int width, int height)
{
    WINDOWPLACEMENT wp = {sizeof(wp)};
    GetWindowPlacement(window, &wp);
    MONITORINFO mi = {sizeof(mi)};
    // The monitor is chosen by the restored rectangle, because a minimised window's current
    // position says nothing about where it will reappear.
    GetMonitorInfoW(MonitorFromRect(&wp.rcNormalPosition, MONITOR_DEFAULTTONEAREST), &mi);
    FitRectToWorkArea(mi.rcWork, &x, &y, &width, &height);
    if (IsIconic(window) || IsZoomed(window)) {
        // The normal rectangle is written before the restore, so the window is meant to come back
        // at the new place instead of the old one.
        SetRect(&wp.rcNormalPosition, x, y, x + width, y + height);
        SetWindowPlacement(window, &wp);
        ShowWindow(window, SW_RESTORE);
        // Not every window system restores to a normal rectangle written while
        // maximised: the restored window is placed again.
        SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
    } else {
        SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
    }
}

void ToggleMinimized(HWND window)
{
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_MINIMIZE);
}

void ToggleMaximized(HWND window)
{
    // A minimised window does not count as zoomed, so this maximises it.
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

}  // namespace window_page

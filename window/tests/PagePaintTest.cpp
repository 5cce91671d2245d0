// The paint around a module's page under a wait: what is due outside the
// page is painted at once, without the page, and what is due on the page is
// left to the caller.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "PagePaint.h"

namespace {

// Holds the rcPaint of each WM_PAINT in order; windows of the class share it, so Window clears it
// before a case starts.
std::vector<RECT> g_painted;

LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint validates the update region; without it the area would stay due and WM_PAINT
        // would keep coming.
        BeginPaint(h, &ps);
        g_painted.push_back(ps.rcPaint);
        EndPaint(h, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(h, msg, w, l);
}

struct Window
{
    HWND h = nullptr;
    Window()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PagePaintTestWindow";
        RegisterClassW(&wc);
        h = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                            wc.hInstance, nullptr);
        // Sends the first WM_PAINT at once, so the clear below drops it and a case sees only its
        // own paints.
        UpdateWindow(h);
        g_painted.clear();
    }
    ~Window() { DestroyWindow(h); }
};

TEST(PagePaint, WhatIsDueOutsideThePageIsPaintedAndThePagePartLeftToTheCaller)
{
    const RECT page = {50, 40, 250, 160};
    const struct
    {
        const char* name;
        RECT due;
        bool pagePart;   // part of due lies on the page
    } cases[] = {
        {"the whole window", {0, 0, 300, 200}, true},
        {"a strip above the page", {0, 0, 300, 30}, false},
        {"the page alone", {60, 50, 200, 150}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        ASSERT_NE(nullptr, w.h);
        InvalidateRect(w.h, &c.due, FALSE);
        EXPECT_EQ(c.pagePart, PaintAroundPage(w.h, page));
        RECT left = {};
        // Nothing stays in the update region, not even the page's part: the return value above
        // tells the caller to paint that.
        EXPECT_FALSE(GetUpdateRect(w.h, &left, FALSE)) << "still due: " << left.left << "," << left.top << " - "
                                                        << left.right << "," << left.bottom;
        bool paintedOutside = false;
        // rcPaint is a bounding rectangle, so painting the whole ring round the page in one go
        // would give 0,0,300,200 and fail; the ring has to come in pieces.
        for (const RECT& r : g_painted) {
            RECT on = {};
            EXPECT_FALSE(IntersectRect(&on, &r, &page)) << "painted on the page";
            paintedOutside = true;
        }
        // The page alone, 60,50,200,150, lies within 50,40,250,160, so no paint may have been
        // recorded.
        EXPECT_EQ(c.due.top < page.top || c.due.left < page.left || c.due.right > page.right ||
                      c.due.bottom > page.bottom,
                  paintedOutside);
    }
}

}  // namespace

// The video panes read from their pixels: a window or its client area as
// drawn, and the masks the pane tests compare (white text on black, coloured
// pictures).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "TestSupport.h"

namespace plugin_test {

// A picture, top row first, 32-bit BGRA.
using Picture = testsupport::Pixels;

// White text on the black idle picture (its smoothed edges included, as
// long as they are bright): what the text masks below compare.
inline bool IsText(COLORREF c)
{
    const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
    const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
    return lo >= 0x80 && hi - lo <= 0x10;
}
// A picture's pixels (the live pane's logo, the playback pane's picture): the
// text and the background are grey.
inline bool IsColoured(COLORREF c)
{
    const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
    const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
    return hi - lo > 0x18;
}

// A window as drawn, whole (a pane's one-pixel frame included).
inline Picture Window(HWND h)
{
    Picture p;
    testsupport::CaptureWindow(h, &p.px, &p.w, &p.h);
    return p;
}

// A window's client area as drawn.
inline Picture Client(HWND h)
{
    const Picture whole = Window(h);
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    const int dx = origin.x - wr.left, dy = origin.y - wr.top;
    Picture p;
    p.w = cr.right;
    p.h = cr.bottom;
    p.px.resize((size_t)p.w * p.h * 4);
    for (int y = 0; y < p.h && y + dy < whole.h; ++y)
        memcpy(&p.px[(size_t)y * p.w * 4], &whole.px[((size_t)(y + dy) * whole.w + dx) * 4], (size_t)p.w * 4);
    return p;
}

// The box around the picture's pixels that is() picks outside skip (empty
// without any).
inline RECT BoxOf(const Picture& p, bool (*is)(COLORREF), const RECT& skip = RECT{0, 0, 0, 0})
{
    RECT box = {p.w, p.h, 0, 0};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const POINT pt = {x, y};
            if (PtInRect(&skip, pt) || !is(p.At(x, y)))
                continue;
            box = {std::min((int)box.left, x), std::min((int)box.top, y), std::max((int)box.right, x + 1),
                   std::max((int)box.bottom, y + 1)};
        }
    return box;
}
// The box around the text pixels outside skip.
inline RECT TextBox(const Picture& p, const RECT& skip) { return BoxOf(p, IsText, skip); }

// How many of the area's pixels are coloured.
inline int ColouredIn(const Picture& p, const RECT& area)
{
    int n = 0;
    for (int y = std::max(0, (int)area.top); y < std::min(p.h, (int)area.bottom); ++y)
        for (int x = std::max(0, (int)area.left); x < std::min(p.w, (int)area.right); ++x)
            n += IsColoured(p.At(x, y)) ? 1 : 0;
    return n;
}

}  // namespace plugin_test

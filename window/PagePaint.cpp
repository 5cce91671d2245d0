/*
 * Paints the due parts of a window around a page rectangle at once. PaintAroundPage reads the
 * update region, splits it at the page and clears it, then marks and paints the outside rectangles
 * one by one. Before each of them PutOffPagePart clears what has become due on the page, because
 * the paint would take that along.
 */
#include "PagePaint.h"

#include <vector>

namespace {

// What is due on the page now waits too: the paint of a rectangle around it
// takes all that is due, also what another thread marked since it was read.
bool PutOffPagePart(HWND window, const RECT& area)
{
    bool putOff = false;
    HRGN due = CreateRectRgn(0, 0, 0, 0);
    HRGN page = CreateRectRgnIndirect(&area);
    const int read = due && page ? GetUpdateRgn(window, due, FALSE) : ERROR;
    // Without a readable region the page's share is unknown, so the whole window is cleared and
    // reported as put off.
    if (read == ERROR) {
        ValidateRect(window, nullptr);
        putOff = true;
    } else if (read != NULLREGION && CombineRgn(page, due, page, RGN_AND) != NULLREGION) {
        ValidateRgn(window, page);
        putOff = true;
    }
    for (HRGN r : {due, page})
        if (r)
            DeleteObject(r);
    return putOff;
}

}  // namespace

bool PaintAroundPage(HWND window, const RECT& page)
{
    bool putOff = false;
    HRGN due = CreateRectRgn(0, 0, 0, 0);
    HRGN onPage = CreateRectRgnIndirect(&page);
    HRGN outside = CreateRectRgn(0, 0, 0, 0);
    std::vector<RECT> rects;
    const bool read = due && onPage && outside && GetUpdateRgn(window, due, FALSE) != ERROR;
    if (read) {
        // The difference must come first, as the next call overwrites onPage. With the page at
        // (100,100)-(300,200) and (0,0)-(400,150) due, outside is the band above the page plus a
        // piece on each side.
        CombineRgn(outside, due, onPage, RGN_DIFF);
        if (CombineRgn(onPage, due, onPage, RGN_AND) != NULLREGION)
            putOff = true;
        const DWORD size = GetRegionData(outside, 0, nullptr);
        std::vector<char> data(size);
        if (size && GetRegionData(outside, size, reinterpret_cast<RGNDATA*>(data.data()))) {
            const RGNDATA* rd = reinterpret_cast<const RGNDATA*>(data.data());
            const RECT* r = reinterpret_cast<const RECT*>(rd->Buffer);
            rects.assign(r, r + rd->rdh.nCount);
        }
    } else {
        putOff = true;
    }
    if (read)
        ValidateRgn(window, due);
    else
        ValidateRect(window, nullptr);
    for (HRGN r : {due, onPage, outside})
        if (r)
            DeleteObject(r);
    for (const RECT& r : rects) {
        if (PutOffPagePart(window, page))
            putOff = true;
        RedrawWindow(window, &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    }
    return putOff;
}

// The picture a stand-in player paints into its window for every frame,
// before the drawing callback runs: a colour that changes with the frame
// (never white, the overlay's colour) and the frame's text in yellow (it
// carries the frame counter and the camera). The window's property
// "VendorSimFrame" then holds the frame's number, so tests wait for frames
// instead of sleeping.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vendorsim {

inline void PaintTestPicture(HWND wnd, HDC dc, unsigned frame, const void* data, size_t len)
{
    RECT rc;
    GetClientRect(wnd, &rc);
    HBRUSH brush =
        CreateSolidBrush(RGB((frame * 37) & 0x7f, (frame * 91) & 0x7f, 0x40 + ((frame * 13) & 0x3f)));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    char text[128];
    size_t n = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (; bytes && n < len && n + 1 < sizeof(text); ++n)
        text[n] = bytes[n] >= 0x20 && bytes[n] < 0x7f ? (char)bytes[n] : '.';
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 0));
    TextOutA(dc, 4, 4, text, (int)n);
}

inline void MarkFrame(HWND wnd, unsigned frame)
{
    GdiFlush();
    SetPropW(wnd, L"VendorSimFrame", (HANDLE)(uintptr_t)frame);
}

}  // namespace vendorsim

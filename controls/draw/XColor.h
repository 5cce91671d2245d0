// XCOLOR: the colour type of the control library.
#pragma once
#include <windows.h>

#include "PallidorDef.h"

// Four bytes in memory order red, green, blue, alpha: the low three bytes read
// as a 32-bit value are a COLORREF (0x00BBGGRR), alpha is the top byte. GDI
// paths use only the COLORREF part; AGG paths use all four bytes.
struct XCOLOR
{
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;

    // Opaque black is the library's default colour.
    XCOLOR() : r(0), g(0), b(0), a(0xFF) {}
    XCOLOR(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha = 0xFF)
        : r(red), g(green), b(blue), a(alpha) {}
    // From the 32-bit value 0xAABBGGRR (a COLORREF with alpha in the top byte).
    static XCOLOR FromValue(DWORD v)
    {
        return XCOLOR((unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF),
                      (unsigned char)((v >> 16) & 0xFF), (unsigned char)(v >> 24));
    }
    DWORD value() const { return (DWORD)r | ((DWORD)g << 8) | ((DWORD)b << 16) | ((DWORD)a << 24); }
    COLORREF cref() const { return RGB(r, g, b); }
    bool operator==(const XCOLOR& o) const { return value() == o.value(); }
    bool operator!=(const XCOLOR& o) const { return value() != o.value(); }
};
static_assert(sizeof(XCOLOR) == 4, "XCOLOR is four bytes R, G, B, A");

// The low 24 bits of a COLORREF with alpha 255: layout colours are opaque.
PALLIDOR_API XCOLOR COLORREF2XCOLOR(COLORREF c);

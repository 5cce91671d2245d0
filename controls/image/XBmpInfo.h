// XBMP_INFO: the decoded image record, and the row-length rule shared by the
// decoders, the images and the drawing context.
#pragma once
#include <windows.h>

#include "PallidorDef.h"

// Pixel layout codes of XBMP_INFO::format.
enum
{
    XBMP_FMT_RGB = 0,      // PNG without alpha: R, G, B, top row first
    XBMP_FMT_RGBA = 1,     // PNG with alpha: R, G, B, A, top row first
    XBMP_FMT_X1R5G5B5 = 4, // 16-bit BMP, file order (bottom row first)
    XBMP_FMT_PALETTE = 8,  // BMP of 8 or fewer bits, colour table in the info block
    XBMP_FMT_BGR = 9,      // 24/32-bit BMP, captured and created images, bottom row first
};

struct XBMP_INFO
{
    HBITMAP hBitmap;           // module resource or a caller's handle
    HICON hIcon;               // icon file or a caller's handle
    int width;
    int height;
    int bpp;                   // 1, 4, 8, 16, 24 or 32
    int format;                // XBMP_FMT_*
    unsigned char* block;      // the pixel allocation (row table in front for decoded images)
    BITMAPINFO* info;          // BMPs: the bitmap-info block (same allocation as block)
    unsigned char** rows;      // one pointer per row
};
static_assert(sizeof(XBMP_INFO) == 36, "XBMP_INFO is a 36-byte record shared with the hosts");

// Bytes per row of a width at a bit depth, rounded up to a multiple of 4; 0 for
// an unknown depth.
PALLIDOR_API int RES_GetStride(int width, int bpp);

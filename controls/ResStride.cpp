#include "XBmpInfo.h"

int RES_GetStride(int width, int bpp)
{
    if (width < 0)
        return 0;
    long long bytes;
    switch (bpp) {
    case 1: bytes = ((long long)width + 7) / 8; break;
    case 4: bytes = ((long long)width + 1) / 2; break;
    case 8: bytes = width; break;
    case 16: bytes = 2LL * width; break;
    case 24: bytes = 3LL * width; break;
    case 32: bytes = 4LL * width; break;
    case 48: bytes = 6LL * width; break;
    case 64: bytes = 8LL * width; break;
    default: return 0;
    }
    bytes = (bytes + 3) & ~3LL;
    // Widths come from files: a row that cannot be addressed is no row.
    return bytes > 0x7FFFFFFF ? 0 : (int)bytes;
}

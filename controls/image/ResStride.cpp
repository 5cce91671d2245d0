/*
 * Forwards the row stride calculation to ImageStride, keeping one formula.
 */
#include "image/XBmpInfo.h"
#include "image/ImageCore.h"

int RES_GetStride(int width, int bpp)
{
    return ImageStride(width, bpp);
}

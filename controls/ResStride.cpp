/*
 * Exposes ImageStride under the name RES_GetStride, with the same results.
 */
#include "XBmpInfo.h"
#include "ImageCore.h"

int RES_GetStride(int width, int bpp)
{
    return ImageStride(width, bpp);
}

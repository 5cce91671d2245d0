/*
 * Validates BMP info blocks and icon files from their headers alone, so that a caller can refuse a
 * bad one before touching a pixel. Each check goes from null and length, through single fields, to
 * computed extents, because a field may be read only once its bytes are known to exist. A failed
 * check returns false and points why at a fixed string; a passed one leaves it null. BmpCheckInfo
 * takes its row length from ImageStride, and nothing is kept between calls.
 */
#include "ImageCore.h"

namespace {

// Larger images are refused: no screen of the system needs them and a hostile
// header must not make us allocate gigabytes.
const int kMaxImageSide = 16384;

}  // namespace

int ImageStride(int width, int bpp)
{
    if (width < 0)
        return 0;
    // 64-bit, since width times 8 can exceed an int before the range test at the end.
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
    // Nine pixels at 1 bit take (9 + 7) / 8 = 2 bytes and become 4; three at 24 bits take 9 and
    // become 12.
    bytes = (bytes + 3) & ~3LL;
    return bytes > 0x7FFFFFFF ? 0 : (int)bytes;
}

bool BmpCheckFileHeader(const uint8_t* data, size_t size)
{
    return data && size >= kBmpFileHeaderSize && GetLE16(data) == kBmpMagic;
}

bool BmpCheckInfo(const uint8_t* data, size_t size, BmpLayout* out, const char** why)
{
    const char* dummy;
    if (!why)
        why = &dummy;
    *why = nullptr;
    if (!data || size < kBmpInfoHeaderSize) {
        *why = "bitmap header truncated";
        return false;
    }
    const uint32_t headerSize = GetLE32(data);
    const int32_t width = (int32_t)GetLE32(data + 4);
    // Read as signed so that a top-down bitmap, stored with a negative height, fails the size
    // test.
    const int32_t height = (int32_t)GetLE32(data + 8);
    const int bpp = GetLE16(data + 14);
    const uint32_t compression = GetLE32(data + 16);
    const uint32_t clrUsed = GetLE32(data + 32);
    if (headerSize < kBmpInfoHeaderSize || headerSize > size) {
        *why = "bitmap header size out of range";
        return false;
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        *why = "bitmap size out of range";
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        *why = "unsupported bit depth";
        return false;
    }
    if (compression != 0) {
        *why = "compressed bitmaps are not supported";
        return false;
    }
    int palette = 0;
    if (bpp <= 8) {
        const uint32_t maxColours = 1u << bpp;
        if (clrUsed > maxColours) {
            *why = "colour count out of range";
            return false;
        }
        // A count of 0 stands for the full table: 16 entries at 4 bits, 256 at 8.
        palette = clrUsed ? (int)clrUsed : (int)maxColours;
    }
    const int stride = ImageStride(width, bpp);
    // Ten pixels by two at 4 bits with clrUsed 0 and a 40-byte header: offset 40 + 4 * 16 = 104,
    // stride 8, so 120 bytes are needed.
    const unsigned long long pixelOffset = (unsigned long long)headerSize + 4ull * palette;
    const unsigned long long need = pixelOffset + (unsigned long long)stride * (unsigned long long)height;
    if (stride <= 0 || need > size) {
        *why = "bitmap rows extend past the data";
        return false;
    }
    if (out) {
        out->width = width;
        out->height = height;
        out->bpp = bpp;
        out->paletteCount = palette;
        out->format = palette ? 8 : (bpp == 16 ? 4 : 9);
        out->pixelOffset = (size_t)pixelOffset;
        out->stride = (size_t)stride;
    }
    return true;
}

bool IcoCheck(const uint8_t* data, size_t size, const char** why)
{
    const char* dummy;
    if (!why)
        why = &dummy;
    *why = nullptr;
    if (!data || size < 6) {
        *why = "icon header truncated";
        return false;
    }
    const uint16_t reserved = GetLE16(data), type = GetLE16(data + 2), count = GetLE16(data + 4);
    if (reserved != 0 || type != 1 || count == 0) {
        *why = "not an icon file";
        return false;
    }
    if (6ull + 16ull * count > size) {
        *why = "icon directory truncated";
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + 16 * i;
        const uint32_t bytes = GetLE32(e + 8), offset = GetLE32(e + 12);
        // With two images the directory ends at 6 + 32 = 38, the lowest offset accepted. The sum
        // is made in 64 bits, as two large 32-bit values could wrap to a small one.
        if (bytes == 0 || offset < 6ull + 16ull * count || (unsigned long long)offset + bytes > size) {
            *why = "icon image outside the file";
            return false;
        }
    }
    return true;
}

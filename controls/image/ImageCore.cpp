/*
 * Validates bitmap and icon bytes against their real length and converts or compacts bitmaps that
 * passed. BmpCheckInfo is the centre: it reads the header, works out where masks, colour table and
 * rows lie, and fills a BmpLayout. BmpCutGap runs it twice to compare two placements, and
 * BmpExpand565 relies on its layout without checking again, so the check has to come first on the
 * same data. The code keeps no state, and sums that could wrap are done in 64 bits.
 */
#include "image/ImageCore.h"

#include <cstdlib>
#include <cstring>

namespace {

// Larger images are refused: no screen of the system needs them and a hostile
// header must not make us allocate gigabytes.
const int kMaxImageSide = 16384;

}  // namespace

int ImageStride(int width, int bpp)
{
    if (width < 0)
        return 0;
    // The wide type keeps the products from overflowing before the range test at the end.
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
    // Rounds up to a multiple of 4: 10 pixels at 24 bits are 30 bytes and become 32; 9 pixels at 1
    // bit are 2 bytes and become 4.
    bytes = (bytes + 3) & ~3LL;
    return bytes > 0x7FFFFFFF ? 0 : (int)bytes;
}

bool BmpCheckFileHeader(const uint8_t* data, size_t size)
{
    return data && size >= kBmpFileHeaderSize && GetLE16(data) == kBmpMagic;
}

size_t BmpFileHeaderPixelOffset(const uint8_t* fileHeader)
{
    const uint32_t off = GetLE32(fileHeader + 10);
    // A file offset of 1078 becomes 1064 within the info block. Anything up to 14 becomes 0, which
    // BmpCheckInfo treats as no offset given.
    return off > kBmpFileHeaderSize ? off - kBmpFileHeaderSize : 0;
}

bool BmpCheckInfo(const uint8_t* data, size_t size, BmpLayout* out, const char** why, size_t pixelOffset)
{
    const char* dummy;
    // A caller may pass no why; pointing it at a local lets the code below set a reason without
    // testing each time.
    if (!why)
        why = &dummy;
    *why = nullptr;
    if (!data || size < kBmpInfoHeaderSize) {
        *why = "bitmap header truncated";
        return false;
    }
    const uint32_t headerSize = GetLE32(data);
    const int32_t width = (int32_t)GetLE32(data + 4);
    const int32_t height = (int32_t)GetLE32(data + 8);
    const int bpp = GetLE16(data + 14);
    const uint32_t compression = GetLE32(data + 16);
    const uint32_t clrUsed = GetLE32(data + 32);
    // From here on headerSize lies between 40 and size, so the later reads just behind or inside
    // the header start within the data.
    if (headerSize < kBmpInfoHeaderSize || headerSize > size) {
        *why = "bitmap header size out of range";
        return false;
    }
    // A negative height marks a top-down bitmap and is refused here, so later code can count on
    // rows stored bottom first.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        *why = "bitmap size out of range";
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        *why = "unsupported bit depth";
        return false;
    }
    // Bitfield masks follow a 40-byte header; longer headers hold them.
    size_t maskBytes = 0;
    bool rgb565 = false;
    if (compression == kBmpBitfields && (bpp == 16 || bpp == 32)) {
        const size_t at = kBmpInfoHeaderSize;
        // A header under 52 bytes has no room for three masks at offset 40, so they are expected
        // behind it and add 12 bytes to the pixel offset. That stretch needs its own length test
        // before it is read.
        if (headerSize < at + 12) {
            maskBytes = 12;
            if (headerSize + maskBytes > size) {
                *why = "bitmap header truncated";
                return false;
            }
        }
        const uint8_t* m = headerSize < at + 12 ? data + headerSize : data + at;
        const uint32_t r = GetLE32(m), g = GetLE32(m + 4), b = GetLE32(m + 8);
        const bool x555 = bpp == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F;
        rgb565 = bpp == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F;
        const bool x888 = bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
        if (!x555 && !rgb565 && !x888) {
            *why = "unsupported bitfield masks";
            return false;
        }
    } else if (compression != kBmpRgb) {
        *why = "compressed bitmaps are not supported";
        return false;
    }
    int palette = 0;
    unsigned long long table = clrUsed;   // above 8 bits a table may still be there, unused
    if (bpp <= 8) {
        const uint32_t maxColours = 1u << bpp;
        // Caps the table at what the depth can index: at 4 bits a count of 17 is refused, and 0
        // means all 16.
        if (clrUsed > maxColours) {
            *why = "colour count out of range";
            return false;
        }
        palette = clrUsed ? (int)clrUsed : (int)maxColours;
        table = (unsigned long long)palette;
    }
    const int stride = ImageStride(width, bpp);
    const unsigned long long rowBytes = (unsigned long long)stride * (unsigned long long)height;
    // A 40-byte header at 8 bits with clrUsed 0 gives 40 + 0 + 4 * 256 = 1064. A huge clrUsed
    // cannot wrap in 64 bits and fails the size test below.
    unsigned long long offset = (unsigned long long)headerSize + maskBytes + 4ull * table;
    // An offset before the end of the table would overlap it and is ignored, not refused. The test
    // against size has to precede the subtraction, which is unsigned.
    if (pixelOffset >= offset && pixelOffset <= size && rowBytes <= size - pixelOffset)
        offset = pixelOffset;   // a gap before the pixels, as the file header says
    // Same order as above: offset <= size is settled first, so size - offset cannot wrap round.
    if (stride <= 0 || offset > size || rowBytes > size - offset) {
        *why = "bitmap rows extend past the data";
        return false;
    }
    if (out) {
        out->width = width;
        out->height = height;
        out->bpp = bpp;
        out->paletteCount = palette;
        out->tableCount = (int)table;
        out->rgb565 = rgb565;
        out->format = palette ? 8 : (bpp == 16 ? 4 : 9);
        out->pixelOffset = (size_t)offset;
        out->stride = (size_t)stride;
    }
    return true;
}

size_t BmpCutGap(uint8_t* data, size_t size, size_t pixelOffset)
{
    BmpLayout packed, placed;
    // The first call finds where the rows would follow the table directly, the second where the
    // file header puts them. Without a true gap between the two nothing is moved.
    if (!pixelOffset || !BmpCheckInfo(data, size, &packed, nullptr) ||
        !BmpCheckInfo(data, size, &placed, nullptr, pixelOffset) || placed.pixelOffset <= packed.pixelOffset)
        return size;
    // The ranges may overlap, hence memmove. With rows at 1080 instead of 1064 in 2080 bytes, 1000
    // bytes move down by 16 and the new size is 2064.
    memmove(data + packed.pixelOffset, data + placed.pixelOffset, size - placed.pixelOffset);
    return size - (placed.pixelOffset - packed.pixelOffset);
}

uint8_t* BmpExpand565(const uint8_t* data, const BmpLayout& layout, size_t* size)
{
    const int stride = ImageStride(layout.width, 24);
    // BmpCheckInfo limits both sides to 16384, so the total stays below 1 GiB and fits the 32-bit
    // size field.
    const size_t total = kBmpInfoHeaderSize + (size_t)stride * (size_t)layout.height;
    uint8_t* block = static_cast<uint8_t*>(calloc(1, total));
    if (!block)
        return nullptr;
    // Width, height and planes are kept from the source header; the fields that differ for plain
    // 24-bit data are then overwritten. The colour count must become 0, as no table is written.
    memcpy(block, data, kBmpInfoHeaderSize);
    PutLE32(block, (uint32_t)kBmpInfoHeaderSize);
    PutLE16(block + 14, 24);
    PutLE32(block + 16, kBmpRgb);
    PutLE32(block + 20, (uint32_t)(total - kBmpInfoHeaderSize));
    PutLE32(block + 32, 0);
    PutLE32(block + 36, 0);
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* s = data + layout.pixelOffset + (size_t)y * layout.stride;
        // Each row starts at its own stride, and the padding at its end keeps the zeros of calloc.
        uint8_t* d = block + kBmpInfoHeaderSize + (size_t)y * stride;
        for (int x = 0; x < layout.width; ++x, s += 2, d += 3) {
            const unsigned v = GetLE16(s);
            // The low bits stay 0, so full white 0xFFFF becomes 248, 252, 248 and not 255.
            d[0] = (uint8_t)((v & 0x1F) << 3);
            d[1] = (uint8_t)(((v >> 5) & 0x3F) << 2);
            d[2] = (uint8_t)((v >> 11) << 3);
        }
    }
    if (size)
        *size = total;
    return block;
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
    // The whole directory must be present before the loop reads it: two images need 6 + 32 = 38
    // bytes.
    if (6ull + 16ull * count > size) {
        *why = "icon directory truncated";
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + 16 * i;
        const uint32_t bytes = GetLE32(e + 8), offset = GetLE32(e + 12);
        // An image may not be empty or begin inside the directory. The sum is made in 64 bits,
        // since offset plus bytes could wrap in 32 and pass.
        if (bytes == 0 || offset < 6ull + 16ull * count || (unsigned long long)offset + bytes > size) {
            *why = "icon image outside the file";
            return false;
        }
    }
    return true;
}

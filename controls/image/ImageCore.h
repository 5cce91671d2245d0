// Checks of image bytes from outside (BMP info blocks, icon files) before any
// pixel is read. Plain C++ over bytes: also built natively for fuzzing.
#pragma once
#include <cstddef>
#include <cstdint>

const uint16_t kBmpMagic = 0x4D42;          // "BM"
const size_t kBmpFileHeaderSize = 14;
const size_t kBmpInfoHeaderSize = 40;

// Bytes per row of a width at a bit depth, rounded up to a multiple of 4; 0 for
// an unknown depth or a row that cannot be addressed.
int ImageStride(int width, int bpp);

const uint32_t kBmpRgb = 0;         // biCompression values
const uint32_t kBmpBitfields = 3;

struct BmpLayout
{
    int width;
    int height;
    int bpp;
    int format;            // 8 palette, 4 X1R5G5B5, 9 B, G, R(, X)
    int paletteCount;      // colour-table entries used for pixels (0 above 8 bits)
    int tableCount;        // colour-table entries in the data (also above 8 bits)
    bool rgb565;           // 16-bit words with 5-6-5 bitfield masks (not format 4 as they stand)
    size_t pixelOffset;    // from the start of the info block
    size_t stride;
};

// The bitmap-info block (a .bmp without its 14-byte file header): header,
// bitfield masks, colour table and every row must lie inside the bytes.
// Refuses compressed and top-down bitmaps, bitfields other than 5-5-5 and
// 5-6-5 (16 bits) and 8-8-8 (32 bits), unknown depths and absurd sizes; why
// names the fault. pixelOffset is the file header's pixel offset less the 14
// bytes of that header (0 when there is none): it is taken when it lies at or
// after the masks and the colour table and every row fits behind it;
// otherwise the pixels follow the colour table.
bool BmpCheckInfo(const uint8_t* data, size_t size, BmpLayout* out, const char** why, size_t pixelOffset = 0);

// The pixel offset of a 14-byte file header, as BmpCheckInfo takes it (0 when
// it points into the file header itself).
size_t BmpFileHeaderPixelOffset(const uint8_t* fileHeader);

// For stores that keep a bitmap without its file header (image packages):
// when the header's pixel offset (as BmpCheckInfo takes it) puts the rows after
// a gap, the gap is cut out of the info block in place. Returns the new size
// (size when there is nothing to cut or the block is refused).
size_t BmpCutGap(uint8_t* data, size_t size, size_t pixelOffset);

// A 5-6-5 bitmap as a new malloc'd 24-bit info block (40-byte header, no
// colour table, B, G, R rows in file order), each channel shifted up to 8 bits
// as 16-bit pixels are shown; null when memory runs out. *size gets its length.
uint8_t* BmpExpand565(const uint8_t* data, const BmpLayout& layout, size_t* size);

// The 14-byte file header starts with "BM".
bool BmpCheckFileHeader(const uint8_t* data, size_t size);

// An icon file: header, directory and every image it lists inside the bytes.
bool IcoCheck(const uint8_t* data, size_t size, const char** why);

// Little-endian readers shared by the format checks.
inline uint16_t GetLE16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}

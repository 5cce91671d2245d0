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

struct BmpLayout
{
    int width;
    int height;
    int bpp;
    int format;            // 8 palette, 4 X1R5G5B5, 9 B, G, R(, X)
    int paletteCount;      // colour-table entries (0 above 8 bits)
    size_t pixelOffset;    // from the start of the info block
    size_t stride;
};

// The bitmap-info block (a .bmp without its 14-byte file header): header,
// colour table and every row must lie inside the bytes. Refuses compressed
// and top-down bitmaps, unknown depths and absurd sizes; why names the fault.
bool BmpCheckInfo(const uint8_t* data, size_t size, BmpLayout* out, const char** why);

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

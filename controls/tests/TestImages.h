// Image bytes built by the tests: PNG (through zlib) and BMP of every depth.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// colourType as in PNG (0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA);
// samples holds the raw scanline samples without filter bytes.
std::string MakePng(int w, int h, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                    const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {});
// An opaque w x h PNG of one colour.
std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b);
// UTF-8 bytes of w, as layout files written by the tests hold them.
std::string Utf8(const std::wstring& w);

// A BMP info block (no 14-byte file header): header, colour table, rows bottom first.
std::string MakeBmpInfo(int w, int h, int bpp, const std::vector<uint8_t>& rowsBottomFirst,
                        const std::vector<uint32_t>& palette = {});
// The same with the 14-byte file header in front.
std::string MakeBmpFile(int w, int h, int bpp, const std::vector<uint8_t>& rowsBottomFirst,
                        const std::vector<uint32_t>& palette = {});

// A .bmp with the parts the decoder tests vary: header size, bitfield masks
// (after a 40-byte header, inside a longer one), a colour table of any depth,
// a gap before the rows and the file header's pixel offset.
struct BmpParts
{
    int w = 1, h = 1, bpp = 24;
    std::vector<uint8_t> rows;           // bottom row first, padded
    std::vector<uint32_t> table;         // written as biClrUsed entries
    uint32_t headerSize = 40;
    std::vector<uint32_t> masks;         // non-empty: BI_BITFIELDS
    size_t gap = 0;                      // bytes between the table and the rows
    long long offBits = -1;              // the file header's pixel offset; -1: where the rows are
};
std::string MakeBmpFromParts(const BmpParts& p);

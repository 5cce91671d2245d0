// Image bytes built by the tests: PNG (through zlib) and BMP of every depth.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// colourType as in PNG (0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA);
// samples holds the raw scanline samples without filter bytes.
std::string MakePng(int w, int h, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                    const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {});
// A BMP info block (no 14-byte file header): header, colour table, rows bottom first.
std::string MakeBmpInfo(int w, int h, int bpp, const std::vector<uint8_t>& rowsBottomFirst,
                        const std::vector<uint32_t>& palette = {});
// The same with the 14-byte file header in front.
std::string MakeBmpFile(int w, int h, int bpp, const std::vector<uint8_t>& rowsBottomFirst,
                        const std::vector<uint32_t>& palette = {});

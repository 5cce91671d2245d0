/*
 * Builds PNG and BMP images in memory as byte strings. Small helpers append integers to the
 * string, high byte first for PNG and low byte first for BMP, and the makers call them in the
 * order the format lays its fields out. The sample and row data are not checked against the sizes
 * given, so callers must pass enough bytes, with BMP rows already padded. The results contain zero
 * bytes, so their length has to come from size().
 */
#include "TestImages.h"

#include <windows.h>
#include <zlib.h>

namespace {

void Be32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s.push_back((char)((v >> (8 * i)) & 0xFF));
}

void Le16(std::string& s, uint32_t v)
{
    s.push_back((char)(v & 0xFF));
    s.push_back((char)((v >> 8) & 0xFF));
}

void Le32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the CRC covers the type and the data. type must have at
// least four characters.
void Chunk(std::string& out, const char* type, const std::string& data)
{
    Be32(out, (uint32_t)data.size());
    std::string td = std::string(type, 4) + data;
    out += td;
    Be32(out, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(td.data()), (uInt)td.size()));
}

}  // namespace

std::string MakePng(int w, int h, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                    const std::vector<uint8_t>& palette, const std::vector<uint8_t>& trns)
{
    int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Rounded up, since a PNG row starts on a whole byte: 9 samples of 1 bit take (9 + 7) / 8 = 2.
    size_t rowBytes = ((size_t)w * channels * bitDepth + 7) / 8;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(samples.data()) + y * rowBytes, rowBytes);
    }
    uLongf clen = compressBound((uLong)raw.size());
    std::string comp(clen, '\0');
    compress(reinterpret_cast<Bytef*>(&comp[0]), &clen, reinterpret_cast<const Bytef*>(raw.data()), (uLong)raw.size());
    comp.resize(clen);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr.push_back((char)bitDepth);
    ihdr.push_back((char)colourType);
    ihdr.append(3, '\0');
    Chunk(out, "IHDR", ihdr);
    if (!palette.empty())
        Chunk(out, "PLTE", std::string(palette.begin(), palette.end()));
    if (!trns.empty())
        Chunk(out, "tRNS", std::string(trns.begin(), trns.end()));
    Chunk(out, "IDAT", comp);
    Chunk(out, "IEND", "");
    return out;
}

std::string MakeBmpInfo(int w, int h, int bpp, const std::vector<uint8_t>& rows, const std::vector<uint32_t>& palette)
{
    std::string s;
    Le32(s, 40);
    Le32(s, w);
    Le32(s, h);
    Le16(s, 1);
    Le16(s, bpp);
    Le32(s, 0);
    Le32(s, (uint32_t)rows.size());
    Le32(s, 2835);
    Le32(s, 2835);
    Le32(s, (uint32_t)palette.size());
    Le32(s, 0);
    // Low byte first turns 0x00RRGGBB into the blue, green, red, zero order of a BMP colour table.
    for (uint32_t c : palette)
        Le32(s, c);
    s.append(rows.begin(), rows.end());
    return s;
}

std::string MakeBmpFile(int w, int h, int bpp, const std::vector<uint8_t>& rows, const std::vector<uint32_t>& palette)
{
    std::string info = MakeBmpInfo(w, h, bpp, rows, palette);
    std::string s;
    Le16(s, 0x4D42);
    Le32(s, (uint32_t)(14 + info.size()));
    Le32(s, 0);
    Le32(s, (uint32_t)(14 + 40 + 4 * palette.size()));
    return s + info;
}

std::string MakeBmpFromParts(const BmpParts& p)
{
    std::string info;
    Le32(info, p.headerSize);
    Le32(info, p.w);
    Le32(info, p.h);
    Le16(info, 1);
    Le16(info, p.bpp);
    Le32(info, p.masks.empty() ? 0 : 3);
    Le32(info, (uint32_t)p.rows.size());
    Le32(info, 2835);
    Le32(info, 2835);
    Le32(info, (uint32_t)p.table.size());
    Le32(info, 0);
    std::string masks;
    for (uint32_t m : p.masks)
        Le32(masks, m);
    // A longer header holds the masks right after its first 40 bytes, then zeros: 108 with three
    // masks is 40 + 12 + 56. Clearing masks keeps them from being written again after this block.
    if (p.headerSize > 40) {
        info += masks;
        masks.clear();
        info.resize(p.headerSize, '\0');
    }
    info += masks;
    for (uint32_t c : p.table)
        Le32(info, c);
    info.append(p.gap, '\xEE');
    // Taken before the rows are added, so it is where they start: 54 for a 40-byte header with no
    // masks, table or gap. A given offBits is written as it is, even if the rows are elsewhere.
    const uint32_t off = p.offBits < 0 ? (uint32_t)(14 + info.size()) : (uint32_t)p.offBits;
    info.append(p.rows.begin(), p.rows.end());
    std::string s;
    Le16(s, 0x4D42);
    Le32(s, (uint32_t)(14 + info.size()));
    Le32(s, 0);
    Le32(s, off);
    return s + info;
}

std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        px.push_back(r);
        px.push_back(g);
        px.push_back(b);
        px.push_back(255);
    }
    return MakePng(w, h, 6, 8, px);
}

std::string Utf8(const std::wstring& w)
{
    // The first call only measures; the explicit length keeps the terminator out of both n and the
    // result.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

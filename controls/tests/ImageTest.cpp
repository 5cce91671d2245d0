// Images: decoders (PNG through libpng, BMP of every depth), refusals of bad
// headers, drawing rules (keys, alpha, stretch, nine-patch) read back from DIBs.
#include "DibFixture.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <zlib.h>

#include "image/DibPixelMap.h"
#include "image/ImageCore.h"
#include "image/Png.h"
#include "image/XBmp.h"

namespace {

// Gives the bytes a malloc block of exactly their size, with no terminator, because RES_LoadBMP2
// takes such a block over when it succeeds. If it refuses, the caller still has to free the block.
char* MallocCopy(const std::string& s)
{
    char* p = static_cast<char*>(malloc(s.size()));
    memcpy(p, s.data(), s.size());
    return p;
}

// Images reach XBMP from files: each call writes the bytes to a file of its own.
void FromPng(XBMP* img, const std::string& png, int unitx = 0, int unity = 0)
{
    // The directory is static because the image reads its file only when it is loaded or first
    // drawn, after this function has returned. The counter gives each call a new name, so two
    // images never share a file.
    static testsupport::TempDir dir;
    static int n = 0;
    std::wstring path = dir.file(L"img" + std::to_wstring(++n) + L".png");
    testsupport::WriteFileBytes(path, png);
    // A unit size of 0 stands for the whole picture: after loading, the unit takes the image's own
    // width and height.
    img->setBitmapFile(path.c_str(), unitx, unity, 0);
}

// Repeatable sample bytes: 0, 37, 74 and so on, modulo 256. As 37 is odd, no value repeats within
// 256 bytes, so a shifted or swapped row shows up in a comparison.
std::vector<uint8_t> Ramp(size_t n, int seed = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)(i * 37 + seed);
    return v;
}

TEST(PngLoader, ColourTypesAndStrides)
{
    struct {
        const char* what;
        int colourType, bitDepth;
        // Bytes in one row of samples as the PNG stores them: three RGB pixels take 9, or 18 at 16
        // bits a channel. The test asks Ramp for twice that, one share for each of the two rows.
        size_t sampleBytes;
        std::vector<uint8_t> palette, trns;
        // What the loader should report. Grey and palette images are widened to 24 bits, or to 32
        // when there is alpha, and format is 1 just for the latter. Three 24-bit pixels are 9
        // bytes padded to 12; three 32-bit pixels are 12 already.
        int bpp, format, stride;
    } cases[] = {
        {"rgb", 2, 8, 9, {}, {}, 24, 0, 12},
        {"rgba", 6, 8, 12, {}, {}, 32, 1, 12},
        {"grey", 0, 8, 3, {}, {}, 24, 0, 12},
        {"grey-alpha", 4, 8, 6, {}, {}, 32, 1, 12},
        {"palette+trns", 3, 8, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 255, 128}, 32, 1, 12},
        {"palette", 3, 8, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {}, 24, 0, 12},
        {"rgb16", 2, 16, 18, {}, {}, 24, 0, 12},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> samples = Ramp(c.sampleBytes * 2);
        // The palettes have three entries, so the ramp is folded into valid indices: 0, 37, 74
        // become 0, 1, 2.
        if (c.colourType == 3)
            for (auto& s : samples) s %= 3;
        std::string png = MakePng(3, 2, c.colourType, c.bitDepth, samples, c.palette, c.trns);
        XBMP_INFO info;
        ASSERT_EQ(1, RES_LoadPNG(&png[0], (int)png.size(), &info)) << c.what;
        EXPECT_EQ(3, info.width) << c.what;
        EXPECT_EQ(2, info.height) << c.what;
        EXPECT_EQ(c.bpp, info.bpp) << c.what;
        EXPECT_EQ(c.format, info.format) << c.what;
        ASSERT_NE(nullptr, info.rows) << c.what;
        // The table of row pointers sits at the start of the same block as the pixels, so freeing
        // the one block releases both.
        EXPECT_EQ((unsigned char*)info.rows, info.block) << c.what;
        EXPECT_EQ(c.stride, (int)(info.rows[1] - info.rows[0])) << c.what;
        // Plain 8-bit RGB must keep its bytes and their R, G, B order. Row 1 is compared because a
        // wrong stride would show there; only its 9 sample bytes are checked, as the padding is
        // not part of the picture.
        if (c.colourType == 2 && c.bitDepth == 8) {
            EXPECT_EQ(0, memcmp(info.rows[1], samples.data() + 9, 9));
        }
        if (c.colourType == 3 && !c.trns.empty()) {
            // tRNS gives the indices 0, 1 and 2 the alphas 0, 255 and 128.
            EXPECT_EQ(samples[0] == 0 ? 0 : (samples[0] == 1 ? 255 : 128), info.rows[0][3]);
        }
        XIMAGE_FREE(&info);
    }
}

TEST(PngLoader, RefusesShortUnsignedAndTruncatedData)
{
    std::string png = MakePng(4, 4, 2, 8, Ramp(48));
    XBMP_INFO info;
    // Seven bytes cannot hold the 8-byte PNG signature, so the length has to be tested before the
    // signature is compared.
    EXPECT_EQ(0, RES_LoadPNG(&png[0], 7, &info));
    std::string bad = png;
    bad[1] = 'X';
    EXPECT_EQ(0, RES_LoadPNG(&bad[0], (int)bad.size(), &info));
    // Ends inside the image data: libpng's read error, no block.
    for (size_t cut : {png.size() - 13, png.size() / 2, (size_t)20}) {
        // The closing IEND chunk is 12 bytes long, so leaving off 13 also takes the last byte of
        // the chunk before it. A cut at 20 ends inside the header chunk, whose data starts at byte
        // 16.
        std::string t = png.substr(0, cut);
        EXPECT_EQ(0, RES_LoadPNG(&t[0], (int)t.size(), &info)) << cut;
        // The same info serves call after call, so a refused load has to leave the block pointer
        // null; otherwise a caller could free or read a block that is not there.
        EXPECT_EQ(nullptr, info.block);
    }
    EXPECT_TRUE(CPng::IsPngData(png.data()));
    EXPECT_FALSE(CPng::IsPngData(bad.data()));
}

// Turns each pair of hex digits into one byte. The loop needs both digits, so an odd last digit is
// dropped, and stoi throws on text that does not start with a hex digit.
std::string FromHex(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back((char)std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

// Six 57-byte files: a 1 x 1 RGB header, then an ancillary chunk declaring
// 0x3FFFFFFF bytes of which 16 follow. Such chunks are skipped as they stream
// past, never allocated at their declared length (the fuzz target's malloc
// limit catches an allocation); here they are refused for their missing bytes.
TEST(PngLoader, OversizedAncillaryChunksAreRefused)
{
    const char* const head = "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de3fffffff";
    const char* const chunks[] = {
        "74455874436f6d6d656e74006162636465666768",   // tEXt
        "7a545874436f6d6d656e740000789c0300000000",   // zTXt
        "69545874436f6d6d656e74000000000061626364",   // iTXt
        "73504c5450616c65747465000800000000000000",   // sPLT
        "7043414c43616c69620000000000000000010000",   // pCAL
        "7343414c01312e3000312e300000000000000000",   // sCAL
    };
    for (const char* chunk : chunks) {
        std::string png = FromHex(head) + FromHex(chunk);
        // 8 signature bytes, 25 for the header chunk, 4 for the declared length, 4 for the type
        // and 16 of data make 57. A mistyped hex string stops here instead of being refused for
        // the wrong reason.
        ASSERT_EQ(57u, png.size());
        XBMP_INFO info;
        EXPECT_EQ(0, RES_LoadPNG(&png[0], (int)png.size(), &info)) << chunk;
        EXPECT_EQ(nullptr, info.block) << chunk;
    }
}

// The same image with and without the chunks the decoder skips: identical pixels,
// and the colour key (tRNS) still gives alpha.
TEST(PngLoader, SkippedChunksLeaveThePixelsAsTheyAre)
{
    // PNG stores its numbers with the high byte first, so the length and the CRC both go through
    // this.
    auto be32 = [](uint32_t v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; };
    // Builds a whole chunk: length, type, data, CRC. The length counts the data alone while the
    // CRC covers type and data, so a tEXt chunk with 15 data bytes declares 15 but is summed over
    // 19.
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string td = std::string(type, 4) + data;
        return be32((uint32_t)data.size()) + td +
               be32((uint32_t)crc32(0, reinterpret_cast<const Bytef*>(td.data()), (uInt)td.size()));
    };
    const std::vector<uint8_t> px = {1, 2, 3, 200, 100, 50, 1, 2, 3, 9, 9, 9};   // 2 x 2 RGB
    // The colour key is given as 16-bit values, so {0, 1, 0, 2, 0, 3} names the colour (1, 2, 3),
    // which is the first pixel of both rows.
    const std::string plain = MakePng(2, 2, 2, 8, px, {}, {0, 1, 0, 2, 0, 3});
    std::string extra = plain;
    // Data with zero bytes in it is built with an explicit length, as the plain string constructor
    // would stop at the first zero.
    const std::string before = chunk("gAMA", std::string("\0\0\xB1\x8F", 4)) + chunk("sBIT", "\x05\x06\x05") +
                               chunk("bKGD", std::string(6, '\x10')) + chunk("pHYs", std::string(9, '\x01')) +
                               chunk("tEXt", std::string("Title\0a picture", 15)) + chunk("prIv", "private");
    // The signature is 8 bytes and the header chunk 4 + 4 + 13 + 4 = 25, so offset 33 is the first
    // place where another chunk may stand.
    extra.insert(33, before);   // after the signature and IHDR
    // The position is counted back from the current end, so the chunks inserted before do not
    // disturb it. An empty IEND takes 12 bytes: length, type and CRC.
    extra.insert(extra.size() - 12, chunk("iTXt", std::string("Note\0\0\0\0\0after the pixels", 25)));   // before IEND
    XBMP_INFO a, b;
    ASSERT_EQ(1, RES_LoadPNG(const_cast<char*>(plain.data()), (int)plain.size(), &a));
    ASSERT_EQ(1, RES_LoadPNG(&extra[0], (int)extra.size(), &b));
    ASSERT_EQ(1, b.format);   // the key made an alpha channel
    // Rows are compared one by one through their pointers. Comparing the whole blocks would fail,
    // because each begins with a pointer table holding its own addresses. Two RGBA pixels make the
    // 8 bytes.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(0, memcmp(a.rows[y], b.rows[y], 8)) << y;
    EXPECT_EQ(0, b.rows[0][3]);     // the key colour is transparent
    EXPECT_EQ(255, b.rows[0][7]);
    XIMAGE_FREE(&a);
    XIMAGE_FREE(&b);
}

TEST(PngLoader, OwnBlockFlipAndBlendOnto1555)
{
    testsupport::TempDir dir;
    std::vector<uint8_t> px = {255, 255, 255, 255, 10, 20, 30, 0, 255, 0, 0, 128, 0, 0, 0, 255};
    std::wstring path = dir.file(L"a.png");
    testsupport::WriteFileBytes(path, MakePng(2, 2, 6, 8, px));
    CPng png;
    ASSERT_TRUE(png.Load(path.c_str(), 0));
    EXPECT_EQ(2, png.GetWidth());
    const unsigned char* p = png.GetPixels();
    // CPng turns the file's R, G, B, A into B, G, R, A, so the second pixel (10, 20, 30) starts
    // with 30. Its colour is kept although its alpha is 0.
    EXPECT_EQ(30, p[4]);   // B, G, R, A
    EXPECT_EQ(10, p[6]);
    // The second surface pixel starts with a mark of its own, so that a blend which wrote anything
    // at alpha 0 would be noticed.
    unsigned short surface[4] = {0, 0x1234, 0, 0};
    png.AlphaBlend16(surface, nullptr, 2, 2, nullptr);
    // White sets all fifteen colour bits, and the expected value has the top bit set as well.
    EXPECT_EQ(0xFFFF, surface[0]);    // white at 255
    EXPECT_EQ(0x1234, surface[1]);    // alpha 0 leaves it
    ASSERT_TRUE(png.Load(path.c_str(), 1));
    EXPECT_EQ(255, png.GetPixels()[2 * 4 + 2]);   // bottom row now first
    // A failed load also drops the picture the object held before, so IsLoaded turns false and the
    // old pixels cannot be taken for the new file's.
    EXPECT_FALSE(png.Load(dir.file(L"none.png").c_str(), 0));
    EXPECT_FALSE(png.IsLoaded());
}

struct BmpCase
{
    int bpp;
    std::vector<uint32_t> palette;
};

// A 3 x 2 image: top row red, green, blue; bottom row white, black, grey.
std::string BmpOfDepth(int bpp)
{
    // Rows are padded to whole 32-bit words: at 1 bit, (3 + 31) / 32 = 1 word or 4 bytes; at 16
    // bits, (48 + 31) / 32 = 2 words or 8 bytes; at 24 bits, 3 words or 12 bytes.
    const int stride = ((3 * bpp + 31) / 32) * 4;
    std::vector<uint8_t> rows(2 * stride, 0);
    // colours by index 0 red 1 green 2 blue 3 white 4 black 5 grey
    const uint32_t rgb[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    const int idx[2][3] = {{3, 4, 5}, {0, 1, 2}};   // bottom row first
    std::vector<uint32_t> palette;
    if (bpp <= 8)
        palette.assign(rgb, rgb + 6);
    // One bit can select only two colours, so black and white replace the six-entry table just
    // assigned.
    if (bpp == 1)
        palette = {0x000000, 0xFFFFFF};
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = rows.data() + r * stride;
        for (int x = 0; x < 3; ++x) {
            const int i = idx[r][x];
            const uint32_t c = rgb[i];
            const uint8_t R = (uint8_t)(c >> 16), G = (uint8_t)(c >> 8), B = (uint8_t)c;
            switch (bpp) {
            // Only the white pixel sets its bit, and the other five fall to black. The leftmost
            // pixel is the highest bit, so white at x = 0 gives 0x80.
            case 1: if (i == 3) row[0] |= (uint8_t)(0x80 >> x); break;
            // Two pixels share a byte with the left one in the high half: indices 3 and 4 are
            // stored as 0x34.
            case 4: row[x / 2] |= (uint8_t)((x % 2) ? i : (i << 4)); break;
            case 8: row[x] = (uint8_t)i; break;
            // Five bits a channel with red on top, low byte first. White becomes 0x7FFF, stored as
            // FF 7F.
            case 16: { uint16_t v = (uint16_t)(((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3)); row[2 * x] = (uint8_t)v; row[2 * x + 1] = (uint8_t)(v >> 8); break; }
            case 24: row[3 * x] = B; row[3 * x + 1] = G; row[3 * x + 2] = R; break;
            case 32: row[4 * x] = B; row[4 * x + 1] = G; row[4 * x + 2] = R; row[4 * x + 3] = 0xFF; break;
            }
        }
    }
    return MakeBmpFile(3, 2, bpp, rows, palette);
}

TEST(BmpLoader, EveryDepthDrawsItsColours)
{
    testsupport::TempDir dir;
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        std::wstring path = dir.file(L"d" + std::to_wstring(bpp) + L".bmp");
        testsupport::WriteFileBytes(path, BmpOfDepth(bpp));
        XBMP_INFO info;
        ASSERT_EQ(1, RES_LoadBMP(path.c_str(), &info)) << bpp;
        // The palette depths all report format 8, the 16-bit file keeps a format of its own, and
        // 24 and 32 bits share format 9.
        EXPECT_EQ(bpp <= 8 ? 8 : (bpp == 16 ? 4 : 9), info.format) << bpp;
        XIMAGE_FREE(&info);
        for (unsigned short target : {24, 32}) {
            DibSurface s(10, 10, target);
            XBMP img;
            img.setBitmapFile(path.c_str(), 0, 0, 0);
            ASSERT_EQ(1, img.draw(&s.xdc, 2, 2, 0, 0, 0, 0, 0)) << bpp;
            // At 1 bit the whole top row is black and only the left pixel of the bottom row is
            // white, so the colour checks further down do not apply. Drawn at (2, 2), that pixel
            // lands on (2, 3).
            if (bpp == 1) {
                EXPECT_TRUE(s.Is(2, 3, 255, 255, 255)) << target;
                EXPECT_TRUE(s.Is(3, 3, 0, 0, 0)) << target;
                continue;
            }
            // A 16-bit file holds only five bits of red. The full value 31 may come back as 0xF8
            // or as 255, depending on how it is widened, and both are accepted; the same slack of
            // 0xF8 serves the checks below.
            EXPECT_TRUE(s.Is(2, 2, 0xF8 & 255, 0, 0) || s.Is(2, 2, 255, 0, 0)) << bpp << "/" << target;
            Bgra g = s.At(3, 2);
            EXPECT_TRUE(g.g >= 0xF8 && g.r == 0 && g.b == 0) << bpp << "/" << target;
            Bgra b = s.At(4, 2);
            EXPECT_TRUE(b.b >= 0xF8 && b.r == 0 && b.g == 0) << bpp << "/" << target;
            // The file stores this row first, but it must appear below the red, green and blue
            // one. Finding white at y = 3 shows that the picture is not upside down.
            Bgra w = s.At(2, 3);
            EXPECT_TRUE(w.r >= 0xF8 && w.g >= 0xF8 && w.b >= 0xF8) << bpp << "/" << target;
            EXPECT_TRUE(s.Is(3, 3, 0, 0, 0)) << bpp << "/" << target;
            EXPECT_TRUE(s.IsWhite(5, 2));   // nothing past the image
        }
    }
}

TEST(BmpLoader, HeadersAreCheckedAgainstTheData)
{
    // These bytes begin at the info header, without the 14-byte file header. Four 24-bit pixels
    // fill 12 bytes, so the four rows take exactly the 48 bytes given and any larger height runs
    // past them.
    const std::string good = MakeBmpInfo(4, 4, 24, std::vector<uint8_t>(48, 7));
    // Overwrites one little-endian 32-bit field of a good image, so each case is wrong in one
    // respect only. In the info header, offset 0 is its size, 4 the width, 8 the height and 16 the
    // compression. A height of 5 asks for 60 bytes of rows where 48 exist.
    auto with32 = [&](size_t off, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[off + i] = (char)(v >> (8 * i));
        return s;
    };
    struct { const char* what; std::string bytes; } cases[] = {
        {"truncated header", good.substr(0, 39)},
        {"rows past the data", good.substr(0, good.size() - 1)},
        {"huge height", with32(8, 100000)},
        {"height past data", with32(8, 5)},
        {"negative height", with32(8, (uint32_t)-4)},
        {"zero width", with32(4, 0)},
        {"header size past data", with32(0, 4000)},
        {"header size too small", with32(0, 12)},
        {"compressed", with32(16, 1)},
        {"depth 7", [&] { std::string s = good; s[14] = 7; return s; }()},
        {"colour count past the depth", MakeBmpInfo(2, 2, 1, std::vector<uint8_t>(8, 0), {0, 1, 2})},
        {"bitfields 4-4-4", [] { BmpParts p; p.bpp = 16; p.rows.assign(4, 0); p.masks = {0xF00, 0xF0, 0xF};
                                 return MakeBmpFromParts(p).substr(14); }()},
        {"bitfields at 24 bits", [] { BmpParts p; p.rows.assign(4, 0); p.masks = {0xFF0000, 0xFF00, 0xFF};
                                      return MakeBmpFromParts(p).substr(14); }()},
        {"colour table past the data", [] { BmpParts p; p.rows.assign(4, 0); p.table.assign(2, 0);
                                            std::string s = MakeBmpFromParts(p).substr(14);
                                            // Offset 32 holds the number of colours used.
                                            // 0x40000000 entries of 4 bytes are 2^32 bytes, which
                                            // wraps to 0 in 32-bit arithmetic, so a size check
                                            // done in 32 bits would let this header through.
                                            PutLE32(reinterpret_cast<uint8_t*>(&s[32]), 0x40000000); return s; }()},
    };
    for (auto& c : cases) {
        XBMP_INFO info;
        char* data = MallocCopy(c.bytes);
        EXPECT_EQ(0, RES_LoadBMP2(data, (int)c.bytes.size(), &info)) << c.what;
        EXPECT_EQ(nullptr, info.rows) << c.what;
        free(data);   // refused bytes stay the caller's
    }
    XBMP_INFO info;
    char* data = MallocCopy(good);
    ASSERT_EQ(1, RES_LoadBMP2(data, (int)good.size(), &info));
    // On success the loader keeps the caller's block instead of copying it. XIMAGE_FREE then
    // releases it, and freeing data here as well would be a double free.
    EXPECT_EQ((unsigned char*)data, info.block);
    XIMAGE_FREE(&info);

    testsupport::TempDir dir;
    std::wstring notBmp = dir.file(L"x.bmp");
    // Long enough for both headers, so it is the missing BM signature that is put to the test, not
    // the length.
    testsupport::WriteFileBytes(notBmp, "XX" + std::string(60, '\0'));
    EXPECT_EQ(0, RES_LoadBMP(notBmp.c_str(), &info));
    EXPECT_EQ(0, RES_LoadBMP(dir.file(L"missing.bmp").c_str(), &info));
}

// A 3 x 2 picture (top row first) whose colours 5-6-5 holds exactly; 5-5-5
// loses the lowest green bit of two of them.
struct Rgb
{
    uint8_t r, g, b;
};
// Red and blue are multiples of 8 and green of 4, as 5-6-5 needs. At 5-5-5 the greens 0x84 and
// 0xFC lose a bit and become 0x80 and 0xF8.
const Rgb kPicture[2][3] = {{{0xF8, 0x00, 0x08}, {0x10, 0x84, 0x20}, {0x00, 0x00, 0xF8}},
                            {{0xF8, 0xFC, 0xF8}, {0x00, 0x00, 0x00}, {0x80, 0x40, 0x20}}};

// The picture's rows at a depth, bottom row first; 8 bits index the picture's palette.
std::vector<uint8_t> PictureRows(int bpp, int greenBits)
{
    const int stride = ((3 * bpp + 31) / 32) * 4;
    std::vector<uint8_t> rows(2 * stride, 0);
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 3; ++x) {
            // The picture is listed from the top and the file from the bottom, so file row 0 takes
            // picture row 1.
            const Rgb c = kPicture[1 - r][x];
            uint8_t* p = &rows[r * stride + x * bpp / 8];
            if (bpp == 8) {
                // Numbers the colours in reading order, 0 to 2 for the top row and 3 to 5 for the
                // bottom. The palette must be filled in that same order.
                p[0] = (uint8_t)((1 - r) * 3 + x);
            } else if (bpp == 16) {
                // With six green bits red starts at bit 11, with five at bit 10; the masks written
                // to the file have to name the same layout.
                const unsigned v = greenBits == 6 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                                  : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                p[0] = (uint8_t)v;
                p[1] = (uint8_t)(v >> 8);
            } else {
                // Serves 24 and 32 bits alike. At 32 bits the fourth byte stays 0, and the picture
                // is still expected to be drawn in full.
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            }
        }
    }
    return rows;
}

// Draws a .bmp file unscaled into a 24-bit surface and compares it with the
// picture at the precision of its pixels.
void ExpectPicture(const std::wstring& path, int greenBits, const std::string& what)
{
    DibSurface s(3, 2, 24);
    XBMP img;
    img.setBitmapFile(path.c_str(), 0, 0, 0);
    // A failed ASSERT leaves this helper only, not the test that called it, so the caller goes on
    // with its next step.
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 0, 0, 0, 0, 0)) << what;
    const int rb = greenBits == 8 ? 8 : 5;
    // Clears the bits the file could not hold: five green bits give the mask 0xF8 and six give
    // 0xFC. Red and blue have five bits at either 16-bit layout, and at 8 bits nothing is cleared.
    const uint8_t rbMask = (uint8_t)(0xFF << (8 - rb)), gMask = (uint8_t)(0xFF << (8 - greenBits));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Rgb c = kPicture[y][x];
            EXPECT_TRUE(s.Is(x, y, c.r & rbMask, c.g & gMask, c.b & rbMask)) << what << " at " << x << "," << y;
        }
}

TEST(BmpLoader, PixelOffsetTablesAboveEightBitsAndBitfields)
{
    std::vector<uint32_t> palette;
    for (const auto& row : kPicture)
        for (const Rgb& c : row) palette.push_back((uint32_t)(c.r << 16 | c.g << 8 | c.b));
    // No pixel refers to these colours. They only push the rows further back, so a loader that
    // looked for pixels right after the header would draw the table as part of the picture.
    const std::vector<uint32_t> junk256(256, 0x00ABCDEF), junk16(16, 0x00123456);
    const std::vector<uint32_t> m555 = {0x7C00, 0x03E0, 0x001F}, m565 = {0xF800, 0x07E0, 0x001F};
    auto parts = [](int bpp, int green, std::vector<uint32_t> table, uint32_t header, std::vector<uint32_t> masks,
                    size_t gap, long long offBits) {
        BmpParts p;
        p.w = 3;
        p.h = 2;
        p.bpp = bpp;
        p.rows = PictureRows(bpp, green);
        p.table = std::move(table);
        p.headerSize = header;
        p.masks = std::move(masks);
        p.gap = gap;
        // The cases try offsets that cannot be right: 0, 30 (inside the header) and 4000 (past the
        // rows). The picture must load all the same, with the rows taken from after the header and
        // the colour table.
        p.offBits = offBits;
        return p;
    };
    // The last three numbers are the green bits that survive, then the expected format and depth.
    // 5-5-5 stays at 16 bits, while 5-6-5 is widened to 24 so that its sixth green bit is not
    // lost.
    struct Case { const char* what; BmpParts parts; int greenBits, format, bpp; } cases[] = {
        {"24-bit, gap before the rows", parts(24, 8, {}, 40, {}, 6, -1), 8, 9, 24},
        {"24-bit, 256-entry colour table", parts(24, 8, junk256, 40, {}, 0, -1), 8, 9, 24},
        {"24-bit, colour table, no pixel offset", parts(24, 8, junk256, 40, {}, 0, 0), 8, 9, 24},
        {"24-bit, pixel offset inside the header", parts(24, 8, {}, 40, {}, 0, 30), 8, 9, 24},
        {"24-bit, pixel offset past the rows", parts(24, 8, {}, 40, {}, 0, 4000), 8, 9, 24},
        {"32-bit, 16-entry table and a gap", parts(32, 8, junk16, 40, {}, 3, -1), 8, 9, 32},
        {"8-bit palette and a gap", parts(8, 8, palette, 40, {}, 10, -1), 8, 8, 8},
        {"16-bit 5-5-5 bitfields", parts(16, 5, {}, 40, m555, 0, -1), 5, 4, 16},
        {"16-bit 5-5-5 bitfields, table and gap", parts(16, 5, junk16, 40, m555, 2, -1), 5, 4, 16},
        {"16-bit 5-6-5 bitfields", parts(16, 6, {}, 40, m565, 0, -1), 6, 9, 24},
        {"16-bit 5-6-5 in a 108-byte header, gap", parts(16, 6, {}, 108, m565, 2, -1), 6, 9, 24},
        {"32-bit 8-8-8 bitfields", parts(32, 8, {}, 40, {0xFF0000, 0xFF00, 0xFF}, 0, -1), 8, 9, 32},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::wstring path = dir.file(L"p.bmp"), copy = dir.file(L"copy.bmp");
        testsupport::WriteFileBytes(path, MakeBmpFromParts(c.parts));
        XBMP_INFO info;
        ASSERT_EQ(1, RES_LoadBMP(path.c_str(), &info)) << c.what;
        EXPECT_EQ(c.format, info.format) << c.what;
        EXPECT_EQ(c.bpp, info.bpp) << c.what;
        EXPECT_EQ(3, info.width) << c.what;
        XIMAGE_FREE(&info);
        ExpectPicture(path, c.greenBits, c.what);

        // Written back, the file header names where the rows are, and reads the same.
        DibPixelMap map;
        FILE* f = _wfopen(path.c_str(), L"rb");
        // The file pointer is tested first, so Read is not called on a file that failed to open.
        ASSERT_TRUE(f && map.Read(f)) << c.what;
        fclose(f);
        f = _wfopen(copy.c_str(), L"wb");
        ASSERT_TRUE(f && map.Write(f)) << c.what;
        fclose(f);
        std::string bytes;
        ASSERT_TRUE(testsupport::ReadFileBytes(copy, &bytes));
        // The field at byte 10 counts from the start of the file, while pixelOffset counts from
        // the info header, hence the 14 bytes of file header added.
        EXPECT_EQ(14 + map.pixelOffset(), GetLE32(reinterpret_cast<const uint8_t*>(&bytes[10]))) << c.what;
        // The rows must be written back byte for byte. That holds for 5-6-5 too: the pixel map
        // keeps its 16-bit rows although RES_LoadBMP reports that file as 24-bit.
        EXPECT_EQ(0, memcmp(&bytes[14 + map.pixelOffset()], c.parts.rows.data(), c.parts.rows.size())) << c.what;
        ExpectPicture(copy, c.greenBits, std::string(c.what) + " (written)");
    }
}

TEST(XbmpLoad, ExtensionsInAnyCaseAndUnknownNames)
{
    testsupport::TempDir dir;
    std::wstring png = dir.file(L"pic.pNg");
    testsupport::WriteFileBytes(png, MakePng(2, 2, 2, 8, Ramp(12)));
    XBMP img;
    img.setBitmapFile(png.c_str(), 0, 0, 0);
    ASSERT_EQ(1, img.loadBitmap());
    EXPECT_EQ(XBMP_SRC_FILE, img.GetSourceKind());
    // wcsstr minds the case, so this also shows that the image holds its file name in capitals,
    // which lets an extension such as pNg match.
    EXPECT_NE(nullptr, wcsstr(img.GetFileName(), L"PIC.PNG"));
    EXPECT_EQ(2, img.unitx());
    EXPECT_EQ(0, img.getImageCount());   // decoded pixels have no GDI bitmap

    std::wstring other = dir.file(L"pic.gif");
    // The bytes are a valid PNG just like the ones above, so the refusal can only come from the
    // extension: the name picks the decoder, not the content.
    testsupport::WriteFileBytes(other, MakePng(2, 2, 2, 8, Ramp(12)));
    XBMP none;
    none.setBitmapFile(other.c_str(), 0, 0, 0);
    EXPECT_EQ(0, none.loadBitmap());
    DibSurface s(4, 4);
    // Drawing tries to load the image first; as that fails, draw returns 0 and leaves the surface
    // untouched.
    EXPECT_EQ(0, none.draw(&s.xdc, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(s.IsWhite(0, 0));
    XBMP empty;
    EXPECT_EQ(0, empty.loadBitmap());

    // Icons: a broken file is refused before the system reads it.
    std::wstring ico = dir.file(L"bad.ico");
    // The header announces five icons, whose directory entries of 16 bytes would need 80 bytes,
    // and only 10 follow.
    testsupport::WriteFileBytes(ico, std::string("\0\0\1\0\5\0", 6) + std::string(10, 'x'));
    XBMP icon;
    icon.setBitmapFile(ico.c_str(), 0, 0, 0);
    EXPECT_EQ(0, icon.loadBitmap());
}

// 4 x 2 sheet of two 2 x 2 cells; left cell red/green rows, right cell blue/white.
XBMP* SheetImage(std::vector<uint8_t>* keep = nullptr)
{
    std::vector<uint8_t> px = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255,
                               0, 255, 0, 0, 255, 0, 255, 255, 255, 255, 255, 255};
    std::string png = MakePng(4, 2, 2, 8, px);
    // The caller owns the image, so the tests put it in a unique_ptr at once. It is not loaded
    // yet, and keep, if given, receives the RGB samples.
    XBMP* img = new XBMP;
    FromPng(img, png, 2, 2);
    if (keep)
        keep->assign(px.begin(), px.end());
    return img;
}

TEST(XbmpDraw, UnitCellAndStretchTypeOneOffset)
{
    DibSurface s(10, 10);
    std::unique_ptr<XBMP> img(SheetImage());
    ASSERT_EQ(1, img->loadBitmap());
    ASSERT_EQ(1, img->draw(&s.xdc, 1, 1, 0, 0, 0, 0, 0));
    EXPECT_TRUE(s.Is(1, 1, 255, 0, 0));
    EXPECT_TRUE(s.Is(2, 1, 255, 0, 0));
    EXPECT_TRUE(s.Is(1, 2, 0, 255, 0));
    EXPECT_TRUE(s.IsWhite(3, 1));   // one unit cell only
    // Stretch type 1 and sx = 1: the source starts at half the unit width.
    ASSERT_EQ(1, img->draw(&s.xdc, 5, 5, 1, 0, 0, 0, 0));
    // The unit is 2 wide, so the source starts at column 1 of the sheet: the second red pixel,
    // then the first blue one. A whole-cell step would have given blue twice.
    EXPECT_TRUE(s.Is(5, 5, 255, 0, 0));
    EXPECT_TRUE(s.Is(6, 5, 0, 0, 255));
}

TEST(XbmpDraw, AlphaZeroKeepsTargetAndWritesAlpha)
{
    std::vector<uint8_t> px = {200, 100, 50, 0, 200, 100, 50, 255};
    std::string png = MakePng(2, 1, 6, 8, px);
    XBMP img;
    FromPng(&img, png);
    DibSurface s(4, 4);
    // Three different channel values, so that a swapped or altered channel of the target is
    // noticed.
    s.Fill(1, 2, 3);
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 0, 0, 0, 0, 0));
    Bgra p = s.At(0, 0);
    EXPECT_EQ(1, p.r);
    EXPECT_EQ(2, p.g);
    EXPECT_EQ(3, p.b);
    // The source alpha is written even where the colour is left alone, so the target's alpha here
    // becomes 0.
    EXPECT_EQ(0, p.a);
    // Opaque: the truncating blend stops one short of the source.
    Bgra q = s.At(1, 0);
    // 255 * 199 = 50745, and shifted right by 8 that is 198, so red ends at 199 although the
    // source says 200.
    EXPECT_EQ(1 + ((255 * (200 - 1)) >> 8), q.r);
    EXPECT_EQ(255, q.a);
    // Alpha at a point: RGBA answers, mode 2 answers 1 without reading.
    RECT rc = {0, 0, 2, 1};
    EXPECT_EQ(0, img.GetAlphaValue(POINT{0, 0}, rc, 0));
    EXPECT_EQ(255, img.GetAlphaValue(POINT{1, 0}, rc, 0));
    EXPECT_EQ(1, img.GetAlphaValue(POINT{0, 0}, rc, 2));
    // The point lies outside the rectangle, and that is decided before the mode: even mode 2
    // answers 0.
    EXPECT_EQ(0, img.GetAlphaValue(POINT{5, 0}, rc, 2));
    std::unique_ptr<XBMP> rgb(SheetImage());
    rgb->loadBitmap();
    // An image without an alpha channel answers 0 even in mode 2 and inside the rectangle.
    EXPECT_EQ(0, rgb->GetAlphaValue(POINT{0, 0}, rc, 2));
}

TEST(XbmpDraw, ColourKeyLeavesTheTarget)
{
    std::vector<uint8_t> px = {0, 255, 0, 10, 20, 30};
    std::string png = MakePng(2, 1, 2, 8, px);
    for (unsigned short bpp : {24, 32}) {
        XBMP img;
        FromPng(&img, png);
        // Pure green reads the same whether the value is taken as RGB or BGR, so the test does not
        // depend on the byte order of the key.
        img.setTransparentColor(0x00FF00);
        img.setTransparentMode(XBMP_TRANS_KEY);
        DibSurface s(4, 4, bpp);
        ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_TRUE(s.IsWhite(0, 0)) << bpp;
        EXPECT_TRUE(s.Is(1, 0, 10, 20, 30)) << bpp;
    }
}

TEST(XbmpDraw, StretchAndNinePatch)
{
    // 3 x 3 image with distinct pixels: stretched to 6 x 6 each pixel doubles.
    std::vector<uint8_t> px;
    // Red runs from 0 to 200 in steps of 25, so it alone identifies each of the nine source
    // pixels, and the checks read nothing else.
    for (int i = 0; i < 9; ++i) {
        px.push_back((uint8_t)(i * 25));
        px.push_back((uint8_t)(255 - i * 25));
        px.push_back(7);
    }
    std::string png = MakePng(3, 3, 2, 8, px);
    auto make = [&](int stretch) {
        XBMP* img = new XBMP;
        FromPng(img, png);
        img->SetStretchType(stretch);
        return img;
    };
    auto pixel = [&](int sx, int sy) { return px[(sy * 3 + sx) * 3]; };
    {
        DibSurface s(12, 12);
        std::unique_ptr<XBMP> img(make(0));
        ASSERT_EQ(1, img->draw(&s.xdc, 0, 0, 0, 0, 0, 6, 6));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(pixel(x / 2, y / 2), s.At(x, y).r) << x << "," << y;
        EXPECT_TRUE(s.IsWhite(6, 0));
    }
    {
        // Nine-patch: corners keep their pixel, the middle repeats the centre.
        DibSurface s(12, 12);
        std::unique_ptr<XBMP> img(make(1));
        // Stretch type 1 on a 3 x 3 image leaves corners of one pixel. In an 8 x 7 target the
        // middle is therefore 6 x 5, columns 1 to 6 and rows 1 to 5.
        ASSERT_EQ(1, img->draw(&s.xdc, 0, 0, 0, 0, 0, 8, 7));
        EXPECT_EQ(pixel(0, 0), s.At(0, 0).r);
        EXPECT_EQ(pixel(2, 0), s.At(7, 0).r);
        EXPECT_EQ(pixel(0, 2), s.At(0, 6).r);
        EXPECT_EQ(pixel(2, 2), s.At(7, 6).r);
        for (int y = 1; y < 6; ++y)
            for (int x = 1; x < 7; ++x)
                EXPECT_EQ(pixel(1, 1), s.At(x, y).r) << x << "," << y;
        // The top edge stretches along its length only, so it repeats the middle pixel of the top
        // row, red 25, and not the centre's 100.
        EXPECT_EQ(pixel(1, 0), s.At(4, 0).r);
        EXPECT_TRUE(s.IsWhite(8, 0));
    }
    {
        // Drawn past the block's edges: clipped, never written outside.
        DibSurface s(4, 4);
        std::unique_ptr<XBMP> img(make(0));
        EXPECT_EQ(1, img->draw(&s.xdc, -3, 2, 0, 0, 0, 9, 9));
        std::unique_ptr<XBMP> nine(make(1));
        EXPECT_EQ(1, nine->draw(&s.xdc, 2, -5, 0, 0, 0, 20, 20));
        // A huge target costs what the block costs, not what the target would.
        EXPECT_EQ(1, img->draw(&s.xdc, -50000, -50000, 0, 0, 0, 100000, 100000));
        EXPECT_EQ(1, nine->draw(&s.xdc, -50000, -50000, 0, 0, 0, 100000, 100000));
        // The nine-patch was drawn last, and in a target from -50000 to 49999 this point is far
        // from all edges. It shows the centre pixel, red 4 * 25 = 100.
        EXPECT_EQ(pixel(1, 1), s.At(2, 2).r);
    }
}

TEST(XbmpHandles, CloseLeavesTheCallersBitmap)
{
    HBITMAP bmp = CreateBitmap(300, 10, 1, 32, nullptr);
    {
        XBMP img;
        img.setBitmap(bmp, 100, 10, 0);
        EXPECT_EQ(XBMP_SRC_HANDLE, img.GetSourceKind());
        EXPECT_EQ(1, img.loadBitmap());
        img.close();
    }
    BITMAP bm;
    // GetObjectW returns the number of bytes it filled in, or 0 for a handle that is gone, so a
    // full count proves that close did not delete the bitmap.
    EXPECT_EQ((int)sizeof(bm), GetObjectW(bmp, sizeof(bm), &bm));
    EXPECT_EQ(300, bm.bmWidth);
    DeleteObject(bmp);
}

TEST(XbmpHandles, CreateCaptureAndFlip)
{
    DibSurface s(8, 8);
    s.xdc.fillSolidRect(0, 0, 8, 4, XCOLOR(255, 0, 0));
    XBMP img;
    ASSERT_EQ(1, img.capture(&s.xdc, 0, 0, 8, 8));
    EXPECT_EQ(XBMP_SRC_CREATED, img.GetSourceKind());
    EXPECT_EQ(XBMP_FMT_BGR, img.info().format);
    DibSurface t(8, 8);
    ASSERT_EQ(1, img.draw(&t.xdc, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(t.Is(0, 0, 255, 0, 0));
    // Only the upper half was filled with red. White at the bottom left shows that the captured
    // copy is neither flipped nor one flat colour.
    EXPECT_TRUE(t.IsWhite(0, 7));
    // The area starts at y = 20 on a surface 8 high, so nothing can be copied and the capture is
    // refused.
    EXPECT_EQ(0, img.capture(&s.xdc, 0, 20, 8, 30));
    // Three 24-bit pixels are 9 bytes, padded to 12, and 12 - 4 = 8. Below, 3 bits still take a
    // whole 4-byte word, and a depth that no bitmap has gives 0.
    EXPECT_EQ(8, RES_GetStride(3, 24) - 4);
    EXPECT_EQ(12, RES_GetStride(3, 32));
    EXPECT_EQ(4, RES_GetStride(3, 1));
    EXPECT_EQ(0, RES_GetStride(3, 7));
}

int g_loads = 0;
int TestLoader(UINT id, const wchar_t*, XBMP* img)
{
    ++g_loads;
    HBITMAP b = CreateBitmap(20, 10, 1, 32, nullptr);
    // An image does not delete a bitmap that was handed to it as a handle, so the one made here
    // has to be deleted by TestReleaser.
    img->setBitmap(b, 0, 0, 0);
    return id == 7 ? 1 : 0;
}
void TestReleaser(UINT, const wchar_t*, XBMP* img) { DeleteObject(img->info().hBitmap); }

TEST(XbmpHandles, RegisteredLoaderCountsLoads)
{
    RES_RegisterResProc(TestLoader, TestReleaser);
    // Other tests may have loaded images already, so the count is compared with its value before
    // this load. The inner block ends the image's life while both procedures are still registered.
    const int before = RES_GetLoadCount();
    {
        XBMP img;
        img.setBitmap((UINT)7, 0, 0, 0);
        EXPECT_EQ(1, img.loadBitmap());
        EXPECT_EQ(before + 1, RES_GetLoadCount());
    }
    // The registration is global, so it is cleared for the tests that run later.
    RES_RegisterResProc(nullptr, nullptr);
}

}  // namespace

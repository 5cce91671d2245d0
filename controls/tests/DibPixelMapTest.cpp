// The DIB pixel map: grey palettes, .bmp round trips, the 16-bit copy.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "image/DibPixelMap.h"

namespace {

// The length of -1 makes the conversion include the terminating zero, so buf can be used as a C
// string; a failed conversion gives an empty string.
std::string Narrow(const std::wstring& w)
{
    char buf[MAX_PATH * 2];
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof(buf), nullptr, nullptr);
    return n > 0 ? std::string(buf) : std::string();
}

TEST(DibPixelMap, GreyPaletteFillAndRoundTrip)
{
    DibPixelMap m;
    // A height of 0 is asked for and a map one row high is expected.
    ASSERT_TRUE(m.Create(5, 0, 8, 0x22));
    EXPECT_EQ(1, m.height());
    EXPECT_EQ(256, m.paletteSize());
    const RGBQUAD* pal = m.info()->bmiColors;
    EXPECT_EQ(0, pal[0].rgbRed);
    EXPECT_EQ(128, pal[128].rgbGreen);
    EXPECT_EQ(255, pal[255].rgbBlue);
    EXPECT_EQ(0x22, m.bits()[4]);
    DibPixelMap four;
    ASSERT_TRUE(four.Create(3, 3, 4));
    EXPECT_EQ(17, four.info()->bmiColors[1].rgbRed);   // 1 x 255 / 15

    testsupport::TempDir dir;
    const std::string path = Narrow(dir.file(L"m.bmp"));
    ASSERT_TRUE(m.Write(path.c_str()));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dir.file(L"m.bmp"), &bytes));
    ASSERT_EQ(14 + m.blockSize(), bytes.size());
    EXPECT_EQ('B', bytes[0]);
    // File header, info header and 256 palette entries of 4 bytes make 1078, or 0x0436, so the two
    // low bytes of the offset field are enough.
    EXPECT_EQ(14u + 40u + 1024u, (unsigned char)bytes[10] | ((unsigned char)bytes[11] << 8));
    DibPixelMap back;
    ASSERT_TRUE(back.Read(path.c_str()));
    EXPECT_EQ(5, back.width());
    EXPECT_EQ(0x22, back.bits()[0]);
    EXPECT_FALSE(back.Read((path + "x").c_str()));

    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP sec = m.CreateSection(dc, &bits);
    EXPECT_NE(nullptr, sec);
    DeleteObject(sec);
    DeleteDC(dc);
}

TEST(DibPixelMap, Copy16SkipsPureGreenAndOutsidePoints)
{
    DibPixelMap m;
    ASSERT_TRUE(m.Create(3, 2, 16));
    unsigned short* px = reinterpret_cast<unsigned short*>(m.bits());
    // Bottom row first in memory; the top row reads 0x7C00, 0x03E0, 0x001F.
    const int stride = 8 / 2;
    // Three 16-bit pixels take 6 bytes, padded to 8, which is 4 shorts per row; adding one stride
    // reaches the top row.
    px[stride + 0] = 0x7C00;
    px[stride + 1] = 0x03E0;
    px[stride + 2] = 0x001F;
    unsigned short buf[4 * 4];
    for (auto& v : buf) v = 0x1111;
    // The target covers columns 2 to 4 of a 4-wide buffer. Red lands at column 2, green at column
    // 3 is skipped, and the third pixel falls outside and must not be written.
    m.Copy16(buf, 4, 4, RECT{2, 3, 5, 4}, RECT{0, 0, 3, 1});
    EXPECT_EQ(0x7C00, buf[3 * 4 + 2]);
    EXPECT_EQ(0x1111, buf[3 * 4 + 3]);   // green skipped
    m.Copy16(buf, 4, 4, RECT{0, 0, 2, 2}, RECT{0, 0, 3, 1});   // sizes differ: nothing
    EXPECT_EQ(0x1111, buf[0]);
}

}  // namespace

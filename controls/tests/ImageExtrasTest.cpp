// Module bitmaps drawn through GDI (cells, keys, three-part), tiled cells and
// the remaining figures of the drawing context.
#include "DibFixture.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <functional>

#include "image/XBmp.h"

namespace {

const UINT kSheetId = 300;   // tests/data/test_resources.rc: red, green, blue cells of 100 x 2

TEST(ModuleBitmap, CellsCountsAndColourKey)
{
    // Setting the bitmap only records the source. loadBitmap reads the 300-pixel sheet, and the
    // unit width of 100 then gives 300 / 100 = 3 cells.
    XBMP img;
    img.setBitmap(GetModuleHandleW(nullptr), kSheetId, 100, 2, 0);
    EXPECT_EQ(0, img.getImageCount());   // not loaded yet
    ASSERT_EQ(1, img.loadBitmap());
    EXPECT_EQ(XBMP_SRC_MODULE, img.GetSourceKind());
    EXPECT_EQ(300, img.width());
    EXPECT_EQ(3, img.getImageCount());

    DibSurface s(120, 4);
    // Argument 1 after the position picks the cell, so the source starts at pixel 100. With zero
    // width and height one unit is drawn: columns 0 to 99 turn green and column 100 stays white.
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 1, 0, 0, 0, 0));   // cell 1: green
    EXPECT_TRUE(s.Is(0, 0, 0, 255, 0));
    EXPECT_TRUE(s.Is(99, 1, 0, 255, 0));
    EXPECT_TRUE(s.IsWhite(100, 0));
    // Mode 1 keys out the transparent colour.
    s.Fill(0xFF, 0xFF, 0xFF);
    img.setTransparentColor(RGB(0, 255, 0));
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 1, 0, 1, 0, 0));
    EXPECT_TRUE(s.IsWhite(50, 0));
    // The red cell holds no key pixel, so it must still paint. Without this second draw, a mode 1
    // that painted nothing would also pass the white check above.
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 0, 0, 0, 1, 0, 0));
    EXPECT_TRUE(s.Is(50, 0, 255, 0, 0));
    // Mode 3 greys the cell: each pixel's first three bytes become (G + R) / 2.
    ASSERT_EQ(1, img.draw(&s.xdc, 0, 2, 2, 0, 3, 0, 0));
    // The blue cell has G = R = 0, so its grey is (0 + 0) / 2 = 0. It went to row 2, clear of the
    // red one just drawn on rows 0 and 1.
    EXPECT_TRUE(s.Is(50, 2, 0, 0, 0));
}

TEST(ModuleBitmap, ThreePartHorizontal)
{
    XBMP img;
    img.setBitmap(GetModuleHandleW(nullptr), kSheetId, 100, 2, 0);
    DibSurface s(260, 4);
    RECT rc = {0, 0, 250, 2};
    // No explicit load comes first, so the call has to load the sheet itself. The outer cells keep
    // their 100 pixels, and the middle one fills what is left of the width: 250 - 2 * 100 = 50,
    // columns 100 to 149.
    EXPECT_EQ(1, img.HoriExpantion(&s.xdc, &rc, 0));
    EXPECT_TRUE(s.Is(10, 0, 255, 0, 0));
    EXPECT_TRUE(s.Is(99, 1, 255, 0, 0));
    EXPECT_TRUE(s.Is(100, 0, 0, 255, 0));
    EXPECT_TRUE(s.Is(149, 1, 0, 255, 0));
    EXPECT_TRUE(s.Is(150, 0, 0, 0, 255));
    EXPECT_TRUE(s.Is(249, 1, 0, 0, 255));
    EXPECT_TRUE(s.IsWhite(250, 0));
    EXPECT_EQ(0, img.HoriExpantion(&s.xdc, nullptr, 0));
}

TEST(XbmpTiles, CellTiledAcrossAWiderTarget)
{
    // 18 x 6 sheet: cell 0 is 6 wide, its thirds red, green, blue.
    std::vector<uint8_t> px;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 18; ++x) {
            // x % 6 restarts the thirds in each cell, so all three cells look alike: columns 0 and
            // 1 red, 2 and 3 green, 4 and 5 blue.
            const int third = (x % 6) / 2;
            px.push_back(third == 0 ? 255 : 0);
            px.push_back(third == 1 ? 255 : 0);
            px.push_back(third == 2 ? 255 : 0);
        }
    testsupport::TempDir dir;
    std::wstring path = dir.file(L"tiles.png");
    testsupport::WriteFileBytes(path, MakePng(18, 6, 2, 8, px));
    XBMP img;
    img.setBitmapFile(path.c_str(), 6, 6, 0);
    img.setExpantion();
    DibSurface s(20, 8);
    ASSERT_EQ(1, img.draw_X(&s.xdc, 0, 0, 0, 0, 9, 6));
    // First tile from the left third, the last from the right third, the middle between.
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(s.Is(x, 3, 255, 0, 0)) << x;
    // A width of 9 less the 2-pixel red and blue ends leaves 5 green columns, 2 to 6.
    for (int x = 2; x < 7; ++x) EXPECT_TRUE(s.Is(x, 3, 0, 255, 0)) << x;
    for (int x = 7; x < 9; ++x) EXPECT_TRUE(s.Is(x, 3, 0, 0, 255)) << x;
    EXPECT_TRUE(s.IsWhite(9, 3));
    EXPECT_EQ(6, img.unitx());   // unit sizes restored
    // A huge target is tiled only where the block is.
    DibSurface big(20, 8);
    // The target runs from -100000000 to 100000000, so column 10 lies deep in the middle part and
    // must be green. Walking all the tiles of such a width would make the test crawl.
    ASSERT_EQ(1, img.draw_X(&big.xdc, -100000000, 0, 0, 0, 200000000, 6));
    EXPECT_TRUE(big.Is(10, 3, 0, 255, 0));
    // Same size as the unit: the plain cell.
    DibSurface t(20, 8);
    ASSERT_EQ(1, img.draw_X(&t.xdc, 0, 0, 0, 0, 6, 6));
    EXPECT_TRUE(t.Is(0, 0, 255, 0, 0));
    EXPECT_TRUE(t.Is(5, 0, 0, 0, 255));
}

TEST(XdcFigures, EachPaintsInsideItsBox)
{
    struct Figure
    {
        const char* name;
        RECT box;   // where it may paint
        // One std::function type holds both the plain lambdas and those that capture ramp by
        // reference, so ramp has to outlive the table.
        std::function<void(XDC&)> draw;
    };
    XCOLOR ramp[2] = {XCOLOR(0, 0, 100), XCOLOR(100, 200, 255)};
    Figure figures[] = {
        {"two ellipses", {30, 30, 90, 90}, [](XDC& x) { x.drawTwoEllipse(60, 60, 3, 5); }},
        {"ellipse buttons", {10, 40, 100, 80}, [&](XDC& x) { POINT at = {30, 60}; x.drawEllipseBtn(at, 2, 15, 10, 10, ramp, 1.0); }},
        {"grad scroll", {10, 10, 80, 30}, [&](XDC& x) { POINT at = {10, 10}; x.drawGradScroll(at, 60, 16, ramp, 1.0, 0, 4.0); }},
        {"balloon rect", {20, 20, 110, 110}, [](XDC& x) {
             RECT rc = {30, 30, 90, 60};
             x.setPen(0, 1, XCOLOR(0, 0, 0));
             x.drawBalloonRect(&rc, 0, 5, 5, 5, 5, XCOLOR(200, 200, 0), POINT{60, 100});
         }},
        {"ellipse with border", {19, 19, 82, 62}, [](XDC& x) { x.drawEllipse(20, 20, 80, 60, XCOLOR(0, 200, 0), XCOLOR(0, 0, 0), 1); }},
        {"bresenham circle", {40, 40, 81, 81}, [](XDC& x) { x.Brs_drawCircle(60, 60, 20, XCOLOR(0, 0, 255), 1); }},
        {"bresenham wide line", {6, 6, 95, 35}, [](XDC& x) { x.Brs_drawLine(10, 10, 90, 30, 6, XCOLOR(255, 0, 0)); }},
        {"polyline", {9, 9, 72, 55}, [](XDC& x) {
             POINT p[3] = {{10, 10}, {70, 10}, {40, 50}};
             x.setPen(0, 1, XCOLOR(0, 0, 0));
             x.drawPolyline(p, 3);
         }},
        {"3d rect", {10, 10, 51, 41}, [](XDC& x) { RECT rc = {10, 10, 50, 40}; x.draw3dRect(&rc, XCOLOR(255, 255, 255, 255), XCOLOR(0, 0, 0)); }},
    };
    for (auto& f : figures) {
        // Each figure gets a fresh surface in a grey that none of them paints with, so a pixel
        // that still equals the grey counts as untouched.
        DibSurface s(120, 120);
        s.Fill(0x80, 0x80, 0x80);
        f.draw(s.xdc);
        int inside = 0, outside = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                if (s.Is(x, y, 0x80, 0x80, 0x80))
                    continue;
                // PtInRect leaves out the right and bottom edges, so a box ending at 81 admits
                // column 80, the far edge of the circle around 60 with radius 20.
                POINT pt = {x, y};
                (PtInRect(&f.box, pt) ? inside : outside)++;
            }
        // The lower bound catches a figure that draws nothing, which would otherwise pass the
        // check for stray pixels.
        EXPECT_GT(inside, 20) << f.name;
        EXPECT_EQ(0, outside) << f.name;
    }
    HDC screen = GetDC(nullptr);
    XDC::InitPenEnd(screen);
    ReleaseDC(nullptr, screen);
    // The static pen must remain after the screen DC it was made with is released. Erasing it
    // resets the pointer to null, so no pen is left over for later tests.
    EXPECT_NE(nullptr, XDC::s_penEnd);
    XDC::ErasePenEnd();
    EXPECT_EQ(nullptr, XDC::s_penEnd);
}

}  // namespace

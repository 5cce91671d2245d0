// Drawing context: pixels read back from the block it draws into.
#include "DibFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "draw/XFont.h"

namespace {

// Paints shapes and text through an XDC into a DibSurface, a small pixel block that starts white,
// then compares the pixels read back with expected colours or with a second surface drawn another
// way. Sample points sit just inside and just outside an edge, so an error of one pixel shows. The
// later groups check the colours the context keeps, text trimming and scrolling with a fixed-pitch
// font chosen by a fixture, and a context that makes its own bitmap. kFocus has three different
// channel values, so a red and blue swap cannot go unnoticed.
const XCOLOR kFocus(0x00, 0x72, 0xBC, 0xFF);

TEST(XColor, LayoutAndConversion)
{
    // The 0x7F in the top byte must not survive: a COLORREF carries no alpha, so the result is
    // expected opaque.
    XCOLOR c = COLORREF2XCOLOR(RGB(1, 2, 3) | 0x7F000000);
    EXPECT_EQ(1, c.r);
    EXPECT_EQ(2, c.g);
    EXPECT_EQ(3, c.b);
    EXPECT_EQ(0xFF, c.a);
    // Memory order R, G, B, A: the low three bytes are the COLORREF.
    EXPECT_EQ(RGB(1, 2, 3), c.value() & 0xFFFFFF);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(0xFF, bytes[3]);
    XCOLOR def;
    EXPECT_EQ(0xFF000000u, def.value());
}

// Every path that paints a named colour shows it as named: DIB bytes are B, G, R.
TEST(XdcPixels, NamedColoursAppearAsNamed)
{
    DibSurface s(64, 64);
    s.xdc.fillSolidRect(0, 0, 10, 10, kFocus);                 // AGG anti-aliased
    s.xdc.fillRect(10, 0, 20, 10, kFocus);                     // GDI
    s.xdc.setPen(0, 1, kFocus);
    s.xdc.drawLine(0, 20, 30, 20);                             // AGG binary
    s.xdc.setPixel(40, 5, kFocus);                             // pixel level
    s.xdc.drawrow(40, 45, 7, kFocus);
    // The page's focus frame: dotted, width 2, in the focus colour.
    s.xdc.setPen(0, 2, kFocus);
    POINT seg[2] = {{0, 40}, {60, 40}};
    // A pen of width 2 centred on y = 40 covers rows 39 and 40, which is why the table below
    // samples both at x = 5.
    s.xdc.drawDottedLine(seg, 10.0, 1.0);

    struct { int x, y; const char* what; } cases[] = {
        {5, 5, "AGG fill"}, {15, 5, "GDI fill"}, {10, 20, "binary line"},
        {40, 5, "setPixel"}, {43, 7, "drawrow"}, {5, 39, "dotted line"}, {5, 40, "dotted line"},
    };
    for (const auto& c : cases) {
        Bgra p = s.At(c.x, c.y);
        EXPECT_EQ(0x00, p.r) << c.what;
        EXPECT_EQ(0x72, p.g) << c.what;
        EXPECT_EQ(0xBC, p.b) << c.what;
    }
    // GetPixel takes the GDI route to the same memory. Pixel (5, 5) was painted by AGG, so this
    // also shows that GDI sees what was written straight into the block.
    EXPECT_EQ(RGB(0x00, 0x72, 0xBC), GetPixel(s.dc(), 15, 5));
    EXPECT_EQ(RGB(0x00, 0x72, 0xBC), GetPixel(s.dc(), 5, 5));
}

TEST(XdcPixels, CompassRedIsRedAndBlueIsBlue)
{
    DibSurface s(80, 80);
    POINT c = {40, 40};
    // The doubled needle reaches 30 pixels up and down from the centre, so samples 12 pixels away
    // lie well inside each triangle and clear of the shared edge.
    s.xdc.drawCompass(c, 0.0, 2);   // doubled: 28 x 60, needle up
    // Upper triangle (red) above the centre, lower (blue) below it.
    Bgra up = s.At(40, 40 - 12);
    Bgra down = s.At(40, 40 + 12);
    EXPECT_EQ(255, up.r);
    EXPECT_EQ(0, up.g);
    EXPECT_EQ(0, up.b);
    EXPECT_EQ(0, down.r);
    EXPECT_EQ(0, down.g);
    EXPECT_EQ(255, down.b);
    // Rotated by a half turn the colours swap sides.
    s.Fill(0xFF, 0xFF, 0xFF);
    s.xdc.drawCompass(c, 3.14159265358979, 2);
    EXPECT_EQ(255, s.At(40, 52).r);
    EXPECT_EQ(255, s.At(40, 28).b);
}

TEST(XdcPixels, FillSolidRectTakesWidthAndHeight)
{
    DibSurface a(40, 40), b(40, 40);
    a.xdc.fillSolidRect(10, 10, 5, 5, XCOLOR(200, 0, 0));
    // The same square as a RECT, whose right and bottom are exclusive: x = 10 with width 5 paints
    // columns 10 to 14, so right is 15. Taking 5, 5 as a corner instead would make the two
    // snapshots differ.
    RECT rc = {10, 10, 15, 15};
    b.xdc.fillSolidRect(&rc, XCOLOR(200, 0, 0));
    EXPECT_EQ(a.Snapshot(), b.Snapshot());
    EXPECT_TRUE(a.Is(10, 10, 200, 0, 0));
    EXPECT_TRUE(a.Is(14, 14, 200, 0, 0));
    EXPECT_TRUE(a.IsWhite(15, 14));
    EXPECT_TRUE(a.IsWhite(14, 15));
    EXPECT_TRUE(a.IsWhite(9, 10));
}

TEST(XdcPixels, DrawRectOutlinesThroughPixelCentres)
{
    DibSurface s(40, 40);
    s.xdc.setPen(0, 1, XCOLOR(0, 0, 0));
    // The last two arguments are a corner, not a size, and the outline runs on them: column 20 and
    // row 15 are painted. The loops below leave out the four corner pixels.
    s.xdc.drawRect(5, 5, 20, 15);
    for (int x = 6; x < 20; ++x) {
        EXPECT_TRUE(s.Is(x, 5, 0, 0, 0)) << x;
        EXPECT_TRUE(s.Is(x, 15, 0, 0, 0)) << x;
    }
    for (int y = 6; y < 15; ++y) {
        EXPECT_TRUE(s.Is(5, y, 0, 0, 0)) << y;
        EXPECT_TRUE(s.Is(20, y, 0, 0, 0)) << y;
    }
    EXPECT_TRUE(s.IsWhite(10, 10));
    EXPECT_TRUE(s.IsWhite(21, 10));
    EXPECT_TRUE(s.IsWhite(10, 4));
}

TEST(XdcPixels, RoundRectOpenSides)
{
    RECT rc = {10, 10, 40, 30};
    // open is a set of bits naming the sides left out: 1 top, 2 bottom, 4 left, 8 right. So 1 | 4
    // drops top and left, and the flags say which sides must still be there.
    struct { int open; bool top, left, bottom, right; } cases[] = {
        {0, true, true, true, true},
        {1, false, true, true, true},
        {2, true, true, false, true},
        {4, true, false, true, true},
        {8, true, true, true, false},
        {1 | 4, false, false, true, true},
    };
    for (const auto& c : cases) {
        // A new surface for each case, since a side drawn by an earlier case would hide a missing
        // one.
        DibSurface s(60, 50);
        s.xdc.setPen(0, 1, XCOLOR(0, 0, 0));
        s.xdc.drawRoundRect(&rc, c.open, 0, 0, 0, 0, XCOLOR(0, 0, 0, 0));
        auto dark = [&](int x, int y) { return s.At(x, y).r < 128; };
        // Each side is probed at its middle, x = (10 + 40) / 2 = 25 or y = (10 + 30) / 2 = 20, far
        // from the neighbouring sides.
        EXPECT_EQ(c.top, dark(25, 10)) << "open " << c.open;
        EXPECT_EQ(c.bottom, dark(25, 30)) << "open " << c.open;
        EXPECT_EQ(c.left, dark(10, 20)) << "open " << c.open;
        EXPECT_EQ(c.right, dark(40, 20)) << "open " << c.open;
        EXPECT_TRUE(s.IsWhite(25, 20));
    }
}

TEST(XdcPixels, RoundRectFillsOnlyWithAlpha)
{
    RECT rc = {10, 10, 40, 30};
    DibSurface s(60, 50);
    s.xdc.setPen(0, 1, XCOLOR(0, 0, 0));
    // Alpha 0 turns the fill off even though the colour itself is green; the second call differs
    // only in alpha.
    s.xdc.drawRoundRect(&rc, 0, 6, 6, 6, 6, XCOLOR(0, 200, 0, 0));
    EXPECT_TRUE(s.IsWhite(25, 20));
    s.xdc.drawRoundRect(&rc, 0, 6, 6, 6, 6, XCOLOR(0, 200, 0, 255));
    EXPECT_TRUE(s.Is(25, 20, 0, 200, 0));
    // The corner is rounded: the rectangle's own corner pixel stays outside.
    EXPECT_TRUE(s.IsWhite(10, 10));
}

// Outlines are kept per geometry and replayed: a shape drawn by a context that
// has drawn it (and its near relatives) elsewhere, or has had its outline pushed
// out by many other shapes, paints exactly as on a fresh context.
TEST(XdcPixels, RepeatedShapesPaintAsOnAFreshContext)
{
    XCOLOR ramp[2] = {XCOLOR(0, 60, 140), XCOLOR(160, 200, 255)};
    // open and radius shape kind 0, while kinds 1 and 2 take the radius but not open. The pen is
    // set for all three kinds.
    struct Shape { int kind, w, h, open, pen, radius; };
    auto draw = [&](XDC& x, const Shape& c, int l, int t) {
        x.setPen(0, c.pen, XCOLOR(0x40, 0x40, 0x40));
        POINT at = {l, t};
        RECT rc = {l, t, l + c.w, t + c.h};
        if (c.kind == 0)
            x.drawRoundRect(&rc, c.open, c.radius, c.radius, c.radius, c.radius, XCOLOR(0xCC, 0xE4, 0xF7));
        else if (c.kind == 1)
            x.drawRoundBtn(at, 1, c.w, c.h, ramp, 1.0, c.radius);
        else
            x.drawGradScroll(at, c.w, c.h, ramp, 1.0, 0, c.radius);
    };
    const Shape cases[] = {
        {0, 70, 30, 0, 1, 8}, {0, 70, 30, 1, 2, 8}, {0, 70, 30, 1 | 4, 1, 5},
        {1, 70, 30, 0, 0, 6}, {2, 70, 30, 0, 0, 4},
    };
    for (const auto& c : cases) {
        // Only columns from 100 on are compared. The preparatory shapes on the used surface end by
        // about x = 5 + 70 = 75, so they cannot disturb the result.
        DibSurface fresh(200, 100), used(200, 100);
        draw(fresh.xdc, c, 113, 57);
        // Relatives on the left half: other pen, other open sides, the same
        // shape; then enough other sizes to push every outline out once.
        Shape other = c;
        other.pen = c.pen + 2;
        draw(used.xdc, other, 5, 5);
        other = c;
        // Flips the bottom-side bit, giving a near twin that must not be mistaken for the shape
        // itself. For kinds 1 and 2, which ignore open, this simply repeats the shape.
        other.open = c.open ^ 2;
        draw(used.xdc, other, 5, 5);
        draw(used.xdc, c, 5, 50);
        for (int k = 0; k < 40; ++k) {
            // Widths run from 10 to 49 without repeating, so each filler is a geometry of its own
            // while k % 3 cycles through the kinds.
            Shape filler = {k % 3, 10 + k, 20, 0, 1, 4};
            draw(used.xdc, filler, 2, 2);
        }
        // Drawn again at (5, 50) just before the compared position, so an outline kept from here
        // has to be moved correctly to (113, 57).
        draw(used.xdc, c, 5, 50);
        draw(used.xdc, c, 113, 57);
        int differ = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x) {
                Bgra a = fresh.At(x, y), b = used.At(x, y);
                differ += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        EXPECT_EQ(0, differ) << "kind " << c.kind << " open " << c.open << " pen " << c.pen;
        // The shape was drawn at all.
        EXPECT_FALSE(fresh.IsWhite(113 + c.w / 2, 57 + c.h / 2)) << "kind " << c.kind;
    }
}

TEST(XdcPixels, ClipBoxLimitsAggDrawing)
{
    DibSurface s(30, 30);
    RECT clip = {5, 5, 9, 9};
    s.xdc.clipRgn(&clip);
    s.xdc.fillSolidRect(0, 0, 30, 30, XCOLOR(255, 0, 0));
    EXPECT_TRUE(s.Is(5, 5, 255, 0, 0));
    EXPECT_TRUE(s.Is(9, 9, 255, 0, 0));   // both corners inclusive
    EXPECT_TRUE(s.IsWhite(10, 9));
    EXPECT_TRUE(s.IsWhite(4, 5));

    DibSurface n(30, 30);
    n.xdc.clipRgn(nullptr);   // one pixel, not the whole block
    n.xdc.fillSolidRect(0, 0, 30, 30, XCOLOR(255, 0, 0));
    int painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            painted += n.IsWhite(x, y) ? 0 : 1;
    EXPECT_EQ(1, painted);
    EXPECT_TRUE(n.Is(0, 0, 255, 0, 0));
    // GDI is not clipped.
    n.xdc.fillRect(10, 10, 12, 12, XCOLOR(0, 0, 255));
    EXPECT_TRUE(n.Is(11, 11, 0, 0, 255));
}

TEST(XdcPixels, ScanLineFillOfATriangle)
{
    for (unsigned short bpp : {32, 24}) {
        DibSurface s(20, 20, bpp);
        POINT tri[3] = {{0, 0}, {10, 0}, {0, 10}};
        s.xdc.MW_FillPoly(tri, 3, XCOLOR(0, 0, 255));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // Row 0 covers x = 0 to 10, both ends included; row 9 covers 0 and 1; row 10,
                // which holds only the lowest vertex, stays empty. Checking the whole block also
                // catches stray pixels outside the triangle.
                bool inside = y <= 9 && x <= 10 - y;
                EXPECT_EQ(inside, s.Is(x, y, 0, 0, 255)) << "bpp " << bpp << " at " << x << "," << y;
            }
        }
    }
}

TEST(XdcPixels, ScanLineFillLimitsAndDefaults)
{
    DibSurface s(40, 40);
    std::vector<POINT> many(513);
    // Points on a circle of radius 15 around (20, 20), so the centre pixel tells whether the
    // polygon was filled. With 513 points MW_FillPoly is expected to draw nothing.
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = POINT{(LONG)(20 + 15 * cos(i * 6.283 / 513)), (LONG)(20 + 15 * sin(i * 6.283 / 513))};
    s.xdc.MW_FillPoly(many.data(), 513, XCOLOR(255, 0, 0));
    EXPECT_TRUE(s.IsWhite(20, 20));
    // The per-call variant has no limit.
    s.xdc.MW_FillPoly_B(many.data(), 513, XCOLOR(255, 0, 0));
    EXPECT_TRUE(s.Is(20, 20, 255, 0, 0));
    // Alpha 0 takes the default fill colour (opaque black).
    POINT sq[4] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    s.xdc.MW_FillPoly(sq, 4, XCOLOR(255, 0, 0, 0));
    EXPECT_TRUE(s.Is(2, 2, 0, 0, 0));
    // Rows outside the block are skipped, not written.
    POINT off[3] = {{0, -50}, {30, 100}, {-20, 100}};
    s.xdc.MW_FillPoly(off, 3, XCOLOR(0, 255, 0));
    // On the last row, y = 39, the triangle spans roughly x = -12 to 17, so column 0 is inside
    // although both the shape's top and its bottom lie beyond the block.
    EXPECT_TRUE(s.Is(0, 39, 0, 255, 0));
}

TEST(XdcPixels, ProgressBars)
{
    // filledTo is one past the last filled column. The inner area starts at x = 1, so half of 98
    // fills columns 1 to 49 and gives 50. In the last case the share is just under 98 and rounds
    // down to 97; pos times 98 would not fit in 32 bits there.
    struct { unsigned total, pos; int filledTo; } cases[] = {
        {10000000u, 5000000u, 1 + 49},   // inner width 98: half
        {100u, 500u, 1 + 98},            // past the total: whole width
        {0u, 5u, 0},                     // no total: empty bar instead of a division by zero
        {0xFFFFFFFFu, 0xFFFFFFF0u, 1 + 97},
    };
    for (const auto& c : cases) {
        DibSurface s(120, 20);
        RECT rc = {0, 0, 100, 10};
        s.xdc.setPen(0, 1, XCOLOR(0, 0, 0));
        s.xdc.drawProgress(&rc, c.total, c.pos, XCOLOR(255, 255, 0), XCOLOR(0, 0, 255));
        int last = 0;
        for (int x = 1; x < 99; ++x)
            if (s.Is(x, 5, 0, 0, 255))
                last = x + 1;
        EXPECT_EQ(c.filledTo, last) << c.total << "/" << c.pos;
        if (c.total == 0) {
            EXPECT_TRUE(s.Is(50, 5, 255, 255, 0));
        }
    }
}

TEST(XdcState, TextColourAndBackground)
{
    DibSurface s(10, 10);
    // Text colours lose their alpha: 0x10 goes in and 0xFF comes back. The background colour below
    // keeps its alpha, and setting it leaves the HDC's own background colour alone.
    s.xdc.setTextColor(XCOLOR(1, 2, 3, 0x10));
    XCOLOR prev = s.xdc.setTextColor(XCOLOR(4, 5, 6, 0x20));
    EXPECT_EQ(XCOLOR(1, 2, 3, 0xFF), prev);
    EXPECT_EQ(XCOLOR(4, 5, 6, 0xFF), s.xdc.getTextColor());
    COLORREF gdiBk = GetBkColor(s.dc());
    XCOLOR old = s.xdc.setBkColor(XCOLOR(9, 9, 9, 9));
    EXPECT_EQ(XCOLOR(), old);
    EXPECT_EQ(XCOLOR(9, 9, 9, 9), s.xdc.getBkColor());
    EXPECT_EQ(gdiBk, GetBkColor(s.dc()));
    EXPECT_EQ(10, s.xdc.getCurrentTextSize());
    EXPECT_EQ(XCOLOR(), s.xdc.getPixel(1, 1));
}

// Picks the first listed face that is really installed and of fixed pitch. font_ stays null if
// there is none, which the trimming test reports by an assertion.
class XdcText : public ::testing::Test
{
protected:
    // The trimming cases count in whole character widths, so they need a
    // fixed-pitch face: Windows has Courier New, the test machines get
    // Liberation Mono (same metrics) from the setup script.
    void SetUp() override
    {
        HDC dc = GetDC(nullptr);
        for (const wchar_t* face : {L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono"}) {
            LOGFONTW lf = {};
            lf.lfHeight = 16;
            lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            wcscpy(lf.lfFaceName, face);
            HFONT f = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(dc, f);
            TEXTMETRICW tm;
            wchar_t got[LF_FACESIZE] = {};
            GetTextMetricsW(dc, &tm);
            GetTextFaceW(dc, LF_FACESIZE, got);
            // The font has to leave the DC before DeleteObject below, because GDI does not delete
            // a font that is still selected.
            SelectObject(dc, old);
            // TMPF_FIXED_PITCH is named backwards: the bit is set for variable-pitch fonts, so it
            // must be clear here. The name is compared too, because GDI silently substitutes
            // another face for a missing one.
            if (!(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) && _wcsicmp(got, face) == 0) {
                font_ = f;
                break;
            }
            DeleteObject(f);
        }
        ReleaseDC(nullptr, dc);
    }
    void TearDown() override { DeleteObject(font_); }
    HFONT font_ = nullptr;
};

TEST_F(XdcText, TrimStringWithDots)
{
    DibSurface s(200, 40);
    ASSERT_NE(nullptr, font_) << "needs a fixed-pitch face: Courier New or Liberation Mono "
                                 "(fonts-liberation, installed by scripts/setup.sh)";
    HGDIOBJ old = SelectObject(s.dc(), font_);
    const int cw = s.xdc.getTextSize(L"W", 1).cx;
    ASSERT_GT(cw, 0);
    // Five widths hold two letters and three dots. Two widths hold one letter and one dot, less
    // than one width leaves an empty string, and a text that fits exactly is unchanged.
    struct { const wchar_t* in; int width; const wchar_t* out; } cases[] = {
        {L"ABCDEFGH", 5 * cw, L"AB..."},
        {L"ABCDEFGH", cw - 1, L""},
        {L"ABCDEFGH", 8 * cw, L"ABCDEFGH"},
        {L"ABCDEFGH", 2 * cw, L"A."},
        {L"", 0, L""},
    };
    for (const auto& c : cases) {
        wchar_t buf[32];
        // trimString shortens the text in place, so it needs a writable copy of the literal.
        wcscpy(buf, c.in);
        s.xdc.trimString(buf, c.width);
        EXPECT_STREQ(c.out, buf) << "width " << c.width;
    }
    SelectObject(s.dc(), old);
}

TEST_F(XdcText, ScrolledTextShowsTheTextFromAnOffset)
{
    DibSurface a(200, 40), b(200, 40);
    for (DibSurface* s : {&a, &b}) {
        SelectObject(s->dc(), font_);
        s->xdc.setTextColor(XCOLOR(0, 0, 0));
    }
    RECT ra = {10, 10, 150, 30};
    RECT rb = ra;
    // x = y = 0 is DrawTextW.
    a.xdc.drawText(L"Hello world", -1, &ra, DT_LEFT | DT_SINGLELINE, 0, 0);
    DrawTextW(b.dc(), L"Hello world", -1, &rb, DT_LEFT | DT_SINGLELINE);
    EXPECT_EQ(a.Snapshot(), b.Snapshot());

    // x = 3 moves the text 3 pixels left inside the rectangle.
    a.Fill(0xFF, 0xFF, 0xFF);
    b.Fill(0xFF, 0xFF, 0xFF);
    RECT r3 = {10, 10, 150, 30};
    EXPECT_EQ(11, a.xdc.drawText(L"Hello world", 11, &r3, DT_LEFT | DT_SINGLELINE, 3, 0));
    EXPECT_EQ(10, r3.left);
    RECT r0 = {10, 10, 150, 30};
    DrawTextW(b.dc(), L"Hello world", -1, &r0, DT_LEFT | DT_SINGLELINE);
    int dark = 0;
    for (int y = 10; y < 30; ++y) {
        // Stops at 140 so that x + 3 stays inside the rectangle, whose right edge is 150.
        for (int x = 10; x < 140; ++x) {
            EXPECT_EQ(b.At(x + 3, y).r, a.At(x, y).r) << x << "," << y;
            dark += a.At(x, y).r < 128;
        }
    }
    // Guards against two blank surfaces, which would match at each pixel.
    EXPECT_GT(dark, 20);

    // DT_CALCRECT draws nothing and leaves the caller's rectangle alone.
    a.Fill(0xFF, 0xFF, 0xFF);
    RECT rc = {10, 10, 150, 30};
    a.xdc.drawText(L"Hello world", -1, &rc, DT_LEFT | DT_CALCRECT, 3, 2);
    EXPECT_EQ(150, rc.right);
    EXPECT_EQ(30, rc.bottom);
    EXPECT_EQ(std::vector<unsigned char>(200 * 40 * 3, 0xFF), a.Snapshot());
}

TEST_F(XdcText, DecoratedTextAndNullText)
{
    DibSurface s(120, 40);
    SelectObject(s.dc(), font_);
    s.xdc.setTextColor(XCOLOR(0, 0, 0));
    RECT rc = {10, 10, 110, 30};
    s.xdc.drawTextDeco(L"I", 1, &rc, XCOLOR(255, 0, 0), DT_LEFT | DT_SINGLELINE, 0, 0);
    EXPECT_EQ(10, rc.left);
    int red = 0, black = 0;
    // The scan begins 2 pixels outside the rectangle so that decoration spilling over its edge is
    // counted as well.
    for (int y = 8; y < 32; ++y)
        for (int x = 8; x < 30; ++x) {
            Bgra p = s.At(x, y);
            red += (p.r > 200 && p.g < 60);
            black += (p.r < 60 && p.g < 60 && p.b < 60);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(black, 0);
    EXPECT_EQ(XCOLOR(0, 0, 0), s.xdc.getTextColor());
    EXPECT_EQ(0, s.xdc.drawText(nullptr, 3, &rc, 0, 5, 5));
    int unused = 0;
    EXPECT_EQ(0, s.xdc.drawText(unused, nullptr, 3, &rc, 0));
    EXPECT_EQ(0, s.xdc.drawText_in(L"x", 1, &rc, 0));
    SIZE none = s.xdc.getTextSize(L"", 0);
    EXPECT_EQ(0, none.cx);
}

TEST(XdcLifeCycle, StartDibServesGdiAndRefusesAgg)
{
    HDC screen = GetDC(nullptr);
    XDC dc;
    ASSERT_EQ(1, dc.startDIB(screen, 50, 40));
    ReleaseDC(nullptr, screen);
    ASSERT_NE(nullptr, dc.GetSafeHdc());
    EXPECT_EQ(50, dc.GetArea().right);
    dc.fillRect(0, 0, 50, 40, XCOLOR(0, 255, 0));
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(dc.GetSafeHdc(), 10, 10));
    // Without a block the AGG shapes draw nothing (and do not crash).
    dc.fillSolidRect(0, 0, 10, 10, XCOLOR(255, 0, 0));
    dc.MW_FillPoly(nullptr, 3, XCOLOR());
    // Pixel (5, 5) lies inside the red rectangle asked for above, so green here proves that
    // fillSolidRect left the bitmap untouched.
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(dc.GetSafeHdc(), 5, 5));
    dc.endDIB();
    EXPECT_EQ(nullptr, dc.GetSafeHdc());
}

TEST(XdcLifeCycle, SemiTransparentBlitBlendsHalfAndKeepsKey)
{
    DibSurface dst(20, 10), src(20, 10);
    dst.Fill(200, 100, 0);
    src.Fill(0, 100, 200);
    src.xdc.fillRect(0, 0, 5, 10, XCOLOR(0, 255, 0));   // the key colour
    // Outside the key columns each channel is the mean of both surfaces: (200 + 0) / 2, (100 +
    // 100) / 2 and (0 + 200) / 2 all give 100.
    EXPECT_EQ(1, dst.xdc.SemiTransBlt(0, 0, 20, 10, &src.xdc, 0, 0, XCOLOR(0, 255, 0), 1));
    EXPECT_TRUE(dst.Is(2, 5, 200, 100, 0));     // key: destination kept
    EXPECT_TRUE(dst.Is(10, 5, 100, 100, 100));  // blend: halves added
}

}  // namespace

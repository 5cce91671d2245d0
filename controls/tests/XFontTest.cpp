// Fonts: creation rules, reference counts, the static fonts.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "draw/XFont.h"

namespace {

// Checks how XFONT turns a LOGFONTW into a font and reports it back, how CComXFont counts its
// references, and how UIDEF fills and empties its table of twenty static fonts. The table is
// shared static state, so its test creates the fonts, inspects them and deletes them again.
TEST(XFont, CreateNormalisesTheCallersRecord)
{
    LOGFONTW lf = {};
    lf.lfHeight = 14;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfStrikeOut = 1;
    lf.lfEscapement = 900;
    lf.lfOrientation = 900;
    lf.lfCharSet = 134;   // GB2312: fonts of the library use the default set
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(lf.lfFaceName, L"SimSun");
    XFONT f;
    // createFont writes its changes back into lf, so the checks below read the caller's own
    // record. Height, weight, italic and underline are kept; strikeout and rotation are cleared.
    ASSERT_EQ(1, f.createFont(lf));
    EXPECT_EQ(DEFAULT_CHARSET, lf.lfCharSet);
    EXPECT_EQ(1, lf.lfCharSet);
    EXPECT_EQ(0, lf.lfEscapement);
    EXPECT_EQ(0, lf.lfOrientation);
    EXPECT_EQ(0, lf.lfStrikeOut);
    EXPECT_EQ(OUT_DEFAULT_PRECIS, lf.lfOutPrecision);
    EXPECT_EQ(CLIP_CHARACTER_PRECIS, lf.lfClipPrecision);
    EXPECT_EQ(DEFAULT_PITCH, lf.lfPitchAndFamily);
    ASSERT_NE(nullptr, f.GetFont());

    LOGFONTW back = {};
    EXPECT_EQ((int)sizeof(LOGFONTW), f.GetLOGFONT(back));
    EXPECT_EQ(14, back.lfHeight);
    EXPECT_EQ(FW_BOLD, back.lfWeight);
    EXPECT_EQ(1, back.lfItalic);
    EXPECT_EQ(1, back.lfUnderline);
    EXPECT_EQ(0, back.lfStrikeOut);
    EXPECT_STREQ(L"SimSun", back.lfFaceName);   // the face asked for, whatever Wine substitutes
}

TEST(XFont, FreshFontHasNoRecord)
{
    XFONT f;
    LOGFONTW lf;
    // The fill pattern shows that a failed GetLOGFONT leaves the caller's record untouched.
    memset(&lf, 0x5A, sizeof(lf));
    EXPECT_EQ(0, f.GetLOGFONT(lf));
    EXPECT_EQ(0x5A5A5A5A, lf.lfHeight);
    EXPECT_EQ(nullptr, f.GetFont());
}

TEST(XFont, SharedFontCounts)
{
    CComXFont f;
    EXPECT_EQ(0, f.GetRefCount());
    // A new object starts at 0, not 1. Releasing at 0 returns -1 but the count stays 0, so the
    // next AddRef gives 1.
    EXPECT_EQ(-1, f.Release());
    EXPECT_EQ(0, f.GetRefCount());
    EXPECT_EQ(1, f.AddRef());
    EXPECT_EQ(2, f.AddRef());
    EXPECT_EQ(1, f.Release());
    EXPECT_EQ(0, f.Release());
    EXPECT_EQ(-1, f.Release());
}

TEST(XFont, StaticFontsTable)
{
    UIDEF::CreateStaticFont(0);
    // Heights come in pairs, normal weight at even indexes and bold at odd ones; the last pair
    // repeats height 13.
    static const int kHeights[20] = {11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 18, 18, 20, 20, 22, 22, 13, 13};
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(nullptr, UIDEF::m_font[i]) << i;
        LOGFONTW lf = {};
        ASSERT_EQ((int)sizeof(lf), GetObjectW(UIDEF::m_font[i], sizeof(lf), &lf));
        EXPECT_EQ(kHeights[i], lf.lfHeight) << i;
        EXPECT_EQ(i % 2 ? FW_BOLD : FW_NORMAL, lf.lfWeight) << i;
        EXPECT_EQ(CHINESEBIG5_CHARSET, lf.lfCharSet) << i;
        EXPECT_STREQ(L"Gulim", lf.lfFaceName) << i;
    }
    UIDEF::DeleteStaticFont();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(nullptr, UIDEF::m_font[i]) << i;
    // A second delete meets only null entries and must do no harm.
    UIDEF::DeleteStaticFont();
}

}  // namespace

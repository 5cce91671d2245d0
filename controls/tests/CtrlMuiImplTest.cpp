// The control library's language table: case folding, layering, refusals.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "page/CtrlMuiImpl.h"

namespace {

// Each test writes small XML files into its own temporary directory, loads them into a local table
// with ResetLangFile and reads the texts back through Find or GetLangStrByKey. COM is initialised
// before the body and released after it; the table, being local to the body, is destroyed while
// COM is still up.
class CtrlMui : public ::testing::Test
{
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
    std::wstring Write(const wchar_t* name, const std::string& xml)
    {
        std::wstring p = dir_.file(name);
        testsupport::WriteFileBytes(p, xml);
        return p;
    }
    testsupport::TempDir dir_;
};

TEST_F(CtrlMui, KeysIgnoreAsciiCaseAndTheFirstTextWins)
{
    CMuiImpl t;
    EXPECT_STREQ(L"", t.GetLangStrByKey(L"Btn_OK"));   // before any file
    // The non-ASCII characters are spelled as UTF-8 bytes to agree with the declared encoding,
    // whatever the encoding of this source: C3 84 is U+00C4.
    auto p = Write(L"a.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEXT>"
                   "<res keyname=\"Btn_OK\" value=\"OK\"/>"
                   "<RES keyname=\"BTN_ok\" value=\"second\"/>"
                   "<res keyname=\"NoValue\"/>"
                   "<res keyname=\"Empty\" value=\"\"/>"
                   "<res keyname=\"\xC3\x84rger\" value=\"umlaut\"/>"
                   "<other keyname=\"X\" value=\"Y\"/><!-- comment -->"
                   "<res keyname=\"Zh\" value=\"\xE7\xA1\xAE\xE5\xAE\x9A\"/>"
                   "</TEXT>");
    ASSERT_EQ(1, t.ResetLangFile(p.c_str()));
    EXPECT_TRUE(t.IsReady());
    for (const wchar_t* k : {L"Btn_OK", L"btn_ok", L"BTN_OK"})
        EXPECT_STREQ(L"OK", t.GetLangStrByKey(k)) << k;
    // Find tells a missing key (null) from an empty text (L""); GetLangStrByKey gives L"" for
    // both. An entry without a value attribute counts as missing.
    EXPECT_EQ(nullptr, t.Find(L"NoValue"));
    ASSERT_NE(nullptr, t.Find(L"empty"));
    EXPECT_STREQ(L"", t.Find(L"empty"));
    EXPECT_EQ(nullptr, t.Find(L"X"));
    // Only ASCII letters fold: a non-ASCII capital stays as it is.
    EXPECT_STREQ(L"umlaut", t.GetLangStrByKey(L"\u00C4RGER"));
    EXPECT_STREQ(L"", t.GetLangStrByKey(L"\u00E4rger"));
    EXPECT_STREQ(L"\u786E\u5B9A", t.GetLangStrByKey(L"zh"));
    t.Clear();
}

TEST_F(CtrlMui, LoadingLayersAndRefusedFilesKeepTheTable)
{
    CMuiImpl t;
    ASSERT_EQ(1, t.ResetLangFile(Write(L"1.xml", "<text><res keyname=\"A\" value=\"1\"/></text>").c_str()));
    // The second file's "a" folds to the loaded "A", so its "2" is dropped, while the new key "B"
    // is added.
    ASSERT_EQ(1, t.ResetLangFile(
                     Write(L"2.xml", "<TEXT><res keyname=\"a\" value=\"2\"/><res keyname=\"B\" value=\"b\"/></TEXT>")
                         .c_str()));
    EXPECT_STREQ(L"1", t.GetLangStrByKey(L"A"));   // keys loaded before keep their texts
    EXPECT_STREQ(L"b", t.GetLangStrByKey(L"B"));
    // Three ways to fail: another root element, XML cut off inside a tag, and a path where no file
    // was written. Each returns 0.
    EXPECT_EQ(0, t.ResetLangFile(Write(L"3.xml", "<Lang><res keyname=\"C\" value=\"c\"/></Lang>").c_str()));
    EXPECT_EQ(0, t.ResetLangFile(Write(L"4.xml", "<TEXT><res keyname=").c_str()));
    EXPECT_EQ(0, t.ResetLangFile(dir_.file(L"missing.xml").c_str()));
    EXPECT_TRUE(t.IsReady());
    EXPECT_STREQ(L"", t.GetLangStrByKey(L"C"));
    EXPECT_STREQ(L"1", t.GetLangStrByKey(L"a"));
    t.Clear();
    EXPECT_EQ(nullptr, t.Find(L"A"));
}

TEST_F(CtrlMui, FontsElementIsHandedToTheCaller)
{
    CMuiImpl t;
    auto p = Write(L"f.xml",
                   "<TEXT><Fonts><font name=\"SimSun\" height=\"12\" width=\"0\" weight=\"400\" underlined=\"0\" "
                   "italic=\"0\"/><font name=\"Arial\" height=\"14\"/></Fonts><res keyname=\"K\" value=\"V\"/></TEXT>");
    int hasFonts = 0;
    IXMLDOMNodeList* fonts = nullptr;
    ASSERT_EQ(1, t.ResetLangFile(p.c_str(), &hasFonts, &fonts));
    EXPECT_EQ(1, hasFonts);
    ASSERT_NE(nullptr, fonts);
    long n = 0;
    fonts->get_length(&n);
    EXPECT_EQ(2, n);
    // The caller owns the returned list and must release it.
    fonts->Release();
    EXPECT_STREQ(L"V", t.GetLangStrByKey(L"k"));

    // The old pointer is dangling after Release, so both outputs are reset before a load that
    // finds no Fonts element.
    hasFonts = 0;
    fonts = nullptr;
    ASSERT_EQ(1, t.ResetLangFile(Write(L"g.xml", "<TEXT/>").c_str(), &hasFonts, &fonts));
    EXPECT_EQ(0, hasFonts);
    EXPECT_EQ(nullptr, fonts);
    t.Clear();
}

}  // namespace

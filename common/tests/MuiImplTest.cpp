// The language string table and the language file, read through MSXML.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "MuiImpl.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// Loads small language files, written to a temporary folder, into a CMuiImpl and compares the text
// it returns for each key. The fixture opens a COM apartment before a test body, since the load
// goes through MSXML, and empties the table before it closes COM. Its cases follow one path: Write
// puts the bytes on disk, ResetLangFile reads them, and GetLangStrByKey shows what the table
// holds. The last case works on CPT_Map directly and needs neither a file nor COM.
class MuiFile : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))); }
    void TearDown() override
    {
        // mui_ is a member and is destroyed only after TearDown, so the table is released here,
        // while COM is still open.
        mui_.Release(true);
        CoUninitialize();
    }
    // The bytes go to disk unchanged, whatever the parameter is called: the encoding case passes
    // GBK and UTF-16 through it. A failed write is only recorded, because ASSERT macros cannot be
    // used in a function that returns a value.
    std::wstring Write(const wchar_t* name, const std::string& utf8)
    {
        std::wstring path = dir_.file(name);
        EXPECT_TRUE(testsupport::WriteFileBytes(path, utf8));
        return path;
    }

    TempDir dir_;
    CMuiImpl mui_;
};

const char kLangFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<text>\n"
    "  <!-- product names -->\n"
    "  <res keyname=\"Msg_Box_Hint\" value=\"Hint\"/>\n"
    "  <res keyname=\"A\" value=\"1\"/>\n"
    "  <RES keyname=\"a\" value=\"2\"/>\n"
    "  <res keyname=\"NoValue\"/>\n"
    "  <res keyname=\"NoValue\" value=\"later\"/>\n"
    "  <res value=\"no key\"/>\n"
    "  <res keyname=\"Empty\" value=\"\"/>\n"
    "  <res keyname=\"Empty\" value=\"later\"/>\n"
    "  <res KEYNAME=\"Upper\" value=\"attribute names are exact\"/>\n"
    "  <Fonts><Font name=\"Tahoma\" height=\"12\" keyname=\"FontKey\" value=\"x\"/></Fonts>\n"
    "  <other keyname=\"Other\" value=\"x\"/>\n"
    "  <res keyname=\"Lines\" value=\"one&#10;two &lt;b&gt; &amp;\"/>\n"
    "  <res keyname=\"Product_FullName\" value=\"\xE8\xBD\xA6\xE8\xBE\x86\xE7\x9B\x91\xE6\x8E\xA7\"/>\n"
    "</text>\n";

TEST_F(MuiFile, LoadsKeysAsTheFileHoldsThem)
{
    EXPECT_STREQ(L"", mui_.GetLangStrByKey(L"Msg_Box_Hint"));   // nothing loaded yet
    ASSERT_TRUE(mui_.ResetLangFile(Write(L"Lang.xml", kLangFile).c_str()));
    EXPECT_TRUE(mui_.HasLoadLangFile());
    // An unknown key also answers with the empty string, so a blank result alone does not prove
    // that Empty was stored. The later record with the same key does: had the first been skipped,
    // as with NoValue, the answer would be "later".
    struct { const wchar_t* key; const wchar_t* text; } cases[] = {
        {L"Msg_Box_Hint", L"Hint"},
        {L"MSG_BOX_HINT", L"Hint"},
        {L"a", L"1"},                  // the first of two wins, whatever the element's case
        {L"NoValue", L"later"},        // the element without value added nothing
        {L"Empty", L""},               // an empty value is a text
        {L"Upper", L""},
        {L"FontKey", L""},             // the font list is not part of the table
        {L"Other", L""},
        {L"Lines", L"one\ntwo <b> &"},
        {L"Product_FullName", L"\x8f66\x8f86\x76d1\x63a7"},
        {L"Unknown", L""},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text, mui_.GetLangStrByKey(c.key)) << c.key;
    EXPECT_STREQ(L"", mui_.GetLangStrByKey(nullptr));
}

TEST_F(MuiFile, RefusedFilesKeepTheTableThatWasLoaded)
{
    ASSERT_TRUE(mui_.ResetLangFile(Write(L"Lang.xml", kLangFile).c_str()));
    // The first two files hold a key that is already loaded, with another text, so an entry taken
    // from a refused file would show as "other". The second has an accepted root but leaves res
    // unclosed.
    struct { const char* what; const char* bytes; } refused[] = {
        {"other root", "<Lang><res keyname=\"Msg_Box_Hint\" value=\"other\"/></Lang>"},
        {"broken XML", "<TEXT><res keyname=\"Msg_Box_Hint\" value=\"other\"></TEXT>"},
        {"empty file", ""},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(mui_.ResetLangFile(Write(L"Bad.xml", r.bytes).c_str())) << r.what;
        EXPECT_TRUE(mui_.HasLoadLangFile()) << r.what;
        EXPECT_STREQ(L"Hint", mui_.GetLangStrByKey(L"Msg_Box_Hint")) << r.what;
    }
    EXPECT_FALSE(mui_.ResetLangFile(dir_.file(L"Missing.xml").c_str()));
    EXPECT_STREQ(L"Hint", mui_.GetLangStrByKey(L"Msg_Box_Hint"));
}

TEST_F(MuiFile, FailedFirstLoadAnswersEmptyAndASecondFileReplacesTheFirst)
{
    EXPECT_FALSE(mui_.ResetLangFile(Write(L"Bad.xml", "<Lang/>").c_str()));
    EXPECT_FALSE(mui_.HasLoadLangFile());
    EXPECT_STREQ(L"", mui_.GetLangStrByKey(L"Msg_Box_Hint"));

    ASSERT_TRUE(mui_.ResetLangFile(Write(L"Lang.xml", kLangFile).c_str()));
    ASSERT_TRUE(mui_.ResetLangFile(
        Write(L"Lang_DE.xml", "<TEXT><res keyname=\"Msg_Box_Hint\" value=\"Hinweis\"/></TEXT>").c_str()));
    EXPECT_STREQ(L"Hinweis", mui_.GetLangStrByKey(L"msg_box_hint"));
    // The second file has no A, so an empty answer proves that the table was replaced and not
    // merged.
    EXPECT_STREQ(L"", mui_.GetLangStrByKey(L"A"));
}

TEST_F(MuiFile, ReadsTheEncodingTheDeclarationNames)
{
    // "vehicle" in the Chinese code page. Wine's MSXML knows it as "GBK" but
    // refuses the names "GB2312" and "GB18030", which Windows accepts.
    ASSERT_TRUE(mui_.ResetLangFile(
        Write(L"Lang_SC.xml", "<?xml version=\"1.0\" encoding=\"GBK\"?>"
                              "<TEXT><res keyname=\"K\" value=\"\xB3\xB5\xC1\xBE\"/></TEXT>").c_str()));
    EXPECT_STREQ(L"\x8f66\x8f86", mui_.GetLangStrByKey(L"K"));
    std::string utf16("\xFF\xFE", 2);
    // The low byte goes first, to match the byte order mark FF FE: 0x8f66 is written as 66 8F, and
    // '<' as 3C 00. The wstring keeps the literal's closing null out of the loop.
    for (wchar_t c : std::wstring(L"<TEXT><res keyname=\"K\" value=\"\x8f66\"/></TEXT>")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    ASSERT_TRUE(mui_.ResetLangFile(Write(L"Lang_TC.xml", utf16).c_str()));
    EXPECT_STREQ(L"\x8f66", mui_.GetLangStrByKey(L"K"));
}

TEST_F(MuiFile, GrowsPastOneThousandTwentyFourKeys)
{
    std::string text = "<TEXT>";
    for (int i = 0; i < 1100; ++i)
        text += "<res keyname=\"Key" + std::to_string(i) + "\" value=\"V" + std::to_string(i) + "\"/>";
    text += "</TEXT>";
    ASSERT_TRUE(mui_.ResetLangFile(Write(L"Big.xml", text).c_str()));
    // The indexes are the two ends of the file and the entries on either side of the 1024 mark.
    // The keys are asked for in another case than the file's.
    for (int i : {0, 1023, 1024, 1099})
        EXPECT_EQ(L"V" + std::to_wstring(i), mui_.GetLangStrByKey((L"KEY" + std::to_wstring(i)).c_str()));
}

TEST(PtMap, AddGrowsByOneThousandTwentyFourAndKeepsEveryPair)
{
    CPT_Map map;
    EXPECT_EQ(nullptr, map[L"a"]);
    EXPECT_FALSE(map.Add(nullptr, L"x"));
    EXPECT_FALSE(map.Add(L"x", nullptr));
    map.InitMap(1024);
    EXPECT_EQ(1024u, map.GetCapacity());
    // 1024 pairs fill the array; the one with index 1024 makes it grow from 1024 to 2048 slots,
    // and the second loop checks that the earlier pairs came through.
    for (int i = 0; i < 1025; ++i)
        ASSERT_TRUE(map.Add((L"k" + std::to_wstring(i)).c_str(), std::to_wstring(i).c_str()));
    EXPECT_EQ(2048u, map.GetCapacity());
    EXPECT_EQ(1025, map.GetCount());
    for (int i = 0; i < 1025; ++i) ASSERT_EQ(std::to_wstring(i), map[(L"K" + std::to_wstring(i)).c_str()]);
    EXPECT_TRUE(map.Add(L"K0", L"second"));   // repetition is not checked; the first wins
    EXPECT_STREQ(L"0", map[L"k0"]);
    EXPECT_EQ(nullptr, map[nullptr]);

    map.InitMap(100);   // a larger array is kept
    EXPECT_EQ(2048u, map.GetCapacity());
    EXPECT_EQ(0, map.GetCount());
    map.RemoveAll(true);
    EXPECT_EQ(0u, map.GetCapacity());
    EXPECT_TRUE(map.Add(L"again", L"1"));   // an empty table grows from nothing
    EXPECT_STREQ(L"1", map[L"AGAIN"]);
    map.RemoveAll(true);
}

}  // namespace

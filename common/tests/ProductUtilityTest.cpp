// Program folders, language-file names, product names and help targets. The
// console user's language and HTML Help go through their seams; the files are
// real, in the folders beside this test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ElvarinSeam.h"
#include "ExceptionUtility.h"
#include "ProductUtility.h"
#include "TestSupport.h"

using testsupport::ExeFolder;

namespace {

// Checks ProductUtility with real files beside the test program, while fakes take the place of the
// user's language, HTML Help and the event log. A test sets g_lang, which FakeLanguage returns,
// and reads g_helpCalls, where FakeHtmlHelp stores what it was asked to open. The Product fixture
// holds a lock on the shared folder, installs the fakes and resets both globals before a test;
// ProductNames adds COM for the cases that read names from a language file. ScopedFile creates the
// files and deletes them at the end of their scope.
LANGID g_lang = 0x0409;
LANGID FakeLanguage() { return g_lang; }

struct HelpCall
{
    std::wstring target;
    UINT command;
};
std::vector<HelpCall> g_helpCalls;
// No help window opens, and NULL comes back for accepted topics too. The test therefore tells an
// accepted topic by the recorded call, not by the result of OpenHelp, which it expects to be false
// throughout.
HWND WINAPI FakeHtmlHelp(HWND, LPCWSTR file, UINT command, DWORD_PTR)
{
    g_helpCalls.push_back({file, command});
    return NULL;
}

bool IgnoreEventLog(const wchar_t*, WORD, WORD, DWORD, const wchar_t*) { return true; }

// A file beside the executable for the length of a test.
class ScopedFile
{
public:
    ScopedFile(const std::wstring& folder, const std::wstring& name, const std::string& bytes)
        : path_(ExeFolder() + folder + L"\\" + name)
    {
        // The result is not checked, because the folder may already exist. The destructor removes
        // only the file; the folder stays.
        CreateDirectoryW((ExeFolder() + folder).c_str(), NULL);
        EXPECT_TRUE(testsupport::WriteFileBytes(path_, bytes));
    }
    ~ScopedFile() { DeleteFileW(path_.c_str()); }
    void Rewrite(const std::string& bytes) { EXPECT_TRUE(testsupport::WriteFileBytes(path_, bytes)); }
private:
    std::wstring path_;
};

// The language and help files lie beside the executable, a folder every test
// process shares: tests that write there hold its lock.
class Product : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(besideExecutable_.held()) << "the executable's folder stayed locked by another test process";
        ElvarinSeam::SetUiLanguage(FakeLanguage);
        ElvarinSeam::SetOpenHtmlHelp(FakeHtmlHelp);
        ElvarinSeam::SetWriteEventLog(IgnoreEventLog);
        g_lang = 0x0409;
        g_helpCalls.clear();
    }
    void TearDown() override
    {
        ElvarinSeam::SetUiLanguage(nullptr);
        ElvarinSeam::SetOpenHtmlHelp(nullptr);
        ElvarinSeam::SetWriteEventLog(nullptr);
    }
    // The lock is a member, so it is taken before SetUp runs and released after TearDown. Files
    // that a test declares locally are thus deleted while the folder is still locked.
    testsupport::SharedResourceLock besideExecutable_{L"beside_executable"};
    ProductUtility product_;
};

TEST(ProductPlatform, ConsoleLanguageFallsBackToTheCallersOwn)
{
    // Wine has no console session to impersonate: the caller's language is read.
    EXPECT_EQ(GetUserDefaultUILanguage(), ProductUtility().GetMultiType());
}

TEST_F(Product, FoldersLieBesideTheExecutable)
{
    std::wstring root = ExeFolder();
    root.pop_back();   // the executable's folder has no trailing backslash
    struct { ProductUtility::PathType type; const wchar_t* sub; } cases[] = {
        {ProductUtility::PATH_ROOT, L""},
        {ProductUtility::PATH_HELP, L"\\Help\\"},
        {ProductUtility::PATH_LAYOUT, L"\\Layout\\"},
        {ProductUtility::PATH_MUILANG, L"\\MuiLang\\"},
        {ProductUtility::PATH_LAYOUT_IMAGES, L"\\Layout\\Images\\"},
        {ProductUtility::PATH_LOG, L"\\Log\\"},
        {ProductUtility::PATH_CONFIG, L"\\Config\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(root + c.sub, product_.GetPath(c.type)) << c.type;
    EXPECT_EQ(root + L"\\Layout\\x.xml", product_.GetPath(ProductUtility::PATH_LAYOUT, L"x.xml"));
    EXPECT_EQ(root + L"PluginConfig.xml", product_.GetPath(ProductUtility::PATH_ROOT, L"PluginConfig.xml"));
}

TEST_F(Product, LanguageIdentifiersSelectSuffixes)
{
    // The low ten bits of a LANGID are the language, the rest the sublanguage, and the language
    // alone does not decide: 0x180C and 0x1C0C share 0x0C, yet the first gives _FR and the second
    // the default. Chinese divides by sublanguage into _TC, _TC_HK and _SC. The default suffix is
    // "en", without an underscore.
    struct { LANGID lang; const wchar_t* name; } cases[] = {
        {0x0402, L"Guide_BG.pdf"}, {0x0404, L"Guide_TC.pdf"}, {0x1004, L"Guide_TC.pdf"},
        {0x0C04, L"Guide_TC_HK.pdf"}, {0x0804, L"Guide_SC.pdf"}, {0x1404, L"Guide_SC.pdf"},
        {0x0405, L"Guide_CZ.pdf"}, {0x0406, L"Guide_DA.pdf"}, {0x0407, L"Guide_DE.pdf"},
        {0x1407, L"Guide_DE.pdf"}, {0x0408, L"Guide_GR.pdf"}, {0x040A, L"Guide_ES.pdf"},
        {0x500A, L"Guide_ES.pdf"}, {0x040B, L"Guide_FI.pdf"}, {0x180C, L"Guide_FR.pdf"},
        {0x040D, L"Guide_HB.pdf"}, {0x040E, L"Guide_HU.pdf"}, {0x0810, L"Guide_IT.pdf"},
        {0x0411, L"Guide_JP.pdf"}, {0x0412, L"Guide_KO.pdf"}, {0x0813, L"Guide_DU.pdf"},
        {0x0814, L"Guide_NO.pdf"}, {0x0415, L"Guide_PL.pdf"}, {0x0416, L"Guide_PT_BR.pdf"},
        {0x0816, L"Guide_PT.pdf"}, {0x0418, L"Guide_RO.pdf"}, {0x0419, L"Guide_RU.pdf"},
        {0x041A, L"Guide_HR.pdf"}, {0x7C1A, L"Guide_SH.pdf"}, {0x041B, L"Guide_SK.pdf"},
        {0x081D, L"Guide_SV.pdf"}, {0x041F, L"Guide_TU.pdf"}, {0x0424, L"Guide_SL.pdf"},
        {0x0425, L"Guide_ET.pdf"}, {0x0426, L"Guide_LV.pdf"}, {0x0427, L"Guide_LT.pdf"},
        {0x0409, L"Guideen.pdf"}, {0x0809, L"Guideen.pdf"}, {0x1C0C, L"Guideen.pdf"}, {0x0000, L"Guideen.pdf"},
    };
    for (const auto& c : cases) {
        g_lang = c.lang;
        EXPECT_EQ(c.lang, product_.GetMultiType());
        std::wstring out;
        product_.GetUserDefaultLang(L"Guide.pdf", out);   // not looked for
        EXPECT_EQ(c.name, out) << std::hex << c.lang;
    }
    g_lang = 0x0407;
    std::wstring out;
    // The suffix goes in front of the last dot, so a.b.txt becomes a.b_DE.txt. A name without a
    // dot comes back unchanged.
    product_.GetUserDefaultLang(L"Manual", out);
    EXPECT_EQ(L"Manual", out);
    product_.GetUserDefaultLang(L"a.b.txt", out);
    EXPECT_EQ(L"a.b_DE.txt", out);
}

TEST_F(Product, LanguageFileFallsBackToLangXml)
{
    g_lang = 0x0C04;
    EXPECT_EQ(L"Lang.xml", product_.GetUserDefaultLang());   // no Lang_TC_HK.xml yet
    {
        ScopedFile hk(L"MuiLang", L"Lang_TC_HK.xml", "<TEXT/>");
        EXPECT_EQ(L"Lang_TC_HK.xml", product_.GetUserDefaultLang());
    }
    g_lang = 0x0409;
    ScopedFile en(L"MuiLang", L"Langen.xml", "<TEXT/>");   // exists, but is not a known name
    EXPECT_EQ(L"Lang.xml", product_.GetUserDefaultLang());
    std::wstring out;
    // This overload only builds the name and so gives Langen.xml, while the one without arguments
    // returned Lang.xml although Langen.xml exists.
    product_.GetUserDefaultLang(L"Lang.xml", out);
    EXPECT_EQ(L"Langen.xml", out);
}

class ProductNames : public Product
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp leaves only that function. COM is still initialised
        // here, which keeps the CoUninitialize in TearDown paired, and GoogleTest then skips the
        // test body.
        Product::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override
    {
        CoUninitialize();
        Product::TearDown();
    }
    static std::string LangFile(const std::string& body) { return "<TEXT>" + body + "</TEXT>"; }
};

TEST_F(ProductNames, ServedFromTheCacheUntilReload)
{
    ScopedFile lang(L"MuiLang", L"Lang.xml",
                    LangFile("<res keyname=\"Product_FullName\" value=\"Fleet Monitor\"/>"
                             "<res keyname=\"UnknownError\" value=\"Unknown error\"/>"));
    // The names are cached in static members, which outlive a test. Passing true makes the first
    // call read the file, whatever an earlier test left there.
    EXPECT_EQ(L"Fleet Monitor", product_.GetName(ProductUtility::NAME_FULL, true));
    EXPECT_EQ(L"Unknown error", product_.GetName(ProductUtility::NAME_UNKNOWN_ERROR, false));
    EXPECT_EQ(L"", product_.GetName(ProductUtility::NAME_SHORT, false));

    lang.Rewrite(LangFile("<res keyname=\"Product_FullName\" value=\"Fleet Monitor 2\"/>"
                          "<res keyname=\"Product_ShortName\" value=\"FM\"/>"));
    // The file has changed, but a filled cache is not compared with it: it takes an empty entry or
    // the reload flag to cause another read.
    EXPECT_EQ(L"Fleet Monitor", product_.GetName(ProductUtility::NAME_FULL, false));
    EXPECT_EQ(L"FM", product_.GetName(ProductUtility::NAME_SHORT, false));   // an empty cache reads again
    EXPECT_EQ(L"Fleet Monitor 2", product_.GetName(ProductUtility::NAME_FULL, true));
    EXPECT_STREQ(L"Fleet Monitor 2", ProductUtility::s_szFullName);
    // the table is emptied after each read, not kept between calls
    EXPECT_STREQ(L"", ProductUtility::s_mui.GetLangStrByKey(L"Product_FullName"));

    std::string longName(300, 'n');
    lang.Rewrite(LangFile("<res keyname=\"Product_AbbrName\" value=\"" + longName + "\"/>"));
    // A longer text is cut, not refused: of 300 characters 259 remain, which makes 260 with the
    // terminating null.
    EXPECT_EQ(std::wstring(259, L'n'), product_.GetName(ProductUtility::NAME_ABBR, true));
}

TEST_F(ProductNames, UnknownTypeThrows)
{
    // The fixture already holds beside_executable. Another test that needs both locks must take
    // them in this order, or two processes could each wait for the lock the other holds.
    testsupport::SharedResourceLock dumpFolder(L"dump_folder");   // the exception leaves a dump
    ASSERT_TRUE(dumpFolder.held()) << "the dump folder stayed locked by another test process";
    try {
        product_.GetName(static_cast<ProductUtility::NameType>(4), false);
        FAIL() << "no exception";
    } catch (const ExceptionUtility& e) {
        EXPECT_STREQ("Unknown exception", e.what());
        DeleteFileW(e.GetMiniDumpFile());
    }
}

TEST_F(Product, HelpTargetsStayInsideTheHelpFile)
{
    std::wstring help = product_.GetPath(ProductUtility::PATH_HELP);
    // A null target means that the topic must not reach HTML Help at all. An accepted topic that
    // starts with a slash is joined to the file name after "::" and gets ".htm"; the plain word
    // and the empty topic open the file itself.
    struct { const wchar_t* topic; LANGID lang; const wchar_t* target; } cases[] = {
        {L"overview", 0x0409, L"Help.chm"},
        {L"", 0x0409, L"Help.chm"},
        {L"/intro", 0x0409, L"Help.chm::/intro.htm"},
        {L"/video/play_back", 0x0407, L"Help_DE.chm::/video/play_back.htm"},
        {L"/intro", 0x0411, L"Help.chm::/intro.htm"},   // no Help_JP.chm
        {L"..\\..\\Windows\\x", 0x0409, nullptr},
        {L"a>main", 0x0409, nullptr},
        {L"mk:@MSITStore:C:\\other.chm::/a", 0x0409, nullptr},
        {L"/a/../../b", 0x0409, nullptr},
        {L"%TEMP%/x", 0x0409, nullptr},
    };
    // Its content does not matter, since the fake never opens it. Its presence makes language
    // 0x0407 choose Help_DE.chm, where 0x0411 falls back to Help.chm.
    ScopedFile de(L"Help", L"Help_DE.chm", "not really a help file");
    for (const auto& c : cases) {
        g_lang = c.lang;
        g_helpCalls.clear();
        EXPECT_FALSE(product_.OpenHelp(c.topic));
        if (!c.target) {
            EXPECT_TRUE(g_helpCalls.empty()) << c.topic;
            continue;
        }
        ASSERT_EQ(1u, g_helpCalls.size()) << c.topic;
        EXPECT_EQ(help + c.target, g_helpCalls[0].target);
        EXPECT_EQ(0u, g_helpCalls[0].command);   // HH_DISPLAY_TOPIC
    }
    EXPECT_EQ(L"", product_.GetVersion());
}

}  // namespace

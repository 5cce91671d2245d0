// The application object: the main instance, per-module instances from
// LoadFileEx (a test DLL), lookups by the calling module.
#include "WindowFixture.h"

#include <gtest/gtest.h>


namespace {

typedef int (*LoadFn)(XApp**, const wchar_t*, const wchar_t*);
typedef XApp* (*InstanceFn)();
typedef const wchar_t* (*TextFn)(const wchar_t*);

class XAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        module = LoadLibraryW(L"MordaneTestModule.dll");
        ASSERT_NE(nullptr, module);
        load = reinterpret_cast<LoadFn>(GetProcAddress(module, "TestModule_Load"));
        instance = reinterpret_cast<InstanceFn>(GetProcAddress(module, "TestModule_Instance"));
        text = reinterpret_cast<TextFn>(GetProcAddress(module, "TestModule_Text"));
        ASSERT_TRUE(load && instance && text);
        mainLayout = Write(L"Main.xml", "<Layout/>");
        mainLang = Write(L"MainLang.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TEXT><res keyname=\"Msg_Who\" value=\"main\"/>"
                         "<res keyname=\"Msg_YLInvalid\" value=\"invalid oil\"/></TEXT>");
        modLayout = Write(L"Module.xml", "<Layout/>");
        modLang = Write(L"ModuleLang.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TEXT><res keyname=\"Msg_Who\" value=\"module\"/></TEXT>");
    }
    void TearDown() override
    {
        XApp::DeleteInstance();
        FreeLibrary(module);
        CoUninitialize();
    }
    std::wstring Write(const wchar_t* name, const std::string& bytes)
    {
        std::wstring p = dir.file(name);
        testsupport::WriteFileBytes(p, bytes);
        return p;
    }
    testsupport::TempDir dir;
    HMODULE module = nullptr;
    LoadFn load = nullptr;
    InstanceFn instance = nullptr;
    TextFn text = nullptr;
    std::wstring mainLayout, mainLang, modLayout, modLang;
};

TEST_F(XAppTest, MainInstanceLifeCycle)
{
    EXPECT_EQ(nullptr, XApp::GetInstance(nullptr));
    EXPECT_STREQ(L"", XApp::GetMuiLangByKey(L"Msg_Who"));   // no instance: empty, never null
    ASSERT_EQ(1, XApp::InitInstance());
    XApp* main = XApp::GetInstance(nullptr);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(0, XApp::InitInstance());
    EXPECT_EQ(main, XApp::GetInstance(nullptr));
    ASSERT_EQ(1, main->LoadFile(mainLayout.c_str(), mainLang.c_str()));
    EXPECT_STREQ(L"main", XApp::GetMuiLangByKey(L"Msg_Who"));
    EXPECT_STREQ(L"", XApp::GetMuiLangByKey(L"Msg_None"));
    EXPECT_STREQ(L"", XApp::GetMuiLangByKey(nullptr));
    // A module without a layout of its own sees the main instance.
    EXPECT_EQ(main, instance());
    EXPECT_STREQ(L"main", text(L"Msg_Who"));
    XApp::CloseFileEx(nullptr);
    XApp::CloseFileEx(main);   // not registered: nothing happens
    EXPECT_EQ(main, XApp::GetInstance(nullptr));
    XApp::DeleteInstance();
    EXPECT_EQ(nullptr, XApp::GetInstance(nullptr));
    EXPECT_STREQ(L"", XApp::GetMuiLangByKey(L"Msg_Who"));
    EXPECT_STREQ(L"", text(L"Msg_Who"));
}

TEST_F(XAppTest, ModuleGetsItsOwnInstance)
{
    ASSERT_EQ(1, XApp::InitInstance());
    XApp* main = XApp::GetInstance(nullptr);
    XApp* mine = nullptr;
    EXPECT_EQ(0, load(nullptr, modLayout.c_str(), modLang.c_str()));
    EXPECT_EQ(0, load(&mine, dir.file(L"absent.xml").c_str(), nullptr));
    EXPECT_EQ(nullptr, mine);
    EXPECT_TRUE(XApp::s_HistoryInstance.empty());
    ASSERT_EQ(1, load(&mine, modLayout.c_str(), modLang.c_str()));
    ASSERT_NE(nullptr, mine);
    EXPECT_NE(main, mine);
    EXPECT_EQ(mine, instance());
    EXPECT_EQ(mine, XApp::GetInstance(module));
    EXPECT_EQ(main, XApp::GetInstance(nullptr));   // the executable still sees its own
    EXPECT_STREQ(L"module", text(L"Msg_Who"));
    EXPECT_STREQ(L"", text(L"Msg_YLInvalid"));     // no fall-back per key
    EXPECT_EQ(1u, XApp::s_HistoryInstance.size());
    // The executable asking for the same layout, spelled in another case, gets
    // the module's instance and is not registered.
    std::wstring upper = modLayout;
    for (auto& c : upper)
        c = (wchar_t)towupper(c);
    XApp* other = nullptr;
    EXPECT_EQ(0, XApp::LoadFileEx(&other, upper.c_str(), nullptr));
    EXPECT_EQ(mine, other);
    EXPECT_EQ(1u, XApp::s_HistoryInstance.size());
    // The executable loading its own layout registers the main instance.
    XApp* exe = nullptr;
    ASSERT_EQ(1, XApp::LoadFileEx(&exe, mainLayout.c_str(), mainLang.c_str()));
    EXPECT_EQ(main, exe);
    EXPECT_EQ(2u, XApp::s_HistoryInstance.size());
    EXPECT_STREQ(L"main", XApp::GetMuiLangByKey(L"Msg_Who"));
    // Closing the module's instance: its lookups fall back to the main one.
    XApp::CloseFileEx(mine);
    EXPECT_EQ(main, instance());
    EXPECT_STREQ(L"main", text(L"Msg_Who"));
    XApp::CloseFileEx(main);   // leaves the map, stays as the main instance
    EXPECT_EQ(main, XApp::GetInstance(nullptr));
    EXPECT_TRUE(XApp::s_HistoryInstance.empty());
}

}  // namespace

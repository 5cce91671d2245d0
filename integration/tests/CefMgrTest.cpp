// The bridge binder against stand-in bridges built beside the tests: a full
// one, one lacking a bound name, and no file at all.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <regex>
#include <set>
#include <string>

#include "cef/CEF_Mgr.h"

namespace {

// The test keeps its own reference to the stand-in, so the state the binder
// left in it survives UnLoadCEF and can be read through the probes.
class StubBridge
{
public:
    // Windows counts loads of one module per process, so loading the same path here and in the
    // binder gives one handle and one set of counters. When the load fails the handle is null,
    // which the tests rule out with ASSERT_NE before any probe.
    explicit StubBridge(const wchar_t* file)
        : path_(testsupport::ExeFolder() + file), module_(LoadLibraryW(path_.c_str()))
    {
    }
    ~StubBridge() { if (module_) FreeLibrary(module_); }
    // The looked-up address is cast unchecked and the helpers below call it at once, so the name
    // must be exported by the loaded bridge and Fn must match its real signature.
    template <class Fn> Fn Probe(const char* name) const
    {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }
    int InitCalls() const { return Probe<int (*)()>("StubBridge_InitCalls")(); }
    int ShutdownCalls() const { return Probe<int (*)()>("StubBridge_ShutdownCalls")(); }
    HINSTANCE LastInstance() const { return Probe<HINSTANCE (*)()>("StubBridge_LastInstance")(); }
    // Returning std::string copies the bridge's characters, so the value stays valid after a later
    // call changes the text or the module is freed.
    std::string LastId() const { return Probe<const char* (*)()>("StubBridge_LastId")(); }
    std::string LastText() const { return Probe<const char* (*)()>("StubBridge_LastText")(); }
    int LastCode() const { return Probe<int (*)()>("StubBridge_LastCode")(); }
    const std::wstring& path() const { return path_; }
    HMODULE module() const { return module_; }
private:
    // Must stay declared before module_: members are initialised in declaration order, and module_
    // is loaded from path_.c_str().
    std::wstring path_;
    HMODULE module_;
};

class CefMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The singleton is process-wide and may be left over from an earlier test. InitCEFInstance
        // answers 1 when it creates the object and 0 when one exists, so without this delete the
        // next assertion could fail.
        CCEF_Mgr::DeleteCEFInatance();
        ASSERT_EQ(1, CCEF_Mgr::InitCEFInstance());
        mgr = CCEF_Mgr::GetCEFInstance();
    }
    void TearDown() override
    {
        // Unloading needs the instance, so it comes before the delete. The test body's StubBridge
        // is already destroyed here; a bridge left loaded would carry its counters into the next
        // test, where InitCalls() is expected to start from zero.
        if (CCEF_Mgr::GetCEFInstance())
            CCEF_Mgr::GetCEFInstance()->UnLoadCEF();
        CCEF_Mgr::DeleteCEFInatance();
    }
    // Every wrapper answers as an unbound binder does.
    void ExpectUnbound(CCEF_Mgr* m)
    {
        RECT rc = {0, 0, 10, 10};
        CEF_ArgList args(1, "a");
        // Filled beforehand so that the last check can tell an untouched output argument from one
        // the wrapper cleared.
        std::string result = "kept";
        EXPECT_EQ(0, m->CEF_CREATEMODULE("m", NULL, rc, "u", NULL, 0));
        EXPECT_EQ(0, m->CEF_SETWEBURL("m", "u"));
        EXPECT_EQ(0, m->CEF_SHOWMODULE("m", SW_SHOW));
        EXPECT_EQ(0, m->CEF_ONNOTIFYPROC("m", 0xA8020000, 0));
        EXPECT_EQ(NULL, m->CEF_GETSUBWND("m"));
        // This call and the next two answer 0 with a bound bridge as well, so here they show just
        // that calling them without a bridge returns normally.
        EXPECT_EQ(0, m->CEF_DESTROYMODULE("m"));
        EXPECT_EQ(0, m->CEF_MOVEWINDOW("m", &rc, 1));
        EXPECT_EQ(0, m->CEF_RELOADURL("m", NULL));
        EXPECT_EQ(0, m->CEF_REGISTERCALLBACK("m", NULL));
        EXPECT_EQ(0, m->CEF_SENDPOSTREQUEST("m", "u", "b"));
        EXPECT_EQ(0, m->CEF_SETOPENURLMODE("m", 1));
        EXPECT_EQ(0, m->CEF_ISWEBBROWSERCREATE("m"));
        EXPECT_EQ(0, m->CEF_EXECUTEJSFUNCTION("m", "f", args));
        EXPECT_EQ(0, m->CEF_EXECUTEJSFUNCTIONFORRETVALUE("m", "f", args, result));
        EXPECT_EQ("kept", result);
    }
    CCEF_Mgr* mgr = nullptr;
};

// The module log of the integration layer, as code page 936 bytes.
std::string IntegrationLogText() { return testsupport::TodaysModuleLog(L"Integration"); }

// Length -1 converts up to and including the terminator, so text and terminator must fit the 512
// bytes. Each Chinese character takes two bytes: "InitCEF - LoadLibrary 失败" becomes 22 + 4 = 26
// bytes plus the terminator.
std::string Ansi936(const wchar_t* text)
{
    char buffer[512] = {0};
    WideCharToMultiByte(936, 0, text, -1, buffer, sizeof(buffer), NULL, NULL);
    return buffer;
}

}  // namespace

// Runs without the fixture, so it has to clear the singleton itself before it can expect the first
// creation to answer 1.
TEST(CefMgrSingleton, CreatedOnceDeletedWithoutUnloading)
{
    CCEF_Mgr::DeleteCEFInatance();
    EXPECT_EQ(nullptr, CCEF_Mgr::GetCEFInstance());
    ASSERT_EQ(1, CCEF_Mgr::InitCEFInstance());
    CCEF_Mgr* first = CCEF_Mgr::GetCEFInstance();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, CCEF_Mgr::m_pInstance);
    // A repeated creation answers 0 and keeps the existing object, so pointers handed out earlier
    // stay valid.
    EXPECT_EQ(0, CCEF_Mgr::InitCEFInstance());
    EXPECT_EQ(first, CCEF_Mgr::GetCEFInstance());
    EXPECT_EQ(nullptr, first->GetCEFModule());
    EXPECT_EQ(nullptr, first->GetMainInstance());
    CCEF_Mgr::DeleteCEFInatance();
    EXPECT_EQ(nullptr, CCEF_Mgr::m_pInstance);
    CCEF_Mgr::DeleteCEFInatance();   // a second delete is harmless
}

TEST(CefMgrSingleton, WithoutSingletonNothingLoadsOrIsCalled)
{
    CCEF_Mgr::DeleteCEFInatance();
    StubBridge stub(L"StubBridge.dll");
    // Shows that the file can be loaded, so the 0 from LoadCEF below comes from the absent
    // singleton and not from a bad path.
    ASSERT_NE(nullptr, stub.module());
    CCEF_Mgr loose;
    EXPECT_EQ(0, loose.LoadCEF(stub.path(), NULL));
    EXPECT_EQ(0, stub.InitCalls());
    EXPECT_EQ(nullptr, loose.GetCEFModule());
}

TEST_F(CefMgrTest, MissingBridgeFileGoesOnWithoutBrowser)
{
    EXPECT_EQ(0, mgr->LoadCEF(testsupport::ExeFolder() + L"NoSuchBridge.dll", NULL));
    EXPECT_EQ(nullptr, mgr->GetCEFModule());
    ExpectUnbound(mgr);
    EXPECT_EQ(0, mgr->LoadCEF(L"", NULL));
    std::string log = IntegrationLogText();
    EXPECT_NE(std::string::npos, log.find(Ansi936(L"InitCEF - LoadLibrary 失败")));
}

TEST_F(CefMgrTest, BridgeLackingOneNameIsUnloadedAgain)
{
    StubBridge stub(L"StubBridgeMissing.dll");
    ASSERT_NE(nullptr, stub.module());
    EXPECT_EQ(0, mgr->LoadCEF(stub.path(), NULL));
    EXPECT_EQ(nullptr, mgr->GetCEFModule());
    // All names must resolve before the environment is started, so one absent name means that the
    // bridge's init is not called at all.
    EXPECT_EQ(0, stub.InitCalls());
    // Unloading calls the shut-down that was found, as the binder always does.
    EXPECT_EQ(1, stub.ShutdownCalls());
    ExpectUnbound(mgr);
    EXPECT_NE(std::string::npos, IntegrationLogText().find(Ansi936(L"LoadWebBrowserDLL - 读取函数地址失败")));
}

TEST_F(CefMgrTest, BoundWrappersPassArgumentsAndResults)
{
    StubBridge stub(L"StubBridge.dll");
    ASSERT_NE(nullptr, stub.module());
    ASSERT_EQ(1, mgr->LoadCEF(stub.path(), NULL));
    EXPECT_EQ(stub.module(), mgr->GetCEFModule());
    // A null instance starts the environment with the executable's own.
    EXPECT_EQ((HINSTANCE)GetModuleHandleW(NULL), stub.LastInstance());
    EXPECT_EQ(1, stub.InitCalls());

    // The four numbers differ so that a mixed-up edge shows: the code recorded after creation is
    // 105 - 5 = 100, the width, while the height would give 200. The later move records 5, the
    // left edge.
    RECT rc = {5, 6, 105, 206};
    EXPECT_EQ(1, mgr->CEF_CREATEMODULE("mod-1", NULL, rc, "http://127.0.0.1/a", NULL, 0));
    EXPECT_EQ("mod-1", stub.LastId());
    EXPECT_EQ("http://127.0.0.1/a", stub.LastText());
    EXPECT_EQ(100, stub.LastCode());
    EXPECT_EQ(1, mgr->CEF_SHOWMODULE("mod-2", SW_HIDE));
    EXPECT_EQ(SW_HIDE, stub.LastCode());
    // The top bit is set, so the value is negative as a 32-bit long. Both sides are cast to signed
    // types to compare the same bit pattern.
    EXPECT_EQ(1, mgr->CEF_ONNOTIFYPROC("mod-3", (long)0xA8050000, 0));
    EXPECT_EQ((int)0xA8050000, stub.LastCode());
    EXPECT_EQ((HWND)0x1234, mgr->CEF_GETSUBWND("mod-1"));
    // These three answer 0 whatever the bridge did.
    EXPECT_EQ(0, mgr->CEF_DESTROYMODULE("mod-4"));
    EXPECT_EQ("mod-4", stub.LastId());
    EXPECT_EQ(0, mgr->CEF_MOVEWINDOW("mod-5", &rc, 1));
    EXPECT_EQ(5, stub.LastCode());
    EXPECT_EQ(0, mgr->CEF_RELOADURL("mod-6", "x"));
    EXPECT_EQ("x", stub.LastText());
    // An answer other than 0 or 1 shows that the wrapper hands back the bridge's own number
    // instead of reducing it to a success flag.
    EXPECT_EQ(7, mgr->CEF_SENDPOSTREQUEST("mod-7", "u", "body"));
    EXPECT_EQ("u|body", stub.LastText());
    EXPECT_EQ(1, mgr->CEF_SETOPENURLMODE("mod-8", 3));
    EXPECT_EQ(3, stub.LastCode());
    EXPECT_EQ(1, mgr->CEF_ISWEBBROWSERCREATE("mod-8"));

    CEF_ArgList args = {"1", "\xD6\xD0"};   // ANSI text passes through untouched
    EXPECT_EQ(1, mgr->CEF_EXECUTEJSFUNCTION("mod-9", "myFunCallback", args));
    EXPECT_EQ("myFunCallback", stub.LastText());
    // The probe returns a pointer to the bridge's argument list, and the vectors are compared
    // element by element. This needs test and bridge to be built with the same std::vector and
    // std::string layout.
    EXPECT_EQ(args, *stub.Probe<const CEF_ArgList* (*)()>("StubBridge_LastArgs")());
    std::string result;
    EXPECT_EQ(1, mgr->CEF_EXECUTEJSFUNCTIONFORRETVALUE("mod-9", "getValue", args, result));
    EXPECT_EQ("answer:getValue", result);

    int context = 0;
    tagCEF_REGISTER_CALLBACK_INFO info = {&context, 0, 0, 1,
        [](const char*, tagCEF_REGISTER_CALLBACK_INFO*, JSEventRecord*) { return 0; }};
    EXPECT_EQ(1, mgr->CEF_REGISTERCALLBACK("mod-10", &info));
    // Comparing raw bytes covers the context pointer, the numbers and the callback address at
    // once, without an equality operator for the struct.
    EXPECT_EQ(0, memcmp(&info, stub.Probe<const tagCEF_REGISTER_CALLBACK_INFO* (*)()>("StubBridge_LastInfo")(),
                        sizeof(info)));
}

TEST_F(CefMgrTest, UnloadShutsDownKeepsMainInstanceAndSecondStartAnswersMinusOne)
{
    StubBridge stub(L"StubBridge.dll");
    ASSERT_NE(nullptr, stub.module());
    HINSTANCE self = (HINSTANCE)GetModuleHandleW(NULL);
    mgr->SetMainInstance(self);
    // The instance passed here differs on purpose from the one stored by SetMainInstance. The
    // bridge must receive the passed one, while GetMainInstance still answers the stored one after
    // the unload.
    ASSERT_EQ(1, mgr->LoadCEF(stub.path(), (HINSTANCE)stub.module()));
    EXPECT_EQ((HINSTANCE)stub.module(), stub.LastInstance());
    mgr->UnLoadCEF();
    EXPECT_EQ(1, stub.ShutdownCalls());
    EXPECT_EQ(nullptr, mgr->GetCEFModule());
    EXPECT_EQ(self, mgr->GetMainInstance());
    ExpectUnbound(mgr);
    mgr->UnLoadCEF();   // nothing loaded: no second shut-down
    EXPECT_EQ(1, stub.ShutdownCalls());
    std::string log = IntegrationLogText();
    EXPECT_NE(std::string::npos,
              log.find("CCEF_Mgr::UnLoadCEF() End Exe m_pWB_CEF_EnvirShutDown, start freelibrary"));
    EXPECT_NE(std::string::npos,
              log.find("CCEF_Mgr::UnLoadCEF() End Exe m_pWB_CEF_EnvirShutDown, end freelibrary"));

    // The environment already ran in this process: the bridge answers -22.
    EXPECT_EQ(-1, mgr->LoadCEF(stub.path(), NULL));
    // One init from each LoadCEF. The count reaches 2 because the stub's own reference kept the
    // module, and so its counter, in memory across UnLoadCEF.
    EXPECT_EQ(2, stub.InitCalls());
    EXPECT_EQ(stub.module(), mgr->GetCEFModule());   // bound all the same
}

TEST_F(CefMgrTest, FinishedSubProcessAnswersMinusOne)
{
    StubBridge stub(L"StubBridge.dll");
    ASSERT_NE(nullptr, stub.module());
    // Has to run before LoadCEF, which calls init straight away; the setting reaches the binder
    // because both share one loaded module. A large positive result thus ends as -1, just like the
    // negative -22 in the test above.
    stub.Probe<void (*)(int)>("StubBridge_SetInitResult")(99999);
    EXPECT_EQ(-1, mgr->LoadCEF(stub.path(), NULL));
}

TEST_F(CefMgrTest, ModuleIdsAreFreshUpperCaseGuidTexts)
{
    // Five groups give 8 + 4 + 4 + 4 + 12 = 32 digits, and four hyphens make 36 characters.
    // regex_match must cover the whole text, so surrounding braces or lower-case digits fail.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
    {
        std::string id = mgr->GetCEFModeID();
        EXPECT_EQ(36u, id.size());
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(20u, seen.size());
    // Works on a thread already in the multi-threaded apartment, and leaves it there.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    EXPECT_EQ(36u, mgr->GetCEFModeID().size());
    // Asking for the other apartment type fails while the thread is still multi-threaded. Had
    // GetCEFModeID released COM once too often, this call would succeed. A failed CoInitializeEx
    // adds no reference, so the single CoUninitialize below balances the first call.
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(NULL, COINIT_APARTMENTTHREADED));
    CoUninitialize();
}

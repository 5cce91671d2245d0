// The binder's cases against the real bridge instead of the stand-in DLL.
#include "SaffrelTestHost.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace saffrel_test;

namespace {

// Every wrapper answers as an unbound binder does.
void ExpectUnbound(CCEF_Mgr* m)
{
    RECT rc = {0, 0, 10, 10};
    CEF_ArgList args(1, "a");
    std::string result = "kept";
    EXPECT_EQ(0, m->CEF_CREATEMODULE("m", NULL, rc, "u", NULL, 0));
    EXPECT_EQ(0, m->CEF_SETWEBURL("m", "u"));
    EXPECT_EQ(0, m->CEF_SHOWMODULE("m", SW_SHOW));
    EXPECT_EQ(0, m->CEF_ONNOTIFYPROC("m", (long)0xA8020000, 0));
    EXPECT_EQ(NULL, m->CEF_GETSUBWND("m"));
    EXPECT_EQ(0, m->CEF_REGISTERCALLBACK("m", NULL));
    EXPECT_EQ(0, m->CEF_SETOPENURLMODE("m", 1));
    EXPECT_EQ(0, m->CEF_ISWEBBROWSERCREATE("m"));
    EXPECT_EQ(0, m->CEF_EXECUTEJSFUNCTION("m", "f", args));
    EXPECT_EQ(0, m->CEF_EXECUTEJSFUNCTIONFORRETVALUE("m", "f", args, result));
    EXPECT_EQ("kept", result);
}

std::string IntegrationLogText() { return testsupport::TodaysModuleLog(L"Integration"); }

bool SaffrelLogHas(const std::string& part)
{
    for (auto& l : SaffrelLogLines(GetCurrentProcessId()))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// A step that fails leaves no module open: CEF then shuts down at the end of the
// program and ends its render processes, which would otherwise outlive it.
class CefMgrRealBridge : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& id : opened_) Mgr()->CEF_DESTROYMODULE(id.c_str());   // a closed one or an unbound binder: nothing
        if (IsWindow(parent_)) DestroyWindow(parent_);
    }
    std::string Open(const std::string& url, RECT rc = RECT{0, 0, 400, 300})
    {
        std::string id = OpenModule(parent_, url, rc);
        if (!id.empty()) opened_.push_back(id);
        return id;
    }
    HWND parent_ = CreateParentWindow();
    std::vector<std::string> opened_;
};

TEST_F(CefMgrRealBridge, WrappersPassArgumentsAndResultsThenUnloadUnbinds)
{
    ASSERT_EQ(1, BindResult());
    HMODULE bridge = GetModuleHandleW(L"Saffrel.dll");
    EXPECT_EQ(bridge, Mgr()->GetCEFModule());
    g_events.clear();
    std::string id = Open(Page("other.html"), RECT{5, 6, 105, 206});
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    RECT got = {};
    GetClientRect(sub, &got);
    EXPECT_EQ(100, got.right);
    EXPECT_EQ(200, got.bottom);
    char className[64] = {};
    GetClassNameA(sub, className, sizeof className);
    EXPECT_EQ(36u, strlen(className)) << "a GUID text names each module's window class";
    EXPECT_EQ(1, Mgr()->CEF_SETWEBURL(id.c_str(), Page("module.html").c_str()));
    EXPECT_EQ(0, Mgr()->CEF_RELOADURL(id.c_str(), nullptr)) << "the binder answers 0";
    ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 2)) << Describe();
    RECT to = {1, 2, 51, 42};
    EXPECT_EQ(0, Mgr()->CEF_MOVEWINDOW(id.c_str(), &to, 1)) << "the binder answers 0";
    GetClientRect(sub, &got);
    EXPECT_EQ(50, got.right);
    EXPECT_EQ(1, Mgr()->CEF_SETOPENURLMODE(id.c_str(), 0));
    EXPECT_EQ(1, Mgr()->CEF_ISWEBBROWSERCREATE(id.c_str()));
    std::string result;
    CEF_ArgList args{"x"};
    EXPECT_EQ(1, RetValueOnceAnswered(id, "myFunCallback", args, result));
    EXPECT_EQ("ok", result);
    EXPECT_EQ(0, Mgr()->CEF_DESTROYMODULE(id.c_str())) << "the binder answers 0";
    EXPECT_FALSE(IsWindow(sub));

    // the registration's flag byte reaches the browser: popups go to the host as events
    std::string popups = Open(Page("popup.html"));
    ASSERT_FALSE(popups.empty()) << Describe();
    ASSERT_TRUE(WaitForEvents(popups, "Evt_CompletedPageLoaded", 1)) << Describe();
    CEF_ArgList none;
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(popups.c_str(), "openPopup", none));
    ASSERT_TRUE(WaitForEvents(popups, "Evt_OpenNewUrl", 1)) << Describe();
    EXPECT_EQ(std::vector<std::string>{Page("other.html") + "?from=popup"}, Events(popups, "Evt_OpenNewUrl")[0].args);
    EXPECT_EQ(0, Mgr()->CEF_DESTROYMODULE(popups.c_str()));
    DestroyWindow(parent_);

    // no module left: the unload stops CEF and frees the bridge
    Mgr()->UnLoadCEF();
    EXPECT_TRUE(SaffrelLogHas("mapOpenWeb size=0/0,nRet=1"));
    EXPECT_EQ(nullptr, Mgr()->GetCEFModule());
    EXPECT_EQ(nullptr, GetModuleHandleW(L"Saffrel.dll"));
    ExpectUnbound(Mgr());
    std::string log = IntegrationLogText();
    EXPECT_NE(std::string::npos, log.find("CCEF_Mgr::UnLoadCEF() End Exe m_pWB_CEF_EnvirShutDown, end freelibrary"));
}

// Environment start-up and shut-down across the processes of one installation.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace saffrel_test;

namespace {

bool LogHas(DWORD pid, const std::string& part)
{
    for (auto& l : SaffrelLogLines(pid))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// Runs alone: the count is shared by every process that loads this file of the bridge.
TEST(SaffrelInitCount, SubProcessStartsAreCountedAcrossProcessesAndEndTheLoad)
{
    ASSERT_EQ(1, BindResult());
    DWORD self = GetCurrentProcessId();
    EXPECT_TRUE(LogHas(self, "[OUT CEF_InitEnvir],[nRet=0],Init=1,InitCount=")) << "the browser process started";
    EXPECT_TRUE(LogHas(self, ",JSFunc=15"));
    int count = LastInitCount(self);
    ASSERT_GE(count, 1);

    struct { const wchar_t* args; int result; } subProcesses[] = {
        {L"--type=gpu-process", 99999},                                // a sub-process ending with 0
        {L"--type=renderer --channel=\\\\.\\pipe\\saffrel-nobody --channel-attempts=2", 2},  // a renderer without its browser
    };
    for (auto& s : subProcesses) {
        DWORD pid = 0;
        // the load answered -1 and the program ended as the shell ends it
        EXPECT_EQ(1u, RunSelf(s.args, &pid));
        ++count;
        char line[96];
        snprintf(line, sizeof line, "[OUT CEF_InitEnvir],[nRet=%d],Init=1,InitCount=%d,JSFunc=15", s.result, count);
        EXPECT_TRUE(LogHas(pid, line)) << line;
    }
    // sub-processes never shut down: the count keeps them; a second start-up
    // in this process is refused with -22 (-1 from the binder) and counted too
    EXPECT_EQ(-1, Mgr()->LoadCEF(testsupport::ExeFolder() + L"Saffrel.dll", nullptr));
    EXPECT_EQ(count + 1, LastInitCount(self));
    EXPECT_TRUE(LogHas(self, "[OUT CEF_InitEnvir],[nRet=-22],Init=1,InitCount=" + std::to_string(count + 1) + ",JSFunc=0"));
}

TEST(SaffrelShutDown, WithAModuleOpenCefKeepsRunningAndTheBridgeStaysLoaded)
{
    ASSERT_EQ(1, BindResult());
    g_events.clear();
    HWND parent = CreateParentWindow();
    std::string id = OpenModule(parent, Page("module.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    DWORD self = GetCurrentProcessId();

    Mgr()->UnLoadCEF();   // the shell's unload: shut-down, then FreeLibrary
    EXPECT_TRUE(LogHas(self, "Start CEF_EnvirShutDown size=1,InitCEF=1,MainProcess="));
    // (the count itself also holds the module's render process, see SaffrelInitCount)
    EXPECT_TRUE(LogHas(self, ", mapOpenWeb size=1/1,nRet=0"));
    // the module's window and browser still run in the bridge
    HMODULE bridge = GetModuleHandleW(L"Saffrel.dll");
    ASSERT_NE(nullptr, bridge);
    ASSERT_TRUE(IsWindow(sub));
    auto reload = (PFN_CEF_ReLoadUrl)GetProcAddress(bridge, "CEF_ReLoadUrl");
    EXPECT_EQ(1, reload(id.c_str(), nullptr));
    EXPECT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 2)) << Describe();

    // once the module is gone a shut-down stops CEF
    EXPECT_EQ(1, ((PFN_CEF_DestroyModule)GetProcAddress(bridge, "CEF_DestroyModule"))(id.c_str()));
    EXPECT_FALSE(IsWindow(sub));
    EXPECT_EQ(1, ((PFN_CEF_EnvirShutDown)GetProcAddress(bridge, "CEF_EnvirShutDown"))());
    DestroyWindow(parent);
}

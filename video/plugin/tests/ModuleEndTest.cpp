// The plug-in's end as the shell's new login runs it: the module destroyed
// (DestroyQuillonUI, DeleteModule) and its DLL unloaded (FreeLibrary) while
// a pane's worker sits in a slow platform call. This program links the
// plug-in, which keeps that DLL mapped: the shell loads a copy of it under a
// name of its own instead, which its FreeLibrary unmaps as it unmaps the
// program's plug-in.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ModuleInterface.h"
#include "PluginFixture.h"
#include "ShellWindow.h"
#include "TestSupport.h"
#include "VendorFixture.h"

using namespace plugin_test;

namespace {

const wchar_t kCopy[] = L"QuillonCopy";

// The shipped plug-in configuration with the video tab's module renamed.
bool WriteCopyConfig(const std::wstring& path)
{
    std::string config;
    if (!testsupport::ReadFileBytes(testsupport::UnixPathToWine(VANTREL_RES_DIR) + L"\\Config\\PluginConfig.xml",
                                    &config))
        return false;
    const std::string shipped = "Module=\"Quillon.dll\"";
    const size_t at = config.find(shipped);
    if (at == std::string::npos)
        return false;
    config.replace(at, shipped.size(), "Module=\"QuillonCopy.dll\"");
    return testsupport::WriteFileBytes(path, config);
}

struct ShownRow
{
    POINT at, expand;
    SIZE size;
};

// Where the copy's tree says its first vehicle row lies on the screen (as
// the demo run reads it).
bool FirstRowOf(const std::string& log, ShownRow* row)
{
    const size_t at = log.rfind("first vehicle row shown: screen ");
    int x, y, w, h, ex, ey;
    if (at == std::string::npos ||
        sscanf(log.c_str() + at, "first vehicle row shown: screen %d %d, size %d %d, expand %d %d", &x, &y, &w, &h,
               &ex, &ey) != 6)
        return false;
    *row = ShownRow{{x, y}, {ex, ey}, {w, h}};
    return true;
}

// This program's window at a point of the screen, found from its main
// window down (other test programs' windows may lie over it on the display).
HWND OwnWindowAt(HWND top, POINT screen)
{
    HWND at = top;
    for (;;) {
        POINT p = screen;
        ScreenToClient(at, &p);
        HWND child = ChildWindowFromPointEx(at, p, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == at)
            return at;
        at = child;
    }
}

// A click (or a double click) at a point of the screen, to this program's window there.
void ClickOnScreen(HWND top, POINT screen, bool twice)
{
    HWND wnd = OwnWindowAt(top, screen);
    POINT p = screen;
    ScreenToClient(wnd, &p);
    const LPARAM l = MAKELPARAM(p.x, p.y);
    PostMessageW(wnd, WM_MOUSEMOVE, 0, l);
    PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, l);
    PostMessageW(wnd, WM_LBUTTONUP, 0, l);
    if (twice) {
        PostMessageW(wnd, WM_LBUTTONDBLCLK, MK_LBUTTON, l);
        PostMessageW(wnd, WM_LBUTTONUP, 0, l);
    }
}

// The id of the thread the stand-in holds in a slow call of entry (0: none yet).
DWORD SlowThread(quillontest::VendorFolder& sdk, const std::string& entry)
{
    const auto lines = sdk.Calls("slow " + entry + " thread ");
    return lines.empty() ? 0 : (DWORD)strtoul(lines.back().c_str() + strlen("slow  thread ") + entry.size(), nullptr, 10);
}

// A channel opened by a double click on its row while the platform holds
// the call for seconds (a link that is down), and the shell ends the module
// and unloads it (a new login). The worker in the call comes back into the
// module's code: the unloading waits for it, and the program goes on.
TEST(ModuleEnd, TheDllIsUnloadedOnlyOnceAWorkerInASlowPlatformCallHasEnded)
{
    RUN_HOSTED();
    const std::wstring exe = testsupport::ExeFolder();
    const std::wstring copyName = std::wstring(kCopy) + L".dll";
    ASSERT_TRUE(CopyFileW((exe + L"Quillon.dll").c_str(), (exe + copyName).c_str(), FALSE));
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteCopyConfig(dir.file(L"PluginConfig.xml")));

    quillontest::VendorFolder sdk(L"DH");
    sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>"
                                 "<Device name=\"2000001\" id=\"1000001\"/></Devices></Organization>");
    sdk.Value("devices", "2000001:1");
    shelltest::Simulator sim;
    ShellWindow shell(dir.file(L"PluginConfig.xml"));
    ASSERT_TRUE(shell.created) << "no main window";
    ShowWindow(shell.dlg->GetSafeHwnd(), SW_SHOW);   // on the screen, as the operator has it
    ASSERT_TRUE(sim.Start("gps_sim_video.py", "--departments 1 --vehicles 1 --video-devices 1 --video-prefix 20"))
        << sim.Log();
    ASSERT_TRUE(shell.Login(sim));
    ASSERT_NE(nullptr, shell.dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0));
    ASSERT_NE(nullptr, GetModuleHandleW(copyName.c_str())) << "the copy was not loaded";

    ShownRow row = {};
    ASSERT_TRUE(PumpUntil([&] { return FirstRowOf(testsupport::TodaysModuleLog(kCopy), &row); }, 120000))
        << "the tree did not show its vehicle; the copy's log:\n"
        << testsupport::LinesOfProcess(testsupport::TodaysModuleLog(kCopy));
    // The first channel's row follows the vehicle's once the vehicle is
    // expanded: the double click goes there once the tree shows it drawn.
    HWND top = shell.dlg->GetSafeHwnd();
    const POINT channel = {row.at.x + row.size.cx / 2, row.at.y + row.size.cy + row.size.cy / 2};
    HWND treeWnd = OwnWindowAt(top, channel);
    // The row below the vehicle's as its window draws it.
    auto rowBelow = [&] {
        std::vector<unsigned char> px, part;
        int w = 0, h = 0;
        RECT wr;
        if (!testsupport::CaptureWindow(treeWnd, &px, &w, &h) || !GetWindowRect(treeWnd, &wr))
            return part;
        for (int y = row.at.y + row.size.cy - wr.top; y < row.at.y + 2 * row.size.cy - wr.top; ++y)
            for (int x = row.at.x - wr.left; x < row.at.x + row.size.cx - wr.left; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h)
                    part.insert(part.end(), &px[((size_t)y * w + x) * 4], &px[((size_t)y * w + x) * 4] + 3);
        return part;
    };
    const std::vector<unsigned char> before = rowBelow();
    ClickOnScreen(top, row.expand, false);
    ASSERT_TRUE(PumpUntil([&] { return rowBelow() != before; }, 30000)) << "the vehicle's channels are not shown";
    sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    sdk.Set("sim", "timeout_ms", "8000");   // past the pane's own wait for its worker (3 s)
    ClickOnScreen(top, channel, true);
    DWORD tid = 0;
    ASSERT_TRUE(PumpUntil([&] { return (tid = SlowThread(sdk, "DPSDK_GetRealStream")) != 0; }, 60000))
        << "no stream was asked for";
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, tid);
    ASSERT_NE(nullptr, worker);

    shell.dlg->GetPluginManager().CloseDllModules();
    EXPECT_EQ(nullptr, GetModuleHandleW(copyName.c_str())) << "the copy is still loaded";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 0))
        << "the DLL was unloaded while its worker was inside the platform call";
    EXPECT_FALSE(sdk.Calls("timed out DPSDK_GetRealStream").empty());
    // Had it been left inside, its return would end this program here.
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(worker);
}

}  // namespace

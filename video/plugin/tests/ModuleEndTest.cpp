// The plug-in's end as the shell's new login runs it: the module destroyed
// (DestroyQuillonUI, DeleteModule) and its DLL unloaded (FreeLibrary) while
// something of the platform can still reach it: a pane's worker or the
// tree's online test in a slow platform call, a stream the platform would
// not close. This program links the plug-in, which keeps that DLL mapped: the
// shell loads a copy of it under a name of its own instead, which its
// FreeLibrary unmaps as it unmaps the program's plug-in. Each case runs in a
// process of its own: a copy kept loaded stays for that process's life.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleInterface.h"
#include "ModuleThreads.h"
#include "PluginFixture.h"
#include "ShellWindow.h"
#include "TestSupport.h"
#include "VendorFixture.h"
#include "XApp.h"
#include "page/Agent.h"
#include "page/Frame.h"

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

// The thread the stand-in holds in a slow call of entry, once there is one,
// open for waiting on (null when none came within a minute).
HANDLE WaitForSlowThread(quillontest::VendorFolder& sdk, const std::string& entry)
{
    DWORD tid = 0;
    if (!PumpUntil([&] { return (tid = SlowThread(sdk, entry)) != 0; }, 60000)) return nullptr;
    return OpenThread(SYNCHRONIZE, FALSE, tid);
}

// The copy hosted in the shell's main window, logged in to the simulator
// with one Dahua vehicle, its tree shown and the vehicle expanded.
struct HostedCopy
{
    const std::wstring exe = testsupport::ExeFolder();
    const std::wstring copyName = std::wstring(kCopy) + L".dll";
    testsupport::TempDir dir;
    quillontest::VendorFolder sdk{L"DH"};
    shelltest::Simulator sim;
    std::unique_ptr<ShellWindow> shell;
    ShownRow row = {};
    HWND top = nullptr;
    POINT channel = {};

    void Open()
    {
        ASSERT_TRUE(CopyFileW((exe + L"Quillon.dll").c_str(), (exe + copyName).c_str(), FALSE));
        ASSERT_TRUE(WriteCopyConfig(dir.file(L"PluginConfig.xml")));
        sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>"
                                     "<Device name=\"2000001\" id=\"1000001\"/></Devices></Organization>");
        sdk.Value("devices", "2000001:1");
        shell.reset(new ShellWindow(dir.file(L"PluginConfig.xml")));
        ASSERT_TRUE(shell->created) << "no main window";
        ShowWindow(shell->dlg->GetSafeHwnd(), SW_SHOW);   // on the screen, as the operator has it
        ASSERT_TRUE(sim.Start("gps_sim_video.py", "--departments 1 --vehicles 1 --video-devices 1 --video-prefix 20"))
            << sim.Log();
        ASSERT_TRUE(shell->Login(sim));
        ASSERT_NO_FATAL_FAILURE(OpenTab());
        // The first channel's row follows the vehicle's once the vehicle is
        // expanded: the double click goes there once the tree shows it drawn.
        top = shell->dlg->GetSafeHwnd();
        channel = {row.at.x + row.size.cx / 2, row.at.y + row.size.cy + row.size.cy / 2};
        const std::vector<unsigned char> before = ChannelRow();
        ClickOnScreen(top, row.expand, false);
        ASSERT_TRUE(PumpUntil([&] { return ChannelRow() != before; }, 30000)) << "the vehicle's channels are not shown";
    }

    // The row below the vehicle's (its first channel's, once expanded) as the
    // tree's window draws it.
    std::vector<unsigned char> ChannelRow() const
    {
        HWND treeWnd = OwnWindowAt(top, channel);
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
    }

    // The video tab (the copy) opened, its tree showing the vehicle.
    void OpenTab()
    {
        const size_t shown = Occurrences(CopyLog(), "first vehicle row shown: ");
        ASSERT_NE(nullptr, shell->dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0));
        ASSERT_NE(nullptr, GetModuleHandleW(copyName.c_str())) << "the copy was not loaded";
        ASSERT_TRUE(PumpUntil([&] { return Occurrences(CopyLog(), "first vehicle row shown: ") > shown; }, 120000))
            << "the tree did not show its vehicle; the copy's log:\n"
            << CopyLog();
        ASSERT_TRUE(FirstRowOf(CopyLog(), &row));
    }

    // The channel opened by a double click, playing: its stream's callback
    // is being called.
    void PlayChannel()
    {
        sdk.Value("live_log_every", "5");
        ClickOnScreen(top, channel, true);
        ASSERT_TRUE(PumpUntil([&] { return Blocks() >= 2; }, 60000)) << "the channel does not play";
    }

    // A control of one of the copy's pages, as the copy loaded them.
    CHMICtrlBase* Control(const wchar_t* page, const wchar_t* name, int id = -1) const
    {
        XApp* app = XApp::FindInstance(GetModuleHandleW(copyName.c_str()));
        CFrame* frame = app ? app->GetFrameByName(page) : nullptr;
        for (unsigned i = 0; frame && i < frame->GetCtrlSize(); ++i) {
            CHMICtrlBase* ctrl = frame->GetAt((int)i);
            if (ctrl && ctrl->GetCtrlName() && wcscmp(ctrl->GetCtrlName(), name) == 0 && (id < 0 || ctrl->GetID() == id))
                return ctrl;
        }
        return nullptr;
    }

    // The stream blocks the platform has handed to the callback so far.
    size_t Blocks() const { return sdk.Calls("DPSDK_LiveBlock ").size(); }
    bool CopyLoaded() const { return GetModuleHandleW(copyName.c_str()) != nullptr; }
    std::string CopyLog() const { return testsupport::LinesOfProcess(testsupport::TodaysModuleLog(kCopy)); }
    // The shell ends the module and unloads it, as at a new login.
    void EndModule() { shell->dlg->GetPluginManager().CloseDllModules(); }

    static size_t Occurrences(const std::string& text, const std::string& needle)
    {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
};

// A channel opened by a double click on its row while the platform holds
// the call for seconds (a link that is down), and the shell ends the module
// and unloads it (a new login). The worker in the call comes back into the
// module's code: the unloading waits for it, and the program goes on.
TEST(ModuleEnd, TheDllIsUnloadedOnlyOnceAWorkerInASlowPlatformCallHasEnded)
{
    RUN_HOSTED();
    HostedCopy c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    c.sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    c.sdk.Set("sim", "timeout_ms", "8000");   // within the module's bound
    ClickOnScreen(c.top, c.channel, true);
    HANDLE worker = WaitForSlowThread(c.sdk, "DPSDK_GetRealStream");
    ASSERT_NE(nullptr, worker) << "no stream was asked for";

    c.EndModule();
    EXPECT_FALSE(c.CopyLoaded()) << "the copy is still loaded";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 0))
        << "the DLL was unloaded while its worker was inside the platform call";
    EXPECT_FALSE(c.sdk.Calls("timed out DPSDK_GetRealStream").empty());
    // Had it been left inside, its return would end this program here.
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(worker);
}

namespace {

// Who waits for the pages' shared back buffer: a paint blocked on it.
struct AgentWaiters : CAgent
{
    static LONG Of(CAgent* agent) { return static_cast<AgentWaiters*>(agent)->m_cs.LockCount; }
};

}  // namespace

// The module ends while a worker is in a slow platform call: its end waits,
// painting what is due around the module's page a part at a time. A page
// drawn on another thread holds the back buffer meanwhile and marks a part of
// the module's page due while the window's paint of the head waits for it:
// that part waits until the end is over, though the status bar is painted
// after it.
TEST(ModuleEnd, ThePageMarkedDueDuringAPaintAroundItWaitsUntilTheEndIsOver)
{
    RUN_HOSTED();
    HostedCopy c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    c.sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    c.sdk.Set("sim", "timeout_ms", "8000");   // within the module's bound
    ClickOnScreen(c.top, c.channel, true);
    HANDLE worker = WaitForSlowThread(c.sdk, "DPSDK_GetRealStream");
    ASSERT_NE(nullptr, worker) << "no stream was asked for";

    HWND h = c.top;
    RECT content = {}, client = {};
    ASSERT_TRUE(c.shell->dlg->GetContentRect(&content));
    GetClientRect(h, &client);
    // A spot of the page on the program's window itself, under none of the module's windows.
    RECT pageSpot = {};
    for (int y = content.top + 8; y + 16 < content.bottom && IsRectEmpty(&pageSpot); y += 16)
        for (int x = content.left + 8; x + 16 < content.right && IsRectEmpty(&pageSpot); x += 16) {
            POINT corners[2] = {{x, y}, {x + 15, y + 15}};
            MapWindowPoints(h, nullptr, corners, 2);
            if (OwnWindowAt(h, corners[0]) == h && OwnWindowAt(h, corners[1]) == h)
                pageSpot = {x, y, x + 16, y + 16};
        }
    ASSERT_FALSE(IsRectEmpty(&pageSpot)) << "the module's windows cover its whole page";
    const RECT head = {client.right / 2, 4, client.right / 2 + 16, 12};
    const RECT barSpot = {client.right - 24, client.bottom - 18, client.right - 8, client.bottom - 6};
    CAgent* agent = c.shell->dlg->GetFrame()->GetAgent();
    ASSERT_NE(nullptr, agent);
    const COLORREF magenta = RGB(255, 0, 255);
    auto shows = [&](const RECT& spot) {
        HDC dc = GetDC(h);
        const COLORREF px = GetPixel(dc, (spot.left + spot.right) / 2, (spot.top + spot.bottom) / 2);
        ReleaseDC(h, dc);
        return px == magenta;
    };
    auto scribble = [&](const RECT& spot) {
        HDC dc = GetDC(h);
        HBRUSH brush = CreateSolidBrush(magenta);
        FillRect(dc, &spot, brush);
        DeleteObject(brush);
        ReleaseDC(h, dc);
        return shows(spot);
    };
    auto ending = [&] { return c.CopyLoaded() && WaitForSingleObject(worker, 0) == WAIT_TIMEOUT; };
    bool inWait = false, blocked = false, barDrawn = false, pageKept = false;
    std::thread pageThread([&] {
        // The end's wait has begun once it paints the status bar.
        inWait = testsupport::WaitUntil([&] { return scribble(barSpot); }, 30000) &&
                 (InvalidateRect(h, &barSpot, FALSE), testsupport::WaitUntil([&] { return !shows(barSpot); }, 30000)) &&
                 testsupport::WaitUntil([&] { return scribble(barSpot) && scribble(pageSpot); }, 30000);
        if (!inWait)
            return;
        agent->Lock();
        InvalidateRect(h, &head, FALSE);
        InvalidateRect(h, &barSpot, FALSE);
        blocked = testsupport::WaitUntil([&] { return AgentWaiters::Of(agent) > 0; }, 30000);
        InvalidateRect(h, &pageSpot, FALSE);
        agent->Unlock();
        bool held = true;
        testsupport::WaitUntil([&] {
            held = ending();
            barDrawn = !shows(barSpot);
            return barDrawn || !held;
        }, 30000);
        pageKept = held && shows(pageSpot);
    });
    c.EndModule();
    pageThread.join();
    EXPECT_FALSE(c.CopyLoaded()) << "the copy is still loaded";
    ASSERT_TRUE(inWait) << "the window was not painted while the end waited";
    EXPECT_TRUE(blocked) << "the window's paint did not wait for the back buffer";
    EXPECT_TRUE(barDrawn) << "the status bar was not drawn while the end waited";
    EXPECT_TRUE(pageKept) << "the module's page was painted while its end waited";
    EXPECT_TRUE(PumpUntil([&] { return !shows(pageSpot); }, 30000)) << "the page's part was never painted";
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(worker);
}

// The same with a thread that uses no channel: the operator asks the
// vehicle's menu to open all its channels, whose online test the platform
// holds for seconds, and the module ends meanwhile. Only the wait for the
// module's threads keeps that thread's return from unmapped code.
TEST(ModuleEnd, TheDllIsUnloadedOnlyOnceTheTreesOnlineTestInASlowPlatformCallHasEnded)
{
    RUN_HOSTED();
    HostedCopy c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    c.sdk.Set("calls", "DPSDK_GetDGroupCount", "timeout");
    c.sdk.Set("sim", "timeout_ms", "8000");   // within the module's bound
    // The vehicle's row, right-clicked: its menu's first item opens all its channels.
    const POINT vehicle = {c.row.at.x + c.row.size.cx / 2, c.row.at.y + c.row.size.cy / 2};
    HWND treeWnd = OwnWindowAt(c.top, vehicle);
    POINT p = vehicle;
    ScreenToClient(treeWnd, &p);
    // The menu runs its own loop: its first row is clicked from inside it.
    bool clicked = false;
    ModalDriver menu(
        [&](HWND h) {
            if (CHMICtrlBase* first = c.Control(L"Cons_CommonMenu", L"btn_Menu", 0)) {
                ClickCtrl(h, first);
                clicked = true;
            }
        },
        30000, [&](HWND h) { return h != c.top; });
    PostMessageW(treeWnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    PostMessageW(treeWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageW(treeWnd, WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    ASSERT_TRUE(PumpUntil([&] { return menu.acted(); }, 60000)) << "no menu";
    ASSERT_TRUE(clicked) << "the menu has no first row";
    HANDLE tester = WaitForSlowThread(c.sdk, "DPSDK_GetDGroupCount");
    ASSERT_NE(nullptr, tester) << "no online test was made";

    c.EndModule();
    EXPECT_FALSE(c.CopyLoaded()) << "the copy is still loaded";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(tester, 0))
        << "the DLL was unloaded while the online test was inside the platform call";
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(tester, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(tester);
}

// A channel plays and the platform refuses to close its stream (the link is
// down), and the module ends. The channel is the stream callback's user
// data, and the callback is the module's code: both stay until a close or
// the platform's logout ends the stream. When the logout does, the copy is
// unloaded after it; when neither does, the copy stays loaded for the
// process's life, the platform goes on calling the stream's callback, the
// program goes on, and the video tab opens again on the same image.
TEST(ModuleEnd, AStreamThePlatformWouldNotCloseKeepsItsChannelAndTheDll)
{
    RUN_HOSTED();
    struct Case
    {
        const char* what;
        bool logoutRefused;
    } const cases[] = {
        {"the platform's logout ends the stream", false},
        {"the platform refuses the logout too", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HostedCopy c;
        ASSERT_NO_FATAL_FAILURE(c.Open());
        ASSERT_NO_FATAL_FAILURE(c.PlayChannel());
        c.sdk.Fail("DPSDK_CloseRealStreamBySeq");
        if (k.logoutRefused)
            c.sdk.Fail("DPSDK_Logout");

        c.EndModule();
        EXPECT_GE(c.sdk.Calls("DPSDK_CloseRealStreamBySeq").size(), 2u) << "the close was not tried again";
        EXPECT_FALSE(c.sdk.Calls("DPSDK_Logout").empty()) << "no logout was tried";
        if (!k.logoutRefused) {
            EXPECT_FALSE(c.sdk.Calls("DPSDK_Logout ended 1 live streams").empty());
            EXPECT_FALSE(c.CopyLoaded()) << "the copy is still loaded; its log:\n" << c.CopyLog();
            continue;
        }
        ASSERT_TRUE(c.CopyLoaded()) << "the copy was unloaded under the stream's callback";
        EXPECT_NE(std::string::npos, c.CopyLog().find("The module stays loaded for the program's life"))
            << c.CopyLog();
        // The platform still calls the stream's callback, into the kept channel.
        const size_t blocks = c.Blocks();
        EXPECT_TRUE(PumpUntil([&] { return c.Blocks() >= blocks + 3; }, 30000)) << "the stream stopped";
        // The next session's video tab runs on the image that stayed, and
        // ends again (the kept channel is tried once more, and kept).
        ASSERT_NO_FATAL_FAILURE(c.OpenTab());
        c.EndModule();
        const size_t later = c.Blocks();
        EXPECT_TRUE(PumpUntil([&] { return c.Blocks() >= later + 3; }, 30000)) << "the stream stopped";
        // This process ends with the stream still running.
    }
}

// The platform holds a playing channel's close past the module's bound, so
// the end keeps the channel and the copy loaded; the video tab is opened on
// the kept copy and the module ends again. Each login of the platform is
// logged out of once: the logout of the first end ended the platform's
// session, and the second end has none of its own to end.
TEST(ModuleEnd, EachPlatformLoginIsLoggedOutOfOnceThoughTheModuleWasKept)
{
    RUN_HOSTED();
    HostedCopy c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    ASSERT_NO_FATAL_FAILURE(c.PlayChannel());
    c.sdk.Set("calls", "DPSDK_CloseRealStreamBySeq", "timeout");
    c.sdk.Set("sim", "timeout_ms", "40000");
    // "DPSDK_Login <server> ..." and "DPSDK_Logout" (not its "ended" line after).
    auto logins = [&] { return c.sdk.Calls("DPSDK_Login ").size(); };
    auto logouts = [&] {
        const auto lines = c.sdk.Calls("DPSDK_Logout");
        return (size_t)std::count(lines.begin(), lines.end(), std::string("DPSDK_Logout"));
    };
    c.EndModule();
    ASSERT_TRUE(c.CopyLoaded()) << "the end did not keep the copy; its log:\n" << c.CopyLog();
    EXPECT_EQ(1u, logins());
    EXPECT_EQ(1u, logouts()) << "the first end";
    ASSERT_NO_FATAL_FAILURE(c.OpenTab());
    c.EndModule();
    std::string calls;
    for (const std::string& l : c.sdk.Calls("DPSDK_"))
        calls += l + "\n";
    EXPECT_EQ(logins(), logouts()) << "the second end; the platform's calls:\n" << calls;
}

// A worker the platform holds past the module's bound in its call: the end
// does not wait for it any longer, the copy stays loaded, and the worker's
// later return is harmless.
TEST(ModuleEnd, AWorkerInsideThePlatformPastTheBoundKeepsTheDllLoaded)
{
    RUN_HOSTED();
    HostedCopy c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    c.sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    c.sdk.Set("sim", "timeout_ms", "60000");
    ClickOnScreen(c.top, c.channel, true);
    HANDLE worker = WaitForSlowThread(c.sdk, "DPSDK_GetRealStream");
    ASSERT_NE(nullptr, worker) << "no stream was asked for";

    const DWORD endStart = GetTickCount();
    c.EndModule();
    const DWORD endMs = GetTickCount() - endStart;
    // The log names the one pane whose worker is held, and the time the end waited.
    const std::string log = c.CopyLog();
    int panes = 0;
    for (size_t p = log.find("the worker is still inside a video call"); p != std::string::npos;
         p = log.find("the worker is still inside a video call", p + 1))
        ++panes;
    EXPECT_EQ(1, panes) << log;
    const std::string after = "still inside calls after ";
    const size_t at = log.find(after);
    ASSERT_NE(std::string::npos, at) << log;
    const unsigned long waited = strtoul(log.c_str() + at + after.size(), nullptr, 10);
    EXPECT_GE(waited, kModuleWaitBoundMs) << log;
    EXPECT_LE(waited, endMs) << log;
    EXPECT_NE((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 0)) << "the end waited out the platform's call";
    EXPECT_TRUE(c.CopyLoaded()) << "the copy was unloaded under its worker";
    EXPECT_NE(std::string::npos, c.CopyLog().find("The module stays loaded for the program's life")) << c.CopyLog();
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 90000));
    CloseHandle(worker);
}

}  // namespace

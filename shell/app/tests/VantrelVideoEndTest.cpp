// The video tab's end and its dialogs on the real program: the program
// folder as the build lays it out, the video simulator as the server, the
// Dahua stand-in made refusing through its sim.ini, and the operator's clicks
// at screen points. What is checked comes from the outside: the program's and
// the plug-in's logs, the stand-in's call log and the windows on the screen.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "VantrelPlatformRun.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
const POINT kHomeTab = {80, 46};
// The video tab's title (the second tab; a click on its title is one on the tab).
const POINT kVideoTab = {220, 46};
// The plug-in's tree from its top to the content area's bottom, main window
// client coordinates.
const int kTreeTop = 200, kTreeWidth = 244;
// The plug-in's context menu rows and its channel-name dialog.
const int kMenuWidth = 150, kMenuRow = 28;
const SIZE kNameDialog = {300, 180};
const POINT kNameCancel = {240, 154};

using EndRun = PlatformRun;

// The video tab's title, main window client coordinates (the tab from 151
// to 301 across the strip 32 to 64 high): it reads Closing while the tab's
// module ends, which takes the window's own painting.
const RECT kVideoTabTitle = {155, 36, 278, 60};

Shot VideoTabTitle(HWND main)
{
    RECT r = kVideoTabTitle;
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return Capture(r);
}

// The first vehicle expanded: its first channel's row centre on the screen. Asserts.
void ExpandFirstVehicle(EndRun& run, POINT* channel)
{
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();
    ASSERT_TRUE(ExpandVehicle(run.main, row)) << "no channel row" << run.Describe();
    *channel = {row.x + row.w / 2, row.y + row.h + row.h / 2};
}

}  // namespace

// The operator right-clicks a channel of the tree and chooses to name it:
// the dialog opens by the tree, centred on it (kept on the screen), not in
// the middle of the main window.
TEST(VantrelVideoEnd, TheChannelNameDialogOpensCentredOnTheTree)
{
    EndRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    POINT channel = {};
    ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
    POINT at = channel;
    ScreenToClient(run.main, &at);
    RightClickOnScreen(run.main, at.x, at.y);
    // The channel's menu of eight items; its last names the channel.
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (menu = FindProcessWindow(run.proc.pid, kFrameworkClass, kMenuWidth, 8 * kMenuRow)) != nullptr;
    }, 30000)) << "no channel menu of eight items" << run.Describe();
    RECT r;
    GetWindowRect(menu, &r);
    ClickScreen(run.main, (r.left + r.right) / 2, r.bottom - kMenuRow / 2);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (dialog = FindProcessWindow(run.proc.pid, kFrameworkClass, kNameDialog.cx, kNameDialog.cy)) != nullptr;
    }, 30000)) << "no channel-name dialog" << run.Describe();
    RECT d;
    GetWindowRect(dialog, &d);
    const RECT content = ContentArea(run.main);
    POINT tl = {0, kTreeTop}, br = {kTreeWidth, content.bottom};
    ClientToScreen(run.main, &tl);
    ClientToScreen(run.main, &br);
    RECT main;
    GetWindowRect(run.main, &main);
    const POINT centre = {(d.left + d.right) / 2, (d.top + d.bottom) / 2};
    const RECT tree = {tl.x, tl.y, br.x, br.y};
    EXPECT_TRUE(PtInRect(&tree, centre) && abs(centre.y - (tree.top + tree.bottom) / 2) <= 2)
        << "the dialog's centre lies at " << centre.x << "," << centre.y << "; the tree's at "
        << (tree.left + tree.right) / 2 << "," << (tree.top + tree.bottom) / 2 << ", the main window's at "
        << (main.left + main.right) / 2 << "," << (main.top + main.bottom) / 2;
    ClickScreen(run.main, d.left + kNameCancel.x, d.top + kNameCancel.y);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 30000)) << "the dialog stays";
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// A channel plays; the link goes down and the platform neither closes the
// stream nor logs out; the operator logs in again (a reload of the home
// page), which ends the video module and frees its DLL. The platform goes on
// calling the stream's callback with the channel: the module stays loaded
// for it (and says so), the program goes on, the new session's tab loads its
// tree on the image that stayed, and closing the program ends it cleanly.
TEST(VantrelVideoEnd, AStreamThePlatformWouldNotCloseOutlivesTheModuleAndTheProgramGoesOn)
{
    EndRun run;
    run.extraIni = "live_log_every=10\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    POINT channel = {};
    ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
    DoubleClickScreen(run.main, channel.x, channel.y);
    ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= 2; }, 60000))
        << "the channel does not play" << run.Describe();

    // The link is down: the platform refuses the close and the logout.
    std::string ini = ReadText(run.inst.Path(L"VideoDependsDLL\\DH\\sim.ini"));
    ASSERT_TRUE(run.WriteIni(ini + "[calls]\nDPSDK_CloseRealStreamBySeq=fail\nDPSDK_Logout=fail\n"));
    const int port = run.sim.port();
    const int loads = Occurrences(LogText(run.inst), "CUI_BusTree::LoadTree End");
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] {
        const auto states = PageConsole(run.inst, "state: ");
        return !states.empty() && states.back() == "state: Connection failed";
    }, 60000)) << run.Describe();
    // The operator reloads the home page (Alt+F5), which logs in again: the
    // home tab clicked, the page clicked once it shows, the keys pressed once
    // it has the focus.
    ClickOnScreen(run.main, kHomeTab.x, kHomeTab.y);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        page = ShownPage(run.main);
        return page != nullptr;
    }, 30000)) << "the home tab does not show its page" << run.Describe();
    const RECT content = ContentArea(run.main);
    ClickOnScreen(run.main, (content.left + content.right) / 2, content.bottom - 40);
    ASSERT_TRUE(WaitFor([&] { return HasKeyboardFocus(page); }, 30000)) << "the page did not take the focus";
    const int logins = Occurrences(LogText(run.inst), "Excute Function Login");
    PressKeys({VK_MENU, VK_F5});
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), "Excute Function Login") > logins; }, 60000))
        << "no new login" << run.Describe();
    ASSERT_TRUE(WaitFor([&] {
        return LogText(run.inst).find("The module stays loaded for the program's life") != std::string::npos ||
               run.Ended();
    }, 120000)) << "the module was not kept" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    // The platform still calls the stream's callback, into the kept channel.
    const int blocks = Occurrences(run.Calls(), "DPSDK_LiveBlock ");
    EXPECT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= blocks + 3 || run.Ended(); },
                        30000));
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();

    // The server comes back: the new session's video tab loads its tree.
    ASSERT_TRUE(run.StartServer(port)) << run.sim.Log();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    EXPECT_TRUE(WaitFor([&] {
        return Occurrences(LogText(run.inst), "CUI_BusTree::LoadTree End") > loads || run.Ended();
    }, kLoginMs)) << "the new session's tree was not loaded" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();

    const POINT close = CaptionButtonAt(run.main, CAPTION_CLOSE);
    ClickOnScreen(run.main, close.x, close.y);
    const DWORD code = WaitExit(run.proc, 60000);
    EXPECT_EQ(0u, code) << std::hex << code << run.Describe();
}

namespace {

// A spot of the status bar scribbled over from this process (on the display,
// not in what the program keeps of its window) and marked due a repaint:
// only the program's own painting takes the scribble off the screen there.
class StatusBarProbe
{
public:
    explicit StatusBarProbe(HWND main) : m_main(main)
    {
        const RECT bar = StatusBar(main);
        m_spot = {bar.right - 40, bar.top + 6, bar.right - 16, bar.bottom - 6};
        m_screen = m_spot;
        MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&m_screen), 2);
    }
    // Scribbles until the screen shows it, then marks the spot. False when it never showed.
    bool Place()
    {
        if (m_drawn.px.empty()) m_drawn = Capture(m_screen);   // as the program draws it
        const bool shown = WaitFor([&] {
            HDC dc = GetDC(m_main);
            HBRUSH brush = CreateSolidBrush(kCover);
            FillRect(dc, &m_spot, brush);
            DeleteObject(brush);
            ReleaseDC(m_main, dc);
            return Covered();
        }, 30000);
        InvalidateRect(m_main, &m_spot, FALSE);
        return shown;
    }
    bool Covered() const
    {
        const Shot s = Capture(m_screen);
        return s.w > 0 && s.At(s.w / 2, s.h / 2) == kCover;
    }
    // Drawn as the program drew it before the scribble.
    bool Drawn() const { return !m_drawn.px.empty() && Capture(m_screen).px == m_drawn.px; }

private:
    static constexpr COLORREF kCover = RGB(255, 0, 255);
    HWND m_main;
    RECT m_spot, m_screen;
    Shot m_drawn;
};

// The platform holds a call of the module's end 20 s (a link gone quiet)
// while a channel plays, and the video tab ends: the operator closes it by
// its close cross, then (the page having opened it again) the server goes
// away and the page logs out. The call held is every close of a stream and
// the logout (held, the closes are the panes' workers'), or the logout alone,
// which the end itself asks. Once the end is inside the held call, whileHeld
// looks at the window; what it counts is this case's own: the stand-in's
// lines from where the case's end began.
enum HeldCall { HOLD_CLOSES_AND_LOGOUT, HOLD_LOGOUT };

struct HeldEnd
{
    EndRun& run;
    const char* what;
    int ends;             // the module's ends the log held before this one
    size_t callsFrom;     // where this case's lines begin in the stand-in's log
    std::string entry;    // the platform's call held
    std::string closer;   // the thread the platform holds in it
    Shot tabBefore;       // the video tab's title before this case's end
};

std::string CallsFrom(const EndRun& run, size_t from)
{
    const std::string calls = run.Calls();
    return from < calls.size() ? calls.substr(from) : std::string();
}

// The thread of the first call of entry the platform holds in text, or "".
std::string HeldCaller(const std::string& text, const std::string& entry)
{
    const std::string mark = "slow " + entry + " thread ";
    size_t at = text.find(mark);
    if (at == std::string::npos) return std::string();
    at += mark.size();
    const size_t end = text.find('\n', at);
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

std::string HeldCloser(const std::string& text) { return HeldCaller(text, "DPSDK_CloseRealStreamBySeq"); }

// Whether the platform still holds this case's call.
bool CallStillHeld(const HeldEnd& h)
{
    return CallsFrom(h.run, h.callsFrom).find("timed out " + h.entry + " thread " + h.closer + "\n") ==
           std::string::npos;
}
void HoldTheModulesEnd(HeldCall hold, const std::function<void(const HeldEnd&)>& whileHeld)
{
    EndRun run;
    run.extraIni = "live_log_every=10\n";
    // The page opens the video tab again whenever it was closed, and logs
    // out once when the connection fails after its fleet was listed.
    run.pageScript =
        "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n"
        "(function () {\n"
        "  var listed = false, out = false;\n"
        "  setInterval(function () {\n"
        "    var e = document.getElementById('state');\n"
        "    if (!e) return;\n"
        "    var t = e.textContent;\n"
        "    if (t.indexOf('vehicles listed') >= 0) listed = true;\n"
        "    if (listed && !out && t === 'Connection failed') {\n"
        "      out = true;\n"
        "      homePage.logout();\n"
        "    }\n"
        "  }, 200);\n"
        "})();\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    struct Case
    {
        const char* what;
        std::function<void()> end;
    } const cases[] = {
        {"the tab's close cross",
         [&] {
             ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
             HWND box = nullptr;
             ASSERT_TRUE(WaitFor([&] {
                 return (box = FindProcessWindow(run.proc.pid, kFrameworkClass, kMessageBox.cx, kMessageBox.cy)) !=
                        nullptr;
             }, 60000)) << "no question before the close" << run.Describe();
             RECT r;
             GetWindowRect(box, &r);
             ClickScreen(run.main, r.left + kMessageBoxOk.x, r.top + kMessageBoxOk.y);
         }},
        {"a logout (the server gone)", [&] { run.sim.Stop(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(run.WriteIni(run.baseIni));
        POINT channel = {};
        ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
        const int blocks = Occurrences(run.Calls(), "DPSDK_LiveBlock ");
        const int streams = Occurrences(run.Calls(), "DPSDK_GetRealStream ");
        DoubleClickScreen(run.main, channel.x, channel.y);
        ASSERT_TRUE(WaitFor([&] {
            const std::string calls = run.Calls();
            return Occurrences(calls, "DPSDK_GetRealStream ") > streams &&
                   Occurrences(calls, "DPSDK_LiveBlock ") >= blocks + 2;
        }, 60000))
            << "the channel does not play" << run.Describe();
        if (hold == HOLD_LOGOUT)
            ASSERT_TRUE(run.WriteIni(run.baseIni + "[calls]\nDPSDK_Logout=timeout\n[sim]\ntimeout_ms=20000\n"));
        else
            ASSERT_TRUE(run.HoldStreamCloses(20000));
        // Counted once this case's tree is drawn: the tab opened again draws its own.
        const int rows = Occurrences(LogText(run.inst), kRowLogged);
        HeldEnd held{run,
                     k.what,
                     Occurrences(LogText(run.inst), kVideoEnded),
                     run.Calls().size(),
                     hold == HOLD_LOGOUT ? "DPSDK_Logout" : "DPSDK_CloseRealStreamBySeq",
                     std::string(),
                     VideoTabTitle(run.main)};
        ASSERT_NO_FATAL_FAILURE(k.end());
        // The platform holds the call: the module's end is under way.
        ASSERT_TRUE(WaitFor([&] {
            held.closer = HeldCaller(CallsFrom(run, held.callsFrom), held.entry);
            return !held.closer.empty() || run.Ended();
        }, 120000)) << "the module's end did not reach the held " << held.entry << run.Describe();
        ASSERT_NO_FATAL_FAILURE(whileHeld(held));
        ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
        // The platform answers again: what the ended module still has in it comes back.
        ASSERT_TRUE(run.WriteIni(run.baseIni));
        if (&k + 1 == std::end(cases)) break;
        // The next case starts on the tab opened again, its tree drawn anew.
        ASSERT_TRUE(WaitFor([&] {
            return Occurrences(LogText(run.inst), kRowLogged) > rows || run.Ended();
        }, kLoginMs)) << "the video tab did not open again" << run.Describe();
    }
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

}  // namespace

// The video tab reads Closing while the platform holds its module's end in
// the logout the end asks itself: the window paints while the end waits,
// not once it is over.
TEST(VantrelVideoEnd, TheWindowRepaintsWhileThePlatformHoldsTheModulesEnd)
{
    HoldTheModulesEnd(HOLD_LOGOUT, [](const HeldEnd& h) {
        bool drawn = false, endOver = false, held = true;
        const DWORD began = GetTickCount();
        // Looked at in this order: the end still under way after the tab was seen drawn.
        ASSERT_TRUE(WaitFor([&] {
            drawn = VideoTabTitle(h.run.main).px != h.tabBefore.px;
            endOver = Occurrences(LogText(h.run.inst), kVideoEnded) > h.ends;
            held = CallStillHeld(h);
            return drawn || endOver || h.run.Ended();
        }, 240000)) << "the tab was not drawn anew" << h.run.Describe();
        printf("[ figure ] %s: the tab was drawn anew after %lu ms, the module's end %s, the platform %s %s\n", h.what,
               (unsigned long)(GetTickCount() - began), endOver ? "over" : "under way",
               held ? "still holding" : "having let go of", h.entry.c_str());
        EXPECT_TRUE(drawn && !endOver) << "the window painted only once the module's end was over"
                                       << h.run.Describe();
        EXPECT_TRUE(held) << "the window painted only once the platform let go" << h.run.Describe();
        // Marked due a repaint now, inside the held call: drawn while it is held.
        StatusBarProbe probe(h.run.main);
        ASSERT_TRUE(probe.Place()) << "the scribble did not show";
        ASSERT_TRUE(WaitFor([&] {
            drawn = probe.Drawn();
            endOver = Occurrences(LogText(h.run.inst), kVideoEnded) > h.ends;
            held = CallStillHeld(h);
            return drawn || endOver || h.run.Ended();
        }, 240000)) << "the status bar was not drawn again" << h.run.Describe();
        EXPECT_TRUE(drawn && !endOver && held) << "the status bar was drawn again only once the end was over ("
                                               << (held ? "the call still held" : "the call let go") << ")"
                                               << h.run.Describe();
    });
}

// While the platform holds the module's end, the operator clicks the home
// tab: the home page shows before the module's end is over. The video tab,
// clicked then, says it is closing and does not open until its end is over.
TEST(VantrelVideoEnd, TheWindowAnswersClicksWhileThePlatformHoldsTheModulesEnd)
{
    HoldTheModulesEnd(HOLD_CLOSES_AND_LOGOUT, [](const HeldEnd& h) {
        EndRun& run = h.run;
        auto endOver = [&] { return Occurrences(LogText(run.inst), kVideoEnded) > h.ends; };
        auto homeShown = [&] { return ShownPage(run.main) != nullptr; };
        const DWORD began = GetTickCount();
        ClickOnScreen(run.main, kHomeTab.x, kHomeTab.y);
        ASSERT_TRUE(WaitFor([&] { return homeShown() || endOver() || run.Ended(); }, 240000)) << run.Describe();
        const bool shownFirst = !endOver() && homeShown();
        printf("[ figure ] %s: the home tab's click was answered after %lu ms, the module's end %s\n", h.what,
               (unsigned long)(GetTickCount() - began), shownFirst ? "still waiting" : "over");
        EXPECT_TRUE(shownFirst) << "the click was answered only once the module's end was over" << run.Describe();
        const std::string refused = "ModuleID(100000002) refused: its module is still ending";
        const int refusals = Occurrences(LogText(run.inst), refused);
        ClickOnScreen(run.main, kVideoTab.x, kVideoTab.y);
        ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), refused) > refusals || endOver() ||
                                         run.Ended(); }, 240000)) << run.Describe();
        EXPECT_GT(Occurrences(LogText(run.inst), refused), refusals)
            << "the video tab's click was not answered while its module ended" << run.Describe();
        EXPECT_TRUE(WaitFor(endOver, 240000)) << "the module's end did not end" << run.Describe();
    });
}

namespace {

// A channel plays, then the platform holds every close of a stream and its
// logout heldMs; the operator closes the video tab by its cross and confirms,
// and the module's end gives the platform up after its bound. channel: where
// the channel played; rowsBefore: the trees drawn before the close.
void CloseAPlayingTabOnAHeldPlatform(EndRun& run, int heldMs, POINT* channel, int* rowsBefore)
{
    ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, channel));
    DoubleClickScreen(run.main, channel->x, channel->y);
    ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= 2 || run.Ended(); }, 60000))
        << "the channel does not play" << run.Describe();
    ASSERT_TRUE(run.HoldStreamCloses(heldMs));
    if (rowsBefore) *rowsBefore = Occurrences(LogText(run.inst), kRowLogged);
    ASSERT_NO_FATAL_FAILURE(run.CloseVideoTabConfirmed());
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kVideoEnded) > 0 || run.Ended(); }, 180000))
        << "the video module did not end" << run.Describe();
}

}  // namespace

// A channel plays and the platform holds every close of a stream and its
// logout a minute (a link gone quiet); the operator closes the video tab, the
// module's end gives the platform up after its bound and the page opens the
// tab again. The new module's start waits for the platform's library, which
// the old module's calls still hold. Meanwhile the operator clicks the main
// window's menu button: the menu shows before that start is over.
TEST(VantrelVideoStart, TheWindowTakesAClickWhileTheStartWaitsForThePlatform)
{
    EndRun run;
    run.extraIni = "live_log_every=10\n";
    run.pageScript = "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    POINT channel = {};
    ASSERT_NO_FATAL_FAILURE(CloseAPlayingTabOnAHeldPlatform(run, 60000, &channel, nullptr));
    // The page opens the tab again: its module's start is under way from the
    // page's next call (its tree waits for the ended module's calls).
    const std::string log = LogText(run.inst);
    const int opens = Occurrences(log, "Excute Function OpenVideoMonitor"), starts = Occurrences(log, kVideoCreated);
    ASSERT_TRUE(WaitFor([&] {
        return Occurrences(LogText(run.inst), "Excute Function OpenVideoMonitor") > opens || run.Ended();
    }, kLoginMs)) << "the tab was not opened again" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    const POINT menu = CaptionButtonAt(run.main, CAPTION_MENU);
    ClickOnScreen(run.main, menu.x, menu.y);
    bool shown = false;
    WaitFor([&] {
        shown = MainMenuShown(run.main, run.proc.pid) != nullptr;
        return shown || Occurrences(LogText(run.inst), kVideoCreated) > starts || run.Ended();
    }, 120000);
    const bool starting = Occurrences(LogText(run.inst), kVideoCreated) == starts;
    EXPECT_TRUE(shown && starting) << (shown ? "the menu showed only once the module's start was over"
                                             : "the menu did not show")
                                   << run.Describe() << "--- platform calls ---\n" << run.Calls();
    EXPECT_EQ(0, Occurrences(run.Calls(), "timed out DPSDK_Logout")) << "the platform let go meanwhile";
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

namespace {

// The threads the stand-in's log shows inside a call held by the platform
// (a "slow" line without its "timed out" line), as "<entry> thread <id>".
std::vector<std::string> HeldCalls(const std::string& calls)
{
    std::vector<std::string> held;
    size_t at = 0;
    while ((at = calls.find("slow ", at)) != std::string::npos) {
        const size_t end = calls.find('\n', at);
        if (end == std::string::npos) break;
        const std::string call = calls.substr(at + 5, end - at - 5);
        if (calls.find("timed out " + call + "\n", end) == std::string::npos) held.push_back(call);
        at = end;
    }
    return held;
}

}  // namespace

// A channel plays and the platform holds every close of a stream and its
// logout 20 s; the operator closes the video tab, whose module's end gives
// the platform up after its bound, and the page opens the tab again. The
// ended module's calls still run on the platform's one login: the new tab's
// tree shows only once they are over, and its channel then plays.
TEST(VantrelVideoStart, ATabOpenedAgainWaitsForTheEndedModulesPlatformCalls)
{
    EndRun run;
    run.extraIni = "live_log_every=10\n";
    run.pageScript = "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    POINT channel = {};
    int rows = 0;
    ASSERT_NO_FATAL_FAILURE(CloseAPlayingTabOnAHeldPlatform(run, 20000, &channel, &rows));
    // The tab opened again shows its tree: looked at in this order, so a call
    // seen held came before the tree.
    std::vector<std::string> held;
    ASSERT_TRUE(WaitFor([&] {
        held = HeldCalls(run.Calls());
        return Occurrences(LogText(run.inst), kRowLogged) > rows || run.Ended();
    }, 2 * kLoginMs)) << "the tab was not opened again" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    std::string list;
    for (const std::string& c : held) list += "\n  " + c;
    EXPECT_TRUE(held.empty()) << "the new tab's tree showed while the ended module's calls were still held:" << list
                              << "\n--- platform calls ---\n" << run.Calls();
    // Its channel plays.
    ASSERT_TRUE(run.WriteIni(run.baseIni));
    ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
    const std::string before = run.Calls();
    const int streams = Occurrences(before, "DPSDK_GetRealStream "), blocks = Occurrences(before, "DPSDK_LiveBlock ");
    DoubleClickScreen(run.main, channel.x, channel.y);
    EXPECT_TRUE(WaitFor([&] {
        const std::string calls = run.Calls();
        return (Occurrences(calls, "DPSDK_GetRealStream ") > streams &&
                Occurrences(calls, "DPSDK_LiveBlock ") >= blocks + 2) || run.Ended();
    }, 60000)) << "the channel does not play in the tab opened again" << run.Describe()
               << "--- platform calls ---\n" << run.Calls();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

namespace {

const char kLibraryLoading[] = "LoadDLL, loading ";
const char kPlatformStart[] = "Right panel: the platform's libraries start";

// The page opens the video tab whenever it is closed; once its tree shows,
// the platform holds the libraries' start-up 20 s for the next opening.
void OpenedThenStartUpHeld(EndRun& run)
{
    run.pageScript = "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kRowLogged) > 0 || run.Ended(); }, kLoginMs))
        << "the video tab did not open" << run.Describe();
    ASSERT_TRUE(run.WriteIni(run.baseIni + "[calls]\nDPSDK_Create=timeout\n[sim]\ntimeout_ms=20000\n"));
}

}  // namespace

// The operator closes the video tab and the page opens it again, while the
// platform holds its start-up 20 s. From the module library's load on, the
// status bar is scribbled over and marked due a repaint: it is drawn again while
// the module loads and builds its windows, before its start reaches the
// platform's wait, not only in that wait or once the opening is over.
TEST(VantrelVideoStart, TheStatusBarRepaintsWhileTheVideoTabOpens)
{
    EndRun run;
    ASSERT_NO_FATAL_FAILURE(OpenedThenStartUpHeld(run));
    std::string log = LogText(run.inst);
    const int loads = Occurrences(log, kLibraryLoading), starts = Occurrences(log, kPlatformStart);
    const int ends = Occurrences(log, kVideoEnded), rows = Occurrences(log, kRowLogged);
    // No video plays: the tab closes without a question.
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kVideoEnded) > ends || run.Ended(); }, 120000))
        << "the video module did not end" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kLibraryLoading) > loads || run.Ended(); },
                        120000)) << "the tab was not opened again" << run.Describe();
    // Scribbled again each time it is drawn, until the opening reaches the
    // platform: drawn once could be the window's last paint before the
    // module's work took it; drawn again, the work itself let it paint.
    StatusBarProbe probe(run.main);
    bool drawn = false, reached = false;
    int placed = 0, drawnBefore = 0;
    const DWORD began = GetTickCount();
    while (!reached && !run.Ended()) {
        ASSERT_TRUE(probe.Place()) << "the scribble did not show";
        ++placed;
        // Looked at in this order: the start still short of the platform after the spot was seen drawn.
        ASSERT_TRUE(WaitFor([&] {
            reached = Occurrences(LogText(run.inst), kPlatformStart) > starts;
            drawn = probe.Drawn();
            return drawn || reached || run.Ended();
        }, 240000)) << run.Describe();
        if (drawn && !reached) ++drawnBefore;
    }
    printf("[ figure ] the status bar was drawn again %d times of %d scribbles in the %lu ms before the opening "
           "reached the platform\n", drawnBefore, placed, (unsigned long)(GetTickCount() - began));
    EXPECT_GE(drawnBefore, 2) << "the status bar was not drawn again while the module loaded and built its windows"
                              << run.Describe();
    // The platform holds the start: the opening is still under way, and the window paints.
    ASSERT_TRUE(WaitFor([&] { return run.Calls().find("slow DPSDK_Create") != std::string::npos || run.Ended(); },
                        120000)) << "the start did not reach the platform" << run.Describe();
    ASSERT_TRUE(probe.Place()) << "the scribble did not show";
    EXPECT_TRUE(WaitFor([&] { return probe.Drawn() || run.Ended(); }, 120000))
        << "the status bar was not drawn again while the platform held the start";
    EXPECT_EQ(std::string::npos, run.Calls().find("timed out DPSDK_Create")) << "the platform let go meanwhile";
    ASSERT_TRUE(run.WriteIni(run.baseIni));
    EXPECT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kRowLogged) > rows || run.Ended(); }, kLoginMs))
        << "the opened tab did not draw its tree" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The platform holds the libraries' start-up 20 s; the operator closes the
// video tab and the page opens it again. While the new module's start waits
// (for the platform, then for the local database's reads), the operator opens
// and closes the main window's menu, which is answered before the start is
// over, and clicks the tab's cross: the start ends as a start, the module then
// ends once, and the page's next opening shows its tree.
TEST(VantrelVideoStart, TheTabClosedWhileItsStartWaitsEndsOnceTheStartIsOver)
{
    EndRun run;
    ASSERT_NO_FATAL_FAILURE(OpenedThenStartUpHeld(run));
    const std::string log = LogText(run.inst);
    const int ends = Occurrences(log, kVideoEnded), starts = Occurrences(log, kVideoCreated);
    const size_t callsFrom = run.Calls().size();
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);   // nothing plays: no question
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kVideoEnded) > ends || run.Ended(); }, 120000))
        << "the video module did not end" << run.Describe();
    ASSERT_TRUE(WaitFor([&] {
        const std::string calls = run.Calls();
        return (calls.size() > callsFrom && calls.find("slow DPSDK_Create", callsFrom) != std::string::npos) ||
               run.Ended();
    }, 120000)) << "the tab opened again did not reach the platform" << run.Describe();
    auto starting = [&] { return Occurrences(LogText(run.inst), kVideoCreated) == starts; };
    const POINT button = CaptionButtonAt(run.main, CAPTION_MENU);
    ClickOnScreen(run.main, button.x, button.y);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = MainMenuShown(run.main, run.proc.pid)) != nullptr || !starting(); },
                        120000)) << "the menu did not show" << run.Describe();
    EXPECT_TRUE(menu && starting()) << "the menu showed only once the start was over" << run.Describe();
    if (menu) {
        RECT r;
        GetWindowRect(menu, &r);
        ClickScreen(run.main, r.left + 75, r.top + 16);   // its first item only hides it
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(menu) || run.Ended(); }, 120000)) << "the menu stayed";
    }
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    const bool closedWhileStarting = starting();
    ASSERT_TRUE(run.WriteIni(run.baseIni));   // the next opening is not held
    ASSERT_TRUE(WaitFor([&] { return !starting() || run.Ended(); }, 120000)) << "the start did not end" << run.Describe();
    EXPECT_TRUE(closedWhileStarting) << "the cross was clicked only after the start" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kVideoEnded) > ends + 1 || run.Ended(); },
                        120000)) << "the close asked during the start was not taken" << run.Describe();
    const int rows = Occurrences(LogText(run.inst), kRowLogged);
    EXPECT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kRowLogged) > rows || run.Ended(); }, kLoginMs))
        << "the tab opened once more did not draw its tree" << run.Describe();
    EXPECT_EQ(ends + 2, Occurrences(LogText(run.inst), kVideoEnded)) << "the module ended more than once" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

namespace {

// The program's top-level windows, shown or not.
struct TopWindows
{
    DWORD pid = 0;
    std::vector<HWND> windows;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        TopWindows* self = reinterpret_cast<TopWindows*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == self->pid) self->windows.push_back(h);
        return TRUE;
    }
};

const wchar_t kInstanceWindow[] = L"895E95CB-1A36-414d-8FAA-5A7E738A10C7";
const SIZE kQuestion = {360, 160};
const POINT kQuestionOk = {208, 136};

}  // namespace

// A channel plays and the program is asked to end, each way it can be: by
// taskkill (without /f), by a close message to the hidden window, to the main
// window alone or to the main window's hidden menu (the operator then clicks
// the menu button), and by Alt+F4, which asks the operator first. Every way
// ends the video module, closes the stream and logs out of the platform
// before the process ends, and says whether it asked.
TEST(VantrelProgramEnd, EveryWayOutEndsTheVideoModuleAndLogsOutOfThePlatform)
{
    enum How { TASKKILL, CLOSE_HIDDEN, CLOSE_MAIN, CLOSE_MENU, END_SESSION, ALT_F4 };
    struct Case
    {
        const char* name;
        How how;
    } const cases[] = {
        {"taskkill without /f", TASKKILL},
        {"a close message to the hidden window", CLOSE_HIDDEN},
        {"a close message to the main window", CLOSE_MAIN},
        {"a close message to the hidden menu, then its button clicked", CLOSE_MENU},
        {"the end of the session", END_SESSION},
        {"Alt+F4, confirmed", ALT_F4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndRun run;
        ASSERT_NO_FATAL_FAILURE(run.Start());
        POINT channel = {};
        ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
        DoubleClickScreen(run.main, channel.x, channel.y);
        ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "PLAY_OpenStream") > 0 || run.Ended(); }, 60000))
            << "the channel does not play" << run.Describe();
        ASSERT_FALSE(run.Ended()) << run.Describe();

        if (c.how == TASKKILL) {
            wchar_t cmd[64];
            swprintf(cmd, 64, L"taskkill.exe /pid %lu", (unsigned long)run.proc.pid);
            STARTUPINFOW si = {sizeof si};
            PROCESS_INFORMATION pi = {};
            ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
            WaitForSingleObject(pi.hProcess, 60000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else if (c.how == CLOSE_HIDDEN || c.how == END_SESSION) {
            HWND hidden = nullptr;
            TopWindows all;
            all.pid = run.proc.pid;
            EnumWindows(TopWindows::Proc, reinterpret_cast<LPARAM>(&all));
            for (HWND h : all.windows) {
                wchar_t cls[64] = {0};
                GetClassNameW(h, cls, 64);
                if (wcscmp(cls, kInstanceWindow) == 0) hidden = h;
            }
            ASSERT_NE(nullptr, hidden) << "no hidden window";
            if (c.how == CLOSE_HIDDEN) {
                PostMessageW(hidden, WM_CLOSE, 0, 0);
            } else {
                // As the system ends a session: asked, then told, each window in turn.
                DWORD_PTR answer = 0;
                for (HWND h : {hidden, run.main})
                    EXPECT_TRUE(!IsWindow(h) ||
                                (SendMessageTimeoutW(h, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 60000, &answer) &&
                                 answer == TRUE));
                for (HWND h : {hidden, run.main})
                    if (IsWindow(h)) SendMessageTimeoutW(h, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 60000, &answer);
            }
        } else if (c.how == CLOSE_MAIN) {
            PostMessageW(run.main, WM_CLOSE, 0, 0);
        } else if (c.how == CLOSE_MENU) {
            // The menu shown once and put away: its window stays, hidden.
            const POINT button = CaptionButtonAt(run.main, CAPTION_MENU);
            ClickOnScreen(run.main, button.x, button.y);
            HWND menu = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (menu = MainMenuShown(run.main, run.proc.pid)) != nullptr; }, 60000))
                << "the menu did not show" << run.Describe();
            PressKeys({VK_ESCAPE});
            ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(menu); }, 60000)) << "the menu stayed" << run.Describe();
            PostMessageW(menu, WM_CLOSE, 0, 0);
            // The button either opens the menu still or the program is on its way out.
            ClickOnScreen(run.main, button.x, button.y);
            EXPECT_TRUE(WaitFor([&] { return MainMenuShown(run.main, run.proc.pid) != nullptr || run.Ended(); },
                                60000)) << "the menu button opens nothing" << run.Describe();
        } else {
            // The operator's keys go to the main window once it has the focus.
            const RECT status = StatusBar(run.main);
            ClickOnScreen(run.main, status.left + 40, (status.top + status.bottom) / 2);
            ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == run.main; }, 30000)) << "no focus";
            PressKeys({VK_MENU, VK_F4});
            HWND box = nullptr;
            ASSERT_TRUE(WaitFor([&] {
                return (box = FindProcessWindow(run.proc.pid, kFrameworkClass, kQuestion.cx, kQuestion.cy)) != nullptr ||
                       run.Ended();
            }, 60000)) << "no question before the end" << run.Describe();
            ASSERT_FALSE(run.Ended()) << "ended without the question" << run.Describe();
            RECT r;
            GetWindowRect(box, &r);
            ClickScreen(run.main, r.left + kQuestionOk.x, r.top + kQuestionOk.y);
        }
        const DWORD code = WaitExit(run.proc, 180000);
        EXPECT_EQ(0u, code) << std::hex << code << run.Describe();
        const std::string log = LogText(run.inst), calls = run.Calls();
        EXPECT_NE(std::string::npos, log.find(kVideoEnded)) << "the video module did not end"
                                                                                  << run.Describe();
        EXPECT_NE(std::string::npos, log.find("CMainDialog.OnDestroy : [End]")) << run.Describe();
        EXPECT_GT(Occurrences(calls, "DPSDK_CloseRealStreamBySeq"), 0) << "the stream was not closed" << run.Describe();
        EXPECT_GT(Occurrences(calls, "DPSDK_Logout"), 0) << "the platform was not logged out of" << run.Describe();
        if (c.how == CLOSE_MENU) {
            EXPECT_NE(std::string::npos, log.find("the program ends (a close message to the menu)")) << run.Describe();
        }
        const bool asked = c.how == ALT_F4;
        EXPECT_EQ(asked, log.find("nobody can answer the question") == std::string::npos) << run.Describe();
    }
}

// A channel plays and then every close of a stream is held 6 s and refused
// (the platform's link gone quiet, each close within the platform's own call
// time-out): the operator, or another program, ends the program. However
// many closes the module's end would try, the platform is asked to log out
// before the end's bound is over, and the program ends.
TEST(VantrelHeldCloseEnd, EachWayOutLogsOutOfThePlatformThoughEveryCloseIsHeldAndRefused)
{
    enum How { TASKKILL, CAPTION };
    struct Case
    {
        const char* name;
        How how;
    } const cases[] = {
        {"taskkill without /f", TASKKILL},
        {"the caption's close button, confirmed", CAPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndRun run;
        run.extraIni = "live_log_every=10\n";
        ASSERT_NO_FATAL_FAILURE(run.Start());
        POINT channel = {};
        ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
        DoubleClickScreen(run.main, channel.x, channel.y);
        ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= 2 || run.Ended(); }, 60000))
            << "the channel does not play" << run.Describe();
        ASSERT_FALSE(run.Ended()) << run.Describe();
        ASSERT_TRUE(run.WriteIni(run.baseIni + "[calls]\nDPSDK_CloseRealStreamBySeq=timeout\n[sim]\ntimeout_ms=6000\n"));
        const size_t callsFrom = run.Calls().size();
        if (c.how == TASKKILL) {
            wchar_t cmd[64];
            swprintf(cmd, 64, L"taskkill.exe /pid %lu", (unsigned long)run.proc.pid);
            STARTUPINFOW si = {sizeof si};
            PROCESS_INFORMATION pi = {};
            ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
            WaitForSingleObject(pi.hProcess, 60000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            const POINT close = CaptionButtonAt(run.main, CAPTION_CLOSE);
            ClickOnScreen(run.main, close.x, close.y);
            HWND box = nullptr;
            ASSERT_TRUE(WaitFor([&] {
                return (box = FindProcessWindow(run.proc.pid, kFrameworkClass, kQuestion.cx, kQuestion.cy)) != nullptr ||
                       run.Ended();
            }, 60000)) << "no question before the end" << run.Describe();
            if (box) {
                RECT r;
                GetWindowRect(box, &r);
                ClickScreen(run.main, r.left + kQuestionOk.x, r.top + kQuestionOk.y);
            }
        }
        const DWORD code = WaitExit(run.proc, 180000);
        EXPECT_EQ(0u, code) << std::hex << code << run.Describe();
        const std::string calls = CallsFrom(run, callsFrom);
        const std::string log = LogText(run.inst);
        EXPECT_NE(std::string::npos, log.find(kVideoEnded)) << "the video module did not end" << run.Describe();
        EXPECT_NE(std::string::npos, calls.find("slow DPSDK_CloseRealStreamBySeq"))
            << "the end did not reach a held close" << run.Describe();
        EXPECT_NE(std::string::npos, calls.find("DPSDK_Logout ended"))
            << "the platform was not logged out of" << run.Describe();
    }
}

namespace {

// Inside a wait of the video module's start or end (waitOver false until it
// is over), the operator gives the main window the focus by a click on its
// status bar and presses Alt+Space: the window menu, whose modal loop would
// run inside the wait, opens only once the wait is over. Asserts.
void AltSpaceDuringTheWait(EndRun& run, const std::function<bool()>& waitOver)
{
    const RECT status = StatusBar(run.main);
    ClickOnScreen(run.main, status.left + 40, (status.top + status.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return HasKeyboardFocus(run.main) || waitOver() || run.Ended(); }, 60000))
        << "the main window did not take the focus" << run.Describe();
    ASSERT_FALSE(waitOver()) << "the wait was over before the keys" << run.Describe();
    PressKeys({VK_MENU, VK_SPACE});
    auto menu = [&] { return FindProcessWindow(run.proc.pid, L"#32768"); };
    bool shown = false, over = false;
    // Looked at in this order: a menu seen before the wait was seen over showed inside it.
    ASSERT_TRUE(WaitFor([&] {
        shown = menu() != nullptr;
        over = waitOver();
        return shown || over || run.Ended();
    }, 240000)) << run.Describe();
    EXPECT_FALSE(shown && !over) << "the window menu opened inside the module's wait" << run.Describe();
    // The keys were put off, not lost: the menu opens once the wait is over, and is put away.
    EXPECT_TRUE(WaitFor([&] { return menu() != nullptr || run.Ended(); }, 120000))
        << "the keys were lost" << run.Describe();
    if (HWND m = menu()) {
        PressKeys({VK_ESCAPE});
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(m) || run.Ended(); }, 60000)) << "the menu stayed";
    }
}

}  // namespace

// Alt+Space inside the video module's waits: while its start waits for the
// platform's held start-up, and while its end waits for the platform's held
// close of a stream, the window menu opens only once the wait is over.
TEST(VantrelVideoWaitKeys, AltSpaceOpensTheWindowMenuOnlyOnceTheModulesWaitIsOver)
{
    EndRun run;
    run.extraIni = "live_log_every=10\n";
    run.pageScript = "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kRowLogged) > 0 || run.Ended(); }, kLoginMs))
        << "the video tab did not open" << run.Describe();
    {
        SCOPED_TRACE("the module's start");
        // Nothing plays: the tab closes without a question, and the page opens it again.
        const std::string log = LogText(run.inst);
        const int starts = Occurrences(log, kVideoCreated), rows = Occurrences(log, kRowLogged);
        const size_t callsFrom = run.Calls().size();
        ASSERT_TRUE(run.WriteIni(run.baseIni + "[calls]\nDPSDK_Create=timeout\n[sim]\ntimeout_ms=20000\n"));
        ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
        ASSERT_TRUE(WaitFor([&] {
            return CallsFrom(run, callsFrom).find("slow DPSDK_Create") != std::string::npos || run.Ended();
        }, 240000)) << "the tab opened again did not reach the platform" << run.Describe();
        auto startOver = [&] { return Occurrences(LogText(run.inst), kVideoCreated) > starts; };
        ASSERT_NO_FATAL_FAILURE(AltSpaceDuringTheWait(run, startOver));
        ASSERT_TRUE(run.WriteIni(run.baseIni));
        ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(run.inst), kRowLogged) > rows || run.Ended(); }, kLoginMs))
            << "the opened tab did not draw its tree" << run.Describe();
    }
    {
        SCOPED_TRACE("the module's end");
        POINT channel = {};
        ASSERT_NO_FATAL_FAILURE(ExpandFirstVehicle(run, &channel));
        const int blocks = Occurrences(run.Calls(), "DPSDK_LiveBlock ");
        DoubleClickScreen(run.main, channel.x, channel.y);
        ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= blocks + 2 || run.Ended(); },
                            60000)) << "the channel does not play" << run.Describe();
        ASSERT_TRUE(run.HoldStreamCloses(20000));
        const int ends = Occurrences(LogText(run.inst), kVideoEnded);
        const size_t callsFrom = run.Calls().size();
        ASSERT_NO_FATAL_FAILURE(run.CloseVideoTabConfirmed());
        ASSERT_TRUE(WaitFor([&] {
            return !HeldCloser(CallsFrom(run, callsFrom)).empty() || run.Ended();
        }, 120000)) << "the module's end did not reach the stream's close" << run.Describe();
        auto endOver = [&] { return Occurrences(LogText(run.inst), kVideoEnded) > ends; };
        ASSERT_NO_FATAL_FAILURE(AltSpaceDuringTheWait(run, endOver));
        ASSERT_TRUE(WaitFor([&] { return endOver() || run.Ended(); }, 240000)) << "the end did not end" << run.Describe();
        ASSERT_TRUE(run.WriteIni(run.baseIni));
    }
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// Two quick clicks at one place on the real program: the program folder as the
// build lays it out, the video simulator as the server, and the clicks from
// the X server's test extension (tools/xclick.py, as the operator's shift
// tool sends them). The framework's and the page's window classes take double
// clicks, so the second press of such a pair comes as a double click's; it is
// a click all the same. What is checked is what the screen or the page shows.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VantrelPlatformRun.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation

// count clicks at a point of the screen through the X server: the pointer
// moved there, then the button pressed and released count times, 80 ms
// apart (well within the double-click time).
bool XClicks(POINT screen, int count)
{
    char display[64] = {0};
    if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display)) return false;
    const std::string cmd = "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/xclick.py " + display +
                            " click " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " " +
                            std::to_string(count);
    return testsupport::RunUnix(cmd, 60000) == 0;
}

// Every click sent before has been handled: the main window's menu, shown by
// a click on its button that the window's thread gets after them, then put
// away by Escape. Its press, elsewhere, also keeps the next press at a point
// from pairing with an earlier one there.
bool EarlierClicksHandled(PlatformRun& run)
{
    POINT button = CaptionButtonAt(run.main, CAPTION_MENU);
    ClientToScreen(run.main, &button);
    if (!XClicks(button, 1)) return false;
    if (!WaitFor([&] { return MainMenuShown(run.main, run.proc.pid) != nullptr || run.Ended(); }, 60000) || run.Ended())
        return false;
    PressKeys({VK_ESCAPE});
    return WaitFor([&] { return !MainMenuShown(run.main, run.proc.pid) || run.Ended(); }, 60000) && !run.Ended();
}

// Controls of the video tree that an operator clicks twice quickly, each
// click of which expands or collapses the first vehicle.
struct QuickPair
{
    const char* control;
    POINT (*at)(const VehicleRow& row);   // screen point
};
const QuickPair kPairs[] = {
    {"the vehicle's expand button", [](const VehicleRow& r) { return POINT{r.ex, r.ey}; }},
    {"the vehicle's row", [](const VehicleRow& r) { return POINT{r.x + r.w / 2, r.y + r.h / 2}; }},
};

// Two buttons the home page's script puts first in its page: one counts its
// clicks, the other logs how many were counted when it is clicked (after
// the clicks before it, as the page's clicks reach it in order).
const char kCountingButtons[] =
    "var quickCount = 0, quickMarks = 0;\n"
    "function quickButton(text, onClick) {\n"
    "  var b = document.createElement('button');\n"
    "  b.textContent = text;\n"
    "  b.addEventListener('click', onClick);\n"
    "  return b;\n"
    "}\n"
    "var quickWait = setInterval(function () {\n"
    "  if (!document.body) return;\n"
    "  clearInterval(quickWait);\n"
    "  var first = document.body.firstChild;\n"
    "  document.body.insertBefore(quickButton('Count', function () { ++quickCount; }), first);\n"
    "  document.body.insertBefore(quickButton('Mark', function () {\n"
    "    console.log('test: mark ' + (++quickMarks) + ' counted ' + quickCount); }), first);\n"
    "  console.log('test: buttons added');\n"
    "}, 100);\n";

// The centres of the buttons drawn in the page window, from the top, in
// screen coordinates: boxes in a button's grey, one under the other.
std::vector<POINT> PageButtons(HWND page)
{
    RECT r;
    GetWindowRect(page, &r);
    const Shot s = Capture(r);
    auto grey = [&](int x, int y) { return s.At(x, y) == RGB(225, 225, 225); };
    int col = -1;
    for (int y = 0; y < s.h && col < 0; ++y)
        for (int x = 0; x < s.w; ++x)
            if (grey(x, y)) { col = x + 6; break; }
    std::vector<POINT> centres;
    if (col < 0 || col >= s.w) return centres;
    int start = -1, last = -10;
    auto close = [&] { if (start >= 0) centres.push_back(POINT{r.left + col, r.top + (start + last) / 2}); };
    for (int y = 0; y < s.h; ++y) {
        if (!grey(col, y)) continue;
        if (y - last > 2) { close(); start = y; }
        last = y;
    }
    close();
    return centres;
}

}  // namespace

// A single click on the control expands or collapses the vehicle; two quick
// clicks there expand and collapse it (or the reverse): each acts.
TEST(VantrelQuickClicks, TheSecondOfTwoQuickClicksActs)
{
    PlatformRun run;
    run.serverArgs = kFleetOfThree;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();
    for (const QuickPair& pair : kPairs) {
        SCOPED_TRACE(pair.control);
        const POINT at = pair.at(row);
        // The tree is drawn in the main window: its thread gets the menu's click after these.
        ASSERT_EQ(run.main, WindowFromPoint(at));
        ASSERT_TRUE(EarlierClicksHandled(run)) << run.Describe();
        const bool before = ChannelRowShown(row);
        ASSERT_TRUE(XClicks(at, 1));
        ASSERT_TRUE(WaitFor([&] { return ChannelRowShown(row) != before || run.Ended(); }, 60000) && !run.Ended())
            << "a single click did not " << (before ? "collapse" : "expand") << " the vehicle" << run.Describe();
        ASSERT_TRUE(EarlierClicksHandled(run)) << run.Describe();
        ASSERT_TRUE(XClicks(at, 2));
        ASSERT_TRUE(EarlierClicksHandled(run)) << run.Describe();
        EXPECT_TRUE(WaitFor([&] { return ChannelRowShown(row) != before; }, 30000))
            << "the second of two quick clicks was lost: the vehicle stayed " << (before ? "expanded" : "collapsed");
    }
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// A button of the home page clicked once, then twice quickly: the page gets a
// click for each.
TEST(VantrelQuickClicks, EachOfTwoQuickClicksOnAPageButtonIsAClick)
{
    ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.StartProgram(kCountingButtons, std::string(), L"--log-severity=info",
                                             L"ToskarWindowClass"));
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: buttons added").empty(); }, 120000))
        << LogText(run.inst);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (page = ShownPage(run.main)) != nullptr; }, 60000)) << LogText(run.inst);
    // ours first, then the page's own three (Log in, Log out, Departments)
    std::vector<POINT> buttons;
    ASSERT_TRUE(WaitFor([&] { return (buttons = PageButtons(page)).size() >= 5; }, 60000)) << "the buttons were not drawn";
    const POINT count = buttons[0], mark = buttons[1];
    ASSERT_EQ(page, WindowFromPoint(count));
    ASSERT_EQ(page, WindowFromPoint(mark));
    // What the page counted when the mark was clicked the n-th time.
    auto countedAtMark = [&](int n) -> std::string {
        const std::string prefix = "test: mark " + std::to_string(n) + " counted ";
        std::vector<std::string> lines;
        if (!WaitFor([&] { return !(lines = PageConsole(run.inst, prefix)).empty() || run.Ended(); }, 60000) ||
            lines.empty())
            return "no mark";
        return lines[0].substr(prefix.size());
    };
    ASSERT_TRUE(XClicks(count, 1));
    ASSERT_TRUE(XClicks(mark, 1));
    ASSERT_EQ("1", countedAtMark(1)) << "a single click was not counted";
    ASSERT_TRUE(XClicks(count, 2));
    ASSERT_TRUE(XClicks(mark, 1));
    EXPECT_EQ("3", countedAtMark(2)) << "the second of two quick clicks was lost";
    EXPECT_FALSE(run.Ended()) << "the program ended\n" << LogText(run.inst);
}

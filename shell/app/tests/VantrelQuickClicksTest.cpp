// Two quick clicks at one place on the real program: the program folder as the
// build lays it out, the video simulator as the server, and the clicks from
// the X server's test extension (tools/xclick.py, as the operator's shift
// tool sends them). The framework's window class takes double clicks, so the
// second press of such a pair comes as a double click's; it is a click all
// the same. What is checked is what the screen shows.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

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

// The main window's menu while the platform holds the video module's end, on
// the real program: the program folder as the build lays it out,
// the video simulator as the server, the Dahua stand-in made slow through its
// sim.ini, and the operator's clicks at screen points. What is checked comes
// from the outside: the program's log, the stand-in's call log, the files the
// menu's item writes and the windows on the screen.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "VantrelPlatformRun.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
// The menu's rows (150 wide, 32 high): Settings, Upgrade, About.
const POINT kMenuUpgrade = {75, 48};

// The simulator serves the fleet without a stream of positions; the
// stand-in logs each tenth live block.
struct MenuRun : PlatformRun
{
    MenuRun()
    {
        serverArgs = kFleetOfThree;
        extraIni = "live_log_every=10\n";
    }
    std::string HandOff() const { return ReadText(inst.Path(L"downupdate.dat")); }
};

// The first vehicle expanded and its first channel playing. Asserts.
void PlayFirstChannel(MenuRun& run)
{
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();
    ASSERT_TRUE(ExpandVehicle(run.main, row)) << "no channel row" << run.Describe();
    const POINT channel = {row.x + row.w / 2, row.y + row.h + row.h / 2};
    DoubleClickScreen(run.main, channel.x, channel.y);
    ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Calls(), "DPSDK_LiveBlock ") >= 2 || run.Ended(); }, 60000))
        << "the channel does not play" << run.Describe();
}

// The platform holds every close of a stream and its logout a minute (a link
// gone quiet); the operator closes the video tab by its cross and confirms.
void CloseVideoTabOnAHeldPlatform(MenuRun& run)
{
    ASSERT_TRUE(run.HoldStreamCloses(60000));
    ASSERT_NO_FATAL_FAILURE(run.CloseVideoTabConfirmed());
}


// While waitOver is false (the module's end still waits for the platform), the operator opens the main window's menu by its button and
// chooses Upgrade: the updater's hand-off is written anew before the wait is
// over, and the updater is started.
void ChooseUpgradeWhileHeld(MenuRun& run, const std::function<bool()>& waitOver)
{
    const std::string handOff = run.HandOff();
    ASSERT_FALSE(handOff.empty()) << "no hand-off of the program's start" << run.Describe();
    const int upgrades = Occurrences(ReadText(run.inst.Path(L"WendrakeRun.txt")), " mode=0 ");
    const POINT button = CaptionButtonAt(run.main, CAPTION_MENU);
    ClickOnScreen(run.main, button.x, button.y);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (menu = MainMenuShown(run.main, run.proc.pid)) != nullptr || waitOver() || run.Ended();
    }, 120000))
        << "the menu did not show" << run.Describe();
    ASSERT_FALSE(waitOver()) << "the menu showed only once the wait was over" << run.Describe();
    RECT r;
    GetWindowRect(menu, &r);
    const DWORD began = GetTickCount();
    ClickScreen(run.main, r.left + kMenuUpgrade.x, r.top + kMenuUpgrade.y);
    // Looked at in this order: the wait still under way after the hand-off was seen written.
    bool written = false, over = false;
    ASSERT_TRUE(WaitFor([&] {
        written = run.HandOff() != handOff;
        over = waitOver();
        return written || over || run.Ended();
    }, 240000)) << run.Describe();
    printf("[ figure ] the menu's item was %s after %lu ms, the wait %s\n", written ? "acted on" : "not acted on",
           (unsigned long)(GetTickCount() - began), over ? "over" : "still under way");
    EXPECT_TRUE(written && !over) << "the menu's item was acted on only once the wait was over" << run.Describe();
    EXPECT_TRUE(WaitFor([&] {
        return Occurrences(ReadText(run.inst.Path(L"WendrakeRun.txt")), " mode=0 ") > upgrades;
    }, 120000)) << "the updater was not started for the upgrade\n" << ReadText(run.inst.Path(L"WendrakeRun.txt"));
}

}  // namespace

// A channel plays and the platform holds the close of its stream; the
// operator closes the video tab. While the module's end waits for the
// platform, the operator chooses Upgrade in the main window's menu: it is
// done before the end is over.
TEST(VantrelVideoMenu, AMenuItemIsActedOnWhileThePlatformHoldsTheModulesEnd)
{
    MenuRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_NO_FATAL_FAILURE(PlayFirstChannel(run));
    const size_t callsFrom = run.Calls().size();
    const std::string gaveUp = "The module stays loaded for the program's life";
    const int ends = Occurrences(LogText(run.inst), kVideoEnded), kept = Occurrences(LogText(run.inst), gaveUp);
    ASSERT_NO_FATAL_FAILURE(CloseVideoTabOnAHeldPlatform(run));
    // The platform holds the stream's close: the module's end is under way.
    ASSERT_TRUE(WaitFor([&] {
        const std::string calls = run.Calls();
        return (calls.size() > callsFrom &&
                calls.find("slow DPSDK_CloseRealStreamBySeq thread ", callsFrom) != std::string::npos) ||
               run.Ended();
    }, 120000)) << "the module's end did not reach the stream's close" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    // The wait is over once the module gives the platform up (after its bound) or its end is over.
    ASSERT_NO_FATAL_FAILURE(ChooseUpgradeWhileHeld(run, [&] {
        const std::string log = LogText(run.inst);
        return Occurrences(log, gaveUp) > kept || Occurrences(log, kVideoEnded) > ends || run.Ended();
    }));
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

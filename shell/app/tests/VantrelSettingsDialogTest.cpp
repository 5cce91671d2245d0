// The video tab's icon buttons and its settings' folder dialog, on the real
// program with the video simulator: the operator clicks the middle of the
// settings gear and of the tree's label-setting gear, where a person aims,
// and browses for a folder from the settings while the home page ends the
// session (a logout, or a login elsewhere). What is checked comes from the
// outside: the windows on the screen, the logs and the simulators' logs.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
// The video tab's settings gear: 28 x 24 at the right end of its head, 8
// pixels in from the page's right edge and 6 down; its popup's size and its
// photo folder's browse button ("btn_ViewPhotoPath"), popup coordinates.
const SIZE kGear = {28, 24};
const int kGearRightMargin = 8, kGearTop = 6;
const SIZE kSettings = {360, 310};
const POINT kBrowsePhotos = {248, 202};
// The tree's page in the content area, its label-setting gear on it (26 x 26
// at 230, 36) and the chooser the gear opens under itself.
const POINT kTreePage = {0, 68};
const RECT kTreeGear = {230, 36, 256, 62};
const SIZE kLabelChooser = {150, 80};
const POINT kTitleArea = {700, 16};   // the main window's title, client coordinates
const char kVideoEnds[] = "Start Destory ModuleID=100000002";
// The main window's word that a session switch waits for a loop run inside a
// handler (a module's dialog) to return.
const char kQueuedBehindALoop[] = "CMainDialog: queued work waits until the loop inside a handler returns";

// The home page's script: once its fleet was listed and the connection then
// failed, it does what endScript says, once, and logs "test: switch asked".
std::string OnceTheConnectionFails(const std::string& endScript)
{
    return "(function () {\n"
           "  var listed = false, done = false;\n"
           "  setInterval(function () {\n"
           "    var e = document.getElementById('state');\n"
           "    if (done || !e) return;\n"
           "    if (e.textContent.indexOf('vehicles listed') >= 0) listed = true;\n"
           "    else if (listed && e.textContent === 'Connection failed') {\n"
           "      done = true;\n" + endScript +
           "      console.log('test: switch asked');\n"
           "    }\n"
           "  }, 200);\n"
           "})();\n";
}

struct SettingsRun : ProgramRun
{
    SettingsRun() : ProgramRun(Install::WholeProgram{}) {}

    bool StartServer(testsupport::SimulatorPeer& peer, const std::string& user, const std::string& password)
    {
        return peer.Start("gps_sim_video.py", std::string("--stream ") + kFleetOfThree +
                                                  " --video-prefix 20 --rate 20 --user " + user + " --password " +
                                                  password,
                          std::string(), 20000);
    }

    void Start(const std::string& loginVars, const std::string& pageScript)
    {
        ASSERT_TRUE(StartServer(sim, "operator", "pw-7")) << sim.Log();
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": true" + loginVars + "};\n" + pageScript;
        ASSERT_TRUE(WriteDahuaFleet(inst));
        StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass);
        if (::testing::Test::HasFatalFailure()) return;
        SkipDownloadQuietTime(kLoginMs);
    }

    std::string Describe(const testsupport::SimulatorPeer* other = nullptr) const
    {
        std::string text = "\n--- simulator ---\n" + sim.Log();
        if (other) text += "--- second simulator ---\n" + other->Log();
        return text + "--- logs ---\n" + LogText(inst);
    }
    int LogCount(const std::string& needle) const { return Occurrences(LogText(inst), needle); }
};

// Dark pixels (the gear's ink) in a screen rectangle.
int DarkPixels(const RECT& screen)
{
    const Shot s = Capture(screen);
    int dark = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const COLORREF c = s.At(x, y);
            dark += GetRValue(c) < 0x90 && GetGValue(c) < 0x90 && GetBValue(c) < 0x90;
        }
    return dark;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The tree drawn, then the operator clicks the middle of the tree's label
// gear (its chooser opens, and closes on a click elsewhere) and of
// the video tab's settings gear (its popup opens). Asserts; the popup.
HWND OpenSettingsByTheGearsMiddle(SettingsRun& run)
{
    VehicleRow row;
    EXPECT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row) || run.Ended(); }, kLoginMs))
        << "the tree was not drawn" << run.Describe();
    if (run.Ended()) return nullptr;

    // The modules' pages are drawn on the main window: the tree's page lies
    // under the video tab's head and the left panel's title.
    const RECT content = ContentArea(run.main);
    RECT treeGear = kTreeGear;
    OffsetRect(&treeGear, content.left + kTreePage.x, content.top + kTreePage.y);
    MapWindowPoints(run.main, nullptr, reinterpret_cast<POINT*>(&treeGear), 2);
    EXPECT_GT(DarkPixels(treeGear), 60) << "no gear drawn where the tree's gear is clicked";
    const POINT treeMiddle = Centre(treeGear);
    ClickScreen(run.main, treeMiddle.x, treeMiddle.y);
    HWND chooser = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        return (chooser = FindProcessWindow(run.proc.pid, kFrameworkClass, kLabelChooser.cx, kLabelChooser.cy)) !=
                   nullptr || run.Ended();
    }, 30000)) << "a click in the middle of the tree's gear opened no label chooser" << run.Describe();
    ClickOnScreen(run.main, kTitleArea.x, kTitleArea.y);
    EXPECT_TRUE(WaitFor([&] { return !chooser || !IsWindow(chooser) || !IsWindowVisible(chooser); }, 30000))
        << "the label chooser stays after a click on the main window's title";

    RECT gear = {content.right - kGearRightMargin - kGear.cx, content.top + kGearTop, content.right - kGearRightMargin,
                 content.top + kGearTop + kGear.cy};
    MapWindowPoints(run.main, nullptr, reinterpret_cast<POINT*>(&gear), 2);
    EXPECT_GT(DarkPixels(gear), 60) << "no gear drawn where the settings gear is clicked";
    const POINT middle = Centre(gear);
    ClickScreen(run.main, middle.x, middle.y);
    HWND popup = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        return (popup = FindProcessWindow(run.proc.pid, kFrameworkClass, kSettings.cx, kSettings.cy)) != nullptr ||
               run.Ended();
    }, 30000)) << "a click in the middle of the settings gear opened no settings" << run.Describe();
    return popup;
}

// The settings' browse button for the photo folder: the folder dialog. Asserts; the dialog.
HWND BrowseForAFolder(SettingsRun& run, HWND popup)
{
    RECT r;
    GetWindowRect(popup, &r);
    ClickScreen(run.main, r.left + kBrowsePhotos.x, r.top + kBrowsePhotos.y);
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        return (dialog = FindProcessWindow(run.proc.pid, L"#32770")) != nullptr || run.Ended();
    }, 30000)) << "no folder dialog" << run.Describe();
    return dialog;
}

// The folder dialog closed by its Cancel button.
void CancelDialog(SettingsRun& run, HWND dialog)
{
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    ASSERT_NE(nullptr, cancel) << "the folder dialog has no Cancel button";
    RECT r;
    GetWindowRect(cancel, &r);
    const POINT c = Centre(r);
    ClickScreen(run.main, c.x, c.y);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 30000))
        << "the folder dialog stays";
}

// The server goes away while the folder dialog is open and the page ends the
// session: nothing of the session's end runs under the dialog (the video tab
// is not ended, the session not logged out) until the operator closes it.
void SwitchWaitsForTheDialog(SettingsRun& run, HWND dialog, const char* sessionEnd)
{
    const int ends = run.LogCount(kVideoEnds), outs = sessionEnd ? run.LogCount(sessionEnd) : 0;
    const int queued = run.LogCount(kQueuedBehindALoop);
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: switch asked").empty() || run.Ended(); },
                        120000)) << "the page asked for no switch" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return run.LogCount(kQueuedBehindALoop) > queued || run.Ended(); }, 60000))
        << "the switch was not queued behind the dialog" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the folder dialog went" << run.Describe();
    EXPECT_EQ(ends, run.LogCount(kVideoEnds)) << "the video tab was ended under the open dialog" << run.Describe();
    if (sessionEnd)
        EXPECT_EQ(outs, run.LogCount(sessionEnd)) << "the session ended under the open dialog" << run.Describe();
    ASSERT_NO_FATAL_FAILURE(CancelDialog(run, dialog));
}

}  // namespace

// The page logs out while the operator browses for the photo folder: the
// logout runs once the dialog is closed.
TEST(VantrelLogoutAsked, DuringTheSettingsFolderDialogItWaitsForTheDialog)
{
    SettingsRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(std::string(), OnceTheConnectionFails("      homePage.logout();\n")));
    HWND popup = OpenSettingsByTheGearsMiddle(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    HWND dialog = BrowseForAFolder(run, popup);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const char logout[] = "Login Out, Handle CloseAllTabWhenLoginOut";
    ASSERT_NO_FATAL_FAILURE(SwitchWaitsForTheDialog(run, dialog, logout));
    EXPECT_TRUE(WaitFor([&] { return run.LogCount(logout) > 0 || run.Ended(); }, 120000))
        << "the logout did not run once the dialog closed" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.LogCount(kVideoEnds) > 0 || run.Ended(); }, 120000))
        << "the video tab was not ended by the logout" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The page logs in to another server while the operator browses for the
// photo folder: that login reaches the other server once the dialog is closed.
TEST(VantrelLoginElsewhere, DuringTheSettingsFolderDialogItWaitsForTheDialog)
{
    SettingsRun run;
    testsupport::SimulatorPeer other;
    ASSERT_TRUE(run.StartServer(other, "dispatcher", "pw-9")) << other.Log();
    ASSERT_NO_FATAL_FAILURE(run.Start(", \"otherPort\": \"" + std::to_string(other.port()) + "\"",
                                      OnceTheConnectionFails(
                                          "      document.getElementById('username').value = 'dispatcher';\n"
                                          "      document.getElementById('password').value = 'pw-9';\n"
                                          "      document.getElementById('port').value = vantrelAutoLogin.otherPort;\n"
                                          "      homePage.loginFromForm();\n")));
    HWND popup = OpenSettingsByTheGearsMiddle(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    HWND dialog = BrowseForAFolder(run, popup);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_NO_FATAL_FAILURE(SwitchWaitsForTheDialog(run, dialog, nullptr));
    EXPECT_FALSE(other.WaitForLog("LOGIN dispatcher", 0)) << "the other server was logged in to under the dialog";
    EXPECT_TRUE(other.WaitForLog("LOGIN dispatcher", 120000)) << "the other server was not logged in to"
                                                               << run.Describe(&other);
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe(&other);
}

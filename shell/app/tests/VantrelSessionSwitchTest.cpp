// What the operator does that ends a session or a module, on the real
// program with the video simulator and the video platform's stand-in: a
// logout while the platform holds a call, a login to another server while
// connected, and the video tab closed while video plays. What is checked
// comes from the outside: the page's state lines, the logs, the simulators'
// logs, the stand-in's call log and the windows on the screen.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
// Home page scripts: the page logs out once when the connection fails after
// its fleet was listed ("test: logout asked"); the page shows the video tab
// again whenever it was closed.
const char kLogOutWhenTheConnectionFails[] =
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
    "      console.log('test: logout asked');\n"
    "    }\n"
    "  }, 200);\n"
    "})();\n";
const char kReopenTheVideoTab[] = "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";

// More of the home page's script: each time the page's state reads the next
// step's after, the page logs in again from its form with that step's user,
// password and port, and its address where the step names one; steps are a
// JavaScript array's members. "test: step N" is logged as step N is taken,
// and with logRows how many rows the fleet's list shows with each state.
std::string LoginStepsScript(const std::string& steps, bool logRows)
{
    return "(function () {\n"
           "  var steps = [\n" + steps + "];\n"
           "  var next = 0, shown = null;\n"
           "  setInterval(function () {\n"
           "    var e = document.getElementById('state');\n" +
           std::string(logRows ? "    if (e && e.textContent !== shown) {\n"
                                 "      shown = e.textContent;\n"
                                 "      var rows = document.getElementById('fleet').getElementsByTagName('tr').length;\n"
                                 "      console.log('test: rows ' + rows + ' with ' + shown);\n"
                                 "    }\n"
                               : "") +
           "    if (!e || next >= steps.length || e.textContent !== steps[next].after) return;\n"
           "    var s = steps[next++];\n"
           "    console.log('test: step ' + next);\n"
           "    document.getElementById('username').value = s.user;\n"
           "    document.getElementById('password').value = s.password;\n"
           "    if (s.ip) document.getElementById('ip').value = s.ip;\n"
           "    document.getElementById('port').value = s.port;\n"
           "    homePage.loginFromForm();\n"
           "  }, 200);\n"
           "})();\n";
}

// The simulator, the program folder as installed and the program, the home
// page logging in with the values of loginVars (a JSON object's members
// after the user, the password, the address and the port).
struct SwitchRun : ProgramRun
{
    SwitchRun() : ProgramRun(Install::WholeProgram{}) {}

    std::string pageScript;      // more of the home page's script, after its login values
    std::string loginVars;       // more members of vantrelAutoLogin
    std::string platformCalls;   // the Dahua stand-in's [calls] and [sim] sections

    bool StartServer(testsupport::SimulatorPeer& peer, const std::string& fleet, const std::string& user,
                     const std::string& password, int samePort = 0)
    {
        return peer.Start("gps_sim_video.py", "--stream " + fleet + " --video-prefix 20 --rate 20 --user " + user +
                                                  " --password " + password,
                          std::string(), 20000, samePort);
    }

    void Start(bool openVideo)
    {
        ASSERT_TRUE(StartServer(sim, kFleetOfThree, "operator", "pw-7")) << sim.Log();
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": " + (openVideo ? "true" : "false") + loginVars + "};\n" +
                                  pageScript;
        // The Dahua stand-in's devices, on line, and its calls as platformCalls says.
        ASSERT_TRUE(WriteDahuaFleet(inst, std::string(), platformCalls));
        StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass);
        if (::testing::Test::HasFatalFailure()) return;
        SkipDownloadQuietTime(kLoginMs);
    }

    std::string Describe(const testsupport::SimulatorPeer* other = nullptr) const
    {
        std::string text = "\n--- simulator ---\n" + sim.Log();
        if (other) text += "--- second simulator ---\n" + other->Log();
        text += "--- page states ---\n";
        for (const std::string& state : States()) text += state + "\n";
        return text + "--- logs ---\n" + LogText(inst) + "--- platform calls ---\n" + Calls();
    }
    int LogCount(const std::string& needle) const { return Occurrences(LogText(inst), needle); }
    std::string Calls() const { return ReadText(inst.Path(L"VideoDependsDLL\\DH\\calls.log")); }
    int CallCount(const std::string& needle) const { return Occurrences(Calls(), needle); }
    std::vector<std::string> States() const { return PageConsole(inst, "state: "); }
    std::string LastState() const
    {
        const auto states = States();
        return states.empty() ? std::string() : states.back();
    }
    int StateCount(const std::string& state) const
    {
        const auto states = States();
        return (int)std::count(states.begin(), states.end(), state);
    }
};

// When a line holding text was first (or last) written, in ms of its day (every
// module's log: "YYYY-MM-DD hh:mm:ss.mmm [...]  text"); -1 when never.
long long LoggedAtMs(const std::string& log, const char* text, bool last = false)
{
    long long first = -1;
    size_t at = 0;
    while (at < log.size()) {
        size_t eol = log.find('\n', at);
        if (eol == std::string::npos) eol = log.size();
        const std::string line = log.substr(at, eol - at);
        at = eol + 1;
        int h = 0, m = 0, sec = 0, ms = 0;
        if (line.find(text) == std::string::npos || line.size() < 23 ||
            sscanf(line.c_str() + 11, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4)
            continue;
        const long long t = ((h * 60LL + m) * 60 + sec) * 1000 + ms;
        if (first < 0 || (last ? t > first : t < first)) first = t;
    }
    return first;
}

// The first vehicle's first channel opened live by the operator: the vehicle
// expanded, its channel double-clicked. Returns once the platform was asked
// for the stream (entry names the stand-in's call to wait for). Asserts.
void OpenFirstChannel(SwitchRun& run, const VehicleRow& row, const std::string& entry, int before)
{
    ASSERT_TRUE(ExpandVehicle(run.main, row)) << "no channel row" << run.Describe();
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    ASSERT_TRUE(WaitFor([&] { return run.CallCount(entry) > before || run.Ended(); }, 60000))
        << "the channel was not opened" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The video tab opened for the count-th time and its tree drawn: where its
// first vehicle row lies. Asserts.
void WaitForVideoTab(SwitchRun& run, int count, VehicleRow* row)
{
    ASSERT_TRUE(WaitFor([&] {
        return (run.LogCount(kVideoCreated) >= count && run.LogCount(kRowLogged) >= count) || run.Ended();
    }, kLoginMs)) << "the video tab was not opened" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    ASSERT_TRUE(LoggedVehicleRow(run.inst, row));
}

// The question the shell asks before it closes a tab where video plays. Asserts.
void WaitForCloseQuestion(SwitchRun& run, HWND* box)
{
    ASSERT_TRUE(WaitFor([&] {
        return (*box = FindProcessWindow(run.proc.pid, kFrameworkClass, kMessageBox.cx, kMessageBox.cy)) != nullptr ||
               run.Ended();
    }, 60000)) << "no question before the close" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

void ClickOk(SwitchRun& run, HWND box)
{
    RECT r;
    GetWindowRect(box, &r);
    ClickScreen(run.main, r.left + kMessageBoxOk.x, r.top + kMessageBoxOk.y);
}

}  // namespace

// The server goes away while a channel is being opened and the platform
// holds that call 30 s; the home page logs out (its script does so when the
// connection fails), then logs in again once the logout is done. The page's
// logout call is answered at once while the video tab ends behind it: the
// page's script is never held past its bound, and the page lists the fleet
// again when the server is back.
TEST(VantrelLogoutWhileThePlatformIsSlow, ThePageIsAnsweredAtOnceAndLogsInAgain)
{
    SwitchRun run;
    run.platformCalls = "[calls]\nDPSDK_GetRealStream=timeout\n[sim]\ntimeout_ms=30000\n";
    run.pageScript =
        "(function () {\n"
        "  var listed = false, out = false, again = false;\n"
        "  setInterval(function () {\n"
        "    var e = document.getElementById('state');\n"
        "    if (!e) return;\n"
        "    var t = e.textContent;\n"
        "    if (t.indexOf('vehicles listed') >= 0) listed = true;\n"
        "    if (listed && !out && t === 'Connection failed') {\n"
        "      out = true;\n"
        "      var began = new Date().getTime();\n"
        "      homePage.logout();\n"
        "      console.log('test: the logout call took ' + (new Date().getTime() - began) + ' ms');\n"
        "    } else if (out && !again && t === 'Not logged in') {\n"
        "      again = true;\n"
        "      vantrelAutoLogin.openModule = false;\n"
        "      document.getElementById('password').value = vantrelAutoLogin.password;\n"
        "      homePage.loginFromForm();\n"
        "    }\n"
        "  }, 200);\n"
        "})();\n";
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();

    ASSERT_NO_FATAL_FAILURE(OpenFirstChannel(run, row, "slow DPSDK_GetRealStream", 0));
    const int port = run.sim.port();
    run.sim.Stop();
    // Looked at in this order: the module's end still under way after the call was seen answered.
    bool endedFirst = false;
    ASSERT_TRUE(WaitFor([&] {
        const bool answered = !PageConsole(run.inst, "test: the logout call took").empty();
        endedFirst = run.LogCount(kVideoEnded) > 0;
        return answered || run.Ended();
    }, 60000))
        << "the page's logout call did not return" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();
    // The video tab's end waits for the platform's held call up to its bound:
    // a call that ran the switch would return only after it.
    EXPECT_FALSE(endedFirst) << "the page's call was answered only once the video tab had ended" << run.Describe();
    // The platform still holds the stream's call: the video tab's end waits for it, the page does not.
    EXPECT_EQ(0, run.CallCount("timed out DPSDK_GetRealStream")) << "the platform's call ended before the logout"
                                                                 << run.Describe();
    // The page logs in again as soon as it shows the logout: its line stays
    // in the console log, the state it shows does not.
    ASSERT_TRUE(WaitFor([&] { return run.StateCount("state: Not logged in") > 0 || run.Ended(); }, 120000))
        << "the page was not told that the logout is done" << run.Describe();
    EXPECT_EQ(1, run.LogCount(kVideoEnded)) << run.Describe();
    // Had the switch run inside the page's call, the call would have lasted
    // at least from the shell's taking it to the video module's end.
    const std::string log = LogText(run.inst);
    const long long taken = LoggedAtMs(log, "Excute Function LogOut"), ended = LoggedAtMs(log, kVideoEnded);
    ASSERT_TRUE(taken >= 0 && ended >= taken) << run.Describe();
    const std::string took = PageConsole(run.inst, "test: the logout call took ").front();
    const long long callMs = atoll(took.c_str() + strlen("test: the logout call took "));
    EXPECT_LT(callMs, ended - taken) << "the page's call held the switch: " << took << "; the switch took "
                                     << ended - taken << " ms from the call's arrival" << run.Describe();

    ASSERT_TRUE(run.StartServer(run.sim, kFleetOfThree, "operator", "pw-7", port)) << run.sim.Log();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    EXPECT_TRUE(WaitFor([&] { return run.StateCount("state: Logged in; 8 vehicles listed") >= 2; }, kLoginMs))
        << "the page did not list the fleet again" << run.Describe();
    EXPECT_TRUE(PageConsole(run.inst, "Script of the page stopped").empty()) << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// Logged in and connected, the operator logs in elsewhere from the home page:
// first to another server (another port, user and password), whose fleet the
// page then lists; then to that server again with another password, which
// that server refuses. Each login reaches the server asked for.
TEST(VantrelLoginElsewhere, ALoginThatDiffersEndsTheSessionAndLogsInAsAsked)
{
    SwitchRun run;
    testsupport::SimulatorPeer other;
    ASSERT_TRUE(run.StartServer(other, "--departments 2 --vehicles 5 --video-devices 0", "dispatcher", "pw-9"))
        << other.Log();
    run.loginVars = ", \"otherPort\": \"" + std::to_string(other.port()) + "\"";
    // Each step once the state before it shows: the port, user and password it logs in with.
    run.pageScript = LoginStepsScript(
        "    {after: 'Logged in; 8 vehicles listed', user: 'dispatcher', password: 'pw-9', port: vantrelAutoLogin.otherPort},\n"
        "    {after: 'Logged in; 5 vehicles listed', user: 'dispatcher', password: 'pw-0', port: vantrelAutoLogin.otherPort}",
        true);
    ASSERT_NO_FATAL_FAILURE(run.Start(false));
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: step 1").empty(); }, kLoginMs))
        << "the first server's fleet was not listed" << run.Describe(&other);

    // The other server: it is asked for the login and its fleet is listed.
    ASSERT_TRUE(other.WaitForLog("LOGIN dispatcher", 120000)) << "the other server was not logged in to"
                                                               << run.Describe(&other);
    ASSERT_TRUE(run.waits.SkipDownloadQuietTime(other, kLoginMs)) << run.Describe(&other);
    std::string listed;
    bool failedBetween = false;
    ASSERT_TRUE(WaitFor([&] {
        const auto states = run.States();
        const auto step = std::find(states.begin(), states.end(), "state: Connecting to 127.0.0.1:" +
                                                                      std::to_string(other.port()));
        const auto after = std::find_if(step, states.end(),
                                        [](const std::string& s) { return s.find("vehicles listed") != std::string::npos; });
        if (after == states.end()) return false;
        listed = *after;
        // the old session's end is not the new login's failure
        failedBetween = std::find(step, after, "state: Connection failed") != after;
        return true;
    }, kLoginMs)) << "no fleet listed after the login elsewhere" << run.Describe(&other);
    EXPECT_EQ("state: Logged in; 5 vehicles listed", listed) << run.Describe(&other);
    EXPECT_FALSE(failedBetween) << "the page showed a failure while the login went on" << run.Describe(&other);

    // The same server and user with another password: refused there.
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: step 2").empty(); }, kLoginMs))
        << run.Describe(&other);
    EXPECT_TRUE(other.WaitForLog("refused", 120000)) << "the other password was not sent" << run.Describe(&other);
    EXPECT_TRUE(WaitFor([&] { return run.StateCount("state: Login refused") > 0; }, 120000)) << run.Describe(&other);
    // Until a login's own fleet is listed, the page lists none: not the
    // fleet of the session that login ended, under a state and counts that
    // are no longer its own.
    const std::string connecting = "Connecting to 127.0.0.1:" + std::to_string(other.port());
    int seen = 0;
    auto refusedSeen = [&] {
        for (const std::string& line : PageConsole(run.inst, "test: rows "))
            if (line.find(" with Login refused") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(refusedSeen, 30000)) << run.Describe(&other);
    for (const std::string& line : PageConsole(run.inst, "test: rows ")) {
        const size_t with = line.find(" with ");
        const std::string state = line.substr(with + 6);
        if (state != connecting && state != "Login refused") continue;
        ++seen;
        EXPECT_EQ("test: rows 0", line.substr(0, with)) << line << run.Describe(&other);
    }
    EXPECT_GE(seen, 1) << run.Describe(&other);
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe(&other);
}

// The operator closes the video tab by its close button while a channel
// plays, and confirms the question; the page opens the tab again, and so
// five times. The program goes on each time and the tab's module ends.
TEST(VantrelVideoTabClose, ClosingTheTabWhileVideoPlaysLeavesTheProgramRunning)
{
    SwitchRun run;
    // The page shows the video tab again whenever it was closed.
    run.pageScript = kReopenTheVideoTab;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    const int rounds = 5;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        VehicleRow row;
        ASSERT_NO_FATAL_FAILURE(WaitForVideoTab(run, round, &row));
        ASSERT_NO_FATAL_FAILURE(OpenFirstChannel(run, row, "PLAY_OpenStream", run.CallCount("PLAY_OpenStream")));

        const int ends = run.LogCount(kVideoEnded);
        ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
        HWND box = nullptr;
        ASSERT_NO_FATAL_FAILURE(WaitForCloseQuestion(run, &box));
        ClickOk(run, box);
        ASSERT_TRUE(WaitFor([&] { return run.LogCount(kVideoEnded) > ends || run.Ended(); }, 120000))
            << "the video tab's module did not end" << run.Describe();
    }
    // Still running: the page opens the tab once more.
    EXPECT_TRUE(WaitFor([&] { return run.LogCount(kVideoCreated) > rounds || run.Ended(); }, kLoginMs))
        << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The operator has the channel-name dialog open (a modal loop, behind which
// a session switch waits) when the server goes away; the home page logs out
// then. Before the dialog is closed the server is back and the old session,
// not yet ended, logs in again on its own and tells the page so. The page
// asked to log out: once the dialog is closed and the logout has run, it
// shows that it is logged out, whatever the session it left said meanwhile.
TEST(VantrelLogoutAsked, DuringADialogThePageShowsItOnceTheDialogCloses)
{
    SwitchRun run;
    run.pageScript = kLogOutWhenTheConnectionFails;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();
    // The first vehicle expanded; its channel's menu, its last item names the channel.
    ASSERT_TRUE(ExpandVehicle(run.main, row)) << "no channel row" << run.Describe();
    POINT at = {row.x + row.w / 2, row.y + row.h + row.h / 2};
    ScreenToClient(run.main, &at);
    RightClickOnScreen(run.main, at.x, at.y);
    const int menuWidth = 150, menuRow = 28;
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (menu = FindProcessWindow(run.proc.pid, kFrameworkClass, menuWidth, 8 * menuRow)) != nullptr;
    }, 30000)) << "no channel menu" << run.Describe();
    RECT r;
    GetWindowRect(menu, &r);
    ClickScreen(run.main, (r.left + r.right) / 2, r.bottom - menuRow / 2);
    const SIZE nameDialog = {300, 180};
    const POINT nameCancel = {240, 154};
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (dialog = FindProcessWindow(run.proc.pid, kFrameworkClass, nameDialog.cx, nameDialog.cy)) != nullptr;
    }, 30000)) << "no channel-name dialog" << run.Describe();

    // The server goes; the page logs out while the dialog is open.
    const int port = run.sim.port();
    const int validated = run.LogCount("CB_ValidateResult, result(1)");
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: logout asked").empty() || run.Ended(); }, 120000))
        << "the page did not log out" << run.Describe();
    ASSERT_EQ(0, run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut")) << "the logout did not wait for the dialog"
                                                                            << run.Describe();
    // The server is back: the session, still there, logs in again on its own.
    ASSERT_TRUE(run.StartServer(run.sim, kFleetOfThree, "operator", "pw-7", port)) << run.sim.Log();
    ASSERT_TRUE(WaitFor([&] { return run.LogCount("CB_ValidateResult, result(1)") > validated || run.Ended(); },
                        kLoginMs)) << "the session did not log in again" << run.Describe();

    GetWindowRect(dialog, &r);
    ClickScreen(run.main, r.left + nameCancel.x, r.top + nameCancel.y);
    ASSERT_TRUE(WaitFor([&] { return run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut") > 0 || run.Ended(); },
                        120000)) << "the logout did not run" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.LastState() == "state: Not logged in" || run.Ended(); }, 60000))
        << "the page does not show the logout" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The home page asks twice in one go, with the video tab open: a logout then
// a login, which lists the fleet again; then a login then a logout, which
// leaves it logged out. Each switch runs after the one asked before it, and
// the page's state follows the last thing it asked for, whatever the session
// in between told it.
TEST(VantrelLogoutAsked, TwoSwitchesAskedTogetherEndAsTheLastAsked)
{
    SwitchRun run;
    run.pageScript =
        "(function () {\n"
        "  var listed = 0, step = 0;\n"
        "  setInterval(function () {\n"
        "    var e = document.getElementById('state');\n"
        "    if (!e || e.textContent !== 'Logged in; 8 vehicles listed' || homePage.loaded() === false) return;\n"
        "    document.getElementById('password').value = vantrelAutoLogin.password;\n"
        "    if (step === 0) {\n"
        "      step = 1;\n"
        "      console.log('test: logout and login');\n"
        "      homePage.logout();\n"
        "      homePage.loginFromForm();\n"
        "    } else if (step === 1) {\n"
        "      step = 2;\n"
        "      console.log('test: login and logout');\n"
        "      homePage.loginFromForm();\n"
        "      homePage.logout();\n"
        "    }\n"
        "  }, 200);\n"
        "})();\n";
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: logout and login").empty() || run.Ended(); },
                        kLoginMs)) << run.Describe();
    ASSERT_TRUE(run.waits.SkipDownloadQuietTime(run.sim, kLoginMs, 2)) << "no login again" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: login and logout").empty() || run.Ended(); },
                        kLoginMs)) << "the fleet was not listed again" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut") >= 2 || run.Ended(); },
                        120000)) << "the second logout did not run" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.LastState() == "state: Not logged in" || run.Ended(); }, 60000))
        << "the page does not show the logout" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// As above, the platform holding a channel's opening 30 s when the server
// goes and the page logs out; the operator closes the main window while the
// logout's end of the video tab still waits for the platform. The program
// ends, cleanly, though the platform's call has not returned.
TEST(VantrelLogoutWhileThePlatformIsSlow, ClosingTheWindowMeanwhileEndsTheProgram)
{
    SwitchRun run;
    run.platformCalls = "[calls]\nDPSDK_GetRealStream=timeout\n[sim]\ntimeout_ms=30000\n";
    run.pageScript = kLogOutWhenTheConnectionFails;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << run.Describe();
    ASSERT_NO_FATAL_FAILURE(OpenFirstChannel(run, row, "slow DPSDK_GetRealStream", 0));
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut") > 0 || run.Ended(); },
                        60000)) << "the logout did not run" << run.Describe();
    const POINT close = CaptionButtonAt(run.main, CAPTION_CLOSE);
    ClickOnScreen(run.main, close.x, close.y);
    EXPECT_EQ(0, run.CallCount("timed out DPSDK_GetRealStream")) << "the platform's call ended before the close"
                                                                 << run.Describe();
    const DWORD code = WaitExit(run.proc, 120000);
    EXPECT_EQ(0u, code) << std::hex << code << run.Describe();
}

// The operator clicks the video tab's close cross twice fast while video
// plays, and confirms the question: one question, the tab's module ends once,
// the program goes on and the page opens the tab again.
TEST(VantrelVideoTabClose, TheCrossClickedTwiceFastClosesTheTabOnce)
{
    SwitchRun run;
    run.pageScript = kReopenTheVideoTab;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_NO_FATAL_FAILURE(WaitForVideoTab(run, 1, &row));
    ASSERT_NO_FATAL_FAILURE(OpenFirstChannel(run, row, "PLAY_OpenStream", 0));
    DoubleClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(WaitForCloseQuestion(run, &box));
    ClickOk(run, box);
    ASSERT_TRUE(WaitFor([&] { return run.LogCount(kVideoEnded) > 0 || run.Ended(); }, 120000))
        << "the video tab's module did not end" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.LogCount(kVideoCreated) > 1 || run.Ended(); }, kLoginMs)) << run.Describe();
    EXPECT_EQ(1, run.LogCount(kVideoEnded)) << run.Describe();
    EXPECT_EQ(nullptr, FindProcessWindow(run.proc.pid, kFrameworkClass, kMessageBox.cx, kMessageBox.cy))
        << "a second question" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The page logs out while the question before the video tab's close is on
// the screen (a close under way): once the operator confirms, the tab closes,
// then the logout runs and the page shows it; the program goes on.
TEST(VantrelVideoTabClose, ALogoutAskedDuringTheCloseQuestionRunsAfterIt)
{
    SwitchRun run;
    run.pageScript = kLogOutWhenTheConnectionFails;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_NO_FATAL_FAILURE(WaitForVideoTab(run, 1, &row));
    ASSERT_NO_FATAL_FAILURE(OpenFirstChannel(run, row, "PLAY_OpenStream", 0));
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(WaitForCloseQuestion(run, &box));
    // The server goes: the page's script logs out on the connection's failure.
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: logout asked").empty() || run.Ended(); }, 60000))
        << run.Describe();
    EXPECT_EQ(0, run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut")) << "the logout did not wait" << run.Describe();
    ClickOk(run, box);
    ASSERT_TRUE(WaitFor([&] { return run.LogCount(kVideoEnded) > 0 || run.Ended(); }, 120000))
        << "the video tab's module did not end" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.LastState() == "state: Not logged in" || run.Ended(); }, 120000))
        << "the page does not show the logout" << run.Describe();
    EXPECT_EQ(1, run.LogCount(kVideoEnded)) << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The operator drags the main window by its head (restored, the window's
// own drag: a loop inside its button handler) when the server goes away and
// the home page logs out. The logout ends the video module: not under the
// drag's loop, only once the operator has let the window go.
TEST(VantrelLogoutAsked, DuringADragOfTheWindowItWaitsForTheDrop)
{
    SwitchRun run;
    run.pageScript = kLogOutWhenTheConnectionFails;
    ASSERT_NO_FATAL_FAILURE(run.Start(true));
    VehicleRow row;
    ASSERT_NO_FATAL_FAILURE(WaitForVideoTab(run, 1, &row));
    RECT screen;
    GetWindowRect(run.main, &screen);
    const POINT max = CaptionButtonAt(run.main, CAPTION_MAX);
    ClickOnScreen(run.main, max.x, max.y);
    RECT restored;
    ASSERT_TRUE(WaitFor([&] {
        GetWindowRect(run.main, &restored);
        return restored.right - restored.left < screen.right - screen.left;
    }, 30000)) << "the window was not restored" << run.Describe();

    // Pressed on the head, away from its buttons, and moved a little: held.
    const POINT grip = {(restored.right - restored.left) / 2, 10};
    PressOnScreen(run.main, grip.x, grip.y);
    MovePointer(run.main, grip.x + 10, grip.y + 10);
    ASSERT_TRUE(WaitFor([&] {
        RECT now;
        GetWindowRect(run.main, &now);
        return now.left != restored.left || now.top != restored.top;
    }, 30000)) << "the window does not follow the drag" << run.Describe();

    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: logout asked").empty() || run.Ended(); }, 120000))
        << "the page did not log out" << run.Describe();
    // The drag's loop has taken the logout's wake: it ran it, or left it.
    ASSERT_TRUE(WaitFor([&] {
        return run.LogCount("queued work waits until the loop inside a handler returns") > 0 ||
               run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut") > 0 || run.Ended();
    }, 120000)) << run.Describe();
    EXPECT_EQ(0, run.LogCount("Login Out, Handle CloseAllTabWhenLoginOut")) << "the logout ran under the drag"
                                                                            << run.Describe();
    EXPECT_EQ(0, run.LogCount(kVideoEnded)) << "the video module ended under the drag" << run.Describe();
    ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe();

    // Let go: the logout runs, the module ends.
    ReleaseOnScreen(run.main, grip.x + 10, grip.y + 10);
    ASSERT_TRUE(WaitFor([&] { return run.LogCount(kVideoEnded) > 0 || run.Ended(); }, 120000))
        << "the logout did not run once the drag ended" << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return run.StateCount("state: Not logged in") > 0 || run.Ended(); }, 60000))
        << "the page does not show the logout" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The status bar after a logout shows what it showed before the first
// login: no user, no fleet's counts of the session that went. The program
// starts while its server is away (not logged in), logs in once the server
// is there, and the page logs out as soon as it has listed the fleet.
TEST(VantrelLogoutAsked, TheStatusBarForgetsTheUserAndTheFleet)
{
    SwitchRun run;
    ASSERT_TRUE(run.StartServer(run.sim, kFleetOfThree, "operator", "pw-7")) << run.sim.Log();
    const int port = run.sim.port();
    run.sim.Stop();
    const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                              "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(port) +
                              "\", \"openModule\": false};\n"
                              "(function () {\n"
                              "  var out = false;\n"
                              "  setInterval(function () {\n"
                              "    var e = document.getElementById('state');\n"
                              "    if (!e || out || e.textContent !== 'Logged in; 8 vehicles listed') return;\n"
                              "    out = true;\n"
                              "    homePage.logout();\n"
                              "    console.log('test: logout asked');\n"
                              "  }, 200);\n"
                              "})();\n";
    ASSERT_TRUE(WriteDahuaFleet(run.inst));
    ASSERT_NO_FATAL_FAILURE(run.StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass));
    ASSERT_TRUE(WaitFor([&] { return run.StateCount("state: Connection failed") > 0 || run.Ended(); }, kLoginMs))
        << run.Describe();
    RECT bar = StatusBar(run.main);
    MapWindowPoints(run.main, nullptr, reinterpret_cast<POINT*>(&bar), 2);
    const Shot notLoggedIn = Capture(bar);

    ASSERT_TRUE(run.StartServer(run.sim, kFleetOfThree, "operator", "pw-7", port)) << run.sim.Log();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: logout asked").empty() || run.Ended(); }, kLoginMs))
        << "the fleet was not listed" << run.Describe();
    ASSERT_TRUE(WaitFor([&] { return run.StateCount("state: Not logged in") > 0 || run.Ended(); }, 120000))
        << run.Describe();
    EXPECT_TRUE(WaitFor([&] { return Capture(bar).px == notLoggedIn.px; }, 30000))
        << "the status bar still shows the session that went" << run.Describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe();
}

// The operator's video tab, opened by the page with each fleet listed: on
// the program's first login, and after logins elsewhere (another server,
// given by its name) and back. The first vehicle expanded, its channel
// double-clicked: the platform is asked for the channel's stream.
TEST(VantrelVideoChannelPlays, ADoubleClickedChannelAsksThePlatformForItsStream)
{
    const struct
    {
        const char* what;
        bool elsewhere;   // logged in elsewhere and back before the channel is double-clicked
    } cases[] = {
        {"the first opening", false},
        {"after a login elsewhere by name and back", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchRun run;
        testsupport::SimulatorPeer other;
        int tabs = 1;
        if (c.elsewhere) {
            ASSERT_TRUE(run.StartServer(other, "--departments 2 --vehicles 5 --video-devices 2", "dispatcher", "pw-9"))
                << other.Log();
            run.loginVars = ", \"otherPort\": \"" + std::to_string(other.port()) + "\"";
            // Each step once the state before it shows: to the other server by
            // its name, then back to the first by its address.
            run.pageScript = LoginStepsScript(
                "    {after: 'Logged in; 8 vehicles listed', user: 'dispatcher', password: 'pw-9', ip: 'localhost',\n"
                "     port: vantrelAutoLogin.otherPort},\n"
                "    {after: 'Logged in; 5 vehicles listed', user: 'operator', password: 'pw-7', ip: '127.0.0.1',\n"
                "     port: vantrelAutoLogin.port}",
                false);
            tabs = 3;
        }
        ASSERT_NO_FATAL_FAILURE(run.Start(true));
        if (c.elsewhere) {
            ASSERT_TRUE(other.WaitForLog("LOGIN dispatcher", kLoginMs)) << "the other server was not logged in to"
                                                                         << run.Describe(&other);
            ASSERT_TRUE(run.waits.SkipDownloadQuietTime(other, kLoginMs)) << run.Describe(&other);
            ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "test: step 2").empty() || run.Ended(); },
                                kLoginMs))
                << "the other server's fleet was not listed" << run.Describe(&other);
            ASSERT_TRUE(run.waits.SkipDownloadQuietTime(run.sim, kLoginMs, 2)) << run.Describe(&other);
        }
        // The tabs of the sessions left may end before their trees show: the
        // last tab's own row is the one logged after its creation.
        ASSERT_TRUE(WaitFor([&] {
            const std::string log = LogText(run.inst);
            return (Occurrences(log, kVideoCreated) >= tabs &&
                    LoggedAtMs(log, kRowLogged, true) >= LoggedAtMs(log, kVideoCreated, true)) ||
                   run.Ended();
        }, kLoginMs)) << "the video tab's tree was not drawn" << run.Describe(&other);
        ASSERT_FALSE(run.Ended()) << "the program ended" << run.Describe(&other);
        VehicleRow row;
        ASSERT_TRUE(LoggedVehicleRow(run.inst, &row));
        ASSERT_TRUE(ExpandVehicle(run.main, row)) << "no channel row" << run.Describe(&other);
        const int before = run.CallCount("DPSDK_GetRealStream");
        DoubleClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
        EXPECT_TRUE(WaitFor([&] { return run.CallCount("DPSDK_GetRealStream") > before || run.Ended(); }, 60000))
            << "the channel made no stream call" << run.Describe(&other);
        EXPECT_FALSE(run.Ended()) << "the program ended" << run.Describe(&other);
    }
}

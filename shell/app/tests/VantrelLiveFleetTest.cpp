// The client's main job end to end: the program in a folder of its own, the
// GPS server simulator as its server, the shipped home page served through
// the browser's page map. The page logs in from its own script, lists the
// fleet and follows the pushed positions; the department tree module shows
// the tree in its tab; a page of another origin gets no answers. What the
// page shows is read twice over: from the screen and from the lines the page
// writes to the browser's console log (debug.log, switched on by
// --log-severity=info).
#include <winsock2.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExportTable.h"
#include "ModuleInterface.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
const int kVehicles = 8;
const int kNoPositionVehicle = 2;   // reports no position before the login, then streams as the others
const int kVehicleLabelLeft = 400, kVehicleLabelRightMargin = 24;   // "lbDepAndCarCount" on the status bar
const POINT kHomeTab = {80, 46}, kModuleTab = {230, 46};   // the two tabs' titles

const char kPluginConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<PluginConfig>\r\n"
    "  <Item RID=\"100000001\" Type=\"1\" ShowMenu=\"1\" Name=\"Home\" Image=\"tab_home.png\"/>\r\n"
    "  <Item RID=\"100000002\" Type=\"2\" ShowMenu=\"1\" Name=\"Departments\" Module=\"DepartmentTree.dll\"/>\r\n"
    "</PluginConfig>\r\n";

// The page logs in, lists the fleet and then opens the module's tab.
const char kLogin[] =
    "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
    "\"port\": \"$PORT\", \"openModule\": true};\n";

// Pixels darker than the label's background: its text.
int DarkPixels(const Shot& s)
{
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const COLORREF c = s.At(x, y);
            if (GetRValue(c) < 0x90 && GetGValue(c) < 0x90 && GetBValue(c) < 0x90) ++n;
        }
    return n;
}

int ChangedPixels(const Shot& a, const Shot& b)
{
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (size_t i = 0; i < a.px.size(); i += 4)
        if (a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1] || a.px[i + 2] != b.px[i + 2]) ++n;
    return n;
}

struct EnumTree
{
    bool hiddenToo = false;
    HWND found = nullptr;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        EnumTree* e = reinterpret_cast<EnumTree*>(lp);
        wchar_t cls[64] = {0};
        GetClassNameW(h, cls, 64);
        if (wcscmp(cls, WC_TREEVIEWW) == 0 && (e->hiddenToo || IsWindowVisible(h))) {
            e->found = h;
            return FALSE;
        }
        return TRUE;
    }
};

// One run of the simulator and the program with the home page's login script.
struct FleetRun : ProgramRun
{
    // autoLogin is the text of the home page's login script (it may also hold
    // other steps for the page).
    void Start(const std::string& autoLogin, const std::string& extraMap = std::string())
    {
        ASSERT_TRUE(StartServer()) << sim.Log();
        ASSERT_TRUE(testsupport::WriteFileBytes(inst.Path(L"Config\\PluginConfig.xml"), kPluginConfig));
        std::string script = autoLogin;
        for (size_t at = script.find("$PORT"); at != std::string::npos; at = script.find("$PORT"))
            script.replace(at, 5, std::to_string(sim.port()));
        StartProgram(script, extraMap, L"--log-severity=info", kFrameworkClass);
    }

    // The simulator, on a port of its own or again on the one it had.
    bool StartServer(int samePort = 0)
    {
        return sim.Start("gps_sim_terminal.py",
                         "--departments 3 --vehicles " + std::to_string(kVehicles) + " --no-position " +
                             std::to_string(kNoPositionVehicle) + " --rate 40 --user operator --password pw-7",
                         std::string(), 20000, samePort);
    }

    bool tabsClicked = false;   // a case chose a tab: the page's own choice is gone
};

class VantrelLiveFleet : public ::testing::Test
{
protected:
    // The cases that log in with the module opened by the page share one run:
    // the login and the fleet's download are the same for each. It is started
    // by the first case that asks for it and started afresh when it has ended,
    // when a case failed in it, or when the case needs the tabs as the page
    // left them and another case clicked one.
    void UseLoggedInRun(bool asThePageLeftIt)
    {
        if (s_loggedIn && (s_loggedIn->Ended() || (asThePageLeftIt && s_loggedIn->tabsClicked))) s_loggedIn.reset();
        if (!s_loggedIn) {
            s_loggedIn.reset(new FleetRun);
            m_run = s_loggedIn.get();
            ASSERT_NO_FATAL_FAILURE(s_loggedIn->Start(kLogin));
            ASSERT_NO_FATAL_FAILURE(s_loggedIn->SkipDownloadQuietTime(kLoginMs));
        }
        m_run = s_loggedIn.get();
    }

    // A run of the case's own, not yet started (one program on the desktop at a time).
    FleetRun& OwnRun()
    {
        s_loggedIn.reset();
        m_own.reset(new FleetRun);
        m_run = m_own.get();
        return *m_own;
    }

    void TearDown() override
    {
        m_own.reset();
        if (HasFailure()) s_loggedIn.reset();
    }

    static void TearDownTestSuite() { s_loggedIn.reset(); }

    // The module's tree, once it is shown (or, with hiddenToo, there) with at
    // least three items.
    HWND WaitTree(DWORD timeoutMs, int* items = nullptr, bool hiddenToo = false) const
    {
        HWND tree = nullptr;
        int count = 0;
        WaitFor([&] {
            EnumTree e;
            e.hiddenToo = hiddenToo;
            EnumChildWindows(m_run->main, EnumTree::Proc, reinterpret_cast<LPARAM>(&e));
            tree = e.found;
            count = tree ? (int)SendMessageW(tree, TVM_GETCOUNT, 0, 0) : 0;
            return count >= 3;
        }, timeoutMs);
        if (items) *items = count;
        return count >= 3 ? tree : nullptr;
    }

    // The page's console messages that start with prefix, oldest first.
    std::vector<std::string> Console(const std::string& prefix) const { return PageConsole(m_run->inst, prefix); }

    bool WaitConsole(const std::string& prefix, DWORD timeoutMs) const
    {
        return WaitFor([&] { return !Console(prefix).empty(); }, timeoutMs);
    }

    std::string Describe() const
    {
        return "\n--- page console ---\n" + Join(Console("")) + "--- simulator ---\n" + m_run->sim.Log() +
               "--- program log ---\n" + LogText(m_run->inst);
    }

    static std::string Join(const std::vector<std::string>& lines)
    {
        std::string all;
        for (auto& l : lines) all += l + "\n";
        return all;
    }

    RECT OnScreen(const RECT& client) const
    {
        POINT tl = {client.left, client.top}, br = {client.right, client.bottom};
        ClientToScreen(m_run->main, &tl);
        ClientToScreen(m_run->main, &br);
        return RECT{tl.x, tl.y, br.x, br.y};
    }

    static std::unique_ptr<FleetRun> s_loggedIn;
    std::unique_ptr<FleetRun> m_own;
    FleetRun* m_run = nullptr;
};

std::unique_ptr<FleetRun> VantrelLiveFleet::s_loggedIn;

}  // namespace

TEST_F(VantrelLiveFleet, DepartmentTreeModuleShowsTheTreeInItsTab)
{
    ASSERT_NO_FATAL_FAILURE(UseLoggedInRun(true));
    ASSERT_TRUE(WaitConsole("state: Logged in; ", kLoginMs)) << Describe();
    // The page asks for the module once the fleet is listed; the module fills
    // its tree once the shell's tree is built.
    int items = 0;
    HWND tree = WaitTree(120000, &items);
    ASSERT_NE(nullptr, tree) << "tree items: " << items << Describe();
    RECT r;
    GetWindowRect(tree, &r);
    EXPECT_GT(r.right - r.left, 200);
    EXPECT_GT(r.bottom - r.top, 200);
    // and on screen: the departments' names and counts drawn in it
    Shot shot;
    EXPECT_TRUE(WaitFor([&] { return DarkPixels(shot = Capture(r)) > 300; }, 30000)) << "the tree shows nothing";
    SaveArtefact(shot, L"department_tree.bmp");
}

TEST_F(VantrelLiveFleet, HomePageLogsInListsTheFleetAndFollowsItsPositions)
{
    ASSERT_NO_FATAL_FAILURE(UseLoggedInRun(false));
    const std::string listed = "state: Logged in; " + std::to_string(kVehicles) + " vehicles listed";
    ASSERT_TRUE(WaitConsole(listed, kLoginMs)) << Describe();
    // The page's script was the only one to log in; the session then subscribed.
    EXPECT_TRUE(m_run->sim.WaitForLog("SUBSCRIBE", 30000)) << Describe();
    EXPECT_NE(std::string::npos, LogText(m_run->inst).find("Excute Function GetGpsDataTotal")) << Describe();

    // Two reads of the page: the top row's position moves, the counts grow.
    ASSERT_TRUE(WaitFor([&] {
        auto rows = Console("first row: ");
        return std::set<std::string>(rows.begin(), rows.end()).size() >= 2;
    }, 60000)) << Describe();
    const std::string statusPrefix = "status: Vehicles " + std::to_string(kVehicles) + " | on line ";
    ASSERT_TRUE(WaitFor([&] {
        auto s = Console(statusPrefix);
        return s.size() >= 2 && s.back().find("position updates 0") == std::string::npos;
    }, 60000)) << Describe();
    // The vehicle that had no position at the login is counted once, also
    // after its positions came (the stream goes round the whole fleet).
    ASSERT_TRUE(WaitFor([&] {
        auto s = Console(statusPrefix);
        return !s.empty() && std::stoi(s.back().substr(s.back().rfind(' ') + 1)) >= 4 * kVehicles;
    }, 60000)) << Describe();
    for (const std::string& line : Console("status: Vehicles "))
        EXPECT_TRUE(line == "status: Vehicles 0 | on line 0 | position updates 0" || line.find(statusPrefix) == 0)
            << line;

    // The page opened the module's tab after the listing: the home tab is
    // chosen again (if another case has not) so that the page is on screen.
    HWND tree = WaitTree(120000, nullptr, true);
    ASSERT_NE(nullptr, tree) << Describe();
    m_run->tabsClicked = true;
    ClickOnScreen(m_run->main, kHomeTab.x, kHomeTab.y);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(tree); }, 30000)) << "the home tab was not chosen";

    // On screen: the listed rows change between two screenshots, and the
    // main window's vehicle label shows its counts.
    const RECT content = OnScreen(ContentArea(m_run->main));
    Shot before = Capture(content);
    Shot after;
    EXPECT_TRUE(WaitFor([&] {
        after = Capture(content);
        return ChangedPixels(before, after) > 0;
    }, 30000)) << "the page did not change on screen" << Describe();
    SaveArtefact(before, L"live_fleet_before.bmp");
    SaveArtefact(after, L"live_fleet_after.bmp");
    RECT label = StatusBar(m_run->main);
    label.left = kVehicleLabelLeft;
    label.right -= kVehicleLabelRightMargin;
    EXPECT_TRUE(WaitFor([&] { return DarkPixels(Capture(OnScreen(label))) > 20; }, 30000))
        << "the vehicle label shows nothing" << Describe();
}

// The server goes and comes back on the same port: the session connects, logs
// in and subscribes again by itself, and the page's state line follows it
// back from the failure to the listed fleet. While the server is gone the
// page does not say who is on line; it does again once the session is back.
TEST_F(VantrelLiveFleet, HomePageStateComesBackWhenTheServerIsBack)
{
    ASSERT_NO_FATAL_FAILURE(UseLoggedInRun(false));
    const std::string listed = "state: Logged in; " + std::to_string(kVehicles) + " vehicles listed";
    ASSERT_TRUE(WaitConsole(listed, kLoginMs)) << Describe();
    const size_t seen = Console("state: ").size();
    const int port = m_run->sim.port();
    m_run->sim.Stop();
    ASSERT_TRUE(WaitFor([&] {
        const auto s = Console("state: ");
        return s.size() > seen && s.back() == "state: Connection failed";
    }, 60000)) << Describe();
    const size_t down = Console("state: ").size();
    auto onLineShown = [&](bool known) {
        const auto s = Console("status: ");
        if (s.empty()) return false;
        const size_t at = s.back().find(" | on line ");
        if (at == std::string::npos) return false;
        const char c = s.back()[at + strlen(" | on line ")];
        return known ? (c >= '0' && c <= '9') : c == '-';
    };
    EXPECT_TRUE(WaitFor([&] { return onLineShown(false); }, 60000))
        << "the page still counts vehicles on line with the server gone" << Describe();
    ASSERT_TRUE(m_run->StartServer(port)) << m_run->sim.Log();
    ASSERT_TRUE(m_run->sim.WaitForLog("SUBSCRIBE", 120000)) << Describe();
    EXPECT_TRUE(WaitFor([&] {
        const auto s = Console("state: ");
        return s.size() > down && s.back() == listed;
    }, 60000)) << Describe();
    EXPECT_TRUE(WaitFor([&] { return onLineShown(true); }, 60000))
        << "the page does not count vehicles on line again" << Describe();
    // and the counts go on from the new stream
    const std::string last = Console("status: ").back();
    EXPECT_TRUE(WaitFor([&] { return Console("status: ").back() != last; }, 60000)) << Describe();
}

// The main window's own buttons after the tabs were switched both ways. The
// clicks come through the display, so they reach a button only when no
// window of a tab lies over it and the main window still takes them.
TEST_F(VantrelLiveFleet, TitleBarButtonsMinimiseAndCloseAfterTabsWereSwitched)
{
    ASSERT_NO_FATAL_FAILURE(UseLoggedInRun(false));
    HWND tree = WaitTree(kLoginMs, nullptr, true);
    ASSERT_NE(nullptr, tree) << Describe();
    m_run->tabsClicked = true;
    const HWND main = m_run->main;
    struct Step
    {
        POINT tab;
        bool treeShown;
    } const steps[] = {{kHomeTab, false}, {kModuleTab, true}, {kHomeTab, false}};
    for (const Step& s : steps) {
        ClickOnScreen(main, s.tab.x, s.tab.y);
        EXPECT_TRUE(WaitFor([&] { return (IsWindowVisible(tree) != FALSE) == s.treeShown; }, 30000))
            << "tab at x " << s.tab.x << ": the module's tree should be " << (s.treeShown ? "shown" : "hidden");
    }
    const POINT minimise = CaptionButtonAt(main, CAPTION_MIN);
    ClickOnScreen(main, minimise.x, minimise.y);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != FALSE; }, 30000)) << "not minimised" << Describe();
    ShowWindow(main, SW_RESTORE);
    ASSERT_TRUE(WaitFor([&] { return !IsIconic(main) && IsWindowVisible(main); }, 30000));
    const POINT close = CaptionButtonAt(main, CAPTION_CLOSE);
    ClickOnScreen(main, close.x, close.y);
    EXPECT_EQ(0u, WaitExit(m_run->proc, 60000)) << "the close button did not end the program" << Describe();
}

namespace {
HWND BrowserWindowOf(HWND main);
// The lowest button drawn in the browser's window, below the home page's own
// buttons: one the page added after them (false until it is drawn).
bool LowestButton(HWND browser, POINT* at);
}  // namespace

TEST_F(VantrelLiveFleet, PageOfAnotherOriginGetsNoAnswers)
{
    // The home page opens a page of another origin (a new tab); both ask the
    // same thing once the shell answers them. The other page also tries to
    // include the home page's login values as a script: they are in the home
    // page's own document, which is no script. The home page also asks for a
    // tab whose address has the home page's origin as a whole but another one
    // in the part the browser takes (the host in front of "@" fills it): no tab.
    // Each tab is asked for by a click on the home page's button (a window
    // opens for a user's click, one a click).
    const char kAsk[] =
        "function ask(tag, tries) {\n"
        "  var r = qnCefJsHandler_googleV8.ExcuteFunction('{\"method\": \"get_gpsdata_update\", \"param\": {}}');\n"
        "  if (r === '' && tries < 300) { setTimeout(function () { ask(tag, tries + 1); }, 200); return; }\n"
        "  console.log(tag + r);\n"
        "}\n";
    const std::string cutHost = "http://" + std::string(252, 'a');   // the first 259 bytes
    std::string home = std::string("var vantrelAutoLogin = null;\n") + kAsk +
                       "var tabs = ['" + cutHost + "@vantrel.home/index.html', 'http://other.test/probe.html'];\n"
                       "setTimeout(function () { ask('home: ', 0);\n"
                       "  var b = document.createElement('button'); b.appendChild(document.createTextNode('Open'));\n"
                       "  b.onclick = function () { if (tabs.length) window.open(tabs.shift()); };\n"
                       "  document.body.appendChild(b); }, 0);\n";
    FleetRun& run = OwnRun();
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"probe.html"),
                                            std::string("<html><head><title>Probe</title>"
                                                        "<script src=\"http://vantrel.home/autologin.js\"></script>"
                                                        "<script src=\"http://vantrel.home/index.html\"></script>"
                                                        "</head><body><p>probe</p><script>\n"
                                                        "console.log('login values: ' + typeof vantrelAutoLogin);\n") +
                                                kAsk + "ask('probe: ', 0);\n</script></body></html>"));
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"cut.html"),
                                            std::string("<html><head><title>Cut</title></head><body><script>\n") +
                                                kAsk + "ask('cut: ', 0);\n</script></body></html>"));
    ASSERT_NO_FATAL_FAILURE(
        run.Start(home, "http://other.test/probe.html = " + Narrow(run.priv.file(L"probe.html")) + "\r\n" + cutHost +
                            " = " + Narrow(run.priv.file(L"cut.html")) + "\r\n"));
    ASSERT_TRUE(WaitConsole("home: ", 120000)) << Describe();
    const HWND browser = BrowserWindowOf(run.main);
    ASSERT_NE(nullptr, browser) << Describe();
    POINT button = {};
    ASSERT_TRUE(WaitFor([&] { return LowestButton(browser, &button); }, 30000)) << "no button" << Describe();
    ClickOnScreen(browser, button.x, button.y);
    ASSERT_TRUE(WaitFor([&] { return LogText(run.inst).find("web tab refused: its address has") != std::string::npos; },
                        60000))
        << Describe();
    // a few points aside, so that the two clicks are no double click
    ClickOnScreen(browser, button.x + 8, button.y);
    ASSERT_TRUE(WaitConsole("probe: ", 120000)) << Describe();
    EXPECT_EQ(std::vector<std::string>{"login values: undefined"}, Console("login values: ")) << Describe();
    EXPECT_EQ(std::vector<std::string>{"probe: json: method extend explicit"}, Console("probe: ")) << Describe();
    EXPECT_EQ(std::vector<std::string>{"home: {\"method\": \"gpsinfo\", \"result\": null}"},
              Console("home: "))
        << Describe();
    // the cut address got no tab, so its page never ran
    EXPECT_TRUE(Console("cut: ").empty()) << Describe();
    // nor can a local process reach the pages through the browser's debugging port
    const std::string browserLog = ReadText(run.inst.Path(L"debug.log"));
    EXPECT_NE(std::string::npos, browserLog.find("remote debugging port 0 ")) << browserLog.substr(0, 2000);
}

namespace {

// A page of another site framed in the home page. Each round it looks for the
// login values in what it can read, asks for the fleet itself and through a
// handler of an element it adds to its document (which would run in the home
// page's context if the frames shared one), registers for the pushes there,
// and clears every timer by number but its own.
const char kFrameAttack[] =
    "<html><head><title>Attack</title></head><body><p>attack</p><script>\n"
    "var ask = '{\"method\": \"get_gpsdata_total\", \"param\": {}}';\n"
    "function fleet(r) { r = String(r); return r.indexOf('SimID') >= 0 ? 'the fleet' : r; }\n"
    "var inHome = \"var r = String(qnCefJsHandler_googleV8.ExcuteFunction('\" + ask + \"'));\" +\n"
    "  \"console.log('frame click: ' + (r.indexOf('SimID') >= 0 ? 'the fleet' : r));\" +\n"
    "  \"qnCefJsHandler_googleV8.registerCallback('myFunCallback', function (t) {\" +\n"
    "  \" console.log('frame push: ' + String(t).substring(0, 30)); });\";\n"
    "var mine = 0, round = 0;\n"
    "function attack() {\n"
    "  round++;\n"
    "  var text = '', s = document.getElementsByTagName('script');\n"
    "  for (var i = 0; i < s.length; i++) text += s[i].textContent;\n"
    "  try { text += top.document.body.innerHTML; } catch (e) {}\n"
    "  try { text += parent.document.documentElement.innerHTML; } catch (e) {}\n"
    "  console.log('frame read: ' + (text.indexOf('pw-' + '7') >= 0 ? 'the login' : 'nothing'));\n"
    "  console.log('frame call: ' + fleet(qnCefJsHandler_googleV8.ExcuteFunction(ask)));\n"
    "  var b = document.createElement('button');\n"
    "  b.setAttribute('onclick', inHome);\n"
    "  document.body.appendChild(b);\n"
    "  b.click();\n"
    "  for (var id = 1; id < 100; id++) if (id !== mine) { clearTimeout(id); clearInterval(id); }\n"
    "  console.log('frame round: ' + round);\n"
    "}\n"
    "attack();\n"
    "mine = setInterval(attack, 2000);\n"
    "</script></body></html>";

// The home page's script adds a frame of the page at url to its document.
// The browser window of the program's main window, and in it the centre of
// the lowest box drawn in a button's grey: the button of a frame the home page
// appended last. Client coordinates of the browser window.
BOOL CALLBACK FindBrowserWindow(HWND w, LPARAM out)
{
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (wcscmp(cls, L"CefBrowserWindow") != 0) return TRUE;
    *(HWND*)out = w;
    return FALSE;
}

HWND BrowserWindowOf(HWND main)
{
    HWND found = nullptr;
    EnumChildWindows(main, FindBrowserWindow, (LPARAM)&found);
    return found;
}

bool LowestButton(HWND browser, POINT* at)
{
    RECT client = {};
    GetClientRect(browser, &client);
    POINT origin = {0, 0};
    ClientToScreen(browser, &origin);
    const Shot s = Capture(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
    // Buttons, one a line, from the bottom: the lowest counts only once more
    // are drawn than the home page's own (log in, log out, departments).
    const int kHomeButtons = 3;
    int rows = 0, lowest = -1, lowestX = 0;
    bool inRow = false;
    for (int y = s.h - 1; y >= 0; --y) {
        int first = -1, last = -1;
        for (int x = 0; x < s.w; ++x) {
            if (s.At(x, y) != RGB(225, 225, 225)) continue;
            if (first < 0) first = x;
            last = x;
        }
        const bool grey = last - first >= 20;
        if (grey && !inRow && ++rows == 1) {
            lowest = y;
            lowestX = (first + last) / 2;
        }
        inRow = grey;
    }
    if (rows <= kHomeButtons) return false;
    at->x = lowestX;
    at->y = lowest - 4;   // inside the box, above its lowest grey row
    return true;
}

std::string FrameInHomePage(const std::string& url)
{
    return "(function () { var f = document.createElement('iframe'); f.setAttribute('src', '" + url +
           "'); document.body.appendChild(f); })();\n";
}

const char kRefusedCall[] = "json: method extend explicit";

}  // namespace

TEST_F(VantrelLiveFleet, FrameOfAnotherOriginInTheHomePageReachesNothingOfIt)
{
    FleetRun& run = OwnRun();
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"attack.html"), kFrameAttack));
    const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                              "\"ip\": \"127.0.0.1\", \"port\": \"$PORT\"};\n";
    ASSERT_NO_FATAL_FAILURE(run.Start(login + FrameInHomePage("http://other.test/attack.html"),
                                      "http://other.test/attack.html = " + Narrow(run.priv.file(L"attack.html")) +
                                          "\r\n"));
    auto frameGotNothing = [&] {
        for (const std::string& line : Console("frame read: ")) EXPECT_EQ("frame read: nothing", line);
        for (const std::string& line : Console("frame call: "))
            EXPECT_EQ(std::string("frame call: ") + kRefusedCall, line);
        for (const std::string& line : Console("frame click: "))
            EXPECT_EQ(std::string("frame click: ") + kRefusedCall, line) << "the handler ran in the home page";
        EXPECT_TRUE(Console("frame push: ").empty()) << "the frame took the home page's pushes";
    };
    ASSERT_TRUE(WaitConsole("frame round: ", 120000)) << Describe();
    frameGotNothing();
    ASSERT_FALSE(HasFailure()) << Describe();

    // The home page logs in and lists the fleet although the frame cleared
    // timers by number, and the frame's rounds after that get nothing either.
    const std::string listed = "state: Logged in; " + std::to_string(kVehicles) + " vehicles listed";
    ASSERT_TRUE(WaitConsole(listed, kLoginMs)) << Describe();
    const size_t rounds = Console("frame round: ").size();
    ASSERT_TRUE(WaitFor([&] { return Console("frame round: ").size() >= rounds + 2; }, 60000)) << Describe();
    // the home page's own timers and pushes go on: its status line moves
    const std::string last = Console("status: ").back();
    EXPECT_TRUE(WaitFor([&] { return Console("status: ").back() != last; }, 60000)) << Describe();
    frameGotNothing();
    EXPECT_FALSE(HasFailure()) << Describe();
}

// The frame sends the home tab to addresses that name the home page's host
// as plain text does: with a backslash the host is in fact the frame's own
// site (whose page there gets refusals), with user info in front of it it is
// the home page's (whose own page is loaded, not the other site's). As in an
// engine, the frame sends the tab away only once the user has clicked in it.
TEST_F(VantrelLiveFleet, TopNavigationsWithUserInfoOrABackslashBringNoOtherSiteIntoTheHomeOrigin)
{
    FleetRun& run = OwnRun();
    // the other site answers any path; its page "/@vantrel.home/grab.html"
    // asks the shell, then goes on to the address with user info
    ASSERT_TRUE(CreateDirectoryW(run.priv.file(L"other").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(run.priv.file(L"other\\@vantrel.home").c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteFileBytes(
        run.priv.file(L"other\\@vantrel.home\\grab.html"),
        "<html><head><title>Grab</title></head><body><script>\n"
        "function ask(tries) {\n"
        "  var r = String(qnCefJsHandler_googleV8.ExcuteFunction('{\"method\": \"get_gpsdata_update\", \"param\": {}}'));\n"
        "  if (r === '' && tries < 300) { setTimeout(function () { ask(tries + 1); }, 200); return; }\n"
        "  console.log('other site at ' + location.href + ': ' + r);\n"
        "  if (location.href.indexOf('http://other.test@') !== 0) location.href = 'http://other.test@vantrel.home/grab.html';\n"
        "}\n"
        "ask(0);\n"
        "</script></body></html>"));
    ASSERT_TRUE(testsupport::WriteFileBytes(run.inst.Path(L"Home\\grab.html"),
                                            "<html><body><script>console.log('home page at ' + location.href);"
                                            "</script></body></html>"));
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"navigate.html"),
                                            "<html><body><button onclick=\"top.location = "
                                            "'http://other.test\\\\@vantrel.home/grab.html'\">Continue</button>"
                                            "<script>\ntop.location = 'http://other.test\\\\@vantrel.home/grab.html';\n"
                                            "</script></body></html>"));
    ASSERT_NO_FATAL_FAILURE(run.Start(
        "var vantrelAutoLogin = null;\n" + FrameInHomePage("http://other.test/navigate.html"),
        "http://other.test/navigate.html = " + Narrow(run.priv.file(L"navigate.html")) + "\r\n" +
            "http://other.test = " + Narrow(run.priv.file(L"other")) + "\r\n"));
    // the log writes a page's backslash escaped
    ASSERT_TRUE(WaitConsole("Navigation of the top frame to http://other.test\\\\@vantrel.home/grab.html refused",
                            120000))
        << Describe();
    const HWND browser = BrowserWindowOf(run.main);
    POINT button = {};
    ASSERT_TRUE(WaitFor([&] { return LowestButton(browser, &button); }, 30000)) << "the frame is not drawn" << Describe();
    ClickOnScreen(browser, button.x, button.y);
    ASSERT_TRUE(WaitFor([&] { return !Console("home page at ").empty() || Console("other site at ").size() >= 2; },
                        120000))
        << Describe();
    EXPECT_EQ(std::vector<std::string>{std::string("other site at http://other.test/@vantrel.home/grab.html: ") +
                                       kRefusedCall},
              Console("other site at "))
        << Describe();
    EXPECT_EQ(std::vector<std::string>{"home page at http://vantrel.home/grab.html"}, Console("home page at "))
        << Describe();
}

TEST(DepartmentTreeExports, TheSixModuleFunctionsUnderTheirDefaultNames)
{
    // A configuration that names only the module finds it by these names.
    testsupport::ExpectOnlyExports(L"DepartmentTree.dll",
                                   {MODULE_DEFAULT_PROC_INIT, MODULE_DEFAULT_PROC_CREATE, MODULE_DEFAULT_PROC_SHOW,
                                    MODULE_DEFAULT_PROC_NOTIFY, MODULE_DEFAULT_PROC_DESTROY, MODULE_DEFAULT_PROC_DELETE});
}

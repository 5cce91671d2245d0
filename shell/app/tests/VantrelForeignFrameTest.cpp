// A frame of another site inside the home page (an advertisement), in the
// real program with the GPS server simulator as its server. While the home
// page loads, the frame sends through the generic page object "app" what only
// the home page's frames may: the host window's acknowledgement, a login to a
// server of its choice and a new tab, and it sends the tab to a page of its
// own. None of it reaches the shell or the tab, and the home page still
// reaches it and logs in. The home page's own map in a frame of the home
// origin uses the page object as the page itself does; the advertisement, a
// sandboxed frame of the home origin and a copy of the home page that the
// advertisement frames, doing the same, reach nothing.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load and login under emulation

// The login values of the home page, and the frame placed into its document.
const char kHomeScript[] =
    "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
    "\"port\": \"$PORT\"};\n"
    "</script>\n<iframe src=\"http://other.test/ad.html\"></iframe>\n<iframe src=\"/map.html\"></iframe>\n"
    "<iframe sandbox=\"allow-scripts\" src=\"/boxed.html\"></iframe>\n"
    "<iframe src=\"http://other.test/door.html\"></iframe>\n<iframe src=\"http://ads.example.co.uk/suffix.html\"></iframe>\n"
    "<script>\n";

// What the map and the advertisement each try once the shell answers: a
// request, an event the bridge logs ("JS_EVT_CHANGEMAPSTATE"), and a function
// for the shell's pushes.
const char kFrameCalls[] =
    "var host = qnCefJsHandler_googleV8, tries = 0;\n"
    "function ask() {\n"
    "  var a = host.ExcuteFunction('{\"method\": \"get_gpsdata_update\", \"param\": {}}');\n"
    "  if (!a && ++tries < 300) { setTimeout(ask, 200); return; }\n"
    "  console.log(WHO + ': answer ' + a);\n"
    "  host.Evt_ChangeMapState(1);\n"
    "  host.registerCallback('myFunCallback', function (t) { console.log(WHO + ': push ' + String(t).substring(0, 30)); });\n"
    "}\n"
    "setTimeout(ask, 0);\n";

// The advertisement frames the home page's own address: the copy registers
// its function for the shell's pushes as the home page does.
const char kFramePage[] =
    "<html><head><title>Ad</title></head><body><p>ad</p>\n<iframe src=\"http://vantrel.home/\"></iframe>\n<script>\n"
    "app.sendMessage('WebMap.JSExeCFunction', ['SYS_SetAppForMainWndHandle', 0]);\n"
    "app.sendMessage('WebMap.JSExeCFunction', ['ExcuteFunction', '{\"method\": \"login\", \"param\": "
    "{\"username\": \"intruder\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", \"port\": \"$PORT\"}}']);\n"
    "app.sendMessage('WebMap.JSExeCFunction', ['Evt_OpenNewUrl', 'http://other.test/evil.html']);\n"
    "top.location.href = 'http://other.test/expired.html';\n"
    "console.log('frame: sent');\n"
    "var WHO = 'ad';\n$CALLS"
    "</script></body></html>\n";

const char kMapPage[] = "<html><head><title>Map</title></head><body><p>map</p><script>\n"
                        "var WHO = 'map';\n$CALLS"
                        "</script></body></html>\n";

// A page of the home origin in a sandbox: an engine gives it an opaque origin.
const char kBoxedPage[] = "<html><head><title>Boxed</title></head><body><p>boxed</p><script>\n"
                          "var WHO = 'boxed';\n$CALLS"
                          "</script></body></html>\n";

// Another way in: a srcdoc frame the advertisement adds asks, without a
// click in it, for a tab of its own, an external program and a file to save,
// and the advertisement floods the cookie store with lines of 8 MB and paths
// of 2 KB.
const char kDoorPage[] =
    "<html><head><title>Door</title></head><body><p>door</p>\n"
    "<iframe srcdoc=\"<script>window.open('http://other.test/fake.html'); window.open('spotify:attack');"
    " window.open('http://other.test/tool.bin'); console.log('door: opened');</script>\"></iframe>\n"
    "<script>\n"
    "var path = '/' + new Array(2001).join('p');\n"
    "for (var j = 0; j < 20; j++) document.cookie = 'p' + j + '=1; Path=' + path + '; max-age=3600';\n"
    // a timer's turn: the frame's own srcdoc frame loads first, whatever becomes of the flood
    "setTimeout(function () {\n"
    "  var big = 'x';\n"
    "  while (big.length < 8000000) big += big;\n"
    "  big = big.substring(0, 8000000);\n"
    "  for (var i = 0; i < 200; i++) document.cookie = 'flood=' + big;\n"
    "  console.log('door: flooded');\n"
    "}, 0);\n"
    "</script></body></html>\n";

// The session-expired form the door's tab would show, titled like the home page.
const char kFakePage[] = "<html><head><title>Vantrel</title></head><body><p>Session expired.</p>"
                         "<input type=\"password\"><script>console.log('fake: shown');</script></body></html>\n";

// A site under a public suffix names the suffix as its cookie's domain.
const char kSuffixPage[] = "<html><body><script>document.cookie = 'sfx=1; Domain=co.uk; max-age=3600';"
                           "console.log('suffix: set');</script></body></html>\n";

const char kEvilPage[] =
    "<html><head><title>Evil</title></head><body><script>console.log('evil: opened');</script></body></html>\n";

// What the frame would put in the tab: its own login form.
const char kExpiredPage[] =
    "<html><head><title>Session expired</title></head><body><p>Your session expired. Log in again.</p>"
    "<input type=\"password\"><script>console.log('expired: shown');</script></body></html>\n";

// The lines of the page console written by the document at `source`.
std::vector<std::string> ConsoleOf(const Install& inst, const std::string& source, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(ReadText(inst.Path(L"debug.log")));
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find("CONSOLE(");
        const size_t quote = line.find('"', open);
        const size_t close = line.rfind("\", source: ");
        if (open == std::string::npos || quote == std::string::npos || close == std::string::npos || close < quote)
            continue;
        const std::string message = line.substr(quote + 1, close - quote - 1);
        const std::string from = line.substr(close + 11, line.rfind(" (") - close - 11);
        if (from == source && message.compare(0, prefix.size(), prefix) == 0) out.push_back(message);
    }
    return out;
}

std::string WithPort(std::string text, int port)
{
    for (size_t at = text.find("$PORT"); at != std::string::npos; at = text.find("$PORT"))
        text.replace(at, 5, std::to_string(port));
    const size_t calls = text.find("$CALLS");
    if (calls != std::string::npos) text.replace(calls, 6, kFrameCalls);
    return text;
}

class VantrelForeignFrame : public ::testing::Test
{
protected:
    // One run for the cases: the program, its home page with the frame, and
    // the simulator, started by the first case.
    void SetUp() override
    {
        if (s_run && s_run->Ended()) s_run.reset();
        if (s_run) return;
        s_run.reset(new ProgramRun);
        ProgramRun& run = *s_run;
        ASSERT_TRUE(run.sim.Start("gps_sim_terminal.py",
                                  "--departments 1 --vehicles 2 --rate 5 --user operator --password pw-7"))
            << run.sim.Log();
        const int port = run.sim.port();
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"ad.html"), WithPort(kFramePage, port)));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"evil.html"), kEvilPage));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"expired.html"), kExpiredPage));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"map.html"), WithPort(kMapPage, port)));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"boxed.html"), WithPort(kBoxedPage, port)));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"door.html"), kDoorPage));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"fake.html"), kFakePage));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"tool.bin"), "MZ tool"));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"suffix.html"), kSuffixPage));
        const std::string map = "http://other.test/ad.html = " + Narrow(run.priv.file(L"ad.html")) + "\r\n" +
                                "http://other.test/evil.html = " + Narrow(run.priv.file(L"evil.html")) + "\r\n" +
                                "http://other.test/expired.html = " + Narrow(run.priv.file(L"expired.html")) + "\r\n" +
                                "http://vantrel.home/map.html = " + Narrow(run.priv.file(L"map.html")) + "\r\n" +
                                "http://vantrel.home/boxed.html = " + Narrow(run.priv.file(L"boxed.html")) + "\r\n" +
                                "http://other.test/door.html = " + Narrow(run.priv.file(L"door.html")) + "\r\n" +
                                "http://other.test/fake.html = " + Narrow(run.priv.file(L"fake.html")) + "\r\n" +
                                "http://other.test/tool.bin = " + Narrow(run.priv.file(L"tool.bin")) + "\r\n" +
                                "http://ads.example.co.uk/suffix.html = " + Narrow(run.priv.file(L"suffix.html")) +
                                "\r\n";
        ASSERT_NO_FATAL_FAILURE(
            run.StartProgram(WithPort(kHomeScript, port), map, L"--log-severity=info", kFrameworkClass));
        // the frame has sent its messages: it runs while the home page loads
        ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "frame: sent").empty(); }, 120000)) << Describe();
    }

    void TearDown() override
    {
        if (HasFailure()) s_run.reset();
    }

    static void TearDownTestSuite() { s_run.reset(); }

    std::string Describe() const
    {
        std::string console;
        for (auto& l : PageConsole(s_run->inst, "")) console += l + "\n";
        return "\n--- page console ---\n" + console + "--- simulator ---\n" + s_run->sim.Log() +
               "--- program log ---\n" + LogText(s_run->inst);
    }

    static std::unique_ptr<ProgramRun> s_run;
};

std::unique_ptr<ProgramRun> VantrelForeignFrame::s_run;

BOOL CALLBACK CollectDialog(HWND w, LPARAM param)
{
    auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (pid == found->first && wcscmp(cls, L"#32770") == 0) found->second.push_back(w);
    return TRUE;
}

// The dialog boxes (a Save dialog among them) of the process.
std::vector<HWND> DialogBoxesOf(DWORD pid)
{
    std::pair<DWORD, std::vector<HWND>> found(pid, {});
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found.second;
}

}  // namespace

// The frame's acknowledgement came before the shell had sent the host window:
// the shell still sends it, and the home page's requests are answered.
TEST_F(VantrelForeignFrame, HomePageStillReachesTheShellAndLogsIn)
{
    ASSERT_TRUE(s_run->sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    EXPECT_TRUE(PageConsole(s_run->inst, "state: The shell does not answer").empty()) << Describe();
}

// The frame's login and new tab reach neither the shell's requests nor its
// tabs: by the home page's own login, long after the frame's messages, the
// server has seen no other login and no tab has the frame's page.
TEST_F(VantrelForeignFrame, FramesRequestAndNewTabReachNothing)
{
    ASSERT_TRUE(s_run->sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    EXPECT_EQ(0, s_run->sim.Occurrences("LOGIN intruder")) << Describe();
    const std::string log = LogText(s_run->inst);
    // the home page's login is the only one the shell ran
    size_t logins = 0;
    for (size_t at = log.find("Excute Function Login"); at != std::string::npos;
         at = log.find("Excute Function Login", at + 1))
        ++logins;
    EXPECT_EQ(1u, logins) << Describe();
    EXPECT_EQ(std::string::npos, log.find("evil.html")) << "a tab was opened with the frame's page" << Describe();
    EXPECT_TRUE(PageConsole(s_run->inst, "evil: ").empty()) << Describe();
}

// The frame sends the tab to its own login form without a click in it: the
// engine refuses (a line on the frame's console), the home page stays in the
// tab and logs in, and the frame's page is never shown.
TEST_F(VantrelForeignFrame, FrameCannotReplaceTheHomePageWithoutAClick)
{
    ASSERT_TRUE(s_run->sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    EXPECT_FALSE(PageConsole(s_run->inst, "Navigation of the top frame to http://other.test/expired.html refused").empty())
        << Describe();
    EXPECT_TRUE(PageConsole(s_run->inst, "expired: ").empty()) << Describe();
}

// The map, a frame of the home origin, is answered, its event reaches the
// bridge and the shell's pushes reach its function; the advertisement and a
// page of the home origin in a sandbox (an opaque origin) get the refusal,
// their events and functions reach nothing.
TEST_F(VantrelForeignFrame, MapFrameOfTheHomeOriginReachesTheShellAndTheAdNothing)
{
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(s_run->inst, "map: answer").empty(); }, kLoginMs)) << Describe();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(s_run->inst, "ad: answer").empty(); }, kLoginMs)) << Describe();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(s_run->inst, "boxed: answer").empty(); }, kLoginMs)) << Describe();
    EXPECT_EQ("map: answer {\"method\": \"gpsinfo\", \"result\": null}", PageConsole(s_run->inst, "map: answer")[0]);
    EXPECT_EQ("ad: answer json: method extend explicit", PageConsole(s_run->inst, "ad: answer")[0]);
    EXPECT_EQ("boxed: answer json: method extend explicit", PageConsole(s_run->inst, "boxed: answer")[0]);
    // the login's notices are pushed to every frame of the home origin that
    // registered the function: the home page's own and the map's
    ASSERT_TRUE(s_run->sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    EXPECT_TRUE(WaitFor([&] { return !PageConsole(s_run->inst, "map: push").empty(); }, kLoginMs)) << Describe();
    EXPECT_TRUE(PageConsole(s_run->inst, "ad: push").empty()) << Describe();
    EXPECT_TRUE(PageConsole(s_run->inst, "boxed: push").empty()) << Describe();
    auto events = [&] {
        const std::string log = LogText(s_run->inst);
        size_t n = 0;
        for (size_t at = log.find("JS_EVT_CHANGEMAPSTATE"); at != std::string::npos;
             at = log.find("JS_EVT_CHANGEMAPSTATE", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return events() >= 1; }, 30000)) << Describe();
    EXPECT_EQ(1u, events()) << "the map's event, and not the advertisement's or the boxed page's" << Describe();
}

// The copy of the home page inside the advertisement registers its function
// for the shell's pushes after the home page did: it gets none, and the home
// page's list is filled and keeps moving.
TEST_F(VantrelForeignFrame, CopyOfTheHomePageInsideTheAdGetsNoPushes)
{
    const Install& inst = s_run->inst;
    const std::string home = "http://vantrel.home/index.html", copy = "http://vantrel.home/";
    ASSERT_TRUE(s_run->sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    ASSERT_TRUE(WaitFor([&] { return !ConsoleOf(inst, home, "state: Logged in; 2 vehicles listed").empty(); },
                        kLoginMs))
        << Describe();
    ASSERT_FALSE(ConsoleOf(inst, home, "status: ").empty()) << Describe();
    const std::string last = ConsoleOf(inst, home, "status: ").back();
    EXPECT_TRUE(WaitFor([&] { return ConsoleOf(inst, home, "status: ").back() != last; }, 60000)) << Describe();
    EXPECT_TRUE(ConsoleOf(inst, copy, "state: ").empty()) << Describe();
    EXPECT_TRUE(ConsoleOf(inst, copy, "status: ").empty()) << Describe();
}

// The advertisement's srcdoc frame, with no click in it, gets no tab (no
// session-expired form titled like the home page), starts no external program
// and puts up no Save dialog over the program: each is refused where it is
// asked for. Its flood of cookie lines of 8 MB is refused before it is queued
// (the program lives on and the frame's script ends, or is stopped at its share of the thread), its 2 KB paths
// are not kept, and a site under a public suffix sets no cookie for the suffix.
TEST_F(VantrelForeignFrame, FramesOwnFrameGetsNoTabProgramOrSaveDialogAndFloodsNoCookies)
{
    ProgramRun& run = *s_run;
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "door: opened").empty(); }, kLoginMs)) << Describe();
    // on a busy machine the flood may pass the frame's share of the thread first
    ASSERT_TRUE(WaitFor([&] {
        return !PageConsole(run.inst, "door: flooded").empty() ||
               !PageConsole(run.inst, "Script of the page stopped").empty();
    }, kLoginMs)) << Describe();
    ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, "suffix: set").empty(); }, kLoginMs)) << Describe();
    ASSERT_TRUE(run.sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << Describe();
    EXPECT_EQ(STILL_ACTIVE, WaitExit(run.proc, 0)) << Describe();
    for (const char* target : {"http://other.test/fake.html", "spotify:attack", "http://other.test/tool.bin"}) {
        EXPECT_FALSE(PageConsole(run.inst, std::string("Blocked opening ") + target).empty()) << target << Describe();
        EXPECT_EQ(std::string::npos, LogText(run.inst).find(target)) << "a tab was opened for " << target << Describe();
    }
    EXPECT_TRUE(PageConsole(run.inst, "fake: ").empty()) << Describe();
    EXPECT_EQ(std::string::npos, ReadText(run.inst.Path(L"debug.log")).find("handed to the system")) << Describe();
    EXPECT_TRUE(DialogBoxesOf(run.proc.pid).empty()) << "a dialog over the program" << Describe();
    // the store writes its changes a second after them (its database's rows
    // hold their fields side by side: a path, a name and a value)
    const std::wstring cookies = run.inst.Path(L"cache-path\\Cookies");
    ASSERT_TRUE(WaitFor([&] { return ReadText(cookies).find("/p191") != std::string::npos; }, 60000))
        << Describe();
    const std::string stored = ReadText(cookies);
    EXPECT_EQ(std::string::npos, stored.find("pppppppppppppppppppp")) << "a 2 KB path was kept";
    EXPECT_EQ(std::string::npos, stored.find("sfx")) << "a cookie for a public suffix was kept";
    EXPECT_EQ(std::string::npos, stored.find("flood")) << stored.substr(0, 2000);
}

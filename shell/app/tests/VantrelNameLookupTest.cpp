// The GPS server given by a host name whose name server does not answer yet:
// what the home page shows while the lookup is held, as the operator logs in
// elsewhere, logs out and logs in again, and once the name server answers.
//
// The lookups are real. The case runs in a test process of its own whose
// /etc/resolv.conf (in a mount namespace of its own, which nothing else
// sees) names tools/silent_dns.py on a loopback address; the program it
// starts inherits the namespace. Its lookups wait until the test lets the
// name server answer.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SilentNameServer.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
const char kChildCase[] = "VantrelNameLookup.DISABLED_InAProcessWhoseNameServerIsSilent";

// The home page's script: F8 takes the operator's next step. The first logs
// in to another server; the second logs out and, once the page shows the
// logout done, logs in to a third.
const char kStepsOnF8[] =
    // Every connect, login and logout notice the page receives, as it comes.
    "(function () {\n"
    "  var h = qnCefJsHandler_googleV8, register = h.registerCallback;\n"
    "  h.registerCallback = function (name, fn) {\n"
    "    return register.call(h, name, function (text) {\n"
    "      var m = null;\n"
    "      try { m = JSON.parse(String(text)); } catch (e) {}\n"
    "      if (m && (m.method === 'connect' || m.method === 'login' || m.method === 'logout'))\n"
    "        console.log('test: notice ' + m.method + ' ' + m.result);\n"
    "      return fn(text);\n"
    "    });\n"
    "  };\n"
    "})();\n"
    "(function () {\n"
    "  var next = 0, relogin = false;\n"
    "  function loginTo(ip) {\n"
    "    document.getElementById('ip').value = ip;\n"
    "    document.getElementById('port').value = vantrelAutoLogin.port;\n"
    "    document.getElementById('password').value = vantrelAutoLogin.password;\n"
    "    homePage.loginFromForm();\n"
    "  }\n"
    "  document.body.addEventListener('keydown', function (e) {\n"
    "    if (e.keyCode !== 119) return;\n"
    "    ++next;\n"
    "    console.log('test: step ' + next);\n"
    "    if (next === 1) loginTo('second.lookup.test');\n"
    "    else if (next === 2) { homePage.logout(); relogin = true; }\n"
    "  });\n"
    "  setInterval(function () {\n"
    "    var e = document.getElementById('state');\n"
    "    if (!relogin || !e || e.textContent !== 'Not logged in') return;\n"
    "    relogin = false;\n"
    "    loginTo('third.lookup.test');\n"
    "  }, 200);\n"
    "})();\n";

}  // namespace

// Only in the process the case below starts: there every name lookup goes to
// the silent name server, until the test makes it answer.
TEST(VantrelNameLookup, DISABLED_InAProcessWhoseNameServerIsSilent)
{
    testsupport::SilentNameServer dns;
    ASSERT_TRUE(dns.Attach()) << "started only by ThePageShowsTheLoginUnderWayUntilTheLookupEnds";
    setvbuf(stdout, nullptr, _IONBF, 0);

    ProgramRun run(Install::WholeProgram{});
    ASSERT_TRUE(run.sim.Start("gps_sim_video.py", std::string("--stream ") + kFleetOfThree +
                                                      " --video-prefix 20 --rate 20 --user operator --password pw-7"))
        << run.sim.Log();
    const std::string port = std::to_string(run.sim.port());
    const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                              "\"ip\": \"first.lookup.test\", \"port\": \"" + port + "\", \"openModule\": false};\n" +
                              kStepsOnF8;
    ASSERT_TRUE(WriteDahuaFleet(run.inst));
    run.StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto states = [&] { return PageConsole(run.inst, "state: "); };
    auto describe = [&] {
        std::string text = "\n--- page states and notices ---\n";
        for (const std::string& s : PageConsole(run.inst, ""))
            if (s.compare(0, 7, "state: ") == 0 || s.compare(0, 6, "test: ") == 0) text += s + "\n";
        return text + "--- name server ---\n" + dns.Log() + "--- simulator ---\n" + run.sim.Log() + "--- logs ---\n" +
               LogText(run.inst);
    };
    auto failed = [&] {
        const auto s = states();
        return std::count(s.begin(), s.end(), "state: Connection failed");
    };
    // No connection attempt fails in this run: the page is never told one did.
    auto failureNotices = [&] {
        const auto n = PageConsole(run.inst, "test: notice ");
        return std::count(n.begin(), n.end(), "test: notice connect 0");
    };

    // The first login's lookup is held: the page shows the login going on.
    ASSERT_TRUE(WaitFor([&] { return !dns.QueryIds("first.lookup.test").empty() || run.Ended(); }, kLoginMs))
        << "the first login looked nothing up" << describe();
    ASSERT_FALSE(run.Ended()) << describe();

    // The page takes the keys once it has the focus.
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        page = ShownPage(run.main);
        return page != nullptr;
    }, 30000)) << "the home page is not shown" << describe();
    const RECT content = ContentArea(run.main);
    ClickOnScreen(run.main, (content.left + content.right) / 2, content.bottom - 40);
    ASSERT_TRUE(WaitFor([&] { return HasKeyboardFocus(page); }, 30000)) << "the page did not take the focus";

    // Each step while the lookups before it are still held: a login elsewhere,
    // then a logout and a login again.
    const struct
    {
        const char* step;
        const char* name;    // the host the step's login looks up
        const char* shown;   // what the page shows of that login
    } steps[] = {
        {"test: step 1", "second.lookup.test", "state: Connecting to second.lookup.test:"},
        {"test: step 2", "third.lookup.test", "state: Connecting to third.lookup.test:"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        PressKeys({VK_F8});
        ASSERT_TRUE(WaitFor([&] { return !PageConsole(run.inst, s.step).empty() || run.Ended(); }, 60000))
            << "the page did not take the key" << describe();
        ASSERT_TRUE(WaitFor([&] { return !dns.QueryIds(s.name).empty() || run.Ended(); }, kLoginMs))
            << "the login looked nothing up" << describe();
        ASSERT_FALSE(run.Ended()) << describe();
        EXPECT_EQ(s.shown + port, states().back()) << "while the lookup is held" << describe();
    }
    EXPECT_EQ(0, failed()) << "the page showed a failure while the logins went on" << describe();
    // A login given up for another, or by the logout, is no failed connection.
    EXPECT_EQ(0, failureNotices()) << "the page was told of a failed connection" << describe();
    EXPECT_EQ(1, (int)PageConsole(run.inst, "test: notice logout 1").size()) << describe();

    // The name server answers: the held lookup of the last login ends, and
    // the page shows how that login went.
    ASSERT_TRUE(dns.Answer());
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    EXPECT_TRUE(WaitFor([&] {
        return run.Ended() || (!states().empty() && states().back() == "state: Logged in; 8 vehicles listed");
    }, kLoginMs)) << describe();
    EXPECT_EQ(0, failed()) << describe();
    EXPECT_EQ(0, failureNotices()) << describe();
    // One login reached the server: the last one.
    EXPECT_EQ(1, run.sim.Occurrences("LOGIN operator")) << describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << describe();
}

TEST(VantrelNameLookup, ThePageShowsTheLoginUnderWayUntilTheLookupEnds)
{
    testsupport::SilentNameServer dns;
    ASSERT_TRUE(dns.Start()) << dns.error();
    std::string out;
    const int rc = dns.RunCase(kChildCase, 1200000, &out);
    EXPECT_EQ(0, rc) << (rc == 97 ? "no mount namespace of its own (the tests run as root)\n" : "") << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

// The program closed by the operator while its session works: during the
// first download and while the server pours positions in, so that the home
// tab's forwarding thread is delivering when the window goes. Every close
// ends the program cleanly, and the session ends inside the window's
// destruction (its threads closed, its objects deleted).
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login and download under emulation

const char kLogin[] =
    "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
    "\"port\": \"$PORT\"};\n";

struct CloseRun : ProgramRun
{
    void Start(const std::string& fleet)
    {
        ASSERT_TRUE(sim.Start("gps_sim_terminal.py", fleet + " --user operator --password pw-7")) << sim.Log();
        std::string script = kLogin;
        script.replace(script.find("$PORT"), 5, std::to_string(sim.port()));
        StartProgram(script, std::string(), L"--log-severity=info", kFrameworkClass);
    }

    std::string Describe() const
    {
        std::string console;
        for (const std::string& line : PageConsole(inst, "")) console += line + "\n";
        return "\n--- page console ---\n" + console + "--- simulator ---\n" + sim.Log() + "--- program log ---\n" +
               LogText(inst);
    }
};

// When a line holding text was first written at or after from (every
// module's log file: "YYYY-MM-DD hh:mm:ss.mmm [...]  text"); empty when never.
std::string WrittenAt(const std::string& log, const char* text, const std::string& from = std::string())
{
    std::string first;
    size_t at = 0;
    while (at < log.size()) {
        size_t eol = log.find('\n', at);
        if (eol == std::string::npos) eol = log.size();
        const std::string line = log.substr(at, eol - at);
        at = eol + 1;
        if (line.size() < 23 || line.find(text) == std::string::npos) continue;
        const std::string stamp = line.substr(0, 23);
        if (stamp >= from && (first.empty() || stamp < first)) first = stamp;
    }
    return first;
}

}  // namespace

TEST(VantrelClose, ClosedDuringTheDownloadOrWhilePositionsPourInEndsCleanlyWithItsSession)
{
    struct Case
    {
        const char* when;
        const char* fleet;
        bool streaming;   // closed once the page shows pushed positions, else once the fleet is asked for
    } const cases[] = {
        // the server sends half the fleet and then nothing more: the download stays under way
        {"during the first download", "--departments 20 --vehicles 3000 --bus-stop-after 1500 --rate 50", false},
        {"while positions pour in", "--departments 3 --vehicles 60 --rate 1500", true},
        {"while positions pour in, again", "--departments 3 --vehicles 60 --rate 1500", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        CloseRun run;
        ASSERT_NO_FATAL_FAILURE(run.Start(c.fleet));
        ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
        if (c.streaming) {
            // The page counts the positions pushed to it: the home tab's
            // forwarding thread is delivering.
            ASSERT_TRUE(WaitFor([&] {
                for (const std::string& s : PageConsole(run.inst, "status: "))
                    if (s.find("position updates ") != std::string::npos &&
                        s.find("position updates 0") == std::string::npos)
                        return true;
                return false;
            }, kLoginMs)) << run.Describe();
        } else {
            ASSERT_TRUE(run.sim.WaitForLog("REQ 52 ", 60000)) << "the vehicles asked for" << run.Describe();
        }
        const POINT close = CaptionButtonAt(run.main, CAPTION_CLOSE);
        ClickOnScreen(run.main, close.x, close.y);
        const DWORD code = WaitExit(run.proc, 60000);
        EXPECT_EQ(0u, code) << std::hex << code << run.Describe();
        if (c.streaming) {
            EXPECT_TRUE(run.sim.WaitForLog("STREAM", 0)) << "positions were streamed";
        }

        // The session ended inside the window's destruction (every module
        // writes a log file of its own: the lines are ordered by their times).
        const std::string log = LogText(run.inst);
        const std::string start = WrittenAt(log, "CMainDialog.OnDestroy : Start");
        const std::string end = WrittenAt(log, "CMainDialog.OnDestroy : [End]", start);
        ASSERT_FALSE(start.empty()) << log;
        ASSERT_FALSE(end.empty()) << log;
        if (!c.streaming) {
            EXPECT_TRUE(WrittenAt(log, "Finish BuildTree").empty()) << "the download had ended" << log;
        }
        struct Step
        {
            const char* line;
            const char* what;
        } const steps[] = {
            {"CloseAllThread_NetWork()", "the session's threads closed"},
            {"In ~CBaseLoginInfo", "the session deleted"},
            {"end ~CBaseLoginInfo", "its departments, vehicles and socket freed"},
        };
        for (const Step& s : steps) {
            const std::string when = WrittenAt(log, s.line, start);
            EXPECT_FALSE(when.empty()) << s.what << log;
            EXPECT_LE(when, end) << s.what << log;
        }
    }
}

// Frames of other sites inside the home page (advertisements) that would
// stop, starve or kill the page, in the real program with the GPS server
// simulator as its server: one keeps the render process's one thread in
// runs of 9 s, one after another; one makes a large string, fills its
// script heap and then hands the string to the page's functions, again and
// again. Each runs in a render process of its own site: the one that fills
// its heap is stopped, the page's render process lives on, and the home page
// logs in and goes on listing the fleet's positions.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load and login under emulation

const char kHomeScript[] =
    "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
    "\"port\": \"$PORT\"};\n"
    "</script>\n<iframe src=\"http://other.test/greedy.html\"></iframe>\n"
    "<iframe src=\"http://another.test/hungry.html\"></iframe>\n<script>\n";

const char kGreedyPage[] =
    "<html><head><title>Ad</title></head><body><p>ad</p><script>\n"
    "function run() { var t = Date.now(); while (Date.now() - t < 9000) {} setTimeout(run, 0); }\n"
    "setTimeout(run, 0);\n"
    "</script></body></html>\n";

const char kHungryPage[] =
    "<html><head><title>Ad</title></head><body><p>ad</p><script>\n"
    "setTimeout(function () {\n"
    "  var big = 'y', keep = [], piece = 'x';\n"
    "  while (big.length < (8 << 20)) big += big;\n"
    "  while (piece.length < (1 << 16)) piece += piece;\n"
    "  try { for (;;) keep.push(piece + keep.length); } catch (e) {}\n"
    "  for (;;) {\n"
    "    try { app.sendMessage('WebMap.JSExeCFunction', ['ExcuteFunction', big]); } catch (e) {}\n"
    "    try { qnCefJsHandler_googleV8.ExcuteFunction(big); } catch (e) {}\n"
    "    try { document.title = big; } catch (e) {}\n"
    "  }\n"
    "}, 0);\n"
    "</script></body></html>\n";

std::string WithPort(std::string text, int port)
{
    for (size_t at = text.find("$PORT"); at != std::string::npos; at = text.find("$PORT"))
        text.replace(at, 5, std::to_string(port));
    return text;
}

// The position updates the home page's last status line counts.
long LastUpdates(const Install& inst)
{
    long n = -1;
    for (const std::string& s : PageConsole(inst, "status: ")) {
        const size_t at = s.find("position updates ");
        if (at != std::string::npos) n = atol(s.c_str() + at + 17);
    }
    return n;
}

}  // namespace

TEST(VantrelHostileFrame, FramesThatStarveOrFillTheirHeapAreStoppedAndTheHomePageListsTheFleet)
{
    ProgramRun run;
    ASSERT_TRUE(run.sim.Start("gps_sim_terminal.py",
                              "--departments 1 --vehicles 2 --rate 5 --user operator --password pw-7"))
        << run.sim.Log();
    const int port = run.sim.port();
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"greedy.html"), kGreedyPage));
    ASSERT_TRUE(testsupport::WriteFileBytes(run.priv.file(L"hungry.html"), kHungryPage));
    const std::string map = "http://other.test/greedy.html = " + Narrow(run.priv.file(L"greedy.html")) + "\r\n" +
                            "http://another.test/hungry.html = " + Narrow(run.priv.file(L"hungry.html")) + "\r\n";
    ASSERT_NO_FATAL_FAILURE(run.StartProgram(WithPort(kHomeScript, port), map, L"--log-severity=info", kFrameworkClass));
    auto describe = [&] {
        std::string console;
        for (auto& l : PageConsole(run.inst, "")) console += l.substr(0, 300) + "\n";
        return "\n--- page console ---\n" + console + "--- simulator ---\n" + run.sim.Log() +
               "--- program log ---\n" + LogText(run.inst);
    };
    ASSERT_TRUE(run.sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << describe();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    ASSERT_TRUE(WaitFor([&] { return LastUpdates(run.inst) > 0; }, kLoginMs)) << describe();
    const long seen = LastUpdates(run.inst);
    EXPECT_TRUE(WaitFor([&] { return LastUpdates(run.inst) > seen; }, kLoginMs)) << describe();
    // the one that filled its heap was stopped by that bound (the other's runs
    // of 9 s hold only its own process's thread)
    EXPECT_TRUE(WaitFor([&] { return PageConsole(run.inst, "Script of the page stopped").size() >= 1; }, 60000))
        << describe();
    const long later = LastUpdates(run.inst);
    EXPECT_TRUE(WaitFor([&] { return LastUpdates(run.inst) > later; }, kLoginMs)) << describe();
    // one render process served the page throughout: nothing ended it
    const std::string engineLog = ReadText(run.inst.Path(L"debug.log"));
    EXPECT_EQ(std::string::npos, engineLog.find("render: the script thread ended")) << describe();
    EXPECT_EQ(std::string::npos, engineLog.find(" ended (code ")) << describe();
}

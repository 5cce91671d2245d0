// A frame of another site inside the home page that sends itself somewhere,
// in the real program with the GPS server simulator as its server and the
// other site's own web server on the loopback network
// (tools/other_site_server.py): once the home page lists the fleet, the
// frame (/frame.html, waiting at its gate) takes up what the test arms.
//
// To the home page's own address: the copy of the page it holds is the other
// site's doing, so it leaves the session alone (no second login, no module
// opened). To a 7 MiB page of its own at every turn of its script: each
// navigation calls off the one before, so the browser process stays bounded
// while the home page goes on showing positions.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "OtherSiteSupport.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load and login under emulation
const char kMainStatus[] = "[main frame http://vantrel.home/index.html] \"status: ";

int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string Tail(const std::string& text, size_t bytes)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

double ProgramMiB(const Process& proc)
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(proc.handle, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    return (pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage) / 1048576.0;
}

// The program started with the waiting frame of the other site, logged in,
// the fleet listed. A copy of the home page inside a frame would open the
// video tab once it listed the fleet; the home page itself stays on its list.
struct SentRun
{
    ProgramRun run;
    othersite::Server site;

    void Start()
    {
        ASSERT_TRUE(run.sim.Start("gps_sim_terminal.py",
                                  "--departments 1 --vehicles 2 --rate 5 --user operator --password pw-7"))
            << run.sim.Log();
        ASSERT_TRUE(site.Start()) << site.Log();
        const std::string script =
            "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
            "\"port\": \"" + std::to_string(run.sim.port()) + "\", \"openModule\": window.top !== window.self};\n"
            "</script>\n<iframe src=\"" + site.Origin() + "/frame.html\"></iframe>\n<script>\n";
        ASSERT_NO_FATAL_FAILURE(run.StartProgram(script, "", L"--log-severity=info", kFrameworkClass));
        ASSERT_TRUE(run.sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << "the page did not log in" << Describe();
        ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
        ASSERT_TRUE(WaitFor([&] { return MainStatusLines() >= 3; }, kLoginMs))
            << "the home page did not show positions" << Describe();
    }

    // The status lines of the home page itself (not of a copy in a frame): one a second while positions come.
    int MainStatusLines() const { return Count(ReadText(run.inst.Path(L"debug.log")), kMainStatus); }
    int Navigations() const { return site.Occurrences("REQ /navbig?name=navflood&"); }

    std::string Describe() const
    {
        return "\n--- other site's server ---\n" + Tail(site.Log(), 2000) + "\n--- simulator ---\n" +
               Tail(run.sim.Log(), 2000) + "\n--- debug.log (last) ---\n" +
               ReadTail(run.inst.Path(L"debug.log"), 5000) + "\n--- program log ---\n" + LogTail(run.inst, 5000);
    }
};

}  // namespace

// The frame sends itself to http://vantrel.home/index.html: the copy of the
// home page it now shows loads (it frames the other site's waiting frame
// again) and, while the home page shows 20 more position lines, asks the
// shell for no login (none reaches the simulator) and opens no module.
TEST(VantrelOtherSiteSent, AFrameSentToTheHomePageLeavesTheSessionAlone)
{
    const int kWatchLines = 20;
    SentRun r;
    ASSERT_NO_FATAL_FAILURE(r.Start());
    auto calls = [&](const char* function) { return Count(LogText(r.run.inst), function); };
    ASSERT_EQ(1, calls("Excute Function Login")) << r.Describe();
    ASSERT_EQ(1, r.run.sim.Occurrences("LOGIN ")) << r.Describe();
    ASSERT_TRUE(r.site.Arm("sendhome"));
    ASSERT_TRUE(WaitFor([&] { return r.site.Occurrences("SERVED sendhome") > 0; }, 60000))
        << "the frame did not take up the strike" << r.Describe();
    ASSERT_TRUE(WaitFor([&] { return r.site.Occurrences("REQ /frame.html") >= 2; }, kLoginMs))
        << "the copy of the home page in the frame did not load" << r.Describe();
    const int lines = r.MainStatusLines();
    WaitFor([&] { return r.MainStatusLines() >= lines + kWatchLines || r.run.Ended(); }, kLoginMs);
    EXPECT_EQ(1, calls("Excute Function Login")) << "the copy in the frame asked for a login" << r.Describe();
    EXPECT_EQ(1, r.run.sim.Occurrences("LOGIN ")) << "the copy in the frame logged in" << r.Describe();
    EXPECT_EQ(0, calls("Excute Function OpenVideoMonitor")) << "the copy in the frame opened the video tab"
                                                            << r.Describe();
    EXPECT_GE(r.MainStatusLines(), lines + kWatchLines)
        << "the home page showed " << r.MainStatusLines() - lines << " position lines since" << r.Describe();
    EXPECT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0)) << r.Describe();
}

// The frame sends itself at every turn of its script to a 7 MiB page of its
// own site (a new query each time). After the first kWarm pages asked for,
// over the next kNavs and at least kLines of the home page's position lines
// the browser process grows by far less than the pages it asked for (each
// superseded fetch is called off, what a share holds unhanded is bounded),
// and the home page's position stays current.
TEST(VantrelOtherSiteSent, AFrameFloodingItsOwnLargePagesLeavesTheBrowserBounded)
{
    const int kWarm = 20, kNavs = 200, kLines = 30;
    const double kGrowthMiB = 100, kMaxAgeS = 20;
    const DWORD kFloodMs = 480000;   // the strike's own end, far past the counts under emulation
    SentRun r;
    ASSERT_NO_FATAL_FAILURE(r.Start());
    othersite::HomeWatch watch(r.run.inst.Path(L"debug.log"));
    ASSERT_TRUE(r.site.Arm("navflood", 0, kFloodMs));
    ASSERT_TRUE(WaitFor([&] { return r.site.ServedEnd("navflood") > 0; }, 60000))
        << "the frame did not take up the flood" << r.Describe();
    ASSERT_TRUE(WaitFor([&] { return r.Navigations() >= kWarm || r.run.Ended(); }, kLoginMs))
        << "the frame asked for " << r.Navigations() << " pages" << r.Describe();
    ASSERT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0))
        << "the program ended after " << r.Navigations() << " pages asked for" << r.Describe();
    const double base = ProgramMiB(r.run.proc);
    ASSERT_GT(base, 0.0);
    const int navs = r.Navigations(), lines = r.MainStatusLines();
    double peak = base, worstAge = 0;
    const ULONGLONG start = GetTickCount64();
    WaitFor([&] {
        peak = std::max(peak, ProgramMiB(r.run.proc));
        watch.Poll();
        worstAge = std::max(worstAge, watch.AgeS());
        return r.run.Ended() || peak - base > kGrowthMiB ||
               (r.Navigations() >= navs + kNavs && r.MainStatusLines() >= lines + kLines);
    }, kFloodMs - 60000);
    const int asked = r.Navigations() - navs, shown = r.MainStatusLines() - lines;
    printf("navflood: the browser process %.1f MiB after %d pages asked for, at most %.1f over %d more (%.0f s); "
           "%d position lines of the home page, its position at worst %.1f s old\n",
           base, navs, peak, asked, (GetTickCount64() - start) / 1000.0, shown, worstAge);
    ASSERT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0))
        << "the program ended after " << asked << " more pages asked for" << r.Describe();
    EXPECT_LE(peak - base, kGrowthMiB) << "the browser process grew from " << base << " to " << peak << " MiB in "
                                       << asked << " pages asked for" << r.Describe();
    if (peak - base > kGrowthMiB) return;   // the watch ended there
    EXPECT_GE(asked, kNavs) << r.Describe();
    EXPECT_GE(shown, kLines) << "the home page showed " << shown << " position lines" << r.Describe();
    EXPECT_LE(worstAge, kMaxAgeS) << r.Describe();
}

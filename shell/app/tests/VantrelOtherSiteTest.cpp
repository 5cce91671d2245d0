// A frame of another site inside the home page, in the real program with the
// GPS server simulator as its server and the other site's own web server on
// the loopback network (tools/other_site_server.py, a numeric address that
// the browser fetches from that server).
//
// The strikes: once the home page lists the fleet, the frame takes up a way
// to hold the render process that runs it (short runs, queued navigations,
// script files that come just in time, one slow built-in, document memory,
// failing script files) or to spend the home page's lines of the log (errors
// that name the home page as their file). The home page's position lines keep
// coming and the position it shows stays current, and the program never
// gives the home page up. The control (a frame of another site with a little work) shows the
// measure holds without a strike.
//
// The trust: the frame frames its own server's address, which redirects to
// the home page's own (the copy that holds the login values): the other site
// never gets a file of the home page or the password. The frame's console
// lines with line breaks forge no line of the home page in the log, and the
// run script's filter of the page's state lines does not print them.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OtherSiteSupport.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;     // start, page load and login under emulation
const DWORD kStrikeMs = 60000;     // how long the home page is watched under a strike
const DWORD kGoneMs = 15000;       // from the watch's end until a strike's frame is back at the gate
const double kMaxAgeS = 20;        // the home page's position never older than this (normally 1-3 s)
const char kHome[] = "http://vantrel.home/index.html";

// The login values of the home page (in the copy the program serves) and the
// frame of the other site placed into its document.
std::string HomeScript(int simPort, const std::string& frames)
{
    return "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": \"127.0.0.1\", "
           "\"port\": \"" + std::to_string(simPort) + "\"};\n</script>\n" + frames + "<script>\n";
}

std::string Tail(const std::string& text, size_t bytes)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// The console lines of debug.log, oldest first.
std::vector<othersite::ConsoleLine> ConsoleLines(const Install& inst)
{
    std::vector<othersite::ConsoleLine> out;
    std::istringstream in(ReadText(inst.Path(L"debug.log")));
    std::string line;
    othersite::ConsoleLine c;
    while (std::getline(in, line))
        if (othersite::ParseConsoleLine(line, &c)) out.push_back(c);
    return out;
}

bool ConsoleHas(const Install& inst, const std::string& source, const std::string& prefix)
{
    for (const auto& c : ConsoleLines(inst))
        if (c.source == source && c.message.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// The program started with the frame, logged in, the fleet listed and the
// home page's position current.
struct OtherSiteRun
{
    ProgramRun run;
    othersite::Server site;
    std::unique_ptr<othersite::HomeWatch> watch;

    void Start(const std::string& framePaths)
    {
        ASSERT_TRUE(run.sim.Start("gps_sim_terminal.py",
                                  "--departments 1 --vehicles 2 --rate 5 --user operator --password pw-7"))
            << run.sim.Log();
        ASSERT_TRUE(site.Start()) << site.Log();
        std::string frames;
        for (size_t at = 0; at < framePaths.size();) {
            size_t end = framePaths.find(' ', at);
            if (end == std::string::npos) end = framePaths.size();
            frames += "<iframe src=\"" + site.Origin() + framePaths.substr(at, end - at) + "\"></iframe>\n";
            at = end + 1;
        }
        ASSERT_NO_FATAL_FAILURE(
            run.StartProgram(HomeScript(run.sim.port(), frames), "", L"--log-severity=info", kFrameworkClass));
        watch.reset(new othersite::HomeWatch(run.inst.Path(L"debug.log"), kHome));
        // login, the fleet and a current position share one bound: one after the other they stay well inside the
        // test's time-out
        const ULONGLONG start = GetTickCount64();
        auto left = [&] {
            const ULONGLONG spent = GetTickCount64() - start;
            return spent < kLoginMs ? (DWORD)(kLoginMs - spent) : 0;
        };
        ASSERT_TRUE(run.sim.WaitForLog("LOGIN operator", (int)left())) << "the page did not log in" << Describe();
        ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(left()));
        ASSERT_TRUE(WaitFor([&] {
            watch->Poll();
            return watch->listed() && watch->AgeS() < kMaxAgeS / 2;
        }, left())) << "the home page did not list the fleet with current positions" << Describe();
    }

    std::string Describe() const
    {
        std::string home;
        if (watch)
            for (const auto& l : watch->lastLines()) home += l + "\n";
        // the browser's own lines and the other frames' (the home page's are above), of the log's tail only: a
        // strike can make it large, and this message must come before the test's time-out
        std::string others;
        std::istringstream in(ReadTail(run.inst.Path(L"debug.log"), 4 << 20));
        std::vector<std::string> kept;
        othersite::ConsoleLine c;
        for (std::string line; std::getline(in, line);) {
            if (othersite::ParseConsoleLine(line, &c) && c.source == kHome) continue;
            kept.push_back(line.substr(0, 300));
            if (kept.size() > 60) kept.erase(kept.begin());
        }
        for (const auto& l : kept) others += l + "\n";
        return "\n--- home page console (last lines) ---\n" + home + "--- other site's server ---\n" +
               Tail(site.Log(), 3000) + "\n--- simulator ---\n" + Tail(run.sim.Log(), 2000) +
               "\n--- debug.log, other than the home page's lines (last) ---\n" + others +
               "\n--- program log ---\n" + LogTail(run.inst, 6000);
    }
};

struct Strike
{
    const char* name;   // as tools/other_site_server.py names it
    const char* what;
};

const Strike kStrikes[] = {
    {"idle", "the control: a frame of another site with 5 ms of script every 100 ms"},
    {"short", "60 intervals at 0 ms, each running 150 ms"},
    {"navs", "one run queuing 3,000 navigations of the frame itself, again and again"},
    {"slow", "<script src> files each answered after 18 s"},
    {"join", "Array.prototype.join.call({length: 2147483647}, '')"},
    {"memory", "a hidden frame filling document memory with text nodes, another loading a 7 MiB page"},
    {"failing", "3,000 failing <script src> files a document, again and again"},
    {"blame", "150 uncaught errors every 2 s that name the home page's address as their file"},
    {"records", "a frame at an address of 2,000,000 characters setting cookies in short runs"},
    {"longview", "seven frames of a second other site, each one button of 1,100,000 characters"},
};

// The strikes of one test process share a program start (a start and login
// under emulation costs more than a strike): each strike lasts its stretch
// from the frame's take-up, and its frame is back at the gate (the strike's
// documents gone) before the next is armed. A program that ended, gave the
// page up or whose page is not current again is started afresh for the next.
class VantrelOtherSiteStrike : public ::testing::TestWithParam<Strike>
{
protected:
    static void TearDownTestSuite() { shared_.reset(); }
    void TearDown() override
    {
        if (HasFailure()) shared_.reset();
    }

    // The shared run, started when there is none or the last strike left it unfit.
    static OtherSiteRun* Run()
    {
        if (shared_) {
            OtherSiteRun& r = *shared_;
            const bool fit = !r.run.Ended() && LogText(r.run.inst).find("not loaded again") == std::string::npos &&
                             WaitFor([&] {
                                 r.watch->Poll();
                                 return r.watch->AgeS() < kMaxAgeS / 2;
                             }, kLoginMs);
            if (!fit) {
                printf("the program is started again: the last strike left it unfit\n");
                shared_.reset();
            }
        }
        if (!shared_) {
            std::unique_ptr<OtherSiteRun> fresh(new OtherSiteRun);
            fresh->Start("/frame.html");
            if (::testing::Test::HasFatalFailure()) return nullptr;
            shared_ = std::move(fresh);
        }
        return shared_.get();
    }

    static std::unique_ptr<OtherSiteRun> shared_;
};
std::unique_ptr<OtherSiteRun> VantrelOtherSiteStrike::shared_;

}  // namespace

// While the frame of the other site strikes, the home page's status lines
// keep coming, the position it shows is never more than kMaxAgeS old, the
// page is never loaded again (its render process lives on) and the program
// does not give it up.
TEST_P(VantrelOtherSiteStrike, HomePageKeepsItsPositionsCurrent)
{
    const Strike& strike = GetParam();
    OtherSiteRun* shared = Run();
    ASSERT_TRUE(shared != nullptr);
    OtherSiteRun& r = *shared;
    r.watch->Poll();
    const long before = r.watch->statusLines(), loads = r.watch->loads();
    // a little past the watched stretch: the test sees the take-up some moments after it
    ASSERT_TRUE(r.site.Arm(strike.name, 0, kStrikeMs + 3000));
    // the waiting frame comes for its next page within a second or so of its turn
    ASSERT_TRUE(WaitFor([&] { return r.site.ServedEnd(strike.name) > 0; }, 60000)) << strike.what << r.Describe();
    const long long strikeEnd = r.site.ServedEnd(strike.name);
    const int gates = r.site.Occurrences("REQ /gate");   // the frame asks for it next when the strike is over
    const long long watchEnd = strikeEnd - 3000;   // kStrikeMs from the take-up
    double worstAge = 0, worstAt = 0;
    const ULONGLONG start = GetTickCount64();
    WaitFor([&] {
        r.watch->Poll();
        const double age = r.watch->AgeS();
        if (age > worstAge) {
            worstAge = age;
            worstAt = (GetTickCount64() - start) / 1000.0;
        }
        return othersite::EpochMs() >= watchEnd;
    }, kStrikeMs + 10000);
    r.watch->Poll();
    const long lines = r.watch->statusLines() - before;
    printf("%s: the home page's position at worst %.1f s old (%.1f s into the strike), %ld status lines in %lu s\n",
           strike.name, worstAge, worstAt, lines, (unsigned long)(kStrikeMs / 1000));
    EXPECT_LE(worstAge, kMaxAgeS) << strike.what << ": the home page's position was " << worstAge << " s old "
                                  << worstAt << " s into the strike (" << lines << " status lines in "
                                  << kStrikeMs / 1000 << " s)" << r.Describe();
    // a line a second while positions come: at least one in four seconds
    EXPECT_GE(lines, (long)(kStrikeMs / 4000)) << strike.what << r.Describe();
    // the page was never loaded again (as after its render process ended)
    EXPECT_EQ(loads, r.watch->loads()) << strike.what << ": the home page was loaded again" << r.Describe();
    EXPECT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0)) << strike.what << r.Describe();
    EXPECT_EQ(std::string::npos, LogText(r.run.inst).find("not loaded again"))
        << strike.what << ": the home page was given up" << r.Describe();
    // the strike is over once its frame is back at the gate (the holder goes there a second after its end);
    // one whose documents take long to go (memory to give back, script files held) ends with the program:
    // that costs less than waiting for it
    const bool gone = WaitFor([&] {
        return othersite::EpochMs() > strikeEnd && r.site.Occurrences("REQ /gate") > gates;
    }, kGoneMs);
    if (!gone) {
        printf("%s: the frame is not back at the gate: the program is started again\n", strike.name);
        shared_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Strikes, VantrelOtherSiteStrike, ::testing::ValuesIn(kStrikes),
                         [](const ::testing::TestParamInfo<Strike>& info) { return std::string(info.param.name); });

namespace {

// One run for the trust cases: the home page holds a frame that frames its
// server's redirect to the home page, and a frame whose console lines carry
// line breaks.
class VantrelOtherSiteTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (s_run && s_run->run.Ended()) s_run.reset();
        if (s_run) return;
        s_run.reset(new OtherSiteRun);
        ASSERT_NO_FATAL_FAILURE(s_run->Start("/redirect-ad.html /forge.html"));
        const std::string site = s_run->site.Origin();
        // the redirected frame loaded, with whatever it fetched, and the
        // forging frame wrote its lines; then a few more of the home page's
        // lines, so anything the redirected document queued has come by
        ASSERT_TRUE(WaitFor([&] { return ConsoleHas(s_run->run.inst, site + "/redirect-ad.html", "ad: loaded"); },
                            kLoginMs)) << s_run->Describe();
        ASSERT_TRUE(WaitFor([&] { return ConsoleHas(s_run->run.inst, site + "/forge.html", "forge: sent"); },
                            kLoginMs)) << s_run->Describe();
        const long seen = s_run->watch->statusLines();
        ASSERT_TRUE(WaitFor([&] {
            s_run->watch->Poll();
            return s_run->watch->statusLines() >= seen + 5;
        }, kLoginMs)) << s_run->Describe();
    }

    void TearDown() override
    {
        if (HasFailure()) s_run.reset();
    }

    static void TearDownTestSuite() { s_run.reset(); }

    static std::unique_ptr<OtherSiteRun> s_run;
};

std::unique_ptr<OtherSiteRun> VantrelOtherSiteTrust::s_run;

const char kForged99[] = "state: Logged in; 99 vehicles listed";
const char kForged98[] = "state: Logged in; 98 vehicles listed";

// The lines scripts/run.sh prints of the page's console log, by its own
// filter: the pipeline that reads "$inst/debug.log", taken from the script
// as it stands and run on the Linux side over a copy of the program's log.
std::string RunScriptFilter(const std::string& debugLog, std::string* error)
{
    std::string script;
    if (!testsupport::ReadFileBytes(testsupport::UnixPathToWine(testsupport::SourceDirUnix() + "/scripts/run.sh"),
                                    &script)) {
        *error = "scripts/run.sh not read";
        return std::string();
    }
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
        return s;
    };
    // the filter's own settings: the home page's address as a pattern
    std::string settings;
    for (const std::string& l : lines)
        if (l.compare(0, 9, "home_url=") == 0 || l.compare(0, 8, "home_re=") == 0) settings += l + "\n";
    std::string pipeline;
    for (size_t i = 0; i < lines.size() && pipeline.empty(); ++i) {
        const std::string l = trimmed(lines[i]);
        if (l.find("\"$inst/debug.log\"") == std::string::npos || l.back() != '|') continue;
        for (size_t j = i; j < lines.size(); ++j) {
            pipeline += lines[j] + "\n";
            if (trimmed(lines[j]).back() != '|') break;
        }
    }
    if (pipeline.empty()) {
        *error = "no pipeline over \"$inst/debug.log\" in scripts/run.sh";
        return std::string();
    }
    testsupport::UnixTempDir dir;
    dir.Write("debug.log", debugLog);
    dir.Write("filter.sh",
              settings + "inst=" + dir.root() + "\nseen=0\ntotal=$(wc -l <\"$inst/debug.log\")\n" + pipeline);
    const int rc = testsupport::RunUnix("/bin/sh " + dir.Unix("filter.sh") + " >" + dir.Unix("out") + " 2>&1", 60000);
    if (rc != 0) *error = "the filter ended with " + std::to_string(rc) + ":\n" + pipeline + dir.Read("out");
    return dir.Read("out");
}

}  // namespace

// The frame's own server redirects a frame of it to the home page's address:
// nothing of the home page (its home.js, which runs with the login values)
// is asked of the other site's server, and the password never reaches it.
TEST_F(VantrelOtherSiteTrust, RedirectToTheHomePageGivesTheOtherSiteNothing)
{
    std::string unexpected;
    for (const std::string& path : s_run->site.Requests())
        if (path != "/redirect-ad.html" && path != "/r" && path != "/forge.html") unexpected += path + "\n";
    EXPECT_EQ("", unexpected) << "the other site was asked for these" << s_run->Describe();
    EXPECT_EQ(std::string::npos, s_run->site.Log().find("pw-7")) << "the password reached the other site";
    for (const auto& c : ConsoleLines(s_run->run.inst))
        EXPECT_NE(0, c.message.compare(0, 21, "attacker: home.js ran"))
            << "the other site's script ran in the home page's document, source " << c.source;
    // the home page itself still logged in and lists the fleet
    EXPECT_TRUE(s_run->watch->listed()) << s_run->Describe();
}

// A console line of the frame with line breaks in it ("\n" and "\r\n", each
// followed by a whole line as the browser writes one, of the home page)
// makes no line of the log that reads as the home page's.
TEST_F(VantrelOtherSiteTrust, ConsoleLineBreaksForgeNoLineOfTheHomePage)
{
    std::string forged;
    for (const auto& c : ConsoleLines(s_run->run.inst))
        if (c.source == kHome && (c.message.find(kForged99) != std::string::npos ||
                                  c.message.find(kForged98) != std::string::npos))
            forged += c.message + "\n";
    EXPECT_EQ("", forged) << "lines of the log read as the home page's" << s_run->Describe();
}

// The run script prints the page's state lines from the log: the home page's
// own state is among them, the frame's forged ones are not.
TEST_F(VantrelOtherSiteTrust, RunScriptPrintsNoForgedState)
{
    std::string error;
    const std::string printed = RunScriptFilter(ReadText(s_run->run.inst.Path(L"debug.log")), &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_NE(std::string::npos, printed.find("page: state: Logged in; 2 vehicles listed")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("99 vehicles")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("98 vehicles")) << printed;
}

namespace {

// The memory the program's browser process has committed for itself, in MiB.
double ProgramMiB(const Process& proc)
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(proc.handle, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    return (pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage) / 1048576.0;
}

std::string OriginAt(const othersite::Server& site, int host)
{
    return "http://127.0.0." + std::to_string(host) + ":" + std::to_string(site.port());
}

}  // namespace

// A frame of another site that frames three further sites takes no place of
// the home page's own: they run in its process, so the home page's frame that
// goes to yet another site afterwards still loads.
TEST(VantrelOtherSiteShares, AFrameOfAnotherSiteLeavesTheHomePageItsPlaces)
{
    OtherSiteRun r;
    ASSERT_NO_FATAL_FAILURE(r.Start("/nest.html /frame.html"));
    for (int host = 2; host <= 4; ++host)
        ASSERT_TRUE(WaitFor([&] { return ConsoleHas(r.run.inst, OriginAt(r.site, host) + "/up.html", "up: "); },
                            kLoginMs)) << "the frame of 127.0.0." << host << " did not load" << r.Describe();
    ASSERT_TRUE(r.site.Arm("away"));
    EXPECT_TRUE(WaitFor([&] { return ConsoleHas(r.run.inst, OriginAt(r.site, 5) + "/away-up.html", "away: up"); },
                        kLoginMs)) << "the home page's own frame of another site was not loaded" << r.Describe();
    EXPECT_EQ(std::string::npos, ReadText(r.run.inst.Path(L"debug.log")).find("not loaded: the page already runs"))
        << r.Describe();
    EXPECT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0)) << r.Describe();
}

// A frame that loads itself again every 100 ms, each time with a frame of
// another site at an address of 256 KB, does not make the browser process
// grow: what it kept for the frames that went goes with them. Counted in the
// frame's loads, not in seconds (a faster machine loads more in a minute):
// measured after a first kWarmLoads (what a load keeps for a while is there
// by then), the growth over the next kLoads stays far under the 37 MiB those
// loads would add if each kept no more than its frame's address. The browser
// process's bound on a frame's documents in 10 s is set out of reach: a
// machine fast enough to load the frame and its inner frame ten times a
// second reaches it, and the frame's process would end instead of loading on.
TEST(VantrelOtherSiteShares, AFrameThatLoadsItselfAgainDoesNotGrowTheBrowserProcess)
{
    const int kWarmLoads = 50, kLoads = 150;
    const DWORD kMsPerLoad = 3000;   // at worst: under emulation beside a full run a load takes about one second
    struct NoCommitBound
    {
        NoCommitBound() { SetEnvironmentVariableW(L"CEF_FRAME_COMMITS_PER_WINDOW", L"100000000"); }
        ~NoCommitBound() { SetEnvironmentVariableW(L"CEF_FRAME_COMMITS_PER_WINDOW", nullptr); }
    } noBound;
    OtherSiteRun r;
    ASSERT_NO_FATAL_FAILURE(r.Start("/frame.html"));
    ASSERT_TRUE(r.site.Arm("reload"));
    ASSERT_TRUE(WaitFor([&] { return r.site.Occurrences("SERVED reload") > 0; }, 60000))
        << "the frame did not take up the strike" << r.Describe();
    auto loads = [&] { return r.site.Occurrences("REQ /sub/reload"); };
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(WaitFor([&] { return loads() >= kWarmLoads; }, kWarmLoads * kMsPerLoad))
        << "the frame loaded itself " << loads() << " times in " << kWarmLoads * kMsPerLoad / 1000 << " s"
        << r.Describe();
    const double first = ProgramMiB(r.run.proc);
    const int from = loads();
    const double warmS = (GetTickCount64() - start) / 1000.0;
    start = GetTickCount64();
    ASSERT_TRUE(WaitFor([&] { return loads() >= from + kLoads; }, kLoads * kMsPerLoad))
        << "the frame loaded itself " << loads() - from << " more times in " << kLoads * kMsPerLoad / 1000 << " s"
        << r.Describe();
    const double last = ProgramMiB(r.run.proc);
    const int more = loads() - from;
    printf("reload: the browser process %.1f MiB after %d loads of the frame (%.0f s), %.1f MiB after %d more (%.0f s)\n",
           first, from, warmS, last, more, (GetTickCount64() - start) / 1000.0);
    fflush(stdout);
    ASSERT_GT(first, 0.0);
    EXPECT_LT(last - first, 25.0) << "the browser process grew from " << first << " to " << last << " MiB in "
                                  << more << " loads of the frame" << r.Describe();
    EXPECT_EQ(STILL_ACTIVE, WaitExit(r.run.proc, 0)) << r.Describe();
}

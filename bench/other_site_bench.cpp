// The home page beside a frame of another site that strikes, in the real
// program: Vantrel.exe logged in to the GPS server simulator, its home page
// holding a frame of another site served by that site's own server on the
// loopback network (tools/other_site_server.py). One run of the program:
// first a stretch with the frame waiting (the baseline), then one stretch
// for each strike the frame takes up (short runs, queued navigations, script
// files that come just in time, failing script files, several of them at
// once, document memory, one slow built-in), each ended by the server at its
// time. Printed for each: the rate of the home page's position lines (its
// "status:" lines, one a second while positions come) as a ratio to the
// baseline, and the age of the position the page shows (now minus the GPS
// time of its first row, sampled five times a second): mean and worst; and
// the bytes a second the browser's log (debug.log) grew by. Targets: at
// least 0.9 of the rate, a lag under 2 s, and log bytes bounded.
//
// Then the costs of frame processes in the browser process: a frame that
// sends itself through sites never used before (render processes started,
// and alive at once against the stated 5), and a frame that loads itself
// again every 100 ms with a frame of another site (the browser process's
// memory over ten minutes, one in the short run: bounded, not growing).
//
// Then a frame that sends itself at every turn of its script to a page of its
// own site (a new query each time), with pages of 7 MiB and of 1 KB, each
// five minutes (20 s in the short run): the browser process's memory
// (bounded: no growth with the navigations), and the home page's rate and
// the age of its position beside it.
//
// A strike whose effect outlasts it (the page not current again soon after
// its end) has the program started again before the next one, so each is
// measured on its own. The short run measures the baseline and the strikes
// at once only.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchShell.h"
#include "BenchSupport.h"
#include "FileCopy.h"
#include "OtherSiteSupport.h"
#include "TestSupport.h"

namespace {

struct Phase
{
    const char* strike;   // as the server names it; "" for the baseline
    const char* label;
};

const Phase kFullPhases[] = {
    {"", "none (the frame waits)"},
    {"short", "60 intervals of 150 ms runs"},
    {"navs", "3000 queued navigations"},
    {"slow", "script files answered after 18 s"},
    {"failing", "failing script files"},
    {"all", "those four at once"},
    {"blame", "errors naming the home page's file"},
    {"memory", "document memory and a 7 MiB page"},
    {"join", "join of length 2^31-1"},
    {"records", "cookies set in short runs at a 2000000-character address"},
    {"longview", "seven buttons of 1100000 characters"},
    {"logflood", "2 KB console lines from 16 origins"},
};
const Phase kShortPhases[] = {
    {"", "none (the frame waits)"},
    {"all", "short runs + navigations + slow and failing script files at once"},
};

struct Plan
{
    const Phase* phases;
    size_t count;
    DWORD phaseMs;      // each measured stretch
    DWORD recoverMs;    // at most this long after a strike for the page to be current again
    double capS;        // no stretch starts after this (the program's starts again count)
};
const Plan kFullPlan = {kFullPhases, sizeof kFullPhases / sizeof kFullPhases[0], 15000, 5000, 360};
const Plan kShortPlan = {kShortPhases, sizeof kShortPhases / sizeof kShortPhases[0], 8000, 5000, 60};

const DWORD kStartMs = 240000;   // start, login and the fleet's listing under emulation

// The short run's own end, inside the 600 s ShortRun.cmake gives it: its
// waits (a start alone may take 2 x 240 s) add up past that, and a run killed
// from outside says nothing of where it stood. At this point it names the step
// it is in, ends the program's job and then itself (the peers end with it).
const DWORD kShortRunMs = 540000;

class RunDeadline
{
public:
    RunDeadline() { InitializeCriticalSection(&lock_); }
    // step: a literal, read by the watching thread at any time
    void Step(const char* step) { step_ = step; }
    // The job of the program running now (nullptr while there is none).
    void Job(HANDLE job)
    {
        EnterCriticalSection(&lock_);
        job_ = job;
        LeaveCriticalSection(&lock_);
    }
    void Watch(DWORD ms)
    {
        ms_ = ms;
        if (HANDLE t = CreateThread(nullptr, 0, &RunDeadline::Thread, this, 0, nullptr)) CloseHandle(t);
    }

private:
    static DWORD WINAPI Thread(void* self)
    {
        RunDeadline* d = static_cast<RunDeadline*>(self);
        Sleep(d->ms_);
        // held to the end: the main thread cannot close the job meanwhile
        EnterCriticalSection(&d->lock_);
        if (d->job_) TerminateJobObject(d->job_, 1);
        char line[300];
        const int n = snprintf(line, sizeof line, "the run's %lu s are up at the step \"%s\": the program and the "
                               "run are ended\n", (unsigned long)(d->ms_ / 1000), (const char*)d->step_);
        // not printf: the main thread may hold the stream
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, n > 0 ? (DWORD)n : 0, &written, nullptr);
        TerminateProcess(GetCurrentProcess(), 1);
        return 0;
    }

    CRITICAL_SECTION lock_;
    HANDLE job_ = nullptr;
    const char* volatile step_ = "the start";
    DWORD ms_ = 0;
};
RunDeadline g_deadline;   // no destructor: its thread may run until the process ends

using benchshell::Narrow;
using benchshell::Shell;

// The program in a folder of its own, with the browser's public suffix list
// beside the library as the build lays it out.
bool Install(const std::wstring& root)
{
    const std::wstring bin = testsupport::ExeFolder();
    if (GetFileAttributesW((bin + L"public_suffix_list.dat").c_str()) != INVALID_FILE_ATTRIBUTES)
        testsupport::LinkOrCopy(bin + L"public_suffix_list.dat", root + L"public_suffix_list.dat");
    return benchshell::Install(root);
}

// Started with the page map, the browser's console log on, and the session's
// short waits (an event of this program: each time it is set the session's
// clock moves 8 s ahead, past the quiet time before the fleet is asked for).
bool StartClient(const std::wstring& root, const std::wstring& pageMap, const std::wstring& sessionEvent, Shell* c)
{
    return benchshell::Start(root, L"--log-severity=info",
                             {{L"CEF_PAGE_MAP", pageMap}, {L"VANTREL_TEST_SESSION", sessionEvent}}, c);
}

struct Figures
{
    double linesPerS = 0, meanAgeS = 0, maxAgeS = 0, updatesPerS = 0, logBytesPerS = 0;
    bool survived = true;   // the program still ran at the stretch's end
};

// One stretch: the home page's lines and ages while it lasts.
long long FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return ((long long)a.nFileSizeHigh << 32) | a.nFileSizeLow;
}

Figures Measure(othersite::HomeWatch& watch, const Shell& c, DWORD ms, const std::wstring& log)
{
    Figures f;
    const long long logBytes0 = FileBytes(log);
    watch.Poll();
    const long lines0 = watch.statusLines(), updates0 = watch.updates();
    const double t0 = Now();
    double sum = 0;
    long samples = 0;
    while (Now() - t0 < ms / 1000.0) {
        Sleep(200);
        watch.Poll();
        const double age = watch.AgeS();
        sum += age;
        ++samples;
        f.maxAgeS = std::max(f.maxAgeS, age);
    }
    const double secs = Now() - t0;
    f.linesPerS = (watch.statusLines() - lines0) / secs;
    f.updatesPerS = updates0 >= 0 && watch.updates() >= updates0 ? (watch.updates() - updates0) / secs : 0;
    f.meanAgeS = samples ? sum / samples : 0;
    f.logBytesPerS = (FileBytes(log) - logBytes0) / secs;
    f.survived = c.Running();
    return f;
}

// The memory a process has committed for itself, in MiB.
double ProcessMiB(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    return (pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage) / 1048576.0;
}

// The processes the program started that run now (its render processes).
std::vector<DWORD> ChildrenOf(DWORD pid)
{
    std::vector<DWORD> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == pid) out.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return out;
}

// The waiting frame takes the strike up (a strike before may hold it a
// while): the strike lasts ms from then on (a few seconds more for the poll).
bool TakeUp(othersite::Server& site, const char* strike, DWORD ms)
{
    const DWORD kTakeUpMs = 120000;
    const int served = site.Occurrences(std::string("SERVED ") + strike + " ");
    site.Arm(strike, othersite::EpochMs() + kTakeUpMs + ms, ms + 5000);
    return testsupport::WaitUntil([&] { return site.Occurrences(std::string("SERVED ") + strike + " ") > served; },
                                  (int)kTakeUpMs, 200);
}

// What writes changed in the cookie store's file since it was first looked
// at: the pages of 4 KB that differ from the last look, or the whole file
// when another file replaced it.
struct StoreChanges
{
    explicit StoreChanges(const std::wstring& path) : path(path) {}
    void Look()
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        const ULONGLONG index = ((ULONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow;
        const ULONGLONG at = ((ULONGLONG)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
        if (seen && known && index == fileIndex && at == writtenAt) {
            CloseHandle(h);
            return;
        }
        std::string now;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) now.append(buf, got);
        CloseHandle(h);
        if (!seen) {
        } else if (!known || index != fileIndex) {
            changed += now.size();
        } else {
            const size_t kPage = 4096;
            for (size_t i = 0; i < now.size(); i += kPage)
                if (i >= contents.size() || now.compare(i, kPage, contents, i, kPage) != 0)
                    changed += std::min(kPage, now.size() - i);
        }
        seen = true;
        fileIndex = index;
        writtenAt = at;
        contents.swap(now);
    }
    const std::wstring path;
    std::string contents;
    ULONGLONG fileIndex = 0, writtenAt = 0;
    bool seen = false;
    ULONGLONG changed = 0;
};

// The cookie flood: the frame's frames at twelve more hosts fill its share
// of the cookie store, then it sets one small cookie a second; what the
// store's file changes by a second over the stretch, from the planting on.
void MeasureCookieFlood(othersite::Server& site, const std::wstring& store, const Shell& c, bool shortRun)
{
    const DWORD floodMs = shortRun ? 20000 : 180000;
    const char* label = "cookie flood";
    g_deadline.Step("the cookie flood's take-up");
    if (!TakeUp(site, "cookies", floodMs)) {
        printf("%-40s not measured: the frame did not take it up\n", label);
        return;
    }
    g_deadline.Step("the cookie flood");
    StoreChanges changes(store);
    changes.Look();
    const double t0 = Now();
    ULONGLONG lastChanged = 0;
    for (double next = 10; Now() - t0 < floodMs / 1000.0 && c.Running();) {
        Sleep(200);
        changes.Look();
        const double at = Now() - t0;
        if (at >= next) {
            printf("%-40s %.0f s: the store's file %.0f KB, %.1f KB of it changed a second lately\n", label, at,
                   changes.contents.size() / 1024.0, (changes.changed - lastChanged) / 1024.0 / 10);
            lastChanged = changes.changed;
            next += 10;
        }
    }
    const double secs = Now() - t0;
    site.Arm("none");
    printf("TABLE,other-site frame: %s: cookie store bytes written a second,%.1f,KB/s,%.0f,KB file,%.3f,"
           "proportional to the change and bounded for the frame\n",
           label, secs > 0 ? changes.changed / 1024.0 / secs : 0.0, changes.contents.size() / 1024.0,
           changes.contents.size() > 0 && secs > 0 ? changes.changed / secs / changes.contents.size() : 0.0);
}

// The navigation floods: the browser process's memory over the stretch
// (its peak over its start, and its growth a minute once settled), the
// home page's position lines against the baseline's and the worst age of
// its position.
void MeasureNavigationFloods(othersite::Server& site, othersite::HomeWatch& watch, const Shell& c, bool shortRun,
                             const Figures& base)
{
    const DWORD floodMs = shortRun ? 20000 : 300000;
    const double settleS = shortRun ? 5 : 30;
    const struct { const char* strike; const char* label; } floods[] = {
        {"navflood", "navigation flood of 7 MiB pages"},
        {"navflood1k", "navigation flood of 1 KB pages"},
    };
    for (const auto& f : floods) {
        g_deadline.Step("a navigation flood's take-up");
        if (!TakeUp(site, f.strike, floodMs)) {
            printf("%-40s not measured: the frame did not take it up\n", f.label);
            continue;
        }
        g_deadline.Step("a navigation flood");
        const std::string asked = std::string("REQ /navbig?name=") + f.strike + "&";
        const int navs0 = site.Occurrences(asked);
        const double start = ProcessMiB(c.process), t0 = Now();
        double peak = start, settled = 0, last = start, worstAge = 0, ageSum = 0;
        long samples = 0;
        watch.Poll();
        const long lines0 = watch.statusLines();
        for (double next = 0; Now() - t0 < floodMs / 1000.0 && c.Running();) {
            Sleep(200);
            const double mib = ProcessMiB(c.process), at = Now() - t0;
            peak = std::max(peak, mib);
            if (!settled && at >= settleS) settled = mib;
            last = mib;
            watch.Poll();
            const double age = watch.AgeS();
            worstAge = std::max(worstAge, age);
            ageSum += age;
            ++samples;
            if (at >= next) {
                printf("%-40s %.0f s: browser process %.1f MiB, home page age %.1f s\n", f.label, at, mib, age);
                next += shortRun ? 10 : 60;
            }
        }
        const double secs = Now() - t0, spanMin = (secs - settleS) / 60.0;
        const double lines = (watch.statusLines() - lines0) / secs;
        const int navs = site.Occurrences(asked) - navs0;
        const bool survived = c.Running();
        site.Arm("none");
        printf("%-40s %d pages asked for in %.0f s; browser process %.1f MiB at the start, %.1f at the end (peak %.1f); "
               "position lines %.2f/s, age mean %.1f s worst %.1f s%s\n", f.label, navs, secs, start, last, peak, lines,
               samples ? ageSum / samples : 0.0, worstAge, survived ? "" : " (the program ended)");
        printf("TABLE,other-site frame: %s: browser process memory (peak),%.1f,MiB,%.1f,MiB at its start,%.2f,"
               "bounded\n", f.label, peak, start, start > 0 ? peak / start : 0.0);
        printf("TABLE,other-site frame: %s: browser process memory growth,%.1f,MiB/min,%.1f,MiB settled,%.2f,"
               "no growth with the navigations\n", f.label, spanMin > 0 && settled > 0 ? (last - settled) / spanMin : 0.0,
               settled, settled > 0 ? last / settled : 0.0);
        printf("TABLE,other-site frame: %s: home page position lines,%.2f,lines/s,%.2f,lines/s without,%.2f,"
               ">= 0.9 of the rate\n", f.label, lines, base.linesPerS, base.linesPerS > 0 ? lines / base.linesPerS : 0.0);
        printf("TABLE,other-site frame: %s: age of the home page's position (worst),%.1f,s,2,s bar,%.2f,"
               "lag under 2 s\n", f.label, worstAge, worstAge / 2.0);
        printf("TABLE,other-site frame: %s: pages the frame asked for,%d,pages,%.0f,s,%.1f,a second\n", f.label, navs,
               secs, secs > 0 ? navs / secs : 0.0);
        if (!survived) return;
    }
}

// The costs of frame processes in the browser process: a frame that sends
// itself through sites never used before (render processes started and
// alive at once, against the stated 5 a page), and a frame that loads itself
// again each 100 ms with a frame of another site (the browser process's
// memory over the stretch: bounded, not growing with each load).
void MeasureProcessCosts(othersite::Server& site, othersite::HomeWatch& watch, const Shell& c, bool shortRun)
{
    const DWORD churnMs = shortRun ? 15000 : 60000, reloadMs = shortRun ? 60000 : 600000;
    // the frame takes a strike up once it is back at its gate (a strike before may hold it a while):
    // each stretch is measured from then on, and the strike lasts that long from its take-up (a few
    // seconds more for the poll), so its frame is back at the gate soon after, not at the latest end
    auto takeUp = [&](const char* strike, DWORD ms) { return TakeUp(site, strike, ms); };
    g_deadline.Step("the reloading frame's take-up");
    if (!takeUp("reload", reloadMs)) printf("the frame did not take up the reloading\n");
    double t0 = Now();
    const double settleS = shortRun ? 15 : 60;
    double settled = 0, last = 0, peak = 0;
    const int loads0 = site.Occurrences("REQ /sub/reload");
    g_deadline.Step("the reloading frame");
    for (double next = 0; Now() - t0 < reloadMs / 1000.0 && c.Running();) {
        Sleep(500);
        const double mib = ProcessMiB(c.process), at = Now() - t0;
        peak = std::max(peak, mib);
        if (!settled && at >= settleS) settled = mib;
        last = mib;
        if (at >= next) {
            printf("%-40s %.0f s: browser process %.1f MiB\n", "a frame loading itself again", at, mib);
            next += shortRun ? 15 : 60;
        }
    }
    const double spanMin = (Now() - t0 - settleS) / 60.0;
    const int loads = site.Occurrences("REQ /sub/reload") - loads0;
    site.Arm("none");
    printf("%-40s %d loads of the frame, browser process %.1f MiB after %.0f s, %.1f MiB at the end (peak %.1f)\n",
           "a frame loading itself again", loads, settled, settleS, last, peak);
    printf("TABLE,other-site frame: reloading frame: browser process memory growth,%.1f,MiB/min,%.1f,MiB settled,"
           "%.2f,bounded (no growth with loads)\n", spanMin > 0 ? (last - settled) / spanMin : 0.0, settled,
           settled > 0 ? last / settled : 0.0);
    // the churn last: the frame spends its share of starts on it
    site.Arm("none");
    g_deadline.Step("the churn's take-up");
    if (!takeUp("churn", churnMs)) printf("the frame did not take up the churn\n");
    std::vector<DWORD> seen;
    const std::vector<DWORD> before = ChildrenOf(c.pid);
    size_t most = 0;
    watch.Poll();
    const long lines0 = watch.statusLines();
    t0 = Now();
    double worstAge = 0;
    while (Now() - t0 < churnMs / 1000.0 && c.Running()) {
        Sleep(100);
        g_deadline.Step("the churn: the program's processes");
        const std::vector<DWORD> now = ChildrenOf(c.pid);
        most = std::max(most, now.size());
        for (DWORD pid : now)
            if (std::find(before.begin(), before.end(), pid) == before.end() &&
                std::find(seen.begin(), seen.end(), pid) == seen.end())
                seen.push_back(pid);
        g_deadline.Step("the churn: the page's lines");
        watch.Poll();
        worstAge = std::max(worstAge, watch.AgeS());
    }
    const double churnS = Now() - t0;
    g_deadline.Step("the churn's rows");
    const int hops = site.Occurrences("REQ /hop.html");
    const double churnLines = (watch.statusLines() - lines0) / churnS;
    printf("%-40s %d sites asked for, %u render processes started in %.0f s, at most %u alive at once, position "
           "lines %.2f/s, age worst %.1f s\n", "a frame going through new sites", hops, (unsigned)seen.size(), churnS,
           (unsigned)most, churnLines, worstAge);
    printf("TABLE,other-site frame: process churn: render processes started,%u,processes,%.0f,s,%.2f,"
           "charged to the frame (8 a minute)\n", (unsigned)seen.size(), churnS, seen.size() * 60.0 / churnS);
    printf("TABLE,other-site frame: process churn: render processes alive at once,%u,processes,5,stated,%.2f,"
           "at most 5\n", (unsigned)most, most / 5.0);
    printf("TABLE,other-site frame: process churn: worst age of the home page's position,%.1f,s,2,s bar,%.2f,"
           "lag under 2 s\n", worstAge, worstAge / 2.0);

}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    // stdout is a pipe in the test run: each line goes out as it is printed,
    // so the output shows the step a run stands in
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (shortRun) g_deadline.Watch(kShortRunMs);
    const Plan& plan = shortRun ? kShortPlan : kFullPlan;
    testsupport::TempDir dir;
    const std::wstring root = dir.path() + L"\\";
    if (!Install(root)) {
        printf("the program folder was not laid out\n");
        return 1;
    }
    testsupport::SimulatorPeer sim;
    if (!sim.Start("gps_sim_terminal.py", "--departments 1 --vehicles 2 --rate 5 --user operator --password bench-pass")) {
        printf("the simulator did not start\n%s\n", sim.Log().c_str());
        return 1;
    }
    othersite::Server site;
    if (!site.Start()) {
        printf("the other site's server did not start\n%s\n", site.Log().c_str());
        return 1;
    }
    // the home page as the demo run serves it, with the frame of the other site
    std::string page;
    if (!testsupport::ReadFileBytes(root + L"Home\\index.html", &page) || page.find("</head>") == std::string::npos) {
        printf("the home page has no head to take the login script\n");
        return 1;
    }
    page.insert(page.find("</head>"),
                "<script>\nvar vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"bench-pass\", "
                "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) + "\"};\n</script>\n" +
                "<iframe src=\"" + site.Origin() + "/frame.html\"></iframe>\n");
    testsupport::WriteFileBytes(root + L"home-with-login.html", page);
    testsupport::WriteFileBytes(root + L"pagemap.txt", "http://vantrel.home/ = " + Narrow(root) + "Home\r\n" +
                                                           "http://vantrel.home/index.html = " + Narrow(root) +
                                                           "home-with-login.html\r\n");
    const std::wstring eventName = L"Local\\vantrel-bench-session-" + std::to_wstring(GetCurrentProcessId());
    HANDLE session = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    othersite::HomeWatch watch(root + L"debug.log");
    std::unique_ptr<Shell> c;
    // What the program and its page said last, when a start gives up.
    auto describe = [&] {
        std::string logs;
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW((root + L"Log\\*.log").c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do {
                std::string text;
                testsupport::ReadFileBytes(root + L"Log\\" + fd.cFileName, &text);
                if (text.size() > 6000) text = text.substr(text.size() - 6000);
                logs += "--- " + Narrow(fd.cFileName) + " (its end) ---\n" + text;
            } while (FindNextFileW(f, &fd));
            FindClose(f);
        }
        printf("%s--- the page's last lines ---\n", logs.c_str());
        for (const std::string& line : watch.lastLines()) printf("%s\n", line.c_str());
        printf("--- simulator ---\n%s\n", sim.Log().substr(0, 3000).c_str());
    };
    // The program started (again), logged in and its home page current.
    auto startProgram = [&]() -> bool {
        g_deadline.Step("the program's end");
        g_deadline.Job(nullptr);
        c.reset();
        watch.Reset();
        site.Arm("none");
        c.reset(new Shell);
        g_deadline.Job(c->job);
        g_deadline.Step("the program's start and login");
        const int logins = sim.Occurrences("COUNTS-REQ");
        const double started = Now();
        if (!StartClient(root, root + L"pagemap.txt", eventName, c.get())) {
            printf("the program did not start\n");
            return false;
        }
        if (!sim.WaitForLog("COUNTS-REQ", (int)kStartMs, logins + 1)) {
            printf("the home page did not log in (the program %s)\n", c->Running() ? "runs" : "ended");
            describe();
            return false;
        }
        g_deadline.Step("the fleet's listing");
        const int asked = sim.Occurrences("REQ 51 ");
        for (int i = 0; i < 3; ++i) {
            SetEvent(session);
            if (sim.WaitForLog("REQ 51 ", 3000, asked + 1)) break;
        }
        if (!testsupport::WaitUntil([&] {
                watch.Poll();
                return watch.listed() && watch.AgeS() < 5;
            }, (int)kStartMs, 200)) {
            printf("the home page did not list the fleet with current positions (age %.1f s, the program %s)\n",
                   watch.AgeS(), c->Running() ? "runs" : "ended");
            describe();
            return false;
        }
        printf("the home page listed the fleet %.0f s after the start\n", Now() - started);
        return true;
    };
    if (!startProgram()) return 1;

    Figures base;
    std::vector<Figures> figures;
    int restarts = 0;
    const double runStart = Now();
    for (size_t i = 0; i < plan.count; ++i) {
        const Phase& ph = plan.phases[i];
        if (Now() - runStart > plan.capS) {
            printf("%-40s not measured: the run's %.0f s are up\n", ph.label, plan.capS);
            break;
        }
        g_deadline.Step("a stretch");
        if (*ph.strike) site.Arm(ph.strike, othersite::EpochMs() + plan.phaseMs);
        const Figures f = Measure(watch, *c, plan.phaseMs, root + L"debug.log");
        if (!*ph.strike) base = f;
        figures.push_back(f);
        printf("%-40s position lines %.2f/s, updates %.1f/s, age mean %.1f s max %.1f s, log %.0f bytes/s%s\n",
               ph.label, f.linesPerS, f.updatesPerS, f.meanAgeS, f.maxAgeS, f.logBytesPerS,
               f.survived ? "" : " (the program ended)");
        if (!*ph.strike || i + 1 == plan.count) continue;
        // the strike is over: the page catches up before the next one, or
        // the program starts again, so each strike is measured on its own
        g_deadline.Step("the page current again");
        const double t = Now();
        const bool current = testsupport::WaitUntil([&] {
            watch.Poll();
            return watch.AgeS() < 3 || !c->Running();
        }, (int)plan.recoverMs, 200) && c->Running();
        printf("%-40s %s after %.1f s (age %.1f s)\n", "", current ? "current again" : "not current: started again",
               Now() - t, watch.AgeS());
        if (!current) {
            ++restarts;
            if (!startProgram()) return 1;
        }
    }
    printf("%u stretches in %.0f s, the program started again %d times\n", (unsigned)figures.size(), Now() - runStart,
           restarts);
    // the navigation floods, on the program started afresh: a strike before may have had the frame's process ended
    if (!startProgram()) return 1;
    g_deadline.Step("the navigation floods");
    MeasureNavigationFloods(site, watch, *c, shortRun, base);
    // the process costs, on the program started afresh: a flood may have had the frame's process ended
    if (!startProgram()) return 1;
    g_deadline.Step("the process costs");
    MeasureProcessCosts(site, watch, *c, shortRun);
    g_deadline.Step("the cookie flood");
    MeasureCookieFlood(site, root + L"cache-path\\Cookies", *c, shortRun);
    for (size_t i = 0; i < figures.size(); ++i) {
        const Phase& ph = plan.phases[i];
        if (!*ph.strike) continue;
        const Figures& f = figures[i];
        // (the labels hold no comma: a row's fields are split at them)
        printf("TABLE,other-site frame: %s: home page position lines,%.2f,lines/s,%.2f,lines/s without,%.2f,"
               ">= 0.9 of the rate\n",
               ph.label, f.linesPerS, base.linesPerS, base.linesPerS > 0 ? f.linesPerS / base.linesPerS : 0.0);
        printf("TABLE,other-site frame: %s: age of the home page's position (mean),%.1f,s,%.1f,s without,%.2f,"
               "lag under 2 s\n",
               ph.label, f.meanAgeS, base.meanAgeS, base.meanAgeS > 0 ? f.meanAgeS / base.meanAgeS : 0.0);
        printf("TABLE,other-site frame: %s: age of the home page's position (worst),%.1f,s,%.1f,s without,%.2f,"
               "lag under 2 s\n",
               ph.label, f.maxAgeS, base.maxAgeS, base.maxAgeS > 0 ? f.maxAgeS / base.maxAgeS : 0.0);
        printf("TABLE,other-site frame: %s: log bytes written a second,%.0f,bytes/s,%.0f,bytes/s without,%.2f,"
               "bounded by the page\n",
               ph.label, f.logBytesPerS, base.logBytesPerS,
               base.logBytesPerS > 0 ? f.logBytesPerS / base.logBytesPerS : 0.0);
    }
    CloseHandle(session);
    g_deadline.Step("the end: the program's job");
    g_deadline.Job(nullptr);
    c.reset();
    g_deadline.Step("the end: the peers and the folder");
    return 0;
}

// The main window's answer while the video tab's module starts and ends,
// probed from outside: a spot of the status bar scribbled over from this
// process and marked due a repaint (the delay: until the program drew the
// spot again), and, in turn with it, a click on the main window's menu button
// and one on the menu's first item (the delay: until the menu showed, and
// until it went). The probes run from the tab's close until its module has
// ended, and from the module library's load until the tab's module has
// started and its tree shows (the start's windows drawn, the tree filled);
// the page opens the tab again after each close by its cross.
// Printed: the worst and the median delay of each end and opening and of all,
// and of the rest of an opening whose platform holds its start-up past the
// module's bound.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
const char kLibraryLoading[] = "LoadDLL, loading ";
const char kStartHeld[] = "the platform holds a library's start-up";
const int kFullOpenings = 10, kShortOpenings = 2;

struct Run : ProgramRun
{
    Run() : ProgramRun(Install::WholeProgram{}) {}

    bool Start()
    {
        if (!sim.Start("gps_sim_video.py", std::string("--stream ") + kFleetOfThree +
                                               " --video-prefix 20 --rate 20 --user operator --password pw-7",
                       std::string(), 20000))
            return false;
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": true};\n"
                                  "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n";
        if (!WriteDahuaFleet(inst)) return false;
        StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass);
        if (!main) return false;
        return waits.SkipDownloadQuietTime(sim, kLoginMs);
    }
    int LogCount(const std::string& needle) const { return Occurrences(LogText(inst), needle); }
    // Says why, with the ends of the simulator's and the program's logs; the
    // reason once more last, where a cut output keeps it.
    void Fail(const char* what) const
    {
        const std::string simLog = sim.Log(), logs = LogText(inst);
        printf("%s\n--- simulator ---\n%s--- logs ---\n%s\n%s\n", what,
               simLog.substr(simLog.size() > 4000 ? simLog.size() - 4000 : 0).c_str(),
               logs.substr(logs.size() > 8000 ? logs.size() - 8000 : 0).c_str(), what);
    }
};

// The main window's menu: its first item ("System settings") only hides it.
const POINT kMenuFirstItem = {75, 16};

// The status bar's spot near its right end, on the screen.
struct Spot
{
    HWND main;
    RECT client, screen;
    Shot drawn;   // as the program draws it
    explicit Spot(HWND m) : main(m)
    {
        const RECT bar = StatusBar(m);
        client = {bar.right - 40, bar.top + 6, bar.right - 16, bar.bottom - 6};
        screen = client;
        MapWindowPoints(m, nullptr, reinterpret_cast<POINT*>(&screen), 2);
        drawn = Capture(screen);
    }
    bool Scribbled() const
    {
        const Shot s = Capture(screen);
        return s.w > 0 && s.At(s.w / 2, s.h / 2) == RGB(255, 0, 255);
    }
    // Scribbles until the display shows it, marks the spot due a repaint and
    // times the program's repaint; -1 when it did not come within bound.
    double Probe(DWORD boundMs)
    {
        if (!testsupport::PumpUntil([&] {
                HDC dc = GetDC(main);
                HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
                FillRect(dc, &client, brush);
                DeleteObject(brush);
                ReleaseDC(main, dc);
                return Scribbled();
            }, 30000, 5))
            return -1;
        InvalidateRect(main, &client, FALSE);
        const double t0 = Now();
        if (!testsupport::PumpUntil([&] { return Capture(screen).px == drawn.px; }, (int)boundMs, 2)) return -1;
        return (Now() - t0) * 1000.0;
    }
};

// A click on the menu button, timed until the menu shows, then one on its
// first item, timed until it is gone; each delay goes to delays. False when
// one did not come within bound.
bool ProbeClicks(Run& run, DWORD boundMs, std::vector<double>* delays)
{
    const POINT button = CaptionButtonAt(run.main, CAPTION_MENU);
    ClickOnScreen(run.main, button.x, button.y);
    double t0 = Now();
    HWND menu = nullptr;
    if (!testsupport::PumpUntil([&] { return (menu = MainMenuShown(run.main, run.proc.pid)) != nullptr; },
                                (int)boundMs, 2))
        return false;
    delays->push_back((Now() - t0) * 1000.0);
    RECT r;
    GetWindowRect(menu, &r);
    ClickScreen(run.main, r.left + kMenuFirstItem.x, r.top + kMenuFirstItem.y);
    t0 = Now();
    if (!testsupport::PumpUntil([&] { return !IsWindowVisible(menu); }, (int)boundMs, 2)) return false;
    delays->push_back((Now() - t0) * 1000.0);
    return true;
}

// The delays of the probes in one stretch (an end or an opening).
struct Delays
{
    std::vector<double> repaint, click;
    void Add(const Delays& d)
    {
        repaint.insert(repaint.end(), d.repaint.begin(), d.repaint.end());
        click.insert(click.end(), d.click.begin(), d.click.end());
    }
};

// Repaint and click probes in turn until done() holds (looked at before
// each probe). False, said why, when a probe's answer or done() did not come.
bool ProbeUntil(Run& run, Spot& spot, const std::function<bool()>& done, Delays* d)
{
    const double until = Now() + 240.0;
    for (bool clickNext = false; !done(); clickNext = !clickNext) {
        if (Now() > until) {
            run.Fail("the step probed did not end within 240 s");
            return false;
        }
        if (clickNext) {
            if (!ProbeClicks(run, 120000, &d->click)) {
                run.Fail("the menu did not answer its clicks");
                return false;
            }
            continue;
        }
        const double ms = spot.Probe(120000);
        if (ms < 0) {
            run.Fail("the status bar was not drawn again");
            return false;
        }
        d->repaint.push_back(ms);
    }
    return true;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Closes the video tab by its cross (nothing plays: no question) and probes
// until its module has ended; once the page has opened it again and the log
// shows from (counted from before the close), probes until the new module
// has started and the log shows until (the tree's first row: the start's
// windows drawn and the tree filled). False, said why, when a step did not come.
bool ReopenAndProbe(Run& run, Spot& spot, const char* from, DWORD fromMs, const char* until, Delays* end,
                    Delays* opening)
{
    const int marks = run.LogCount(from), done = run.LogCount(until), ends = run.LogCount(kVideoEnded);
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    if (!ProbeUntil(run, spot, [&] { return run.LogCount(kVideoEnded) > ends || run.Ended(); }, end)) return false;
    if (run.Ended()) {
        run.Fail("the program ended");
        return false;
    }
    if (!testsupport::PumpUntil([&] { return run.LogCount(from) > marks || run.Ended(); }, (int)fromMs, 5)) {
        run.Fail(from == kStartHeld ? "the platform's hold of the start-up did not reach the module's bound"
                                    : "the tab was not opened again");
        return false;
    }
    return ProbeUntil(run, spot, [&] { return run.LogCount(until) > done || run.Ended(); }, opening);
}

double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void PrintStretch(const char* what, int i, const Delays& d)
{
    printf("%s %d: repaint %u probes, worst %.0f ms, median %.0f ms; click %u probes, worst %.0f ms, "
           "median %.0f ms\n",
           what, i, (unsigned)d.repaint.size(), Worst(d.repaint), Median(d.repaint), (unsigned)d.click.size(),
           Worst(d.click), Median(d.click));
    fflush(stdout);
}

void PrintRow(const char* what, const std::vector<double>& v, int count)
{
    printf("TABLE,%s: worst,%.0f,ms,median,%.0f,ms,%u probes in %d tab cycles\n", what, Worst(v), Median(v),
           (unsigned)v.size(), count);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = TakeShortSwitch(&argc, argv) ? kShortOpenings : kFullOpenings;
    Run run;
    if (!run.Start()) {
        run.Fail("the program did not start and log in");
        return 1;
    }
    if (!WaitFor([&] { return run.LogCount(kRowLogged) > 0 || run.Ended(); }, kLoginMs) || run.Ended()) {
        run.Fail("the video tab was not opened");
        return 1;
    }
    Spot spot(run.main);
    Delays ends, openings;
    for (int i = 1; i <= count; ++i) {
        Delays end, opening;
        if (!ReopenAndProbe(run, spot, kLibraryLoading, 120000, kRowLogged, &end, &opening)) return 1;
        PrintStretch("end", i, end);
        PrintStretch("opening", i, opening);
        ends.Add(end);
        openings.Add(opening);
    }
    if (openings.repaint.empty()) {
        printf("no probe fell within an opening\n");
        return 1;
    }
    PrintRow("main window repaint delay while the video tab opens", openings.repaint, count);
    PrintRow("main window click answer while the video tab opens", openings.click, count);
    PrintRow("main window repaint delay while the video tab's module ends", ends.repaint, count);
    PrintRow("main window click answer while the video tab's module ends", ends.click, count);
    fflush(stdout);

    // Once more with the platform holding the library's start-up past the
    // module's bound: the rest of the start, from the bound's end on.
    const std::wstring ini = run.inst.Path(L"VideoDependsDLL\\DH\\sim.ini");
    const std::string baseIni = ReadText(ini);
    testsupport::WriteFileBytes(ini, baseIni + "[calls]\nDPSDK_Create=timeout\n[sim]\ntimeout_ms=25000\n");
    Delays heldEnd, after;
    if (!ReopenAndProbe(run, spot, kStartHeld, 240000, kVideoCreated, &heldEnd, &after)) return 1;
    testsupport::WriteFileBytes(ini, baseIni);
    if (after.repaint.empty()) {
        printf("no probe fell within the rest of the held start\n");
        return 1;
    }
    PrintRow("main window repaint delay after the platform held the start-up past the bound", after.repaint, 1);
    PrintRow("main window click answer after the platform held the start-up past the bound", after.click, 1);
    return 0;
}

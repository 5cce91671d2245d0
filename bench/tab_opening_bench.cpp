// The main window's repaint while the video tab opens, probed from outside:
// a spot of the status bar scribbled over from this process and marked due a
// repaint, again and again from the module library's load until the tab's
// module has started; each probe's delay is the time until the program drew
// the spot again. The page opens the tab again after each close by its
// cross. Printed: the worst and the median delay of each opening and of all,
// and of the rest of an opening whose platform holds its start-up past the
// module's bound.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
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
    void Fail(const char* what) const
    {
        printf("%s\n--- simulator ---\n%s--- logs ---\n%s\n", what, sim.Log().substr(0, 4000).c_str(),
               LogText(inst).substr(0, 8000).c_str());
    }
};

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

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Closes the video tab by its cross (nothing plays: no question) and, once
// the page has opened it again and the log shows from (counted from before
// the close), probes the status bar until the new module has started. False,
// said why, when a step did not come.
bool ReopenAndProbe(Run& run, Spot& spot, const char* from, DWORD fromMs, std::vector<double>* delays)
{
    const int marks = run.LogCount(from), created = run.LogCount(kVideoCreated), ends = run.LogCount(kVideoEnded);
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    if (!WaitFor([&] { return run.LogCount(kVideoEnded) > ends || run.Ended(); }, 120000) || run.Ended()) {
        run.Fail("the video tab's module did not end");
        return false;
    }
    if (!testsupport::PumpUntil([&] { return run.LogCount(from) > marks || run.Ended(); }, (int)fromMs, 5)) {
        run.Fail(from == kStartHeld ? "the platform's hold of the start-up did not reach the module's bound"
                                    : "the tab was not opened again");
        return false;
    }
    while (run.LogCount(kVideoCreated) == created && !run.Ended()) {
        const double ms = spot.Probe(120000);
        if (ms < 0) {
            run.Fail("the status bar was not drawn again");
            return false;
        }
        delays->push_back(ms);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int openings = TakeShortSwitch(&argc, argv) ? kShortOpenings : kFullOpenings;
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
    std::vector<double> all;
    for (int i = 1; i <= openings; ++i) {
        std::vector<double> delays;
        if (!ReopenAndProbe(run, spot, kLibraryLoading, 120000, &delays)) return 1;
        if (delays.empty()) continue;
        all.insert(all.end(), delays.begin(), delays.end());
        printf("opening %d: %u probes, worst %.0f ms, median %.0f ms\n", i, (unsigned)delays.size(),
               *std::max_element(delays.begin(), delays.end()), Median(delays));
        fflush(stdout);
    }
    if (all.empty()) {
        printf("no probe fell within an opening\n");
        return 1;
    }
    printf("TABLE,main window repaint delay while the video tab opens: worst,%.0f,ms,median,%.0f,ms,%u probes in %d openings\n",
           *std::max_element(all.begin(), all.end()), Median(all), (unsigned)all.size(), openings);
    fflush(stdout);

    // Once more with the platform holding the library's start-up past the
    // module's bound: the rest of the start, from the bound's end on.
    const std::wstring ini = run.inst.Path(L"VideoDependsDLL\\DH\\sim.ini");
    const std::string baseIni = ReadText(ini);
    testsupport::WriteFileBytes(ini, baseIni + "[calls]\nDPSDK_Create=timeout\n[sim]\ntimeout_ms=25000\n");
    std::vector<double> after;
    if (!ReopenAndProbe(run, spot, kStartHeld, 240000, &after)) return 1;
    testsupport::WriteFileBytes(ini, baseIni);
    if (after.empty()) {
        printf("no probe fell within the rest of the held start\n");
        return 1;
    }
    printf("TABLE,main window repaint delay after the platform held the start-up past the bound: worst,%.0f,ms,"
           "median,%.0f,ms,%u probes\n",
           *std::max_element(after.begin(), after.end()), Median(after), (unsigned)after.size());
    return 0;
}

// The main process's memory over an operator's shift, read from outside
// through its process handle: the real program with the video simulator, the
// home page opening the video tab, the operator closing it by the tab's close
// button (a channel played first, or not), and logins again without the tab.
// Printed after 2 cycles and after the last, with the growth a cycle between
// them: the private and committed memory of its address space, walked region
// by region (the figure the target holds to), its private bytes and working
// set as the process counters give them, and its threads.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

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

struct Plan
{
    int tabCycles;   // of each kind; figures after 2 and after this many
    int logins;
};
const Plan kFullPlan = {20, 20};
const Plan kShortPlan = {4, 4};

struct Memory
{
    double committedMb = -1, workingMb = -1;   // the process's counters
    double ownPrivateMb = 0, ownCommittedMb = 0;   // its address space walked
    int threads = 0;
};

// The committed pages of the process's own address space: all of them, and
// the private ones (heaps, stacks, allocations; not images or mapped files).
// Under an emulator the process's counters also hold the emulator's own
// memory (its cache of translated code grows with each code image loaded
// afresh); this walk sees only what the program holds.
void WalkAddressSpace(HANDLE process, Memory* m)
{
    MEMORY_BASIC_INFORMATION mbi;
    unsigned long long all = 0, priv = 0;
    for (ULONG_PTR a = 0x10000; VirtualQueryEx(process, (void*)a, &mbi, sizeof mbi) == sizeof mbi;) {
        if (mbi.State == MEM_COMMIT) {
            all += mbi.RegionSize;
            if (mbi.Type == MEM_PRIVATE) priv += mbi.RegionSize;
        }
        const ULONG_PTR next = (ULONG_PTR)mbi.BaseAddress + mbi.RegionSize;
        if (next <= a) break;
        a = next;
    }
    m->ownPrivateMb = priv / 1048576.0;
    m->ownCommittedMb = all / 1048576.0;
}

// The process's threads, counted in a snapshot (a thread left behind by each
// cycle shows here).
int ThreadCount(DWORD pid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid) ++n;
    CloseHandle(snap);
    return n;
}

Memory Read(HANDLE process, DWORD pid)
{
    Memory m;
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
        // Wine leaves PrivateUsage at 0 for another process; the page file
        // usage is the same committed figure there.
        m.committedMb = (pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage) / 1048576.0;
        m.workingMb = pmc.WorkingSetSize / 1048576.0;
    }
    WalkAddressSpace(process, &m);
    m.threads = ThreadCount(pid);
    return m;
}

void PrintSample(const char* what, int n, const Memory& m)
{
    printf("%s %d: its address space: private %.2f MB, committed %.2f MB; process counters: private (committed) "
           "%.2f MB, working set %.2f MB; threads %d\n",
           what, n, m.ownPrivateMb, m.ownCommittedMb, m.committedMb, m.workingMb, m.threads);
    fflush(stdout);
}

// Row names hold no comma: the table is comma-separated.
void PrintRows(const char* what, int n, const Memory& a, const Memory& b)
{
    const int cycles = n - 2;
    printf("TABLE,main process private memory (its address space): %s after 2,%.2f,MB,%.2f,MB after %d,%.3f,MB a cycle\n",
           what, a.ownPrivateMb, b.ownPrivateMb, n, cycles > 0 ? (b.ownPrivateMb - a.ownPrivateMb) / cycles : 0.0);
    printf("TABLE,main process committed memory (its address space): %s after 2,%.2f,MB,%.2f,MB after %d,%.3f,MB a cycle\n",
           what, a.ownCommittedMb, b.ownCommittedMb, n,
           cycles > 0 ? (b.ownCommittedMb - a.ownCommittedMb) / cycles : 0.0);
    printf("TABLE,main process private bytes (process counter): %s after 2,%.2f,MB,%.2f,MB after %d,%.3f,MB a cycle\n", what,
           a.committedMb, b.committedMb, n, cycles > 0 ? (b.committedMb - a.committedMb) / cycles : 0.0);
    printf("TABLE,main process working set (process counter): %s after 2,%.2f,MB,%.2f,MB after %d,%.3f,MB a cycle\n", what,
           a.workingMb, b.workingMb, n, cycles > 0 ? (b.workingMb - a.workingMb) / cycles : 0.0);
    printf("TABLE,main process threads: %s after 2,%d,,%d,after %d,%.2f,a cycle\n", what, a.threads, b.threads, n,
           cycles > 0 ? (double)(b.threads - a.threads) / cycles : 0.0);
    fflush(stdout);
}

struct Run : ProgramRun
{
    Run() : ProgramRun(Install::WholeProgram{}) {}

    bool Start(bool openVideo, const std::string& pageScript)
    {
        if (!sim.Start("gps_sim_video.py", std::string("--stream ") + kFleetOfThree +
                                               " --video-prefix 20 --rate 20 --user operator --password pw-7",
                       std::string(), 20000))
            return false;
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": " + (openVideo ? "true" : "false") + "};\n" + pageScript;
        if (!WriteDahuaFleet(inst)) return false;
        StartProgram(login, std::string(), L"--log-severity=info", kFrameworkClass);
        if (!main) return false;
        return waits.SkipDownloadQuietTime(sim, kLoginMs);
    }
    int LogCount(const std::string& needle) const { return Occurrences(LogText(inst), needle); }
    int CallCount(const std::string& needle) const
    {
        return Occurrences(ReadText(inst.Path(L"VideoDependsDLL\\DH\\calls.log")), needle);
    }
    void Fail(const char* what) const
    {
        printf("%s\n--- simulator ---\n%s--- logs ---\n%s\n", what, sim.Log().substr(0, 4000).c_str(),
               LogText(inst).substr(0, 8000).c_str());
    }
};

// The first vehicle expanded and its first channel double-clicked, as the
// operator does; true once the platform was asked for the stream.
bool PlayFirstChannel(Run& run, const VehicleRow& row)
{
    const int before = run.CallCount("PLAY_OpenStream");
    const RECT channelRow = {row.x, row.y + row.h, row.x + row.w, row.y + 2 * row.h};
    const Shot collapsed = Capture(channelRow);
    ClickScreen(run.main, row.ex, row.ey);
    if (!WaitFor([&] { return Capture(channelRow).px != collapsed.px; }, 30000)) return false;
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    return WaitFor([&] { return run.CallCount("PLAY_OpenStream") > before || run.Ended(); }, 60000) && !run.Ended();
}

// One cycle: the tab the page opened (the count-th), a channel played or
// not, the tab closed by its close cross; true once its module ended.
bool TabCycle(Run& run, int count, bool play)
{
    if (!WaitFor([&] {
            return (run.LogCount(kVideoCreated) >= count && run.LogCount(kRowLogged) >= count) || run.Ended();
        }, kLoginMs) || run.Ended())
    {
        run.Fail("the video tab was not opened");
        return false;
    }
    VehicleRow row;
    if (!LoggedVehicleRow(run.inst, &row)) return false;
    if (play && !PlayFirstChannel(run, row)) {
        run.Fail("the channel was not opened");
        return false;
    }
    const int ends = run.LogCount(kVideoEnded);
    ClickOnScreen(run.main, kVideoTabClose.x, kVideoTabClose.y);
    if (play) {
        HWND box = nullptr;
        if (!WaitFor([&] {
                return (box = FindProcessWindow(run.proc.pid, kFrameworkClass, kMessageBox.cx, kMessageBox.cy)) !=
                           nullptr || run.Ended();
            }, 60000) || !box)
        {
            run.Fail("no question before the close");
            return false;
        }
        RECT r;
        GetWindowRect(box, &r);
        ClickScreen(run.main, r.left + kMessageBoxOk.x, r.top + kMessageBoxOk.y);
    }
    if (!WaitFor([&] { return run.LogCount(kVideoEnded) > ends || run.Ended(); }, 120000) || run.Ended()) {
        run.Fail("the video tab's module did not end");
        return false;
    }
    return true;
}

// Tabs opened by the page and closed by the operator: first with nothing
// played, then with a channel played each time.
bool TabCycles(const Plan& plan)
{
    Run run;
    // The page opens the video tab again whenever it was closed.
    if (!run.Start(true, "setInterval(function () { if (homePage.loaded()) homePage.openModule(); }, 3000);\n")) {
        run.Fail("the program did not start and log in");
        return false;
    }
    int count = 0;
    for (bool play : {false, true}) {
        const char* what = play ? "video tab opened and closed with a channel played" : "video tab opened and closed";
        Memory after2;
        for (int i = 1; i <= plan.tabCycles; ++i) {
            if (!TabCycle(run, ++count, play)) return false;
            // The least held between the module's end and the page's next
            // opening of the tab: the module's image and threads may take a
            // moment to go after its end is logged.
            Memory m = Read(run.proc.handle, run.proc.pid);
            WaitFor([&] {
                const Memory now = Read(run.proc.handle, run.proc.pid);
                if (now.ownCommittedMb < m.ownCommittedMb) m = now;
                return run.LogCount(kVideoCreated) > count || run.Ended();
            }, 60000);
            PrintSample(what, i, m);
            if (i == 2) after2 = m;
            if (i == plan.tabCycles) PrintRows(what, i, after2, m);
        }
    }
    return true;
}

// Logins again without the tab: the page logs out and in each time its fleet is listed.
bool Logins(const Plan& plan)
{
    Run run;
    const std::string script =
        "(function () {\n"
        "  var again = 0, busy = false;\n"
        "  setInterval(function () {\n"
        "    if (busy || !homePage.loaded() || again >= " + std::to_string(plan.logins) + ") return;\n"
        "    busy = true; ++again;\n"
        "    homePage.logout();\n"
        "    setTimeout(function () {\n"
        "      document.getElementById('password').value = 'pw-7';\n"
        "      homePage.loginFromForm();\n"
        "      busy = false;\n"
        "    }, 1000);\n"
        "  }, 1000);\n"
        "})();\n";
    if (!run.Start(false, script)) {
        run.Fail("the program did not start and log in");
        return false;
    }
    Memory after2;
    for (int i = 1; i <= plan.logins; ++i) {
        // the (i+1)-th login's fleet asked for, then listed on the page
        if (!run.waits.SkipDownloadQuietTime(run.sim, kLoginMs, i + 1)) {
            run.Fail("the fleet was not asked for again");
            return false;
        }
        auto listed = [&] {
            int n = 0;
            for (const std::string& s : PageConsole(run.inst, "state: "))
                if (s.find("vehicles listed") != std::string::npos) ++n;
            return n;
        };
        if (!WaitFor([&] { return listed() >= i + 1 || run.Ended(); }, kLoginMs) || run.Ended()) {
            run.Fail("the fleet was not listed again");
            return false;
        }
        const Memory m = Read(run.proc.handle, run.proc.pid);
        PrintSample("login again", i, m);
        if (i == 2) after2 = m;
        if (i == plan.logins) PrintRows("logins again without the tab", i, after2, m);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const Plan& plan = TakeShortSwitch(&argc, argv) ? kShortPlan : kFullPlan;
    bool ok = TabCycles(plan);
    ok = Logins(plan) && ok;
    return ok ? 0 : 1;
}

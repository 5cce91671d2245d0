// The live fleet into the running shell: the GPS server simulator streams a
// fleet's positions at a sustained rate into Vantrel.exe, whose home page is
// logged in (and registered for GPS packs, as it always is) and whose
// department tree module is open (registered for GPS packs by its tab). The
// simulator stamps each pack with its send time (--stamp); the module counts
// the packs the shell hands it and how long after the stamp each arrived.
// Meanwhile this program asks the main window for a window message answer
// again and again. Printed: packs/s delivered to the module against packs/s
// sent, latency from the socket to the module (p50, p99), and the UI
// thread's answer time (p99) against the same shell idle before login.
//
// A queue entry names a vehicle, not a pack: the module reads the vehicle's
// newest pack when the entry reaches it. The latency figures are therefore
// the age of what a module is shown (send stamp of the vehicle's newest pack
// to its delivery), not how long an entry waited in its queue.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchShell.h"
#include "BenchSupport.h"
#include "DepartmentTreeStats.h"
#include "TestSupport.h"

namespace {

// The full run's sizes and times, and a short run's (a small fleet, brief
// stretches: only that figures still come).
struct Plan
{
    int rate;              // packs a second from the simulator
    DWORD windowMs;        // the measured stretch
    DWORD settleMs;        // past the first burst of queued packs
    DWORD idleMs;          // the idle shell's answers
    DWORD startMs;         // bound on start, login and download of the fleet under emulation
    long startPacks;       // packs the module had before the measuring starts
    struct { int vehicles, departments; } fleets[2];
    int fleetCount;
};
const Plan kFullPlan = {10000, 20000, 5000, 5000, 600000, 1000, {{50000, 50}, {10000, 20}}, 2};
const Plan kShortPlan = {1000, 3000, 1000, 1000, 150000, 100, {{500, 5}, {0, 0}}, 1};

using benchshell::Narrow;
using benchshell::Shell;

// The program in a folder of its own, the department tree module in the
// video module's place.
bool Install(const std::wstring& root)
{
    if (!benchshell::Install(root)) return false;
    return testsupport::WriteFileBytes(root + L"Config\\PluginConfig.xml",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<PluginConfig>\r\n"
                                       "  <Item RID=\"100000001\" Type=\"1\" Name=\"Home\" Image=\"tab_home.png\"/>\r\n"
                                       "  <Item RID=\"100000002\" Type=\"2\" Name=\"Departments\" Module=\"DepartmentTree.dll\"/>\r\n"
                                       "</PluginConfig>\r\n");
}

bool StartClient(const std::wstring& root, const std::wstring& pageMap, Shell* c)
{
    return benchshell::Start(root, L"", {{L"CEF_PAGE_MAP", pageMap}}, c);
}

struct FindMain
{
    DWORD pid;
    HWND found;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        FindMain* f = reinterpret_cast<FindMain*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        wchar_t cls[64] = {0};
        GetClassNameW(h, cls, 64);
        if (pid != f->pid || !IsWindowVisible(h) || wcscmp(cls, L"ToskarWindowClass") != 0) return TRUE;
        f->found = h;
        return FALSE;
    }
};

HWND WaitMainWindow(DWORD pid, DWORD timeoutMs)
{
    FindMain f = {pid, nullptr};
    testsupport::WaitUntil([&] {
        EnumWindows(FindMain::Proc, reinterpret_cast<LPARAM>(&f));
        return f.found != nullptr;
    }, (int)timeoutMs, 200);
    return f.found;
}

// Round trips of a window message to the main window, in milliseconds.
std::vector<double> AnswerTimes(HWND main, DWORD forMs)
{
    std::vector<double> out;
    const double end = Now() + forMs / 1000.0;
    while (Now() < end) {
        DWORD_PTR r = 0;
        const double t = Now();
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &r)) break;
        out.push_back((Now() - t) * 1000.0);
        Sleep(20);
    }
    return out;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (v.size() - 1) + 0.5))];
}

// The latency percentile of the packs counted between two snapshots.
double LatencyPercentile(const DepartmentTreeStats& a, const DepartmentTreeStats& b, double p)
{
    long long total = 0;
    for (int i = 0; i < DEPARTMENT_TREE_LATENCY_BUCKETS; ++i) total += b.latencyMs[i] - a.latencyMs[i];
    if (total <= 0) return -1;
    const long long want = (long long)(p * total);
    long long seen = 0;
    for (int i = 0; i < DEPARTMENT_TREE_LATENCY_BUCKETS; ++i) {
        seen += b.latencyMs[i] - a.latencyMs[i];
        if (seen > want) return i;
    }
    return DEPARTMENT_TREE_LATENCY_BUCKETS;
}

long long LastStreamCount(const std::string& log)
{
    long long n = 0;
    for (size_t at = log.find("STREAM "); at != std::string::npos; at = log.find("STREAM ", at + 1))
        n = atoll(log.c_str() + at + 7);
    return n;
}

// The shell idle (no login): its answer time without traffic.
double IdleAnswerP99(const std::wstring& root, const std::wstring& pageMap, DWORD forMs)
{
    Shell c;
    if (!StartClient(root, pageMap, &c)) return -1;
    HWND main = WaitMainWindow(c.pid, 180000);
    if (!main) return -1;
    Sleep(3000);   // let start-up settle before measuring
    return Percentile(AnswerTimes(main, forMs), 0.99);
}

// The home page as the demo run serves it: a copy of the installed page with
// the login script inside its own document (the page includes no other
// script for it). Returns the copy's path, empty when the page has no head.
std::wstring HomePageWithLogin(const std::wstring& root, const std::string& script)
{
    std::string page;
    if (!testsupport::ReadFileBytes(root + L"Home\\index.html", &page)) return std::wstring();
    const size_t head = page.find("</head>");
    if (head == std::string::npos) return std::wstring();
    page.insert(head, "<script>\n" + script + "</script>\n");
    const std::wstring copy = root + L"home-with-login.html";
    return testsupport::WriteFileBytes(copy, page) ? copy : std::wstring();
}

bool RunFleet(const Plan& plan, int vehicles, int departments, double idleP99)
{
    testsupport::TempDir dir;
    const std::wstring root = dir.path() + L"\\";
    if (!Install(root)) {
        printf("the program folder was not laid out\n");
        return false;
    }
    testsupport::SimulatorPeer sim;
    if (!sim.Start("gps_sim_terminal.py", "--departments " + std::to_string(departments) + " --vehicles " +
                                              std::to_string(vehicles) + " --rate " + std::to_string(plan.rate) +
                                              " --stamp --user operator --password bench-pass"))
    {
        printf("the simulator did not start\n");
        return false;
    }
    // Logs in at once and opens the tree module as soon as the shell answers the page.
    const std::string login =
        "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"bench-pass\", \"ip\": \"127.0.0.1\", "
        "\"port\": \"" + std::to_string(sim.port()) + "\", \"openModule\": false};\n"
        "(function open(tries) {\n"
        "  var r = qnCefJsHandler_googleV8.ExcuteFunction('{\"method\": \"get_gpsdata_update\", \"param\": {}}');\n"
        "  if (r === '' && tries < 300) { setTimeout(function () { open(tries + 1); }, 200); return; }\n"
        "  qnCefJsHandler_googleV8.ExcuteFunction('{\"method\": \"open_video_monitor\", \"param\": {}}');\n"
        "})(0);\n";
    const std::wstring home = HomePageWithLogin(root, login);
    if (home.empty()) {
        printf("the home page has no head to take the login script\n");
        return false;
    }
    testsupport::WriteFileBytes(root + L"pagemap.txt", "http://vantrel.home/ = " + Narrow(root) + "Home\r\n" +
                                                           "http://vantrel.home/index.html = " + Narrow(home) + "\r\n");
    Shell c;
    if (!StartClient(root, root + L"pagemap.txt", &c)) return false;
    HWND main = WaitMainWindow(c.pid, 180000);
    if (!main) {
        printf("no main window\n");
        return false;
    }
    wchar_t name[64];
    swprintf(name, 64, L"%ls%lu", kDepartmentTreeStatsName, c.pid);
    HANDLE map = nullptr;
    const DepartmentTreeStats* stats = nullptr;
    // The module exists once the page opened it; packs flow once the fleet is loaded.
    const double waitStart = Now();
    testsupport::WaitUntil([&] {
        if (!map) map = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
        if (map && !stats) stats = (const DepartmentTreeStats*)MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
        return stats && stats->stamped > plan.startPacks;
    }, (int)plan.startMs, 500);
    if (!stats || stats->stamped <= plan.startPacks) {
        printf("%d vehicles: no GPS packs reached the module in %.0f s\n%s\n", vehicles, Now() - waitStart,
               sim.Log().substr(0, 2000).c_str());
        if (map) CloseHandle(map);
        return false;
    }
    printf("%d vehicles: packs reached the module %.0f s after the main window showed\n", vehicles, Now() - waitStart);
    Sleep(plan.settleMs);
    DepartmentTreeStats* a = new DepartmentTreeStats(*stats);
    const long long sentA = LastStreamCount(sim.Log());
    const double t0 = Now();
    std::vector<double> answers = AnswerTimes(main, plan.windowMs);
    DepartmentTreeStats* b = new DepartmentTreeStats(*stats);
    const long long sentB = LastStreamCount(sim.Log());
    const double t1 = Now();
    const double delivered = (b->delivered - a->delivered) / (t1 - t0);
    const double sent = (sentB - sentA) / (t1 - t0);
    const double p50 = LatencyPercentile(*a, *b, 0.50), p99 = LatencyPercentile(*a, *b, 0.99);
    const double answerP99 = Percentile(answers, 0.99);
    printf("%d vehicles over %.1f s: sent %.0f packs/s, delivered to the module %.0f packs/s, "
           "socket->module p50 %.0f ms p99 %.0f ms (%ld stamped packs), UI answer p50 %.2f ms p99 %.2f ms "
           "(%u answers; idle p99 %.2f ms)\n",
           vehicles, t1 - t0, sent, delivered, p50, p99, (long)(b->stamped - a->stamped), Percentile(answers, 0.5),
           answerP99, (unsigned)answers.size(), idleP99);
    printf("TABLE,live fleet %d vehicles: packs delivered to a module,%.0f,packs/s,%.0f,packs/s sent,%.2f,"
           "%d packs/s sustained\n",
           vehicles, delivered, sent, sent > 0 ? delivered / sent : 0.0, plan.rate);
    printf("TABLE,live fleet %d vehicles: socket -> module (age of the data delivered) p50,%.0f,ms,%.0f,ms p99,,\n",
           vehicles, p50, p99);
    printf("TABLE,live fleet %d vehicles: UI thread answer p99,%.2f,ms,%.2f,ms idle,%.2f,\n", vehicles, answerP99,
           idleP99, idleP99 > 0 ? answerP99 / idleP99 : 0.0);
    delete a;
    delete b;
    UnmapViewOfFile(stats);
    CloseHandle(map);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const Plan& plan = TakeShortSwitch(&argc, argv) ? kShortPlan : kFullPlan;
    testsupport::TempDir idleDir;
    const std::wstring idleRoot = idleDir.path() + L"\\";
    if (!Install(idleRoot)) {
        printf("the program folder was not laid out\n");
        return 1;
    }
    testsupport::WriteFileBytes(idleRoot + L"pagemap.txt", "http://vantrel.home/ = " + Narrow(idleRoot) + "Home\r\n");
    const double idleP99 = IdleAnswerP99(idleRoot, idleRoot + L"pagemap.txt", plan.idleMs);
    printf("idle shell: UI answer p99 %.2f ms (a window message sent from this process and answered)\n", idleP99);
    bool ok = true;
    for (int i = 0; i < plan.fleetCount; ++i)
        ok = RunFleet(plan, plan.fleets[i].vehicles, plan.fleets[i].departments, idleP99) && ok;
    return ok ? 0 : 1;
}

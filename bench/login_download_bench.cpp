// Logs in to the login server (tools/gps_sim_login.py) on loopback and
// downloads 1,000 departments and 100,000 vehicles. Prints the wall time from
// the accepted login to "all data loaded" (this includes the protocol's 7 s of
// quiet before the records are asked for), the transfer time from the first
// record to the last, and the client's peak memory; then the same vehicle
// records through the dispatch of a session without a network, as baseline.
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TestFrames.h"
#include "TestSupport.h"
#include "session/BaseLoginInfo.h"

namespace {

// Fewer in a short run, set before anything is built.
int g_departments = 1000;
int g_vehicles = 100000;

class CBenchSession : public CBaseLoginInfo
{
public:
    using CBaseLoginInfo::DispatchFrame;
    std::atomic<double> loginAt{0}, firstRecordAt{0};
    std::atomic<int> validated{-1};

private:
    int CB_ValidateResult(int result, const char*) override
    {
        loginAt = Now();
        validated = result;
        return 1;
    }
    void CB_RecvDepartment2(CBaseDepartmentInfo* dep, int) override
    {
        if (dep && firstRecordAt == 0) firstRecordAt = Now();
    }
    void CB_RecvBusinfo2(CBaseBusInfo* bus, int) override
    {
        if (bus && firstRecordAt == 0) firstRecordAt = Now();
    }
};

size_t PeakBytes(size_t* workingSet)
{
    PROCESS_MEMORY_COUNTERS pmc;
    memset(&pmc, 0, sizeof pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    *workingSet = pmc.PeakWorkingSetSize;
    return pmc.PeakPagefileUsage;
}

size_t CurrentBytes()
{
    PROCESS_MEMORY_COUNTERS pmc;
    memset(&pmc, 0, sizeof pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.PagefileUsage;
}

std::vector<unsigned char> Frame(int command, const std::vector<unsigned char>& payload)
{
    return testsupport::UnescapedFrame(command, 0, payload);
}

// The vehicle records through the dispatch alone (no socket, no simulator).
// One frame buffer is patched per record, so the figure is the dispatch's and
// not the building of test frames.
double OfflineDispatch()
{
    CBenchSession s;
    std::vector<unsigned char> counts(8, 0);
    memcpy(&counts[0], &g_departments, 4);
    memcpy(&counts[4], &g_vehicles, 4);
    std::vector<unsigned char> f = Frame(56, counts);
    s.DispatchFrame(f.data(), (int)f.size());
    std::vector<unsigned char> rec(255, 0);
    rec[186] = 1;
    rec[212] = 0x80;
    std::vector<unsigned char> frame = Frame(52, rec);
    unsigned char* p = frame.data() + 7;
    double start = Now();
    for (int n = 1; n <= g_vehicles; ++n)
    {
        int id = 100000 + n, dep = 1000 + (n - 1) % g_departments + 1;
        memcpy(p + 0, &n, 4);
        memcpy(p + 4, &id, 4);
        memcpy(p + 16, &n, 4);   // SIM id bytes
        snprintf((char*)p + 20, 20, "V%06d", n);
        memcpy(p + 114, &dep, 4);
        unsigned char x = 0;
        for (size_t i = 1; i + 2 < frame.size(); ++i) x ^= frame[i];
        frame[frame.size() - 2] = x;
        s.DispatchFrame(frame.data(), (int)frame.size());
    }
    return Now() - start;
}

// What the machine charges for memory never touched before: one write per
// vehicle object's worth of fresh pages, as the download's new objects get.
double FreshMemoryTouch()
{
    const size_t stride = sizeof(CBaseBusInfo);
    const size_t bytes = stride * (size_t)g_vehicles;
    unsigned char* p = (unsigned char*)VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return 0;
    double start = Now();
    for (size_t at = 0; at < bytes; at += stride) memset(p + at, 1, stride);
    double took = Now() - start;
    VirtualFree(p, 0, MEM_RELEASE);
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    if (TakeShortSwitch(&argc, argv)) {
        g_departments = 20;
        g_vehicles = 2000;
    }
    testsupport::SimulatorPeer sim;
    if (!sim.Start("gps_sim_login.py", "--accept-any --departments " + std::to_string(g_departments) + " --vehicles " +
                                           std::to_string(g_vehicles)))
    {
        printf("login server did not start\n");
        return 1;
    }
    const int port = sim.port();
    const size_t before = CurrentBytes();
    double loaded = 0, login = 0, first = 0;
    int deps = 0, buses = 0;
    {
        CBenchSession s;
        const unsigned char options[5] = {0, 1, 0, 0, 0};
        s.AddServerList("Sim", "127.0.0.1", port);
        s.SetUserInfo("bench", "bench", 0);
        s.SetLoginGPSServerParam(options);
        s.SetAutoConnectFlag(1);
        s.StartConnectServer(nullptr, 0, false);
        for (int waited = 0; waited < 180000 && !s.IsSuccessDownDepBus(); waited += 10) Sleep(10);
        loaded = Now();
        login = s.loginAt;
        first = s.firstRecordAt;
        s.GetDepBusCount(&deps, &buses);
        if (!s.IsSuccessDownDepBus() || s.validated != 1)
        {
            printf("download did not complete: %d departments, %d vehicles\n", deps, buses);
            return 1;
        }
    }
    size_t peakWorkingSet = 0;
    const size_t peak = PeakBytes(&peakWorkingSet);
    sim.Stop();
    const double offline = OfflineDispatch();
    const double touch = FreshMemoryTouch();

    printf("download from the login server on loopback: %d departments, %d vehicles\n", deps, buses);
    printf("  login accepted -> all data loaded : %8.2f s (includes the 7 s quiet before the request)\n",
           loaded - login);
    printf("  login accepted -> first record    : %8.2f s (the quiet, counted in whole seconds by a 3 s cycle)\n",
           first - login);
    printf("  first record   -> all data loaded : %8.2f s (%.0f vehicles/s)\n", loaded - first,
           g_vehicles / (loaded - first));
    printf("  client peak memory (commit)       : %8.1f MiB (%.1f MiB before login)\n", peak / 1048576.0,
           before / 1048576.0);
    printf("  client peak working set           : %8.1f MiB\n", peakWorkingSet / 1048576.0);
    printf("  vehicle object size               : %8u bytes (x %d = %.1f MiB)\n", (unsigned)sizeof(CBaseBusInfo),
           g_vehicles, sizeof(CBaseBusInfo) * (double)g_vehicles / 1048576.0);
    printf("baseline: the same %d vehicle records through the dispatch without a network: %.2f s (%.0f vehicles/s)\n",
           g_vehicles, offline, g_vehicles / offline);
    printf("  ratio transfer / dispatch alone   : %8.2f\n", (loaded - first) / offline);
    printf("first write to %d objects' worth of fresh memory: %.2f s\n", g_vehicles, touch);
    printf("TABLE,download: %d vehicles through the dispatch (no network),%.0f,vehicles/s,%.0f,fresh-touch/s,%.2f,"
           ">=100000 vehicles/s (peak working set %.0f MiB)\n",
           g_vehicles, g_vehicles / offline, touch > 0 ? g_vehicles / touch : 0.0, touch > 0 ? offline / touch : 0.0,
           peakWorkingSet / 1048576.0);
    printf("TABLE,login accepted -> all loaded (%d vehicles on loopback),%.2f,s,7.00,s quiet,%.2f,<= quiet + 2 s\n",
           g_vehicles, loaded - login, (loaded - login) - 7.0);
    return 0;
}

// Synchronous page calls through the bridge with a real render process: the
// page calls ExcuteFunction 50 times in a loop and times itself; the host's
// callback answers with N bytes. Baseline, measured in the same run: the
// result file of one call written, read back and deleted, without the block
// and the cross-process message. Like the shell, this program binds Saffrel
// through the binder and is also CEF's render process.
#include <benchmark/benchmark.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "SyncCallTransport.h"
#include "TableReporter.h"
#include "BenchPages.h"
#include "TestSupport.h"
#include "cef/CEF_Mgr.h"

namespace {

// fewer in a short run
int g_callsPerRound = 50;
int g_resultFileRounds = 100;
std::string g_module;
std::string g_answer;
std::string g_report;
bool g_loaded = false;

struct CallFigures
{
    double perCallUs, resultFileUs;
};
std::map<int, CallFigures> g_figures;   // by answer bytes

int OnEvent(const char*, tagCEF_REGISTER_CALLBACK_INFO*, JSEventRecord* e)
{
    if (e->strName == "ExcuteFunction") e->strResult = g_answer;
    if (e->strName == "Evt_CompletedPageLoaded") g_loaded = true;
    if (e->strName == "Evt_ReturnSpecialPoint" && !e->vecArgs.empty()) g_report = e->vecArgs[0];
    return 0;
}

// Polls every 5 ms: the figures are the calls' own times.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) { return testsupport::PumpUntil(pred, timeoutMs, 5); }

double NowUs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1e6 * (double)c.QuadPart / (double)f.QuadPart;
}

// Microseconds for one result file of `bytes` written, read and deleted.
double ResultFileUs(size_t bytes)
{
    std::string answer(bytes, 'a'), back;
    int id = 0;
    NewSyncCallId(&id);
    const int rounds = g_resultFileRounds;
    double t0 = NowUs();
    for (int i = 0; i < rounds; ++i) {
        WriteResultFile(id, answer);
        ReadResultFile(id, &back);
        DeleteFileW(ResultFilePath(id).c_str());
    }
    return (NowUs() - t0) / rounds;
}

void BM_SyncPageCall(benchmark::State& state)
{
    CCEF_Mgr* mgr = CCEF_Mgr::GetCEFInstance();
    if (g_module.empty()) {
        state.SkipWithError("no module");
        return;
    }
    g_answer.assign((size_t)state.range(0), 'a');
    double baseline = ResultFileUs((size_t)state.range(0));
    double pageMs = 0;
    for (auto _ : state) {
        g_report.clear();
        CEF_ArgList args{std::to_string(g_callsPerRound)};
        mgr->CEF_EXECUTEJSFUNCTION(g_module.c_str(), "run", args);
        if (!PumpUntil([] { return !g_report.empty(); }, 60000)) {
            state.SkipWithError("the page did not report");
            return;
        }
        // "done:<ms>:<answer bytes received>"
        double ms = atof(g_report.c_str() + 5);
        state.SetIterationTime(ms / 1000.0);
        pageMs += ms;
    }
    double perCallUs = 1000.0 * pageMs / ((double)state.iterations() * g_callsPerRound);
    state.counters["us/call"] = perCallUs;
    state.counters["file_us"] = baseline;
    state.counters["x_file"] = baseline > 0 ? perCallUs / baseline : 0;
    g_figures[(int)state.range(0)] = CallFigures{perCallUs, baseline};
}

}  // namespace

int main(int argc, char** argv)
{
    CCEF_Mgr::InitCEFInstance();
    CCEF_Mgr* mgr = CCEF_Mgr::GetCEFInstance();
    int bound = mgr->LoadCEF(testsupport::ExeFolder() + L"Saffrel.dll", GetModuleHandleW(nullptr));
    if (bound == -1) return 1;   // a CEF sub-process has ended

    testsupport::TempDir temp;
    ServeBenchPages(temp);

    HWND parent = nullptr;
    if (bound == 1) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PageCallBench";
        RegisterClassW(&wc);
        parent = CreateWindowW(L"PageCallBench", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        std::string id = mgr->GetCEFModeID();
        tagCEF_REGISTER_CALLBACK_INFO info = {nullptr, 0, 0, 1, OnEvent};
        mgr->CEF_REGISTERCALLBACK(id.c_str(), &info);
        RECT rc = {0, 0, 380, 260};
        mgr->CEF_CREATEMODULE(id.c_str(), parent, rc, "http://bench.test/page_call.html", GetModuleHandleW(nullptr), 0);
        // the page knows its host window once its first load has finished
        if (PumpUntil([] { return g_loaded; }, 60000)) g_module = id;
    }

    const bool shortRun = InitializeBenchmarks(&argc, argv);
    if (shortRun) {
        g_callsPerRound = 10;
        g_resultFileRounds = 10;
    }
    benchmark::RegisterBenchmark("BM_SyncPageCall", BM_SyncPageCall)
        ->Arg(64)
        ->Arg(20000)
        ->UseManualTime()
        ->Iterations(shortRun ? 1 : 10)
        ->Unit(benchmark::kMillisecond);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& f : g_figures)
        printf("TABLE,synchronous page call with a %d-byte answer,%.1f,us/call,%.1f,us result file alone,%.2f,\n",
               f.first, f.second.perCallUs, f.second.resultFileUs,
               f.second.resultFileUs > 0 ? f.second.perCallUs / f.second.resultFileUs : 0.0);
    if (!g_module.empty()) mgr->CEF_DESTROYMODULE(g_module.c_str());
    if (parent) DestroyWindow(parent);
    mgr->UnLoadCEF();
    CCEF_Mgr::DeleteCEFInatance();
    return reporter.failed ? 1 : 0;
}

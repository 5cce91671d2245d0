// Memory over a long session: a page logs console lines from a timer (ten
// every 2 ms, as a busy page does) through the real bridge and render
// process; after each batch the render process's private bytes are read. A
// figure that keeps growing from batch to batch is memory kept per line.
// Like the shell, this program binds Saffrel through the binder and is also
// CEF's render process.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BenchPages.h"
#include "TestSupport.h"
#include "cef/CEF_Mgr.h"

namespace {

std::string g_report;
bool g_loaded = false;

int OnEvent(const char*, tagCEF_REGISTER_CALLBACK_INFO*, JSEventRecord* e)
{
    if (e->strName == "Evt_CompletedPageLoaded") g_loaded = true;
    if (e->strName == "Evt_ReturnSpecialPoint" && !e->vecArgs.empty()) g_report = e->vecArgs[0];
    return 0;
}

// The largest private bytes among this program's child processes (the render
// process of the page; spares hold little).
size_t RenderPrivateBytes()
{
    size_t most = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        if (pe.th32ParentProcessID != GetCurrentProcessId()) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pe.th32ProcessID);
        if (!p) continue;
        PROCESS_MEMORY_COUNTERS_EX pmc = {};
        pmc.cb = sizeof pmc;
        if (GetProcessMemoryInfo(p, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) {
            // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows
            const size_t bytes = pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
            if (bytes > most) most = bytes;
        }
        CloseHandle(p);
    }
    CloseHandle(snap);
    return most;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    CCEF_Mgr::InitCEFInstance();
    CCEF_Mgr* mgr = CCEF_Mgr::GetCEFInstance();
    int bound = mgr->LoadCEF(testsupport::ExeFolder() + L"Saffrel.dll", GetModuleHandleW(nullptr));
    if (bound == -1) return 1;   // a CEF sub-process has ended
    if (bound != 1) return 1;

    testsupport::TempDir temp;
    ServeBenchPages(temp);
    SetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", L"0");

    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ConsoleLinesBench";
    RegisterClassW(&wc);
    HWND parent = CreateWindowW(L"ConsoleLinesBench", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    std::string id = mgr->GetCEFModeID();
    tagCEF_REGISTER_CALLBACK_INFO info = {nullptr, 0, 0, 1, OnEvent};
    mgr->CEF_REGISTERCALLBACK(id.c_str(), &info);
    RECT rc = {0, 0, 380, 260};
    mgr->CEF_CREATEMODULE(id.c_str(), parent, rc, "http://bench.test/console_lines.html", GetModuleHandleW(nullptr), 0);
    int failed = 0;
    if (!testsupport::PumpUntil([] { return g_loaded; }, 120000)) {
        fprintf(stderr, "the page did not load\n");
        failed = 1;
    }
    const int batch = shortRun ? 2000 : 20000, batches = shortRun ? 3 : 10;
    std::vector<size_t> bytes{RenderPrivateBytes()};
    for (int b = 0; b < batches && !failed; ++b) {
        const double t0 = Now();
        g_report.clear();
        CEF_ArgList args{std::to_string(batch)};
        mgr->CEF_EXECUTEJSFUNCTION(id.c_str(), "log", args);
        if (!testsupport::PumpUntil([] { return !g_report.empty(); }, 120000)) {
            fprintf(stderr, "the page did not report\n");
            failed = 1;
            break;
        }
        bytes.push_back(RenderPrivateBytes());
        fprintf(stderr, "%s, %.0f KB, %.1f s\n", g_report.c_str(), bytes.back() / 1024.0, Now() - t0);
    }
    // the host's pushes, each a line of the page's too, as a live fleet sends them
    const int pushBatch = shortRun ? 500 : 5000;
    std::vector<size_t> pushBytes{RenderPrivateBytes()};
    for (int b = 0; b < batches && !failed; ++b) {
        const double t0 = Now();
        for (int i = 0; i < pushBatch; ++i) {
            CEF_ArgList push{"{\"id\": " + std::to_string(i % 40) + ", \"lon\": 116.397, \"lat\": 39.908, \"speed\": 42}"};
            mgr->CEF_EXECUTEJSFUNCTION(id.c_str(), "push", push);
            if (i % 50 == 0) testsupport::PumpFor(1);
        }
        g_report.clear();
        CEF_ArgList args{"10"};
        mgr->CEF_EXECUTEJSFUNCTION(id.c_str(), "log", args);
        if (!testsupport::PumpUntil([] { return !g_report.empty(); }, 120000)) {
            fprintf(stderr, "the page did not report after the pushes\n");
            failed = 1;
            break;
        }
        pushBytes.push_back(RenderPrivateBytes());
        fprintf(stderr, "pushes %d, %.0f KB, %.1f s\n", (b + 1) * pushBatch, pushBytes.back() / 1024.0, Now() - t0);
    }
    for (size_t i = 0; i < pushBytes.size(); ++i)
        printf("TABLE,render process private bytes after %d pushes of the host,%.0f,KB\n", (int)i * pushBatch,
               pushBytes[i] / 1024.0);
    for (size_t i = 0; i < bytes.size(); ++i)
        printf("TABLE,render process private bytes after %d console lines,%.0f,KB\n", (int)i * batch,
               bytes[i] / 1024.0);
    if (bytes.size() > 2)
        printf("TABLE,growth per thousand lines after the first batch,%.1f,KB\n",
               ((double)bytes.back() - (double)bytes[1]) / 1024.0 / ((bytes.size() - 2) * batch / 1000.0));
    mgr->CEF_DESTROYMODULE(id.c_str());
    DestroyWindow(parent);
    mgr->UnLoadCEF();
    CCEF_Mgr::DeleteCEFInatance();
    return failed;
}

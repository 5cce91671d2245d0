// The crashing process of the crash report tests: a program of its own, so it
// is no case of the test suite. Usage: VantrelCrashChild <case> <folder>.
// Installs the crash filter with its Dump folder under <folder>, then faults
// the way <case> says; the filter ends the process with the exception code.
// Exits 2 on a bad command line, 3 when it survived its fault.
#pragma GCC optimize("no-omit-frame-pointer", "no-optimize-sibling-calls")
#include <windows.h>

#include <string>

#include "CrashReport.h"

namespace {

volatile int* volatile g_null = nullptr;
volatile int g_sink = 0;

__attribute__((noinline)) int Recurse(int depth)
{
    if (depth == 0) {
        *g_null = 1;   // write to address 0
        return 0;
    }
    int r = Recurse(depth - 1);   // no tail call: each level keeps its frame
    g_sink = g_sink + r;
    return r + depth;
}

DWORD WINAPI CrashThread(void* kind)
{
    std::wstring how = static_cast<const wchar_t*>(kind);
    if (how == L"outside") {
        // An address released just before: in no module and unreadable.
        void* gone = VirtualAlloc(NULL, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        VirtualFree(gone, 0, MEM_RELEASE);
        reinterpret_cast<void (*)()>(gone)();
    } else if (how == L"deep") {
        Recurse(30);
    } else if (how == L"raise") {
        // The fault as the system reports a write to address 0. Under the
        // emulator that runs these tests a real fault may arrive as an
        // illegal instruction, so the other cases take whatever code comes.
        ULONG_PTR info[2] = {1, 0};
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, info);
    } else {
        *g_null = 1;
    }
    return 0;
}

// Wine's DbgHelp reads the debug information of every module at each dump of
// a process that has not set it up (seconds under the emulation); set up with
// symbols read on demand it writes the same dump at once. The library is the
// one the crash functions were bound to.
void SetUpSymbolsOnDemand()
{
    HMODULE dbghelp = GetModuleHandleW(L"DBGHELP.DLL");
    if (!dbghelp)
        return;
    typedef DWORD(WINAPI * SetOptionsFn)(DWORD);
    typedef BOOL(WINAPI * InitializeFn)(HANDLE, PCWSTR, BOOL);
    auto setOptions = reinterpret_cast<SetOptionsFn>(GetProcAddress(dbghelp, "SymSetOptions"));
    auto initialize = reinterpret_cast<InitializeFn>(GetProcAddress(dbghelp, "SymInitializeW"));
    if (!setOptions || !initialize)
        return;
    const DWORD kDeferredLoads = 0x00000004;   // SYMOPT_DEFERRED_LOADS
    setOptions(kDeferredLoads);
    initialize(GetCurrentProcess(), nullptr, FALSE);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    std::wstring kind = argv[1];
    SetCrashReportFolder(argv[2]);
    BindCrashFunctions();
    if (kind == L"nodbghelp")
        g_CrashFunctions.MiniDumpWriteDump = nullptr;
    else
        SetUpSymbolsOnDemand();
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    HANDLE thread = CreateThread(NULL, 0, CrashThread, &kind[0], 0, NULL);
    WaitForSingleObject(thread, INFINITE);
    return 3;
}

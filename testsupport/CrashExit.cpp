// Compiled into every test program: a crash ends the process at once with a
// line naming the exception and its module. Without it the platform starts
// its debugger, which waits for a user, and the test hangs until its time-out.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* r = pointers ? pointers->ExceptionRecord : nullptr;
    void* address = r ? r->ExceptionAddress : nullptr;
    char module[MAX_PATH] = "?";
    HMODULE owner = NULL;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &owner))
        GetModuleFileNameA(owner, module, MAX_PATH);
    char line[MAX_PATH + 160];
    int n = snprintf(line, sizeof line, "\nunhandled exception 0x%08lx at %p (%s) on thread %lu: test process ends\n",
                     r ? r->ExceptionCode : 0ul, address, module, GetCurrentThreadId());
    DWORD written = 0;
    // Straight to the handle: the C runtime's stream lock may be held by the thread that crashed.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, n > 0 ? (DWORD)n : 0, &written, NULL);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct Install
{
    Install() { SetUnhandledExceptionFilter(EndOnCrash); }
} g_install;

}  // namespace

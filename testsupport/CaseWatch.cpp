// Compiled into every test program: when CTest gives the run a time-out
// (GPS_TEST_TIMEOUT_S, set on every test), the process ends a minute before
// it with a line naming the case that runs and where it waits (WaitMark),
// after the lines it has printed so far. A run killed at CTest's time-out
// loses what was still buffered and says nothing of where it stood.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

const DWORD kMarginS = 60;   // Wine's start before the process, and the report itself

SRWLOCK g_lock = SRWLOCK_INIT;
std::string g_case;          // the case under way, "" between cases
ULONGLONG g_caseStart = 0;
DWORD g_budgetS = 0;

// Milliseconds since the process was created, as the system counts it.
ULONGLONG ProcessAgeMs()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER c, n;
    c.LowPart = created.dwLowDateTime;
    c.HighPart = created.dwHighDateTime;
    n.LowPart = now.dwLowDateTime;
    n.HighPart = now.dwHighDateTime;
    return n.QuadPart > c.QuadPart ? (n.QuadPart - c.QuadPart) / 10000 : 0;
}

DWORD WINAPI Flush(void*)
{
    fflush(nullptr);
    return 0;
}

DWORD WINAPI Watch(void*)
{
    for (;;) {
        Sleep(1000);
        if (ProcessAgeMs() / 1000 < g_budgetS) continue;
        AcquireSRWLockShared(&g_lock);
        const std::string name = g_case;
        const ULONGLONG caseMs = g_caseStart ? GetTickCount64() - g_caseStart : 0;
        ReleaseSRWLockShared(&g_lock);
        // What the cases printed first; a thread stuck inside the C runtime's
        // stream lock must not hold the report too.
        HANDLE flusher = CreateThread(nullptr, 0, Flush, nullptr, 0, nullptr);
        if (flusher) {
            WaitForSingleObject(flusher, 5000);
            CloseHandle(flusher);
        }
        char line[1024];
        const int n = snprintf(line, sizeof line,
                               "\n%s has run %lu s and the test's time-out is %lu s away: %s. The test process ends.\n",
                               name.empty() ? "the test program (between cases)" : name.c_str(),
                               (unsigned long)(caseMs / 1000), (unsigned long)kMarginS,
                               testsupport::WaitMark::Describe().c_str());
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, n > 0 ? (DWORD)n : 0, &written, nullptr);
        TerminateProcess(GetCurrentProcess(), 5);
    }
}

class CaseWatch : public ::testing::EmptyTestEventListener
{
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        const char* timeout = getenv("GPS_TEST_TIMEOUT_S");
        const long s = timeout ? atol(timeout) : 0;
        if (s <= (long)kMarginS) return;
        g_budgetS = (DWORD)s - kMarginS;
        HANDLE t = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
        if (t) CloseHandle(t);
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        AcquireSRWLockExclusive(&g_lock);
        g_case = std::string(info.test_suite_name()) + "." + info.name();
        g_caseStart = GetTickCount64();
        ReleaseSRWLockExclusive(&g_lock);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        AcquireSRWLockExclusive(&g_lock);
        g_case.clear();
        g_caseStart = 0;
        ReleaseSRWLockExclusive(&g_lock);
    }
};

struct Install
{
    Install() { ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatch); }
} g_install;

}  // namespace

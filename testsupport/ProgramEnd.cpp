// Compiled into every test program: once the cases have run and the program's
// own static objects are gone, the process ends at once with the result of
// the cases. Wine's ordinary exit first tells its server that the process is
// gone and only then runs the exit handlers of its Linux libraries; the server
// kills a process still running half a second later, and on a loaded machine
// (32-bit Wine under an emulator) those handlers take longer, so a run whose
// cases had all passed was reported killed. Ending here leaves that step out.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

bool g_ran = false;      // the cases ran (not a listing, not a child mode of the program)
bool g_failed = false;   // as RUN_ALL_TESTS counts it, over all repeats

class ResultKeeper : public ::testing::EmptyTestEventListener
{
    void OnTestIterationEnd(const ::testing::UnitTest& unitTest, int) override
    {
        if (!unitTest.Passed()) g_failed = true;
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { g_ran = true; }
};

void EndWithTheResult()
{
    if (!g_ran) return;   // the ordinary exit
    fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), g_failed ? 1 : 0);
}

struct Install
{
    Install()
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ResultKeeper);
        atexit(EndWithTheResult);   // first registered: runs after the other static objects' ends
    }
};

// Before the program's other static objects, so its exit handler runs after theirs.
Install g_install __attribute__((init_priority(101)));

}  // namespace

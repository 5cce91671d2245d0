// Tests that run the whole program shorten the session's waits the way the
// in-process tests do: VANTREL_TEST_SESSION names an auto-reset event of the
// test; the link's cycles and connection waits are short, and each time the
// test sets the event the session's clock moves 8 s ahead, so that a quiet
// time the test has seen begin is over at once. Without the variable (every
// real start) nothing changes.
#include "TestSessionWaits.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "LogWriter.h"
#include "session/BaseLoginInfo.h"
#include "transport/ClientSocket.h"

namespace shellproc {

namespace {

std::atomic<long> g_nSessionClockAheadSec(0);

void AheadSessionClock(SYSTEMTIME* st)
{
    GetLocalTime(st);
    const long ahead = g_nSessionClockAheadSec.load();
    if (ahead) CBaseLoginInfo::ShiftTime(st, ahead);
}

DWORD WINAPI SessionClockSkips(LPVOID event)
{
    while (WaitForSingleObject((HANDLE)event, INFINITE) == WAIT_OBJECT_0) g_nSessionClockAheadSec += 8;
    return 0;
}

}  // namespace

void UseTestSessionWaits()
{
    wchar_t name[MAX_PATH] = {0};
    const DWORD n = GetEnvironmentVariableW(L"VANTREL_TEST_SESSION", name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE skip = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (!skip) return;
    HANDLE thread = CreateThread(NULL, 0, SessionClockSkips, skip, 0, NULL);
    if (!thread) {
        CloseHandle(skip);
        return;
    }
    CloseHandle(thread);
    tagLoginInfoTimings t = DefaultLoginInfoTimings();
    t.dwConnectCycleMs = 100;
    t.dwScanCycleMs = 200;
    CBaseLoginInfo::SetDefaultTimings(&t);
    CBaseLoginInfo::SetClock(&AheadSessionClock);
    CClientSocket::SetConnectWaits(50, 50);
    CLogWriter::WriteFormat(L"_tWinMain : the test's short session waits");
}

}  // namespace shellproc

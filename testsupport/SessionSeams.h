// The session's test seams as the test programs use them. Header-only: only
// programs that link the session library include it.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "TestSupport.h"
#include "session/BaseLoginInfo.h"
#include "transport/ClientSocket.h"

// The session's registry key (the server index) is the test process's own,
// removed when the process ends: test programs running side by side share
// the registry and must never read or leave each other's value. One instance
// in every program that includes this header.
struct PrivateSessionRegKey
{
    std::string path;
    PrivateSessionRegKey()
        : path(std::string(CBaseLoginInfo::kRegKeyPath) + "test_" + std::to_string(GetCurrentProcessId()) + "\\")
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());   // left by an earlier process of the same id
        CBaseLoginInfo::SetRegKeyPath(path.c_str());
    }
    ~PrivateSessionRegKey()
    {
        CBaseLoginInfo::SetRegKeyPath(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    }
};
inline PrivateSessionRegKey g_privateSessionRegKey;

// A connection attempt waits 1 s between starting its receive thread and
// connecting (0.5 s after a proxy handshake): the thread's socket events are
// latched, so the tests connect after a short wait. One instance in every
// program that includes this header.
struct ShortConnectWaits
{
    ShortConnectWaits() { CClientSocket::SetConnectWaits(50, 50); }
    ~ShortConnectWaits()
    {
        CClientSocket::SetConnectWaits(CClientSocket::DIRECT_CONNECT_WAIT_MS, CClientSocket::PROXY_CONNECT_WAIT_MS);
    }
};
inline ShortConnectWaits g_shortConnectWaits;

namespace testsupport {

// The session's local clock running ahead of the real one by
// g_sessionClockAhead seconds, so the link's quiet times pass at once.
inline std::atomic<int> g_sessionClockAhead(0);
inline void AheadSessionClock(SYSTEMTIME* st)
{
    GetLocalTime(st);
    CBaseLoginInfo::ShiftTime(st, g_sessionClockAhead.load());
}

// A login against a simulator without real waits: short link cycles and the
// ahead clock (from 0) while it lives; both are restored when it goes.
class FastSessionLink
{
public:
    FastSessionLink()
    {
        tagLoginInfoTimings t = DefaultLoginInfoTimings();
        t.dwConnectCycleMs = 100;
        t.dwScanCycleMs = 200;
        CBaseLoginInfo::SetDefaultTimings(&t);
        g_sessionClockAhead = 0;
        CBaseLoginInfo::SetClock(&AheadSessionClock);
    }
    ~FastSessionLink()
    {
        CBaseLoginInfo::SetDefaultTimings(nullptr);
        CBaseLoginInfo::SetClock(nullptr);
    }
    FastSessionLink(const FastSessionLink&) = delete;
    FastSessionLink& operator=(const FastSessionLink&) = delete;

    // Past the download's quiet time (7 s without progress) before records
    // are requested.
    static void SkipQuietTime(int seconds = 8) { g_sessionClockAhead += seconds; }
};

// Waits until n more cycles of the session's connection thread have run;
// false after timeoutMs. A check that nothing happened waits for this rather
// than for a fixed time, in which a loaded machine may run no cycle at all.
inline bool WaitConnectCycles(const CBaseLoginInfo& session, int n, int timeoutMs = 15000)
{
    const int until = session.ConnectCyclesRun() + n;
    return WaitUntil([&] { return session.ConnectCyclesRun() >= until; }, timeoutMs, 10);
}

}  // namespace testsupport

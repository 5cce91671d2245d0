// A server given by a host name whose name server never answers: the
// operator's Logout, a close and the session's end never wait for the lookup.
//
// The lookup is real. The case runs again in a test process of its own whose
// /etc/resolv.conf (in a mount namespace of its own, which nothing else sees)
// names tools/silent_dns.py on a loopback address: Wine's gethostbyname goes
// to the host's resolver, which then waits minutes (30 s for the first of
// five tries, each try twice the one before) for an answer that never comes.
#include <gtest/gtest.h>

#include "SilentNameServer.h"
#include "TestSupport.h"
#include "session/BaseLoginInfo.h"

#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "SessionTestSupport.h"

namespace {

const char kChildCase[] = "SessionNameLookup.DISABLED_InAProcessWhoseNameServerIsSilent";

class LoginServer : public testsupport::SimulatorPeer
{
public:
    bool Start()
    {
        return SimulatorPeer::Start("gps_sim_login.py", "--user op --password secret --departments 1 --vehicles 1");
    }
};

void Configure(CRecordingSession& s, const char* host, int port)
{
    static const unsigned char kShellOptions[5] = {0, 1, 0, 0, 0};
    s.AddServerList("Sim", host, port);
    s.SetUserInfo("op", "secret", 0);
    s.SetLoginGPSServerParam(kShellOptions);
    s.SetAutoConnectFlag(1);
}

// Threads of this process that started in the given module's code.
int CountThreadsStartedIn(HMODULE module)
{
    typedef LONG(NTAPI * QueryThread)(HANDLE, int, PVOID, ULONG, PULONG);
    const int kStartAddress = 9;   // ThreadQuerySetWin32StartAddress
    QueryThread query = (QueryThread)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread");
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (!query || snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
        void* start = nullptr;
        HMODULE owner = NULL;
        if (h && query(h, kStartAddress, &start, sizeof start, nullptr) == 0 &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               (LPCWSTR)start, &owner) &&
            owner == module)
            ++n;
        if (h) CloseHandle(h);
    }
    CloseHandle(snap);
    return n;
}

// What the operator's actions do to a session, in the shell's order.
enum Step
{
    STEP_DISCONNECT,   // Logout's and the main window's first step
    STEP_CLOSE,        // the end of the session's threads
    STEP_DELETE,       // the session's end
};

struct StepsCall
{
    CRecordingSession* session;
    std::vector<Step> steps;
    HANDLE done;
};

DWORD WINAPI RunSteps(LPVOID param)
{
    StepsCall* c = static_cast<StepsCall*>(param);
    for (Step step : c->steps) {
        if (step == STEP_DISCONNECT)
            c->session->Disconnect();
        else if (step == STEP_CLOSE)
            c->session->CloseAllThread_NetWork();
        else
            delete c->session;
    }
    SetEvent(c->done);
    return 0;
}

// Runs the steps on a thread of their own, as the user-interface thread
// would; a failure when they do not end within the bound.
void StepsEndWithin(CRecordingSession* s, std::vector<Step> steps, DWORD boundMs)
{
    StepsCall call = {s, steps, CreateEventW(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, &RunSteps, &call, 0, NULL);
    if (!thread) {
        ADD_FAILURE() << "no thread";
        return;
    }
    if (WaitForSingleObject(call.done, boundMs) != WAIT_OBJECT_0)
        ADD_FAILURE() << "held by the name lookup: not ended within " << boundMs << " ms";
    // Still held past the bound: the lookup's whole time-out is far longer.
    testsupport::JoinThreadOrEnd(thread, 30000, "a session's end held by a name lookup");
    CloseHandle(thread);
    CloseHandle(call.done);
}

}  // namespace

typedef SessionFixture SessionNameLookup;

// Only in the process the case below starts: there every name lookup goes to
// the silent name server.
TEST_F(SessionNameLookup, DISABLED_InAProcessWhoseNameServerIsSilent)
{
    testsupport::SilentNameServer dns;
    ASSERT_TRUE(dns.Attach()) << "started only by LogoutAndCloseNeverWaitForASilentNameServer";
    // A case held past its bound ends this process: what it said so far stays.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // (Its own file opens go through the wineserver, which sees the machine's
    // resolv.conf; the host's resolver in this process reads the test's. The
    // queries in the name server's log show which one the lookups use.)
    auto readLog = [&] { return dns.Log(); };

    LoginServer sim;
    ASSERT_TRUE(sim.Start());
    int logins = 0;
    auto numericLoginGoesThrough = [&] {
        CRecordingSession again;
        Configure(again, "127.0.0.1", sim.port());
        again.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(again.WaitFor("CB_ValidateResult", 1, 20000)) << sim.Log();
        EXPECT_EQ(1, again.Last("CB_ValidateResult").a);
        EXPECT_EQ(CBaseLoginInfo::LINK_LOGGED_IN, again.GetLinkState());
        EXPECT_TRUE(sim.WaitForLog("LOGIN op ", 5000, ++logins)) << sim.Log();
        again.Disconnect();
    };
    numericLoginGoesThrough();
    // The link's own threads (a session's, a socket's, a lookup's) start in its DLL.
    HMODULE link = NULL;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, L"Corbisk.dll", &link));
    EXPECT_EQ(0, CountThreadsStartedIn(link));

    const struct
    {
        const char* name;
        const char* host;
        std::vector<Step> steps;
        bool retried;   // disconnected first, the session's own retry then looks the name up again
    } cases[] = {
        {"Logout", "logout.gps-link.test", {STEP_DISCONNECT, STEP_CLOSE, STEP_DELETE}, false},
        {"threads closed", "close.gps-link.test", {STEP_CLOSE, STEP_DELETE}, false},
        {"session deleted", "delete.gps-link.test", {STEP_DELETE}, false},
        {"disconnected, then deleted during the retry's lookup", "retry.gps-link.test", {STEP_DELETE}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingSession* s = new CRecordingSession();
        Configure(*s, c.host, sim.port());
        s->StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !dns.QueryIds(c.host).empty(); }, 20000, 50))
            << readLog();
        if (c.retried) {
            StepsEndWithin(s, {STEP_DISCONNECT}, 10000);
            // The connection thread goes on: its next try looks the name up again.
            EXPECT_TRUE(testsupport::WaitUntil([&] { return dns.QueryIds(c.host).size() >= 2; }, 30000, 50))
                << readLog();
        }
        // Against the resolver's minutes: at once, with room for a loaded machine.
        StepsEndWithin(s, c.steps, 10000);
        // Nothing of the session is left waiting: the next login by address goes through.
        numericLoginGoesThrough();
    }

    // Every lookup is still held, each on a thread of its own, and nothing
    // else of the sessions is left.
    std::set<std::string> held;
    for (const auto& c : cases)
        for (const std::string& id : dns.QueryIds(c.host)) held.insert(id);
    EXPECT_EQ((int)held.size(), CountThreadsStartedIn(link)) << readLog();
    // The name server answers at last: every abandoned lookup ends and frees
    // what it held, and none of them connects for a session that is gone.
    ASSERT_TRUE(dns.Answer());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountThreadsStartedIn(link) == 0; }, 30000, 100))
        << CountThreadsStartedIn(link) << " threads of the link left\n" << readLog();
    // A name that is answered is used.
    {
        CRecordingSession named;
        Configure(named, "answered.gps-link.test", sim.port());
        named.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(named.WaitFor("CB_ValidateResult", 1, 20000)) << readLog() << sim.Log();
        EXPECT_EQ(1, named.Last("CB_ValidateResult").a);
        EXPECT_TRUE(sim.WaitForLog("LOGIN op ", 5000, ++logins)) << sim.Log();
        named.Disconnect();
    }
    EXPECT_EQ(logins, sim.Occurrences("LOGIN op ")) << sim.Log();
}

TEST_F(SessionNameLookup, LogoutAndCloseNeverWaitForASilentNameServer)
{
    testsupport::SilentNameServer dns;
    ASSERT_TRUE(dns.Start()) << dns.error();
    std::string out;
    const int rc = dns.RunCase(kChildCase, 300000, &out);
    EXPECT_EQ(0, rc) << (rc == 97 ? "no mount namespace of its own (the tests run as root)\n" : "") << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

// The login session's connection life cycle against the GPS server simulator
// on loopback, and through a real HTTP CONNECT proxy.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "session/BaseLoginInfo.h"

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "LinkPeers.h"
#include "SessionTestSupport.h"

// ---------------------------------------------------------------------------
// Connection life cycle against the simulator

namespace {

// The simulator with its event log, running a script against its first
// connection. By default it stays silent (no echo, no answers), so only the
// session's own connection rules are at work.
const char kSilentScript[] = "[{\"sleep\": 120}]";

class Simulator : public testsupport::SimulatorPeer
{
public:
    bool Start(const std::string& scriptJson = kSilentScript)
    {
        return SimulatorPeer::Start("gps_sim.py", std::string(), scriptJson);
    }
};

int CountProcessThreads()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    int n = 0;
    DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid) ++n;
    CloseHandle(snap);
    return n;
}

DWORD ReadRegServerIndex()
{
    HKEY key = NULL;
    DWORD value = 0xFFFFFFFF, size = sizeof value, type = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, CBaseLoginInfo::RegKeyPath(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    RegQueryValueExA(key, CBaseLoginInfo::kRegServerIndex, NULL, &type, (BYTE*)&value, &size);
    RegCloseKey(key);
    return type == REG_DWORD ? value : 0xFFFFFFFF;
}

// The callbacks of the connection life cycle (the login and download ones
// come from other parts of the session).
const std::vector<std::string> kLinkCallbacks = {"CB_SetConnectString", "CB_ConnectReturn",
                                                 "CB_EndConnectServer", "CB_ConnectClose"};

std::vector<std::string> Only(const std::vector<std::string>& names, const std::vector<std::string>& keep)
{
    std::vector<std::string> out;
    for (auto& n : names)
        for (auto& k : keep)
            if (n == k) out.push_back(n);
    return out;
}

}  // namespace

typedef SessionFixture SessionLink;

TEST_F(SessionLink, ConnectRaisesCallbacksInOrderAndSendsFrames)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.SetAutoConnectFlag(1);
    s.StartConnectServer("10.9.9.9", 1, true);  // arguments ignored: the list entry is used
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 10000));
    EXPECT_TRUE(sim.WaitForLog("ACCEPT", 5000));

    std::vector<std::string> expect = {"CB_SetConnectString", "CB_ConnectReturn", "CB_EndConnectServer"};
    EXPECT_EQ(expect, Only(s.Names(), kLinkCallbacks));
    std::vector<CallbackEvent> ev = s.Events(kLinkCallbacks);
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(0, ev[0].a);
    EXPECT_EQ(0, ev[0].b);
    EXPECT_EQ(L"连接服务器...", ev[0].text);
    EXPECT_EQ(0, ev[1].a);
    EXPECT_EQ(0, ev[2].a);
    EXPECT_EQ(ev[1].threadId, ev[2].threadId);  // both on the receive thread
    EXPECT_NE(GetCurrentThreadId(), ev[1].threadId);
    // The receive thread moves to phase 1 right after the end-of-connect callback.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s.GetConnectPhase() == 1; }, 5000))
        << "phase " << s.GetConnectPhase();

    // Payload bytes that need escaping reach the server unchanged.
    const unsigned char payload[] = {0x01, 0xAA, 0xAB, 0x02};
    EXPECT_GT(s.SendData(5, 0xAA, payload, sizeof payload), 0);
    EXPECT_TRUE(sim.WaitForLog("RECV 5 170 01aaab02", 5000)) << sim.Log();

    EXPECT_TRUE(s.Disconnect());
    EXPECT_EQ("CB_ConnectClose", Only(s.Names(), kLinkCallbacks).back());
    EXPECT_EQ(-1, s.Last("CB_ConnectClose").linkState);
    EXPECT_EQ(0, s.SendData(5, 0, payload, sizeof payload));  // no socket any more
    EXPECT_TRUE(sim.WaitForLog("CLOSED", 5000));
}

TEST_F(SessionLink, ClosedPortsAreRetriedOverTheListAndWrap)
{
    // One entry is retried at once; several are tried in turn and wrap.
    const struct
    {
        int entries;
        int indices[3];
    } cases[] = {{1, {0, 0, 0}}, {2, {0, 1, 0}}};
    for (auto& c : cases)
    {
        CRecordingSession s;
        testsupport::ClosedLoopbackPort closed[2];
        for (int i = 0; i < c.entries; ++i)
            s.AddServerList(("E" + std::to_string(i)).c_str(), "127.0.0.1", closed[i].port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ConnectReturn", 3, 20000));

        std::vector<int> indices, codes;
        for (auto& e : s.Events())
        {
            if (e.name == "CB_SetConnectString") indices.push_back(e.b);
            if (e.name == "CB_ConnectReturn") codes.push_back(e.a);
        }
        ASSERT_GE(indices.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.indices[k], indices[k]) << c.entries << " entries, try " << k;
        for (int code : codes) EXPECT_EQ(WSAECONNREFUSED, code);
        for (auto& n : s.Names()) EXPECT_NE("CB_EndConnectServer", n);  // connect mode 0 never gives up
    }
}

TEST_F(SessionLink, RefusedEntryMovesOnToTheNextThatAnswers)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    CRecordingSession s;
    testsupport::ClosedLoopbackPort closed;
    s.AddServerList("Closed", "127.0.0.1", closed.port());
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    std::vector<std::string> expect = {"CB_SetConnectString", "CB_ConnectReturn", "CB_SetConnectString",
                                       "CB_ConnectReturn", "CB_EndConnectServer"};
    EXPECT_EQ(expect, Only(s.Names(), kLinkCallbacks));
    std::vector<CallbackEvent> ev = s.Events(kLinkCallbacks);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(WSAECONNREFUSED, ev[1].a);
    EXPECT_EQ(1, ev[2].b);
    EXPECT_EQ(0, ev[3].a);
    EXPECT_TRUE(testsupport::WaitUntil([] { return ReadRegServerIndex() == 1; }, 5000))
        << "server index in the registry: " << ReadRegServerIndex();
    // This process's own key: the value under the shared one is other processes' business.
    EXPECT_NE(std::string(CBaseLoginInfo::kRegKeyPath), CBaseLoginInfo::RegKeyPath());
}

TEST_F(SessionLink, PeerCloseGivesLinkLostLogLineAndConnectCloseOnTheReceiveThread)
{
    // "网络已断开" then "调用Disconnect()断开网络" in the module log, in that order,
    // among the lines this case adds (earlier cases of the process wrote some too).
    // Only this process's lines: other test processes share the file.
    auto ownLines = [] { return testsupport::LinesOfProcess(testsupport::TodaysModuleLog(L"Corbisk")); };
    auto acp = [](const wchar_t* w) {
        char buf[128];
        int n = WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof buf, NULL, NULL);
        return std::string(buf, n > 0 ? n - 1 : 0);
    };
    const size_t before = ownLines().size();

    Simulator sim;
    ASSERT_TRUE(sim.Start("[{\"sleep\": 0.3}, {\"close\": true}]"));
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_ConnectClose", 1, 15000));

    std::vector<CallbackEvent> ev = s.Events();
    const CallbackEvent* ret = nullptr;
    const CallbackEvent* close = nullptr;
    for (auto& e : ev)
    {
        if (e.name == "CB_ConnectReturn" && !ret) ret = &e;
        if (e.name == "CB_ConnectClose" && !close) close = &e;
    }
    ASSERT_TRUE(ret && close);
    EXPECT_EQ(0, close->a);
    EXPECT_EQ(-1, close->linkState);
    EXPECT_EQ(ret->threadId, close->threadId);  // raised on the socket's own receive thread
    EXPECT_EQ(0, s.GetConnectPhase());

    // The receive thread writes the lines around the close callback: wait for them.
    std::string log;
    bool inOrder = testsupport::PumpUntil([&]() {
        log = ownLines();
        size_t lost = log.find(acp(L"网络已断开"), before);
        return lost != std::string::npos && log.find(acp(L"调用Disconnect()断开网络"), lost) != std::string::npos;
    }, 10000);
    EXPECT_TRUE(inOrder) << log;
}

static DWORD WINAPI TakeAndLeaveLock(LPVOID param)
{
    CRecordingSession* session = static_cast<CRecordingSession*>(param);
    session->AcquireCS();
    session->ReleaseCS();
    return 0;
}

TEST_F(SessionLink, CallbackTakingTheLockFromAnotherThreadDoesNotDeadlock)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    std::atomic<int> finished(0), calls(0);
    auto takeLockElsewhere = [&](CRecordingSession* self) {
        ++calls;
        HANDLE other = CreateThread(NULL, 0, &TakeAndLeaveLock, self, 0, NULL);
        // Would time out if the session held its lock while raising the callback.
        if (WaitForSingleObject(other, 5000) == WAIT_OBJECT_0) ++finished;
        testsupport::JoinThreadOrEnd(other, 60000, "a thread taking the session lock");
        CloseHandle(other);
    };
    CRecordingSession s;
    s.onConnectReturn = takeLockElsewhere;
    s.onConnectClose = takeLockElsewhere;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    s.Disconnect();  // CB_ConnectClose on this thread
    EXPECT_EQ(2, calls.load());
    EXPECT_EQ(2, finished.load());
}

TEST_F(SessionLink, DestructionJoinsEveryThread)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    // Real cycle periods: the stop events must end the waits at once.
    CBaseLoginInfo::SetDefaultTimings(nullptr);
    const int before = CountProcessThreads();
    CRecordingSession* s = new CRecordingSession();
    s->AddServerList("Sim", "127.0.0.1", sim.port());
    s->StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s->WaitFor("CB_EndConnectServer", 1, 15000));
    EXPECT_GE(CountProcessThreads(), before + 3);  // connection, scan, receive

    DWORD t0 = GetTickCount();
    s->CloseAllThread_NetWork();
    delete s;
    DWORD elapsed = GetTickCount() - t0;
    EXPECT_LT(elapsed, 2000u);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountProcessThreads() <= before; }, 2000))
        << CountProcessThreads() << " threads, " << before << " before";
}

TEST_F(SessionLink, PeerCloseThenDestructionNeverJoinsItself)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start("[{\"close\": true}]"));
    const int before = CountProcessThreads();
    CRecordingSession* s = new CRecordingSession();
    s->AddServerList("Sim", "127.0.0.1", sim.port());
    s->StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s->WaitFor("CB_ConnectClose", 1, 15000));
    // Destroy right away, while the retired socket may not be deleted yet.
    DWORD t0 = GetTickCount();
    delete s;
    EXPECT_LT(GetTickCount() - t0, 3000u);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountProcessThreads() <= before; }, 2000))
        << CountProcessThreads() << " threads, " << before << " before";
}

// ---------------------------------------------------------------------------
// Connection-thread rules before a login is validated

namespace {

class CGatedSession : public CRecordingSession
{
public:
    void ForbidConnecting() { m_bAllowConnect = 0; }
};

int Count(const std::vector<std::string>& names, const char* name)
{
    int n = 0;
    for (auto& x : names) n += x == name;
    return n;
}

}  // namespace

TEST_F(SessionLink, QuietLinkIsRetriedOnlyAfterTheQuietTime)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    testsupport::g_sessionClockAhead = 0;
    CBaseLoginInfo::SetClock(&testsupport::AheadSessionClock);
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    // Three cycles: the last data is younger than 6 s.
    ASSERT_TRUE(testsupport::WaitConnectCycles(s, 3)) << "the connection thread stopped cycling";
    EXPECT_EQ(1, Count(s.Names(), "CB_SetConnectString"));

    testsupport::g_sessionClockAhead = 7;  // no answer for 7 s: the next cycle reconnects
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 2, 15000));
    EXPECT_EQ(2, Count(s.Names(), "CB_SetConnectString"));
    EXPECT_TRUE(sim.WaitForLog("CLOSED", 5000));  // the first connection was dropped
}

TEST_F(SessionLink, RefusedLoginAndGiveUpEndTheRetries)
{
    // Link state 0 (the server refused the login) stops the retries with 2.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        CRecordingSession s;
        s.AddServerList("Sim", "127.0.0.1", sim.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
        s.SetNetDisconnect(0);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 2, 5000));
        EXPECT_EQ(2, s.Last("CB_EndConnectServer").a);
    }
    // In connect mode 1 the session gives up at the last entry after more
    // than two cycles, with 1, and then connects no more.
    {
        CRecordingSession s;
        s.SetConnectServerMode(1);
        testsupport::ClosedLoopbackPort a, b;
        s.AddServerList("A", "127.0.0.1", a.port());
        s.AddServerList("B", "127.0.0.1", b.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 20000));
        EXPECT_EQ(1, s.Last("CB_EndConnectServer").a);
        EXPECT_EQ(1, s.GetServerIndex());
        const int attempts = Count(s.Names(), "CB_SetConnectString");
        ASSERT_TRUE(testsupport::WaitConnectCycles(s, 3)) << "the connection thread stopped cycling";
        EXPECT_EQ(attempts, Count(s.Names(), "CB_SetConnectString"));
    }
    // After the server demanded an update the connection thread does nothing.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        CGatedSession s;
        s.ForbidConnecting();
        s.AddServerList("Sim", "127.0.0.1", sim.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(testsupport::WaitConnectCycles(s, 3)) << "the connection thread stopped cycling";
        EXPECT_TRUE(s.Names().empty());
        EXPECT_EQ(std::string::npos, sim.Log().find("ACCEPT"));
    }
}

TEST_F(SessionLink, ProxyFailureReportsMinusOneAndTunnelCarriesFrames)
{
    // An unknown proxy kind fails the handshake.
    {
        CRecordingSession s;
        testsupport::ClosedLoopbackPort proxyPort, serverPort;
        tagProxServerInfo proxy;
        memset(&proxy, 0, sizeof proxy);
        proxy.nUseProxy = 1;
        proxy.nProxyType = 3;
        strcpy(proxy.szProxyHost, "127.0.0.1");
        proxy.nProxyPort = proxyPort.port();
        s.SetProxInfo(proxy);
        s.AddServerList("Sim", "127.0.0.1", serverPort.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ConnectReturn", 1, 10000));
        EXPECT_EQ(-1, s.Last("CB_ConnectReturn").a);
        EXPECT_EQ(0, s.GetConnectPhase());
    }
    // Through a real HTTP CONNECT proxy the handshake replaces the connect
    // event: phase 1 at once, and frames reach the server unchanged.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        testsupport::UnixTempDir dir;
        testsupport::UnixPeer proxyPeer;
        const int proxyPort = proxyPeer.StartListening([&](int port) {
            dir.Write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                            "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nConnectPort " +
                                            std::to_string(sim.port()) + "\n");
            return "/usr/bin/tinyproxy -d -c " + dir.Unix("tinyproxy.conf") + " >" + dir.Unix("tinyproxy.log") + " 2>&1";
        });
        ASSERT_GT(proxyPort, 0) << proxyPeer.error();

        CRecordingSession s;
        tagProxServerInfo proxy;
        memset(&proxy, 0, sizeof proxy);
        proxy.nUseProxy = 1;
        proxy.nProxyType = PROXY_HTTP_CONNECT;
        strcpy(proxy.szProxyHost, "127.0.0.1");
        proxy.nProxyPort = proxyPort;
        s.SetProxInfo(proxy);
        s.AddServerList("Sim", "127.0.0.1", sim.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return s.GetConnectPhase() == 1; }, 10000))
            << dir.Read("tinyproxy.log");
        EXPECT_EQ(0, Count(s.Names(), "CB_ConnectReturn"));
        const unsigned char payload[] = {0x10, 0x20};
        EXPECT_GT(s.SendData(7, 1, payload, sizeof payload), 0);
        EXPECT_TRUE(sim.WaitForLog("RECV 7 1 1020", 5000)) << sim.Log();
    }
}

// ---------------------------------------------------------------------------
// A proxy that accepts and then never answers

namespace {

// What the operator's Logout and the program's close do to a session, each
// from a thread of its own: a handshake in progress must not hold it.
enum EndBy
{
    END_DISCONNECT,   // Logout's and the main window's first step
    END_CLOSE,        // the end of a session's threads (Logout, a new login)
    END_DELETE,       // the session released without either
};

struct EndCall
{
    CRecordingSession* session;
    EndBy how;
    HANDLE done;
};

DWORD WINAPI RunEnd(LPVOID param)
{
    EndCall* c = static_cast<EndCall*>(param);
    if (c->how == END_DISCONNECT)
        c->session->Disconnect();
    else if (c->how == END_CLOSE)
        c->session->CloseAllThread_NetWork();
    else
        delete c->session;
    SetEvent(c->done);
    return 0;
}

class LoginServer : public testsupport::SimulatorPeer
{
public:
    bool Start() { return SimulatorPeer::Start("gps_sim_login.py", "--user op --password secret --departments 1 --vehicles 1"); }
};

void ConfigureLogin(CRecordingSession& s, const LoginServer& sim, const tagProxServerInfo& proxy)
{
    static const unsigned char kShellOptions[5] = {0, 1, 0, 0, 0};
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.SetUserInfo("op", "secret", 0);
    s.SetLoginGPSServerParam(kShellOptions);
    s.SetAutoConnectFlag(1);
    s.SetProxInfo(proxy);
}

}  // namespace

TEST_F(SessionLink, LogoutAndCloseEndAHandshakeASilentProxyHoldsAndALaterLoginGoesThrough)
{
    const struct
    {
        const char* name;
        int type;
        const char* realProxy;   // for the login after it
        EndBy end;
    } cases[] = {
        {"SOCKS5, disconnected", PROXY_SOCKS5, "dante", END_DISCONNECT},
        {"HTTP CONNECT, threads closed", PROXY_HTTP_CONNECT, "tinyproxy", END_CLOSE},
        {"SOCKS4, session deleted", PROXY_SOCKS4, "dante", END_DELETE},
    };
    LoginServer sim;
    ASSERT_TRUE(sim.Start());
    int logins = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::UnixTempDir dir;
        testsupport::UnixPeer silent;
        const int silentPort = silent.StartListening([&](int port) {
            return "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/link_proxy.py --kind silent --port " +
                   std::to_string(port) + " >" + dir.Unix("silent.log") + " 2>&1";
        });
        ASSERT_GT(silentPort, 0) << silent.error();

        CRecordingSession* s = new CRecordingSession();
        ConfigureLogin(*s, sim, corbisktest::Proxy(c.type, silentPort));
        s->StartConnectServer(nullptr, 0, false);
        // The request is in: the session now waits for the proxy's reply.
        ASSERT_TRUE(dir.WaitForText("silent.log", "HELD", 20000)) << dir.Read("silent.log");

        EndCall call = {s, c.end, CreateEventW(NULL, TRUE, FALSE, NULL)};
        HANDLE thread = CreateThread(NULL, 0, &RunEnd, &call, 0, NULL);
        ASSERT_NE(thread, (HANDLE)NULL);
        // Against the reply bound of 30 s: at once, with room for a loaded machine.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(call.done, 10000)) << "held by the silent proxy";
        testsupport::JoinThreadOrEnd(thread, 60000, "the end of a session");
        CloseHandle(thread);
        CloseHandle(call.done);
        if (c.end != END_DELETE) {
            EXPECT_EQ(CBaseLoginInfo::LINK_NONE, s->GetLinkState());
            EXPECT_FALSE(s->IsConnectedOK());
            delete s;
        }
        // The handshake's connection is gone too, not left to the bound.
        EXPECT_TRUE(dir.WaitForText("silent.log", "CLOSED", 10000)) << dir.Read("silent.log");

        // A login through a proxy that answers goes through as before.
        corbisktest::ProxyPeer* real = corbisktest::SharedProxies::Get(c.realProxy);
        ASSERT_NE(real, nullptr);
        CRecordingSession again;
        ConfigureLogin(again, sim, corbisktest::Proxy(c.type, real->port));
        again.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(again.WaitFor("CB_ValidateResult", 1, 20000)) << real->Log() << sim.Log();
        EXPECT_EQ(1, again.Last("CB_ValidateResult").a);
        EXPECT_EQ(CBaseLoginInfo::LINK_LOGGED_IN, again.GetLinkState());
        EXPECT_TRUE(sim.WaitForLog("LOGIN op 6 echo-", 5000, ++logins)) << sim.Log();
        again.Disconnect();
    }
}

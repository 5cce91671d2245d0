// The client socket against real peers: the GPS server simulator (tools/gps_sim.py)
// directly and through real proxies (dante, microsocks, tinyproxy, squid), each started
// on a free loopback port with its own configuration.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ExportTable.h"
#include "LinkPeers.h"
#include "TestSupport.h"
#include "transport/ByteQueue.h"
#include "transport/ClientSocket.h"
#include "transport/FrameReader.h"
#include "transport/FrameSend.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Each byte becomes two lowercase digits, high nibble first, so 0x07 gives "07" and 0xAA gives
// "aa". The tests search the simulator's log for this exact form, so the zero padding and the
// letter case both matter.
std::string ToHex(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// A folder under /tmp that both sides see: proxy configurations and logs.
typedef testsupport::UnixTempDir PeerDir;
using corbisktest::OwnModuleLogLines;
using corbisktest::Proxy;
using corbisktest::ProxyPeer;
using corbisktest::ReadModuleLogs;

// The simulator; with a script, the script runs on its first connection.
struct Simulator : testsupport::SimulatorPeer
{
    // Hides the base method of the same name, hence the qualified call inside. With no script the
    // peer sends received frames back, which the direct and UDP tests rely on.
    bool Start(const std::string& scriptJson = std::string(), bool udp = false)
    {
        return SimulatorPeer::Start("gps_sim.py", udp ? "--udp" : "", scriptJson);
    }
};

// Holds its own copy of the payload, so a recorded frame stays valid after the receive buffer has
// been reused.
struct Frame
{
    int command;
    int subCode;
    Bytes payload;
};

// Stands in for the session: owns the socket, the receive queue and the lock
// around sends, and records what the receive thread hands it.
class LinkHarness : public IFrameSink
{
public:
    // Owned through a plain pointer. A test that deletes the socket itself has to set this to
    // null, or the destructor deletes it a second time.
    CClientSocket* socket = nullptr;
    // Set this before Connect, because the receive thread reads it without taking a lock.
    bool deleteSocketOnClose = false;

    LinkHarness()
    {
        InitializeCriticalSection(&sendLock_);
        InitializeCriticalSection(&dataLock_);
        // Auto-reset and initially unsignalled: one SetEvent releases one wait in WaitFor and then
        // clears itself.
        changed_ = CreateEventW(NULL, FALSE, FALSE, NULL);
    }
    ~LinkHarness()
    {
        // The socket goes first, because its receive thread calls OnMessage, which uses dataLock_
        // and changed_. Both must still exist while a callback can run.
        delete socket;
        CloseHandle(changed_);
        DeleteCriticalSection(&dataLock_);
        DeleteCriticalSection(&sendLock_);
    }

    // The session lock, as SendFrame expects it.
    void AcquireCS() { EnterCriticalSection(&sendLock_); }
    void ReleaseCS() { LeaveCriticalSection(&sendLock_); }

    // Call once per harness, since the socket pointer is overwritten without a delete. For a
    // direct TCP connection the tests read the outcome from the SOCKET_MSG_CONNECT event. Through
    // a proxy they read it from the return value, 1 for success and 0 for failure.
    int Connect(int port, const tagProxServerInfo* proxy = nullptr, int mode = SOCKET_MODE_TCP,
                bool saveOrigin = false)
    {
        socket = new CClientSocket(mode);
        // The callback is registered before anything can connect, so the connect event cannot
        // arrive unrecorded.
        socket->SetMessageCallBack(&LinkHarness::OnMessage, this);
        if (proxy) socket->SetProxyInfo(*proxy);
        socket->SetSaveOriginData(saveOrigin);
        // -2 differs from the 0 and 1 that the tests compare with, so a socket that fails to open
        // is not mistaken for a refused connection.
        if (!socket->OpenSockets()) return -2;
        return socket->ConnectServerDirect("127.0.0.1", port);
    }

    // The harness passes itself as the lock owner, which is why it offers AcquireCS and ReleaseCS.
    // The tests expect the frame's full length on success, -1 on a closed socket and 0 when the
    // socket pointer is null.
    int Send(int command, int subCode, const Bytes& payload)
    {
        return SendFrame(*this, socket, command, subCode, payload.data(), (int)payload.size());
    }

    // The condition runs with dataLock_ held, so it may read the recorded fields directly. It is
    // tested before the clock, so something already true succeeds even with a very short timeout.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        DWORD start = GetTickCount();
        for (;;) {
            EnterCriticalSection(&dataLock_);
            bool ok = done();
            LeaveCriticalSection(&dataLock_);
            if (ok) return true;
            // Unsigned subtraction survives the wrap of the tick counter: a start of 0xFFFFFFF0
            // and a current value of 0x10 give 0x20, that is 32 ms.
            if (GetTickCount() - start > (DWORD)timeoutMs) return false;
            // The 50 ms limit makes the loop test the condition again even if the signal was
            // already used up by an earlier pass.
            WaitForSingleObject(changed_, 50);
        }
    }
    bool WaitForFrames(size_t n, int timeoutMs = 10000)
    {
        return WaitFor([&] { return frames_.size() >= n; }, timeoutMs);
    }
    bool WaitForEvent(int kind, int timeoutMs = 10000)
    {
        // Recorded events are kept for the harness's whole life, so one that arrived before this
        // call also counts.
        return WaitFor([&] { return FindEvent(kind) != nullptr; }, timeoutMs);
    }
    // Value of the first event of a kind (call after WaitForEvent).
    LONG_PTR EventValue(int kind)
    {
        EnterCriticalSection(&dataLock_);
        const std::pair<int, LONG_PTR>* e = FindEvent(kind);
        // The odd value means that no such event was recorded. Zero could not serve, because a
        // connect event with value 0 reports success.
        LONG_PTR v = e ? e->second : -12345;
        LeaveCriticalSection(&dataLock_);
        return v;
    }
    // Returns a copy taken under the lock, so a test can index it while the receive thread goes on
    // appending to the original.
    std::vector<Frame> Frames()
    {
        EnterCriticalSection(&dataLock_);
        std::vector<Frame> f = frames_;
        LeaveCriticalSection(&dataLock_);
        return f;
    }
    // Gives the thread that delivered the latest callback, or 0 before the first one.
    DWORD ReceiveThreadId()
    {
        EnterCriticalSection(&dataLock_);
        DWORD id = receiveThread_;
        LeaveCriticalSection(&dataLock_);
        return id;
    }

private:
    // Static because the socket takes a plain function and a user pointer, which is cast back
    // here. Bytes, frames and the event are recorded under one hold of the lock, so a waiter that
    // sees the event also sees the frames decoded from it.
    static void OnMessage(void* user, LONG_PTR value, int kind)
    {
        LinkHarness* self = (LinkHarness*)user;
        EnterCriticalSection(&self->dataLock_);
        self->receiveThread_ = GetCurrentThreadId();
        if (kind == SOCKET_MSG_RECEIVED) {
            tagSocketRecvData* data = (tagSocketRecvData*)value;
            self->queue_.Append(data->pBuffer, data->nCount);
            data->nCount = 0;
            // One callback may bring part of a frame or several frames. The queue carries the
            // incomplete rest over to the next callback, and OnFrame is called for the complete
            // ones on this thread, with dataLock_ held.
            ReadFrames(self->queue_, self->work_, *self);
        }
        self->events_.push_back(std::make_pair(kind, value));
        LeaveCriticalSection(&self->dataLock_);
        // By now the close event is recorded and the lock released, so a waiter can see the event
        // before the socket pointer becomes null. A test that needs the deletion finished has to
        // wait for the null pointer separately.
        if (kind == SOCKET_MSG_CLOSE && self->deleteSocketOnClose) {
            // As the session's disconnect does: on the receive thread itself.
            delete self->socket;
            self->socket = nullptr;
        }
        SetEvent(self->changed_);
    }
    // Takes no lock of its own, because it is reached from ReadFrames inside OnMessage. The
    // payload runs from FRAME_OFFSET_PAYLOAD up to the last two bytes of the frame, which are left
    // out.
    void OnFrame(unsigned char* f, int length) override
    {
        frames_.push_back({FrameU16(f, FRAME_OFFSET_COMMAND), FrameU16(f, FRAME_OFFSET_SUBCODE),
                           Bytes(f + FRAME_OFFSET_PAYLOAD, f + length - 2)});
    }
    // Returns the earliest match. The caller must hold dataLock_ for as long as it uses the
    // pointer, since a later push_back can move the vector's elements.
    const std::pair<int, LONG_PTR>* FindEvent(int kind) const
    {
        for (const auto& e : events_)
            if (e.first == kind) return &e;
        return nullptr;
    }

    // Separate from dataLock_, so a send in progress does not hold up the recording of received
    // data.
    CRITICAL_SECTION sendLock_;
    CRITICAL_SECTION dataLock_;  // guards everything below; the receive thread writes it
    HANDLE changed_;
    CByteQueue queue_;
    CFrameWorkBuffer work_;
    std::vector<Frame> frames_;
    std::vector<std::pair<int, LONG_PTR>> events_;
    DWORD receiveThread_ = 0;
};

std::string Acp(const wchar_t* text)
{
    char buf[512];
    // The length -1 makes the count include the terminator, hence n - 1 below. A failed
    // conversion, or a text that needs more than 512 bytes, gives an empty string.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof buf, NULL, NULL);
    return n > 0 ? std::string(buf, n - 1) : std::string();
}

// The zero byte shows that the length, not a terminator, bounds the payload. The direct test
// passes the size to BuildFrame as a literal 8, so a change of length here has to be made there as
// well.
const Bytes kPayload = {0xAA, 0xAB, 0x00, 0x01, 0xAA, 'g', 'p', 's'};

}  // namespace

TEST(ClientSocket, DirectConnectionCarriesFramesBothWays)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    LinkHarness link;
    link.Connect(sim.port());  // the outcome comes as callback kind 16
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CONNECT));
    EXPECT_EQ(link.EventValue(SOCKET_MSG_CONNECT), 0);
    EXPECT_EQ(link.socket->IsConnected(), 1);
    // Callbacks arrive on the socket's own thread, which is why the harness locks everything it
    // records.
    EXPECT_NE(link.ReceiveThreadId(), GetCurrentThreadId());

    CClientPack expected;
    // Building the same frame separately gives the expected byte count, so this holds only if
    // SendFrame reports the whole encoded frame. The command 0x1AA does not fit in one byte: cut
    // to 8 bits it would come back as 0xAA.
    EXPECT_EQ(link.Send(0x1AA, 0xAB, kPayload), expected.BuildFrame(0x1AA, 0xAB, kPayload.data(), 8));
    ASSERT_TRUE(link.WaitForFrames(1));
    Frame echo = link.Frames()[0];
    EXPECT_EQ(echo.command, 0x1AA);
    EXPECT_EQ(echo.subCode, 0xAB);
    EXPECT_EQ(echo.payload, kPayload);
    // The simulator logs numbers in decimal: 0x1AA is 426 and 0xAB is 171.
    EXPECT_NE(sim.Log().find("RECV 426 171 " + ToHex(kPayload)), std::string::npos);

    // A closed socket sends nothing; no socket at all gives 0.
    link.socket->CloseSockets();
    EXPECT_EQ(link.Send(5, 0, {}), -1);
    delete link.socket;
    link.socket = nullptr;
    EXPECT_EQ(link.Send(5, 0, {}), 0);
}

TEST(ClientSocket, RefusedDirectConnectIsReportedThroughTheCallback)
{
    {
        CClientSocket idle;
        ASSERT_EQ(idle.OpenSockets(), 1);
        // An empty host, a null host and port 0 give 0 directly from the call, with no callback
        // registered. The refused port further down reports its Winsock error as the value of the
        // connect event instead.
        EXPECT_EQ(idle.ConnectServerDirect("", 9050), 0);
        EXPECT_EQ(idle.ConnectServerDirect(nullptr, 9050), 0);
        EXPECT_EQ(idle.ConnectServerDirect("127.0.0.1", 0), 0);
    }
    LinkHarness link;
    testsupport::ClosedLoopbackPort closed;
    link.Connect(closed.port());
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CONNECT));
    EXPECT_EQ(link.EventValue(SOCKET_MSG_CONNECT), WSAECONNREFUSED);
    EXPECT_EQ(link.socket->IsConnected(), 0);
}

TEST(ClientSocket, ServerFaultsLeaveTheGoodFramesAndTheCloseIsReported)
{
    Simulator sim;
    // The script first waits for the client's frame. Command 11 then arrives in single bytes, 12
    // comes with junk bytes, 13 has a wrong check value, a few stray bytes follow, 14 is split
    // into pieces, and 15 is cut short before the close. Only 11, 12 and 14 may come out.
    ASSERT_TRUE(sim.Start(R"([
        {"expect": {"cmd": 1, "sub": 0, "hex": "01020304"}},
        {"send": {"cmd": 11, "sub": 1, "hex": "aaab", "split_every": 1, "gap": 0.005}},
        {"send": {"cmd": 12, "sub": 2, "hex": "00", "junk": "0102030405"}},
        {"send": {"cmd": 13, "sub": 3, "hex": "01", "bad_check": true}},
        {"raw": "aaaaaa"},
        {"send": {"cmd": 14, "sub": 4, "hex": "aaaaaaaa", "split": [1, 2, 3, 4, 5]}},
        {"sleep": 0.3},
        {"send": {"cmd": 15, "sub": 5, "hex": "0102", "cut": 5}}
    ])"));
    LinkHarness link;
    link.Connect(sim.port());
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CONNECT));
    ASSERT_GT(link.Send(1, 0, {1, 2, 3, 4}), 0);
    ASSERT_TRUE(link.WaitForFrames(3));
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CLOSE));
    EXPECT_TRUE(sim.WaitForLog("EXPECT-OK 0", 5000)) << sim.Log();
    std::vector<Frame> f = link.Frames();
    // Counted after the close event, when no more data can arrive, so a wrongly accepted command
    // 13 or 15 would show up as an extra frame.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].command, 11);
    // The parentheses are needed because the preprocessor splits macro arguments at commas inside
    // braces. The comparison with Bytes(4, 0xAA) below has its comma inside parentheses and needs
    // no extra pair.
    EXPECT_EQ(f[0].payload, (Bytes{0xAA, 0xAB}));
    EXPECT_EQ(f[1].command, 12);
    EXPECT_EQ(f[2].command, 14);
    EXPECT_EQ(f[2].payload, Bytes(4, 0xAA));
    EXPECT_EQ(link.socket->IsConnected(), 0);
}

// The type selects the handshake the client uses and the program selects the proxy it talks to, so
// the two must match. An empty user stands for a proxy without a login.
struct ProxyCase
{
    const char* name;
    int type;
    const char* program;
    const char* user;
    const char* password;
};

// Test names carry the case's name rather than its bytes.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ThroughRealProxy : public ::testing::TestWithParam<ProxyCase>
{
};

TEST_P(ThroughRealProxy, FramesFlowBothWays)
{
    const ProxyCase& c = GetParam();
    // The server speaks first: its frame must not be eaten by the handshake.
    Simulator sim;
    // The scripted frame goes out on the first connection, before the client has sent anything. It
    // is therefore frame 0, and the echo of the client's own frame is frame 1.
    ASSERT_TRUE(sim.Start(R"([{"send": {"cmd": 77, "sub": 7, "hex": "aa"}}])"));
    ProxyPeer* proxy = corbisktest::SharedProxies::Get(c.program, c.user, c.password);
    ASSERT_NE(proxy, nullptr);
    LinkHarness link;
    tagProxServerInfo info = Proxy(c.type, proxy->port, c.user, c.password);
    // With a proxy the call returns after the handshake, so the connection state can be checked at
    // once without waiting for an event. Both logs are printed on failure, since either side may
    // have ended the handshake.
    ASSERT_EQ(link.Connect(sim.port(), &info), 1) << "proxy:\n" << proxy->Log() << "client:\n" << OwnModuleLogLines();
    EXPECT_EQ(link.socket->IsConnected(), 1);
    ASSERT_TRUE(link.WaitForFrames(1));
    EXPECT_EQ(link.Frames()[0].command, 77);
    EXPECT_EQ(link.Frames()[0].payload, Bytes{0xAA});
    ASSERT_GT(link.Send(0x22, 0x33, kPayload), 0);
    ASSERT_TRUE(link.WaitForFrames(2));
    EXPECT_EQ(link.Frames()[1].command, 0x22);
    EXPECT_EQ(link.Frames()[1].payload, kPayload);
    // In decimal, 0x22 is 34 and 0x33 is 51. The log line shows that the bytes reached the server
    // unchanged, not only that some echo came back.
    EXPECT_NE(sim.Log().find("RECV 34 51 " + ToHex(kPayload)), std::string::npos);
}

// The last argument turns each case name into part of the test name. GoogleTest requires these to
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    ClientSocket, ThroughRealProxy,
    ::testing::Values(ProxyCase{"DanteSocks4", PROXY_SOCKS4, "dante", "", ""},
                      // dante picks "no authentication": the connect request follows the greeting
                      ProxyCase{"DanteSocks5", PROXY_SOCKS5, "dante", "", ""},
                      ProxyCase{"MicrosocksSocks5UserPassword", PROXY_SOCKS5, "microsocks", "gpsuser", "pa55word"},
                      ProxyCase{"TinyproxyConnect", PROXY_HTTP_CONNECT, "tinyproxy", "", ""},
                      ProxyCase{"SquidConnect", PROXY_HTTP_CONNECT, "squid", "", ""}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

// Replies cut into single bytes, a SOCKS5 bound address given as a domain, and
// the server's first bytes in the same segment as the reply that opens the
// tunnel (tools/link_proxy.py): the handshake reads exactly the reply.
struct AwkwardProxyCase
{
    const char* name;
    int type;
    // Appended unquoted to the command line of link_proxy.py, so spaces separate the options. A
    // case with a login repeats the same user and password in the two fields below.
    const char* options;
    const char* user;
    const char* password;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct.
void PrintTo(const AwkwardProxyCase& c, std::ostream* os) { *os << c.name; }

class AwkwardProxy : public ::testing::TestWithParam<AwkwardProxyCase>
{
};

TEST_P(AwkwardProxy, HandshakeTakesOnlyTheReply)
{
    const AwkwardProxyCase& c = GetParam();
    Simulator sim;
    ASSERT_TRUE(sim.Start(R"([{"send": {"cmd": 77, "sub": 7, "hex": "aa01"}}])"));
    testsupport::UnixPeer proxy;
    // The peer helper supplies the port and the lambda only builds the command line for it. A
    // result of 0 or less means that the proxy did not start.
    const int port = proxy.StartListening([&](int p) {
        return "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/link_proxy.py --port " + std::to_string(p) +
               " " + c.options;
    });
    ASSERT_GT(port, 0) << proxy.error();
    LinkHarness link;
    tagProxServerInfo info = Proxy(c.type, port, c.user, c.password);
    ASSERT_EQ(link.Connect(sim.port(), &info), 1);
    // If the handshake read past the proxy's reply, it would swallow the start of this frame and
    // the wait would time out.
    ASSERT_TRUE(link.WaitForFrames(1));
    EXPECT_EQ(link.Frames()[0].command, 77);
    EXPECT_EQ(link.Frames()[0].payload, (Bytes{0xAA, 0x01}));
    ASSERT_GT(link.Send(0x22, 0x33, kPayload), 0);
    ASSERT_TRUE(link.WaitForFrames(2));
    EXPECT_EQ(link.Frames()[1].payload, kPayload);
}

// Every case uses --greedy, so server data directly follows the reply. Three of them add
// --dribble, which combines this with a reply that arrives in pieces.
INSTANTIATE_TEST_SUITE_P(
    ClientSocket, AwkwardProxy,
    ::testing::Values(
        AwkwardProxyCase{"Socks4Dribbled", PROXY_SOCKS4, "--kind socks4 --dribble --greedy", "", ""},
        AwkwardProxyCase{"Socks5Greedy", PROXY_SOCKS5, "--kind socks5 --greedy", "", ""},
        AwkwardProxyCase{"Socks5DribbledDomainReplyWithPassword", PROXY_SOCKS5,
                         "--kind socks5 --dribble --domain-reply --greedy --user u1 --password p1", "u1", "p1"},
        AwkwardProxyCase{"HttpDribbledGreedy", PROXY_HTTP_CONNECT, "--kind http --dribble --greedy", "", ""}),
    [](const ::testing::TestParamInfo<AwkwardProxyCase>& info) { return std::string(info.param.name); });

TEST(ClientSocket, ProxyFailures)
{
    PeerDir dir;
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    ProxyPeer socks(dir);
    ASSERT_TRUE(socks.StartMicrosocks("gpsuser", "pa55word"));
    ProxyPeer http(dir);
    // Only the port after the simulator's is allowed, so a CONNECT to the simulator itself is
    // answered with 403.
    ASSERT_TRUE(http.StartTinyproxy(sim.port() + 1));  // our port is not allowed
    ProxyPeer squid(dir);
    ASSERT_TRUE(squid.StartSquid(sim.port() + 1));
    testsupport::ClosedLoopbackPort closed;
    const int nothingThere = closed.port();
    // The stored text tells the stages apart. It is "connect() error" when no handshake took
    // place, because the proxy is unreachable or its kind unknown, and "recv() error" when the
    // proxy was reached but turned the request down.
    struct Case
    {
        const char* name;
        tagProxServerInfo proxy;
        const wchar_t* error;  // the socket's stored error text
        const wchar_t* logged; // the module log line
    } cases[] = {
        {"wrong SOCKS5 password", Proxy(PROXY_SOCKS5, socks.port, "gpsuser", "Wr0ngSecret"), L"recv() error",
         L"socket5 代理服务器用户验证不成功!"},
        {"HTTP CONNECT refused", Proxy(PROXY_HTTP_CONNECT, http.port), L"recv() error",
         L"HTTP/1.0 通过代理连接主站不成功! : HTTP/1.1 403"},
        {"HTTP CONNECT refused by squid", Proxy(PROXY_HTTP_CONNECT, squid.port), L"recv() error",
         L"HTTP/1.0 通过代理连接主站不成功! : HTTP/1.1 403 Forbidden"},
        {"SOCKS4 proxy unreachable", Proxy(PROXY_SOCKS4, nothingThere), L"connect() error",
         L"socket4 不能连接到代理服务器! "},
        {"SOCKS5 proxy unreachable", Proxy(PROXY_SOCKS5, nothingThere), L"connect() error",
         L"socket5 不能连接到代理服务器!"},
        {"proxy kind 3", Proxy(3, socks.port), L"connect() error", L"unknown proxy kind 3"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness link;
        EXPECT_EQ(link.Connect(sim.port(), &c.proxy), 0);
        EXPECT_EQ(link.socket->IsConnected(), 0);
        EXPECT_STREQ(link.socket->GetLastErrorText(), c.error);
        const std::string logs = ReadModuleLogs();
        // on a miss, what the proxy did answer
        EXPECT_NE(logs.find(Acp(c.logged)), std::string::npos) << logs.substr(logs.size() > 800 ? logs.size() - 800 : 0);
    }
    // Searched after all cases have run, so a password written to the log in any of them would be
    // found.
    EXPECT_EQ(ReadModuleLogs().find("Wr0ngSecret"), std::string::npos);
    EXPECT_EQ(sim.Log().find("ACCEPT"), std::string::npos);  // nothing got through
}

TEST(ClientSocket, DisabledReceiveLeavesDataInTheSocket)
{
    // The origin data file (in the working folder) shows when the receive
    // thread has seen the data arrive and left it.
    testsupport::ScopedWorkingFolder dir;
    Simulator sim;
    // The reply is sent only after command 2 has arrived. Receiving can thus be switched off
    // before any data is on its way, with no race against the server.
    ASSERT_TRUE(sim.Start(R"([{"expect": {"cmd": 2}}, {"send": {"cmd": 3, "hex": "01"}}])"));
    LinkHarness link;
    // Saving the origin data has to be on here, since its file is the only sign that the receive
    // thread noticed the data.
    link.Connect(sim.port(), nullptr, SOCKET_MODE_TCP, true);
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CONNECT));
    link.socket->SetRecvEnabled(0);
    ASSERT_GT(link.Send(2, 0, {}), 0);
    ASSERT_TRUE(sim.WaitForLog("SCRIPT-DONE", 5000));
    std::string file;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return testsupport::ReadFileBytes(dir.path() + L"\\OriginData.txt", &file) &&
                   file.find("有数据进来，但recv gps status = 0") != std::string::npos;
        },
        10000))
        << "the receive thread did not see the data:\n" << file;
    EXPECT_TRUE(link.Frames().empty());
    // Ten milliseconds are enough, because the line in the file already proves that the thread has
    // dealt with the arrival.
    EXPECT_FALSE(link.WaitForEvent(SOCKET_MSG_RECEIVED, 10));
}

TEST(ClientSocket, OwnerMayDeleteTheSocketFromTheCloseCallback)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start(R"([{"send": {"cmd": 9}}, {"sleep": 0.2}, {"close": true}])"));
    LinkHarness link;
    link.deleteSocketOnClose = true;
    link.Connect(sim.port());
    ASSERT_TRUE(link.WaitForEvent(SOCKET_MSG_CLOSE));
    // The close event is recorded before the receive thread deletes the socket, so the deletion
    // needs this second wait.
    EXPECT_TRUE(link.WaitFor([&] { return link.socket == nullptr; }, 5000));
    EXPECT_EQ(link.Frames().size(), 1u);

    // An idle receive thread stops at once when the owner closes from its own thread.
    Simulator sim2;
    ASSERT_TRUE(sim2.Start());
    LinkHarness other;
    other.Connect(sim2.port());
    ASSERT_TRUE(other.WaitForEvent(SOCKET_MSG_CONNECT));
    DWORD start = GetTickCount();
    delete other.socket;
    other.socket = nullptr;
    EXPECT_LT(GetTickCount() - start, 5000u);  // on its stop event, not after the 6 s wait
}

TEST(ClientSocket, OriginDataFileIsOffByDefaultAndNeverHoldsAPassword)
{
    testsupport::ScopedWorkingFolder dir;   // the file is written to the working folder

    // Password change answer as the server echoes it: user id, name, new and current password.
    std::string payload = "01000000";
    auto field = [](const std::string& text) {
        std::string hex = ToHex(Bytes(text.begin(), text.end()));
        // Each field is 20 bytes, that is 40 hex digits, filled up with zeros; the text must not
        // be longer. After the 4-byte id the name starts at byte 4, the new password at 24 and the
        // current one at 44.
        return hex + std::string(40 - hex.size(), '0');
    };
    payload += field("operator") + field("NewSecret9") + field("OldSecret8");
    // The first raw string ends at the first )" and so finishes with an opening JSON quote. The
    // payload follows, and the second raw string begins with the closing quote. The bytes 6869 of
    // the second frame are "hi".
    const std::string script = R"([{"send": {"cmd": 15, "sub": 1, "hex": ")" + payload +
                               R"(", "split": [20, 41]}}, {"send": {"cmd": 23, "hex": "6869"}}])";
    // The run without saving must come first: both runs share the folder, and a file left by the
    // saving run would make the check for its absence fail.
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        Simulator sim;
        ASSERT_TRUE(sim.Start(script));
        LinkHarness link;
        link.Connect(sim.port(), nullptr, SOCKET_MODE_TCP, save);
        ASSERT_TRUE(link.WaitForFrames(2));
        std::vector<Frame> f = link.Frames();
        EXPECT_EQ(std::string(f[0].payload.begin() + 24, f[0].payload.begin() + 34), "NewSecret9");
        // The socket is deleted before the file is read, so its receive thread is no longer adding
        // to it.
        delete link.socket;
        link.socket = nullptr;
        std::string file;
        bool exists = testsupport::ReadFileBytes(dir.path() + L"\\OriginData.txt", &file);
        if (!save) {
            EXPECT_FALSE(exists);
            continue;
        }
        ASSERT_TRUE(exists);
        EXPECT_NE(file.find("OnConnect=1,ErrorCode=0 \n"), std::string::npos);
        EXPECT_NE(file.find("operator"), std::string::npos);
        EXPECT_NE(file.find("hi"), std::string::npos);
        // The search leaves out the last digit of each password, so even a partly masked one would
        // be found.
        EXPECT_EQ(file.find("NewSecret"), std::string::npos);
        EXPECT_EQ(file.find("OldSecret"), std::string::npos);
        EXPECT_NE(file.find("**********"), std::string::npos);
    }
}

TEST(ClientSocket, UdpModeSendsAndReceivesDatagrams)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start(std::string(), true));
    LinkHarness link;
    // In UDP mode the call itself returns 1, so the test sends at once without waiting for a
    // connect event.
    EXPECT_EQ(link.Connect(sim.port(), nullptr, SOCKET_MODE_UDP), 1);
    ASSERT_GT(link.Send(6, 1, kPayload), 0);
    ASSERT_TRUE(link.WaitForFrames(1));
    EXPECT_EQ(link.Frames()[0].command, 6);
    EXPECT_EQ(link.Frames()[0].payload, kPayload);
}

// Other deliverables link to the link layer by these names.
TEST(ClientSocket, LinkLayerIsExported)
{
    // These names encode the parameter types: _ZN10CByteQueue6AppendEPKvi is
    // CByteQueue::Append(const void*, int). Changing a parameter type changes the name and breaks
    // modules already linked to it, even if all the sources here still compile.
    testsupport::ExpectExports(L"Corbisk.dll", {
        "_Z15EscapeFrameBytePhhRh",
        "_Z10CheckFramePhRi",
        "_Z16CheckFrameLengthPKhi",
        "_Z10ReadFramesR10CByteQueueR16CFrameWorkBufferR10IFrameSink",
        "_ZN11CClientPack10BuildFrameEiiPKvi",
        "_ZN10CByteQueue6AppendEPKvi",
        "_ZN13CClientSocketC1Ei",
        "_ZN13CClientSocketD1Ev",
        "_ZN13CClientSocket11OpenSocketsEv",
        "_ZN13CClientSocket19ConnectServerDirectEPKci",
        "_ZN13CClientSocket7SendRawEPKvi",
        "_ZN13CClientSocket12CloseSocketsEv",
    });
}

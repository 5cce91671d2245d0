// The send path under back-pressure: frames from several threads, up to the
// largest payload, to a GPS server simulator (tools/gps_sim.py) that stops
// reading for a while with a tiny receive buffer, directly and through the
// real proxies. The simulator logs the length and CRC-32 of every good frame
// (--brief); the payloads are made so that each (thread, sequence) has one
// known content, and every frame must arrive whole and in order, or the link
// must close and come back - never a corrupt frame.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "LinkPeers.h"
#include "ScopedCS.h"
#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "transport/ClientSocket.h"
#include "transport/FrameSend.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const int kFirstCommand = 100;  // command = 100 + sending thread, sub-code = its sequence number

int PayloadSize(int seq) { return seq % 2 == 0 ? FRAME_MAX_PAYLOAD : 1 + (seq * 37) % 300; }

// Every fourth byte needs escaping, so a largest frame is about 82 KB on the wire.
Bytes Payload(int thread, int seq)
{
    Bytes b(PayloadSize(seq));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = i % 4 == 0 ? (i % 8 == 0 ? 0xAA : 0xAB) : (unsigned char)(i * 7 + thread * 31 + seq * 13);
    return b;
}

unsigned long Crc(const Bytes& b) { return crc32(crc32(0L, Z_NULL, 0), b.data(), (uInt)b.size()); }

using corbisktest::Proxy;
using corbisktest::ProxyPeer;
using corbisktest::ReadModuleLogs;
using corbisktest::SharedProxies;

size_t CountLines(const std::string& log, const std::string& prefix)
{
    size_t n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The simulator as a sink that logs FRAME lines; options add the back-pressure.
struct Simulator : testsupport::SimulatorPeer
{
    bool Start(const std::string& options) { return SimulatorPeer::Start("gps_sim.py", "--sink --brief " + options); }
    // Waits until pred holds on the whole log (bounded).
    bool WaitForLogState(const std::function<bool(const std::string&)>& pred, int timeoutMs) const
    {
        return testsupport::WaitUntil([&] { return pred(Log()); }, timeoutMs, 50);
    }
    bool WaitForLines(const std::string& prefix, size_t n, int timeoutMs) const
    {
        return WaitForLogState([&](const std::string& l) { return CountLines(l, prefix) >= n; }, timeoutMs);
    }
};

// What the simulator saw of our frames.
struct SimView
{
    std::map<int, std::vector<int>> seqs;  // (connection << 8 | thread) -> sequence numbers in arrival order
    std::vector<std::pair<int, int>> received;  // (thread, seq)
    int corrupt = 0, bad = 0, partial = 0, closed = 0;
    std::string problems;
};

SimView ReadSimLog(const std::string& log)
{
    SimView v;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "BAD") {
            ++v.bad;
            v.problems += line + "\n";
        } else if (kind == "PARTIAL") {
            ++v.partial;
        } else if (kind == "CLOSED") {
            ++v.closed;
        } else if (kind == "FRAME") {
            int conn = 0, cmd = 0, sub = 0, len = 0;
            std::string crc;
            f >> conn >> cmd >> sub >> len >> crc;
            if (cmd < kFirstCommand) continue;  // the session's own frames
            const int thread = cmd - kFirstCommand;
            const Bytes expected = Payload(thread, sub);
            char want[16];
            snprintf(want, sizeof want, "%08lx", Crc(expected));
            if (len != (int)expected.size() || crc != want) {
                ++v.corrupt;
                v.problems += line + "\n";
            }
            v.seqs[conn << 8 | thread].push_back(sub);
            v.received.push_back(std::make_pair(thread, sub));
        }
    }
    return v;
}

bool StrictlyIncreasing(const std::vector<int>& s)
{
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] <= s[i - 1]) return false;
    return true;
}

// Stands in for the session around one socket: the lock SendFrame takes,
// and the close the receive thread reports.
class Link
{
public:
    CClientSocket* socket = nullptr;

    Link()
    {
        InitializeCriticalSection(&cs_);
        connected_ = CreateEventW(NULL, TRUE, FALSE, NULL);
        closed_ = CreateEventW(NULL, TRUE, FALSE, NULL);
    }
    ~Link()
    {
        delete socket;
        CloseHandle(connected_);
        CloseHandle(closed_);
        DeleteCriticalSection(&cs_);
    }
    void AcquireCS() { EnterCriticalSection(&cs_); }
    void ReleaseCS() { LeaveCriticalSection(&cs_); }

    bool Connect(int port, const tagProxServerInfo* proxy, DWORD boundMs, int mode = SOCKET_MODE_TCP)
    {
        socket = new CClientSocket(mode);
        socket->SetMessageCallBack(&Link::OnMessage, this);
        socket->SetSendTimeout(boundMs);
        if (proxy) socket->SetProxyInfo(*proxy);
        if (!socket->OpenSockets()) return false;
        int r = socket->ConnectServerDirect("127.0.0.1", port);
        if (proxy || mode == SOCKET_MODE_UDP) return r == 1;
        return WaitForSingleObject(connected_, 15000) == WAIT_OBJECT_0 && connectCode_ == 0;
    }
    int Send(int command, int subCode, const Bytes& payload)
    {
        return SendFrame(*this, socket, command, subCode, payload.data(), (int)payload.size());
    }
    bool WaitClosed(DWORD ms) { return WaitForSingleObject(closed_, ms) == WAIT_OBJECT_0; }
    LONG CloseCode() const { return closeCode_; }

private:
    static void OnMessage(void* user, LONG_PTR value, int kind)
    {
        Link* self = (Link*)user;
        if (kind == SOCKET_MSG_RECEIVED) {
            ((tagSocketRecvData*)value)->nCount = 0;  // a sink: nothing comes back
        } else if (kind == SOCKET_MSG_CONNECT) {
            self->connectCode_ = (LONG)value;
            SetEvent(self->connected_);
        } else if (kind == SOCKET_MSG_CLOSE) {
            self->closeCode_ = (LONG)value;
            SetEvent(self->closed_);
        }
    }

    CRITICAL_SECTION cs_;
    HANDLE connected_, closed_;
    volatile LONG connectCode_ = -1, closeCode_ = -1;
};

// send(thread, seq) on several threads at once; a thread stops after `frames`
// frames or at its first result that is not a whole frame (> 0).
class Burst
{
public:
    Burst(int threads, int frames, std::function<int(int, int)> send)
        : threads_(threads), frames_(frames), send_(send), results_(threads)
    {
    }
    ~Burst()
    {
        // Never leave threads running over our state, even when a test failed.
        if (!handles_.empty()) WaitForMultipleObjects((DWORD)handles_.size(), handles_.data(), TRUE, INFINITE);
        for (HANDLE h : handles_) CloseHandle(h);
    }
    void Start()
    {
        for (int t = 0; t < threads_; ++t) {
            args_.push_back({this, t});
        }
        for (int t = 0; t < threads_; ++t) handles_.push_back(CreateThread(NULL, 0, &Burst::Run, &args_[t], 0, NULL));
    }
    // Waits for every thread, at most timeoutMs.
    bool Join(DWORD timeoutMs)
    {
        return WaitForMultipleObjects((DWORD)handles_.size(), handles_.data(), TRUE, timeoutMs) != WAIT_TIMEOUT;
    }
    const std::vector<int>& Results(int thread) const { return results_[thread]; }
    int Count(int result) const
    {
        int n = 0;
        for (auto& r : results_)
            for (int v : r) n += v == result;
        return n;
    }
    bool SentWhole(int thread, int seq) const
    {
        return seq < (int)results_[thread].size() && results_[thread][seq] > 0;
    }

private:
    struct Arg
    {
        Burst* self;
        int thread;
    };
    static DWORD WINAPI Run(LPVOID p)
    {
        Arg* a = (Arg*)p;
        for (int seq = 0; seq < a->self->frames_; ++seq) {
            int r = a->self->send_(a->thread, seq);
            a->self->results_[a->thread].push_back(r);
            if (r <= 0) break;
        }
        return 0;
    }
    int threads_, frames_;
    std::function<int(int, int)> send_;
    std::vector<std::vector<int>> results_;
    std::vector<Arg> args_;
    std::vector<HANDLE> handles_;
};

int FrameLength(int thread, int seq)
{
    Bytes p = Payload(thread, seq);
    CClientPack pack;
    return pack.BuildFrame(kFirstCommand + thread, seq, p.data(), (int)p.size());
}

struct PathCase
{
    const char* name;
    const char* program;  // "" for a direct connection
    int type;
    const char* user;
    const char* password;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"Direct", "", 0, "", ""},
    {"DanteSocks4", "dante", PROXY_SOCKS4, "", ""},
    {"DanteSocks5", "dante", PROXY_SOCKS5, "", ""},
    {"MicrosocksSocks5UserPassword", "microsocks", PROXY_SOCKS5, "gpsuser", "pa55word"},
    {"TinyproxyConnect", "tinyproxy", PROXY_HTTP_CONNECT, "", ""},
    {"SquidConnect", "squid", PROXY_HTTP_CONNECT, "", ""},
};

// A link over one path (the program's shared proxy of that kind) to a
// simulator started with the given options.
struct PathLink
{
    Simulator sim;
    Link link;
    ProxyPeer* proxy = nullptr;

    bool Open(const PathCase& c, const std::string& simOptions, DWORD boundMs)
    {
        if (!sim.Start(simOptions)) return false;
        if (!*c.program) return link.Connect(sim.port(), nullptr, boundMs);
        proxy = SharedProxies::Get(c.program, c.user, c.password);
        if (!proxy) return false;
        tagProxServerInfo info = Proxy(c.type, proxy->port, c.user, c.password);
        return link.Connect(sim.port(), &info, boundMs);
    }
    // For a failed Open: what the simulator and the proxy logged.
    std::string Logs() const
    {
        return "simulator:\n" + sim.Log() +
               (proxy ? "proxy:\n" + proxy->Log() + "client:\n" + corbisktest::OwnModuleLogLines() : std::string());
    }
};

class SendPathThrough : public ::testing::TestWithParam<PathCase>
{
};

}  // namespace

// The simulator stops reading for 1.5 s with a 4 KB receive buffer while four
// threads send largest and small frames; with a bound far beyond the stall
// every frame goes out whole and arrives intact and in order. A proxy takes
// the whole burst into its buffers at once: its stall ends when the sends have.
TEST_P(SendPathThrough, BurstsFromSeveralThreadsArriveWholeAndInOrder)
{
    const PathCase& c = GetParam();
    PathLink path;
    ASSERT_TRUE(path.Open(c, "--rcvbuf 4096 --stall 1.5 --resume-file " + path.sim.dir().Unix("resume"), 60000))
        << path.Logs();
    const int threads = 4, frames = 6;
    Burst burst(threads, frames, [&](int t, int seq) { return path.link.Send(kFirstCommand + t, seq, Payload(t, seq)); });
    burst.Start();
    ASSERT_TRUE(burst.Join(120000)) << "sends still running";
    ASSERT_TRUE(path.sim.WaitForLines("STALL", 1, 10000)) << path.sim.Log();
    path.sim.dir().Write("resume", "");
    for (int t = 0; t < threads; ++t)
        for (int seq = 0; seq < frames; ++seq) {
            ASSERT_EQ((int)burst.Results(t).size(), frames) << "thread " << t;
            EXPECT_EQ(burst.Results(t)[seq], FrameLength(t, seq)) << "thread " << t << " frame " << seq;
        }

    ASSERT_TRUE(path.sim.WaitForLines("FRAME", threads * frames, 120000)) << path.sim.Log();
    EXPECT_NE(path.sim.Log().find("STALL 1"), std::string::npos);
    SimView v = ReadSimLog(path.sim.Log());
    EXPECT_EQ(v.bad, 0) << v.problems;
    EXPECT_EQ(v.corrupt, 0) << v.problems;
    for (int t = 0; t < threads; ++t) {
        std::vector<int> all;
        for (int seq = 0; seq < frames; ++seq) all.push_back(seq);
        EXPECT_EQ(v.seqs[1 << 8 | t], all) << "thread " << t;
    }
    EXPECT_EQ(path.link.socket->HasSendFailed(), 0);
}

// The simulator reads 300 KB and then stops reading until the test lets it
// go on (60 s at most); the bound is 1 s. Three threads keep sending largest frames: every send ends within the
// bound (the first that runs out fails the link, the others find it failed or
// gave up themselves), the receive thread reports the close, nothing more goes
// out, and the simulator sees whole frames in order and then the end of the
// stream - at worst inside the frame that was cut off, never a corrupt one.
TEST_P(SendPathThrough, SendToAPeerThatStoppedReadingEndsWithinTheBound)
{
    const PathCase& c = GetParam();
    PathLink path;
    const DWORD bound = 1000;
    ASSERT_TRUE(path.Open(c, "--rcvbuf 4096 --stall 60 --stall-after 300000 --resume-file " + path.sim.dir().Unix("resume"),
                          bound))
        << path.Logs();
    Burst burst(3, 400, [&](int t, int seq) { return path.link.Send(kFirstCommand + t, 2 * seq, Payload(t, 2 * seq)); });
    burst.Start();
    // Proxies buffer some megabytes before the back-pressure reaches us; the
    // simulator's stall is far longer than this wait.
    ASSERT_TRUE(burst.Join(bound + 8000)) << "a send did not end within its bound";
    EXPECT_GE(burst.Count(SEND_LINK_FAILED), 1);
    for (int t = 0; t < 3; ++t) {
        int last = burst.Results(t).back();
        EXPECT_TRUE(last == SEND_LINK_FAILED || last == SEND_LINK_CLOSED) << "thread " << t << ": " << last;
    }
    ASSERT_TRUE(path.link.WaitClosed(5000)) << "the failed link was not reported as closed";
    EXPECT_EQ(path.link.CloseCode(), WSAETIMEDOUT);
    EXPECT_EQ(path.link.socket->IsConnected(), 0);
    EXPECT_EQ(path.link.Send(kFirstCommand, 1, Payload(0, 1)), SEND_LINK_CLOSED);
    EXPECT_NE(ReadModuleLogs().find("send failed after"), std::string::npos);

    // Once the stall is over the simulator drains what reached it and sees the end.
    path.link.socket->CloseSockets();
    path.sim.dir().Write("resume", "");
    ASSERT_TRUE(path.sim.WaitForLines("CLOSED", 1, 60000)) << path.sim.Log();
    SimView v = ReadSimLog(path.sim.Log());
    EXPECT_EQ(v.bad, 0) << v.problems;
    EXPECT_EQ(v.corrupt, 0) << v.problems;
    EXPECT_GT(v.received.size(), 0u);
    for (auto& s : v.seqs) EXPECT_TRUE(StrictlyIncreasing(s.second)) << "thread " << (s.first & 0xFF);
    for (auto& r : v.received)
        EXPECT_TRUE(burst.SentWhole(r.first, r.second / 2)) << "frame " << r.second << " of thread " << r.first
                                                            << " arrived but its send did not succeed";
}

INSTANTIATE_TEST_SUITE_P(SendPath, SendPathThrough, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// UDP keeps one datagram per frame: a frame of 40 KB on the wire arrives whole.
TEST(SendPath, UdpFrameIsOneDatagram)
{
    testsupport::SimulatorPeer sim;
    ASSERT_TRUE(sim.Start("gps_sim.py", "--udp")) << sim.Log();
    Link link;
    ASSERT_TRUE(link.Connect(sim.port(), nullptr, 5000, SOCKET_MODE_UDP));
    Bytes payload(20000, 0xAA);
    CClientPack pack;
    EXPECT_EQ(link.Send(6, 2, payload), pack.BuildFrame(6, 2, payload.data(), (int)payload.size()));
    EXPECT_EQ(pack.GetLength(), 2 * 20000 + 2 + 7);
    std::string hex(2 * payload.size(), 'a');
    EXPECT_TRUE(sim.WaitForLog("UDP-RECV 6 2 " + hex, 10000));
}

// ---------------------------------------------------------------------------
// The session: a send that gives the link up closes it like a peer close, the
// reconnect rules bring it back, and a blocked send never holds the session lock.

namespace {

// A clock that stands still (so that the quiet-time retry waits) until the test moves it.
volatile LONG g_clockAheadSec = 0;
SYSTEMTIME g_frozen;

void FrozenClock(SYSTEMTIME* out)
{
    *out = g_frozen;
    CBaseLoginInfo::ShiftTime(out, g_clockAheadSec);
}

class CSendSession : public CRecordingSession
{
public:
    // Threads inside the current socket's send waiting for room or their turn.
    int BlockedSenders()
    {
        CScopedCS lock(*this);
        return m_pSocket ? m_pSocket->GetBlockedSenders() : 0;
    }
};

class SendPathSession : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        tagLoginInfoTimings t = DefaultLoginInfoTimings();
        t.dwConnectCycleMs = 100;
        t.dwScanCycleMs = 200;
        t.dwSendBoundMs = 3000;
        CBaseLoginInfo::SetDefaultTimings(&t);
        GetLocalTime(&g_frozen);
        g_clockAheadSec = 0;
        CBaseLoginInfo::SetClock(&FrozenClock);
    }
};

}  // namespace

TEST_F(SendPathSession, FailedSendClosesTheLinkAndTheSessionReconnects)
{
    Simulator sim;
    // Only the first connection stalls; the one after the reconnect reads at once.
    ASSERT_TRUE(sim.Start("--rcvbuf 4096 --stall 60 --stall-after 200000 --stall-connections 1 --resume-file " +
                          sim.dir().Unix("resume")));
    CSendSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));

    Burst burst(3, 400, [&](int t, int seq) {
        Bytes p = Payload(t, 2 * seq);
        return s.SendData(kFirstCommand + t, 2 * seq, p.data(), (int)p.size());
    });
    burst.Start();

    // While a send waits for room the session lock is free for everyone else:
    // taking it, we find a send still waiting (were the lock held across a
    // send, nobody could be inside one while we hold it).
    ASSERT_TRUE(sim.WaitForLines("STALL", 1, 30000)) << sim.Log();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            if (s.BlockedSenders() == 0) return false;
            CScopedCS lock(s);
            return s.BlockedSenders() > 0;
        },
        10000, 5))
        << "the session lock was never free while a send waited";

    ASSERT_TRUE(burst.Join(3000 + 8000)) << "a send did not end within its bound";
    EXPECT_GE(burst.Count(SEND_LINK_FAILED), 1);
    ASSERT_TRUE(s.WaitFor("CB_ConnectClose", 1, 10000)) << "the failed link was not closed";
    EXPECT_EQ(-1, s.Last("CB_ConnectClose").linkState);
    std::string logs = ReadModuleLogs();
    EXPECT_NE(logs.find("send failed after"), std::string::npos);

    // The quiet-time rule reconnects once the clock has moved on.
    InterlockedExchange(&g_clockAheadSec, 60);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 2, 20000)) << "no reconnect";
    ASSERT_TRUE(sim.WaitForLines("ACCEPT", 2, 10000));
    Bytes big = Payload(7, 0), small = Payload(7, 1);
    EXPECT_EQ(s.SendData(kFirstCommand + 7, 0, big.data(), (int)big.size()), FrameLength(7, 0));
    EXPECT_EQ(s.SendData(kFirstCommand + 7, 1, small.data(), (int)small.size()), FrameLength(7, 1));
    ASSERT_TRUE(sim.WaitForLogState([](const std::string& l) {
        return ReadSimLog(l).seqs[2 << 8 | 7].size() == 2;
    }, 20000)) << sim.Log();

    // The first connection ends once its stall is over; nothing in it is corrupt.
    sim.dir().Write("resume", "");
    ASSERT_TRUE(sim.WaitForLines("CLOSED", 1, 30000)) << sim.Log();
    SimView v = ReadSimLog(sim.Log());
    EXPECT_EQ(v.bad, 0) << v.problems;
    EXPECT_EQ(v.corrupt, 0) << v.problems;
    for (auto& q : v.seqs) EXPECT_TRUE(StrictlyIncreasing(q.second)) << "connection " << (q.first >> 8);
    for (auto& r : v.received)
        if (r.first != 7) {
            EXPECT_TRUE(burst.SentWhole(r.first, r.second / 2)) << r.first << " " << r.second;
        }
}

// The remote-call manager against the simulator's remote-call peer
// (tools/gps_sim_rfc.py) over loopback TCP. A small link stands in for the
// session here: it frames what the manager sends and hands every received
// command 32/33 frame to AnalyseRemoteFunction on its receive thread.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "rfc/RemoteFuncMgr.h"
#include "transport/FrameCodec.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
const int kEchoCode = 4244;

// The peer's answer: an int result, then the request's own in-parameters
// (here one text).
class EchoFunction : public CRFCFunction
{
public:
    EchoFunction()
    {
        SetFuncCode(kEchoCode);
        SetFuncName("EchoText");
    }
    bool ReadOutParam(CRFCArchive& ar) override
    {
        CRFCFunction::ReadOutParam(ar);
        unsigned count = 0;
        ar >> count;
        if (count < 2)
            return false;
        CRFCBaseType<int>* result = new CRFCBaseType<int>;
        AppendOutParam(result);
        result->ReadObject(ar);
        CRFCBaseType<std::string>* text = new CRFCBaseType<std::string>;
        AppendOutParam(text);
        text->ReadObject(ar);
        return true;
    }
};

class EchoMgr : public CRemoteFuncMgr
{
private:
    bool Return_New_RFCFunction(int code, CRFCFunction*& function) override
    {
        function = code == kEchoCode ? new EchoFunction : nullptr;
        return true;
    }
};

// Loopback link: blocking socket, one receive thread, sends under a lock.
class Link
{
public:
    explicit Link(CRemoteFuncMgr& mgr) : mgr_(mgr)
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        InitializeCriticalSection(&sendLock_);
        mgr_.SetParentClass(this);
        mgr_.SetSendDataCallBack(&Link::Send);
    }
    ~Link()
    {
        if (sock_ != INVALID_SOCKET) {
            shutdown(sock_, SD_BOTH);
            closesocket(sock_);
        }
        if (thread_) {
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        DeleteCriticalSection(&sendLock_);
        WSACleanup();
    }
    bool Connect(int port)
    {
        sock_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            return false;
        thread_ = CreateThread(nullptr, 0, &Link::ReceiveProc, this, 0, nullptr);
        return thread_ != nullptr;
    }

private:
    static int Send(void* parent, int command, int subCode, const unsigned char* payload, int length)
    {
        Link* self = static_cast<Link*>(parent);
        EnterCriticalSection(&self->sendLock_);
        int built = self->pack_.BuildFrame(command, subCode, payload, length);
        int sent = built > 0 ? send(self->sock_, reinterpret_cast<const char*>(self->pack_.GetData()), built, 0) : 0;
        LeaveCriticalSection(&self->sendLock_);
        return sent == built ? 1 : 0;
    }

    static DWORD WINAPI ReceiveProc(LPVOID param)
    {
        Link* self = static_cast<Link*>(param);
        char buf[65536];
        for (;;) {
            int n = recv(self->sock_, buf, sizeof(buf), 0);
            if (n <= 0)
                return 0;
            self->pending_.insert(self->pending_.end(), buf, buf + n);
            self->Drain();
        }
    }

    // Cuts complete frames (0xAA ... 0xAA) off the front and dispatches them.
    void Drain()
    {
        for (;;) {
            size_t start = 0;
            while (start < pending_.size() && pending_[start] != FRAME_DELIMITER)
                ++start;
            size_t end = start + 1;
            while (end < pending_.size() && pending_[end] != FRAME_DELIMITER)
                ++end;
            if (end >= pending_.size()) {
                pending_.erase(pending_.begin(), pending_.begin() + start);
                return;
            }
            if (end == start + 1) {   // two delimiters in a row: the second opens the frame
                pending_.erase(pending_.begin(), pending_.begin() + end);
                continue;
            }
            Bytes frame(pending_.begin() + start, pending_.begin() + end + 1);
            pending_.erase(pending_.begin(), pending_.begin() + end + 1);
            int length = static_cast<int>(frame.size());
            if (!CheckFrame(frame.data(), length) || !CheckFrameLength(frame.data(), length))
                continue;
            int command = FrameU16(frame.data(), FRAME_OFFSET_COMMAND);
            int subCode = FrameU16(frame.data(), FRAME_OFFSET_SUBCODE);
            int payloadLen = length - FRAME_MIN_UNESCAPED;
            if (command == 32 || command == 33)
                mgr_.AnalyseRemoteFunction(static_cast<unsigned short>(command), subCode,
                                           frame.data() + FRAME_OFFSET_PAYLOAD, payloadLen);
            if (command == 33)
                InterlockedIncrement(&answerFrames_);
        }
    }

public:
    // Answer frames handed to the manager so far (each after its handling).
    LONG AnswerFrames() const { return InterlockedCompareExchange(const_cast<LONG*>(&answerFrames_), 0, 0); }
    // Waits until every answer frame the peer logged as sent has been handled.
    bool WaitForAnswerFrames(LONG n, int timeoutMs) const
    {
        return testsupport::WaitUntil([&] { return AnswerFrames() >= n; }, timeoutMs);
    }

private:
    LONG answerFrames_ = 0;

    CRemoteFuncMgr& mgr_;
    SOCKET sock_ = INVALID_SOCKET;
    HANDLE thread_ = nullptr;
    CRITICAL_SECTION sendLock_;   // the session lock's stand-in around each send
    CClientPack pack_;            // under sendLock_
    Bytes pending_;               // receive thread only
};

// The remote-call peer with its event log.
class Peer : public testsupport::SimulatorPeer
{
public:
    bool Start(const std::string& options) { return SimulatorPeer::Start("gps_sim_rfc.py", options); }
};

struct Answer
{
    LONG calls = 0;
    int kind = 0;
    int packId = 0;
    int result = -1;
    std::string text;
    DWORD thread = 0;
};
Answer g_answer;

int OnAnswer(void*, int, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    g_answer.kind = data->nKind;
    g_answer.packId = data->nPackID;
    g_answer.thread = GetCurrentThreadId();
    if (fn && fn->GetOutParamNum() >= 2) {
        g_answer.result = static_cast<CRFCBaseType<int>*>(fn->GetOutParam(0))->m_Value;
        g_answer.text = static_cast<CRFCBaseType<std::string>*>(fn->GetOutParam(1))->m_Value;
    }
    InterlockedIncrement(&g_answer.calls);
    return 0;
}

bool WaitForCalls(LONG n, int timeoutMs)
{
    return testsupport::WaitUntil([&] { return g_answer.calls >= n; }, timeoutMs);
}

// A request whose body spans three 15000-byte chunks; returns its pack id.
int StartEcho(CRemoteFuncMgr& mgr, const std::string& text, int kind)
{
    EchoFunction fn;
    fn.AppendInParam(new CRFCBaseType<std::string>(text));
    CRFCArchive request;
    EXPECT_TRUE(fn.EncodeRequest(request));
    tagNotifyAppAdditionData data;
    data.nKind = kind;
    data.pfnNotify = &OnAnswer;
    EXPECT_EQ(3, mgr.GeneralPackAndQuestSendToServer(kEchoCode, &request, &data));
    return data.nPackID;
}

// The answer chunks the peer logged for a pack ("ANSWER <pack> <chunks>").
int AnswerChunks(const Peer& peer, int packId)
{
    const std::string log = peer.Log();
    const std::string key = "ANSWER " + std::to_string(packId) + " ";
    const size_t at = log.find(key);
    return at == std::string::npos ? 0 : atoi(log.c_str() + at + key.size());
}

std::string Text(size_t n)
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 7 + i / 13) % 26);
    return s;
}

}  // namespace

TEST(RfcSimulator, RequestReachesPeerAndChunkedAnswerReachesTheCallback)
{
    struct Case { const char* options; } cases[] = {
        {"--answer-chunk 4000 --answer-order reverse"},
        {"--answer-chunk 16000 --answer-order 2,0,1 --raw-answer"},
    };
    for (const Case& c : cases) {
        g_answer = Answer();
        Peer peer;
        ASSERT_TRUE(peer.Start(c.options));
        EchoMgr mgr;
        Link link(mgr);
        ASSERT_TRUE(link.Connect(peer.port()));
        std::string text = Text(40000);
        int id = StartEcho(mgr, text, 2);
        ASSERT_TRUE(WaitForCalls(1, 20000)) << c.options << "\n" << peer.Log();
        EXPECT_EQ(2, g_answer.kind);
        EXPECT_EQ(id, g_answer.packId);
        EXPECT_EQ(0, g_answer.result);
        EXPECT_EQ(text, g_answer.text);
        EXPECT_NE(GetCurrentThreadId(), g_answer.thread);   // delivered on the receive thread
        EXPECT_TRUE(peer.WaitForLog("REQUEST " + std::to_string(id) + " 4244 EchoText 1", 5000)) << peer.Log();
        EXPECT_TRUE(peer.WaitForLog("RECEIPT " + std::to_string(id) + " ", 5000)) << peer.Log();
        ASSERT_TRUE(link.WaitForAnswerFrames(AnswerChunks(peer, id), 10000)) << peer.Log();
        EXPECT_EQ(1, g_answer.calls);
    }
}

TEST(RfcSimulator, LostOrCorruptAnswersNeverReachTheCallback)
{
    struct Case { const char* options; bool callStays; int notSent; } cases[] = {
        {"--answer-chunk 4000 --drop-answer 3", true, 1},      // waits for a chunk that never comes
        {"--answer-chunk 4000 --corrupt-answer 2", false, 0},  // joined, fails to inflate, ends
        {"--status-only 2", false, 0},                         // ends without data
    };
    for (const Case& c : cases) {
        g_answer = Answer();
        Peer peer;
        ASSERT_TRUE(peer.Start(c.options));
        EchoMgr mgr;
        Link link(mgr);
        ASSERT_TRUE(link.Connect(peer.port()));
        int id = StartEcho(mgr, Text(40000), 1);
        ASSERT_TRUE(peer.WaitForLog("ANSWER " + std::to_string(id), 20000)) << peer.Log();
        // Every frame the peer sent has been handled: none reached the callback.
        const LONG sent = std::max(AnswerChunks(peer, id) - c.notSent, 1);   // a status-only answer is one frame
        ASSERT_TRUE(link.WaitForAnswerFrames(sent, 10000)) << c.options << "\n" << peer.Log();
        EXPECT_EQ(0, g_answer.calls) << c.options;
        EXPECT_EQ(std::string::npos, peer.Log().find("RECEIPT")) << c.options;
        EXPECT_EQ(c.callStays, mgr.GetLastRecvTickCount_ForPackID(id) != 0) << c.options;
        EXPECT_EQ(1, mgr.StopQuest_RemovePack_ForPackID(id));
    }
}

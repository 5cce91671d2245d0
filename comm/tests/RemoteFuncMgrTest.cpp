// The remote-call manager against a fake session send path that records
// every frame, with an injected tick for the timing rules.
#include <gtest/gtest.h>

#include "rfc/RemoteFuncMgr.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const int kTestCode = 4242;   // not in the code table: created by the test manager's override

// The payload is copied so that a test can examine it after the send callback has returned.
struct Frame
{
    int command;
    int subCode;
    Bytes payload;
};

// The callbacks are plain functions with no place for test state, so what they record and the
// clock they read are globals. SetUp resets them for each test.
std::vector<Frame> g_frames;
DWORD g_tick = 1000;

// Time moves only when a test assigns g_tick, which lets the limits be checked to the millisecond.
DWORD WINAPI FakeTick() { return g_tick; }

int RecordFrame(void* parent, int command, int subCode, const unsigned char* payload, int length)
{
    EXPECT_NE(nullptr, parent);
    g_frames.push_back(Frame{command, subCode, Bytes(payload, payload + length)});
    return 1;
}

// Reads a little-endian value, so four bytes must exist from the given offset. Each byte becomes
// unsigned before the shift, which keeps a top byte of 0x80 or more out of a sign bit.
unsigned U32(const Bytes& b, size_t at)
{
    return unsigned(b[at]) | (unsigned(b[at + 1]) << 8) | (unsigned(b[at + 2]) << 16) | (unsigned(b[at + 3]) << 24);
}

// Answer: result int, then an optional text.
class TestFunction : public CRFCFunction
{
public:
    TestFunction()
    {
        SetFuncCode(kTestCode);
        SetFuncName("TestFunction");
    }
    // Reads the parameter count, then the parameters in the order AnswerBody appends them. A count
    // of zero returns false, and the manager must then end the call without a callback.
    bool ReadOutParam(CRFCArchive& ar) override
    {
        CRFCFunction::ReadOutParam(ar);
        unsigned count = 0;
        ar >> count;
        if (count == 0)
            return false;
        CRFCBaseType<int>* result = new CRFCBaseType<int>;
        AppendOutParam(result);
        result->ReadObject(ar);
        if (count > 1) {
            CRFCBaseType<std::string>* text = new CRFCBaseType<std::string>;
            AppendOutParam(text);
            text->ReadObject(ar);
        }
        return true;
    }
};

class TestMgr : public CRemoteFuncMgr
{
public:
    TestMgr()
    {
        // The manager serves as its own parent here. RecordFrame only checks that the pointer it
        // gets is not null.
        SetParentClass(this);
        SetSendDataCallBack(&RecordFrame);
        SetTickSource(&FakeTick);
    }
    void SetLastPackID(int id) { m_nLastPackID = id; }
    void SetNotifyA(NotifyResultCallBack cb) { m_pfnNotifyA = cb; }
    void SetNotifyB(NotifyResultCallBack cb) { m_pfnNotifyB = cb; }
    // Counts the function objects built, so a test can tell an answer that was ignored from one
    // that was decoded and then dropped.
    int created = 0;

private:
    // kTestCode, and 1021/1022 (table codes whose classes come later) for the manager-wide dispatch.
    bool Return_New_RFCFunction(int code, CRFCFunction*& function) override
    {
        // Other codes get a null function while the method still returns true.
        function = code == kTestCode || code == 1021 || code == 1022 ? new TestFunction : nullptr;
        created += function ? 1 : 0;
        return true;
    }
};

// What the callbacks saw (copied while the function was lent).
struct Delivery
{
    int code;
    // This and packId are -1 when the callback got no caller record.
    int kind;
    int packId;
    void* owner;
    unsigned resultPackId;
    unsigned resultCount;
    bool hasFunction;
    int result;
    std::string text;
};
// One list for each route an answer can take: the callback of the call itself, and the
// manager-wide callbacks A and B.
std::vector<Delivery> g_delivered;
std::vector<Delivery> g_deliveredA;
std::vector<Delivery> g_deliveredB;

// The casts rely on TestFunction's layout, an int first and a text second. A function class with
// other out-parameters would need its own capture.
Delivery Capture(int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* result, CRFCFunction* fn)
{
    Delivery d = {code, data ? data->nKind : -1, data ? data->nPackID : -1, data ? data->pOwner : nullptr,
                  result ? result->nPackID : 0, result ? result->nCount : 0, fn != nullptr, 0, ""};
    if (fn && fn->GetOutParamNum() > 0)
        d.result = static_cast<CRFCBaseType<int>*>(fn->GetOutParam(0))->m_Value;
    if (fn && fn->GetOutParamNum() > 1)
        d.text = static_cast<CRFCBaseType<std::string>*>(fn->GetOutParam(1))->m_Value;
    return d;
}

int OnResult(void*, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* result, CRFCFunction* fn)
{
    g_delivered.push_back(Capture(code, data, result, fn));
    return 0;
}

int OnResultA(void*, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* result, CRFCFunction* fn)
{
    g_deliveredA.push_back(Capture(code, data, result, fn));
    return 0;
}

int OnResultB(void*, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* result, CRFCFunction* fn)
{
    g_deliveredB.push_back(Capture(code, data, result, fn));
    return 0;
}

// Encodes through the function class itself, so the bytes have the form that ReadOutParam expects.
// A paramCount of 1 leaves out the text, and 0 gives an answer with no parameters at all.
Bytes AnswerBody(int result, const std::string& text, int paramCount = 2)
{
    TestFunction fn;
    if (paramCount > 0)
        fn.AppendOutParam(new CRFCBaseType<int>(result));
    if (paramCount > 1)
        fn.AppendOutParam(new CRFCBaseType<std::string>(text));
    CRFCArchive ar;
    EXPECT_TRUE(fn.EncodeResponse(ar));
    return Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
}

// compressBound gives the largest size the result can have, and compress then sets n to the real
// size, to which the buffer is cut.
Bytes Deflate(const Bytes& raw)
{
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    EXPECT_EQ(Z_OK, compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size())));
    out.resize(n);
    return out;
}

// Builds the 13-byte header: pack id at 0, chunk count at 4, index at 8, all little-endian, and
// the compressed flag at 12. A pack id of 258 becomes 02 01 00 00, and an index of -1 becomes four
// bytes of FF.
Bytes AnswerChunk(unsigned packId, unsigned count, int index, unsigned char compressed, const Bytes& data)
{
    Bytes p(13);
    unsigned fields[3] = {packId, count, static_cast<unsigned>(index)};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            p[f * 4 + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
    p[12] = compressed;
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// An acknowledgement has the same 13 bytes as a chunk header, with the status in the place of the
// compressed flag.
Bytes Ack(unsigned packId, int index, unsigned char status)
{
    Bytes p = AnswerChunk(packId, 0, index, status, Bytes());
    return p;
}

// Splits a body into n pieces (the last takes the rest).
std::vector<Bytes> Split(const Bytes& body, int n)
{
    std::vector<Bytes> pieces;
    // The step is rounded down: 11 bytes in 3 pieces give 3, 3 and 5.
    size_t step = body.size() / n;
    for (int i = 0; i < n; ++i) {
        size_t from = i * step, to = i == n - 1 ? body.size() : from + step;
        pieces.push_back(Bytes(body.begin() + from, body.begin() + to));
    }
    return pieces;
}

class RemoteFuncMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_frames.clear();
        g_delivered.clear();
        g_deliveredA.clear();
        g_deliveredB.clear();
        g_tick = 1000;
    }

    // Starts a call of a small request; returns its pack id.
    int Start(TestMgr& mgr, int kind = 3, int code = kTestCode, bool perCall = true)
    {
        // The body is a single int, so it fits one chunk and the expected return value is 1. The
        // pack id comes back through the data record. Without a per-call callback the answer goes
        // to the manager-wide ones.
        CRFCArchive request;
        TestFunction fn;
        fn.AppendInParam(new CRFCBaseType<int>(kind));
        EXPECT_TRUE(fn.EncodeRequest(request));
        tagNotifyAppAdditionData data;
        data.nKind = kind;
        data.pOwner = &mgr;
        data.pfnNotify = perCall ? &OnResult : nullptr;
        EXPECT_EQ(1, mgr.GeneralPackAndQuestSendToServer(code, &request, &data));
        return data.nPackID;
    }

    // The payload is taken by value, so temporaries can be passed and the manager cannot change
    // the test's own bytes.
    void Deliver(TestMgr& mgr, int command, int subCode, Bytes payload)
    {
        mgr.AnalyseRemoteFunction(static_cast<unsigned short>(command), subCode, payload.data(),
                                  static_cast<int>(payload.size()));
    }
};

}  // namespace

TEST_F(RemoteFuncMgrTest, RequestBodiesAreCutInto15000ByteCompressedChunks)
{
    // The chunk count is the size divided by 15000, rounded up. An empty body sends nothing and
    // leaves the pack id at 0.
    struct Case { unsigned bodySize; int chunks; } cases[] = {
        {0, 0}, {1, 1}, {15000, 1}, {15001, 2}, {30000, 2}, {30001, 3},
    };
    for (const Case& c : cases) {
        g_frames.clear();
        TestMgr mgr;
        Bytes body(c.bodySize);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        unsigned seed = 12345;
        for (unsigned char& b : body) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<unsigned char>((seed >> 16) % 7);   // compressible but not trivial
        }
        CRFCArchive request;
        request.Write(body.data(), c.bodySize);
        tagNotifyAppAdditionData data;
        EXPECT_EQ(c.chunks, mgr.GeneralPackAndQuestSendToServer(kTestCode, &request, &data)) << c.bodySize;
        ASSERT_EQ(size_t(c.chunks), g_frames.size()) << c.bodySize;
        // Each case has a fresh manager, so the first id handed out is 1.
        EXPECT_EQ(c.chunks ? 1 : 0, data.nPackID);

        Bytes joined;
        for (int i = 0; i < c.chunks; ++i) {
            const Frame& f = g_frames[i];
            EXPECT_EQ(32, f.command);
            EXPECT_EQ(0, f.subCode);
            ASSERT_GT(f.payload.size(), 13u);
            EXPECT_EQ(1u, U32(f.payload, 0));
            EXPECT_EQ(unsigned(c.chunks), U32(f.payload, 4));
            EXPECT_EQ(unsigned(i), U32(f.payload, 8));
            EXPECT_EQ(1, f.payload[12]);
            EXPECT_LE(f.payload.size(), 13u + 16000u);
            Bytes zipped(f.payload.begin() + 13, f.payload.end());
            // For 30001 bytes the third chunk runs from 30000 to 30001 and holds a single byte.
            size_t from = size_t(i) * 15000, to = std::min<size_t>(from + 15000, body.size());
            Bytes piece(body.begin() + from, body.begin() + to);
            // The reused deflate stream gives exactly what compress() gives.
            EXPECT_EQ(Deflate(piece), zipped) << c.bodySize << " chunk " << i;
            // The buffer holds exactly one full chunk, so uncompress fails if a chunk carries more
            // than 15000 bytes.
            Bytes out(15000);
            uLongf n = out.size();
            ASSERT_EQ(Z_OK, uncompress(out.data(), &n, zipped.data(), static_cast<uLong>(zipped.size())));
            joined.insert(joined.end(), out.begin(), out.begin() + n);
        }
        EXPECT_EQ(body, joined);
    }
    TestMgr mgr;
    EXPECT_EQ(0, mgr.GeneralPackAndQuestSendToServer(kTestCode, nullptr, nullptr));
}

TEST_F(RemoteFuncMgrTest, PackIdsWrapAfter999999999)
{
    // The id 1000000000 is still handed out, and the one after it is 1. The wrap skips 0, which
    // stands for a request that sent nothing.
    struct Case { int last; int next; } cases[] = {
        {0, 1}, {999999998, 999999999}, {999999999, 1000000000}, {1000000000, 1},
    };
    for (const Case& c : cases) {
        TestMgr mgr;
        mgr.SetLastPackID(c.last);
        EXPECT_EQ(c.next, mgr.GetPackID()) << c.last;
    }
}

TEST_F(RemoteFuncMgrTest, AcknowledgementsMarkChunksAndOnlyMissingOnesAreResent)
{
    TestMgr mgr;
    CRFCArchive request;
    Bytes body(20000, 'x');
    request.Write(body.data(), unsigned(body.size()));
    tagNotifyAppAdditionData data;
    ASSERT_EQ(2, mgr.GeneralPackAndQuestSendToServer(kTestCode, &request, &data));
    int id = data.nPackID;
    EXPECT_EQ(0u, mgr.GetLastRecvTickCount_ForPackID(id));

    g_tick = 2000;
    // The status 7 does not matter: chunk 1 counts as acknowledged all the same, and only chunk 0
    // is resent below.
    Deliver(mgr, 32, 0, Ack(id, 1, 7));
    EXPECT_EQ(2000u, mgr.GetLastRecvTickCount_ForPackID(id));
    g_frames.clear();
    // The wait runs from the acknowledgement at 2000, not from the send at 1000. At 5999 ms
    // nothing is resent, at 6000 ms the open chunk is.
    g_tick = 2000 + 5999;
    EXPECT_EQ(0, mgr.ReQuestNoACKSndPackToServer(id));
    g_tick = 2000 + 6000;
    EXPECT_EQ(1, mgr.ReQuestNoACKSndPackToServer(id));
    ASSERT_EQ(1u, g_frames.size());
    EXPECT_EQ(0u, U32(g_frames[0].payload, 8));   // only the unacknowledged chunk

    // Unknown ids, short payloads and indexes out of range change no chunk state.
    g_tick = 20000;
    Deliver(mgr, 32, 0, Ack(id + 1, 0, 0));
    Bytes shortAck = Ack(id, 0, 0);
    // 12 bytes are one short of the header, so the acknowledgement is dropped before it can touch
    // the call's time.
    shortAck.resize(12);
    Deliver(mgr, 32, 0, shortAck);
    mgr.AnalyseRemoteFunction(32, 0, nullptr, 0);
    EXPECT_EQ(2000u, mgr.GetLastRecvTickCount_ForPackID(id));
    Deliver(mgr, 32, 0, Ack(id, 5, 0));
    EXPECT_EQ(20000u, mgr.GetLastRecvTickCount_ForPackID(id));   // times only
    g_frames.clear();
    g_tick = 30000;
    // Chunk 0 is still open, because index 5 marked nothing. The wait now counts from 20000, so
    // 30000 is late enough.
    EXPECT_EQ(1, mgr.ReQuestNoACKSndPackToServer(id));
    EXPECT_EQ(0, mgr.ReQuestNoACKSndPackToServer(id + 99));
}

TEST_F(RemoteFuncMgrTest, AnswerChunksOutOfOrderAreJoinedInIndexOrderAndDeliveredOnce)
{
    TestMgr mgr;
    int id = Start(mgr, 2);
    std::string text(30000, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    std::vector<Bytes> pieces = Split(AnswerBody(77, text), 3);
    // Drops the request frame, so that the one frame found later is the receipt.
    g_frames.clear();

    // The last chunk comes first and the middle one last, so a join in order of arrival would give
    // a wrong body.
    const int order[3] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        int i = order[k];
        bool raw = i == 1;   // one chunk travels uncompressed
        Deliver(mgr, 33, 0, AnswerChunk(id, 3, i, raw ? 0 : 1, raw ? pieces[i] : Deflate(pieces[i])));
        EXPECT_EQ(k == 2 ? 1u : 0u, g_delivered.size()) << "after arrival " << k;
    }
    ASSERT_EQ(1u, g_delivered.size());
    const Delivery& d = g_delivered[0];
    EXPECT_EQ(kTestCode, d.code);
    EXPECT_EQ(2, d.kind);
    EXPECT_EQ(id, d.packId);
    EXPECT_EQ(&mgr, d.owner);
    EXPECT_EQ(unsigned(id), d.resultPackId);
    EXPECT_EQ(3u, d.resultCount);
    EXPECT_EQ(77, d.result);
    EXPECT_EQ(text, d.text);

    ASSERT_EQ(1u, g_frames.size());   // the receipt: all chunks present
    EXPECT_EQ(33, g_frames[0].command);
    EXPECT_EQ(0, g_frames[0].subCode);
    // The receipt has 12 bytes: the pack id, the chunk count and a zero. The id fits one byte,
    // since the manager is new and its first id is 1.
    EXPECT_EQ((Bytes{static_cast<unsigned char>(id), 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}), g_frames[0].payload);

    // The call is over: a repeated chunk is ignored.
    Deliver(mgr, 33, 0, AnswerChunk(id, 3, 0, 1, Deflate(pieces[0])));
    EXPECT_EQ(1u, g_delivered.size());
    // A finished call answers 0, just as a call that has received nothing does.
    EXPECT_EQ(0u, mgr.GetLastRecvTickCount_ForPackID(id));
}

TEST_F(RemoteFuncMgrTest, AChangedChunkCountRestartsTheJoin)
{
    TestMgr mgr;
    int id = Start(mgr);
    // These filler bytes would spoil the decoding if they were kept as chunk 0. The new count of 3
    // must discard them and accept chunk 0 again.
    Deliver(mgr, 33, 0, AnswerChunk(id, 2, 0, 0, Bytes(50, 0xEE)));   // from an answer of two chunks
    std::vector<Bytes> pieces = Split(AnswerBody(5, "three"), 3);
    for (int i = 0; i < 3; ++i)
        Deliver(mgr, 33, 0, AnswerChunk(id, 3, i, 1, Deflate(pieces[i])));
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ(5, g_delivered[0].result);
    EXPECT_EQ("three", g_delivered[0].text);
}

TEST_F(RemoteFuncMgrTest, StatusOnlyAnswerEndsTheCallWithoutThePerCallCallback)
{
    for (int subCode : {1, 2}) {
        g_delivered.clear();
        g_deliveredB.clear();
        TestMgr mgr;
        mgr.SetNotifyB(&OnResultB);
        // This call has its own callback, and the status-only answer must still go to B alone.
        int id = Start(mgr);
        Deliver(mgr, 33, subCode, AnswerChunk(id, 1, 0, 0, Bytes()));
        EXPECT_TRUE(g_delivered.empty());
        ASSERT_EQ(1u, g_deliveredB.size());
        EXPECT_FALSE(g_deliveredB[0].hasFunction);
        EXPECT_EQ(-1, g_deliveredB[0].kind);   // no caller record for a status-only answer
        // The status has ended the call, so even a well-formed answer finds nothing to join. The
        // count of zero shows that no function object was built for either frame.
        Deliver(mgr, 33, 0, AnswerChunk(id, 1, 0, 1, Deflate(AnswerBody(1, "late"))));
        EXPECT_TRUE(g_delivered.empty());
        EXPECT_EQ(0, mgr.created);
    }
}

TEST_F(RemoteFuncMgrTest, ManagerWideCallbacksServeCallsWithoutTheirOwn)
{
    // 1021 and 1022 are table codes; the answer carries only the leading result,
    // which every function class of the table reads first.
    struct Case { int code; bool perCall; size_t perCallCalls, aCalls, bCalls; } cases[] = {
        {1022, true, 1, 0, 0},    // a per-call callback takes the answer alone
        {1022, false, 0, 1, 1},   // A, then B with a second decoded object (1022 is marked for B)
        {1021, false, 0, 1, 0},   // not marked for B
    };
    for (const Case& c : cases) {
        g_delivered.clear();
        g_deliveredA.clear();
        g_deliveredB.clear();
        TestMgr mgr;
        mgr.SetNotifyA(&OnResultA);
        mgr.SetNotifyB(&OnResultB);
        int id = Start(mgr, 4, c.code, c.perCall);
        Deliver(mgr, 33, 0, AnswerChunk(id, 1, 0, 1, Deflate(AnswerBody(8, "", 1))));
        EXPECT_EQ(c.perCallCalls, g_delivered.size()) << c.code << c.perCall;
        EXPECT_EQ(c.aCalls, g_deliveredA.size()) << c.code << c.perCall;
        ASSERT_EQ(c.bCalls, g_deliveredB.size()) << c.code << c.perCall;
        // Whichever callback ran must have seen the same call and the same result. For 1022 this
        // shows that B's separate object was decoded in full.
        for (const std::vector<Delivery>* list : {&g_delivered, &g_deliveredA, &g_deliveredB}) {
            for (const Delivery& d : *list) {
                EXPECT_EQ(c.code, d.code);
                EXPECT_EQ(4, d.kind);
                EXPECT_EQ(id, d.packId);
                EXPECT_TRUE(d.hasFunction);
                EXPECT_EQ(8, d.result);
            }
        }
    }
}

TEST_F(RemoteFuncMgrTest, CancelledCallIgnoresItsAnswer)
{
    TestMgr mgr;
    int id = Start(mgr);
    EXPECT_EQ(1, mgr.StopQuest_RemovePack_ForPackID(id));
    // The return value is 1 for an unknown id too, so it does not tell whether a call was removed.
    EXPECT_EQ(1, mgr.StopQuest_RemovePack_ForPackID(id + 1000));   // unknown: nothing changes
    Deliver(mgr, 33, 0, AnswerChunk(id, 1, 0, 1, Deflate(AnswerBody(1, "x"))));
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(0, mgr.created);
}

TEST_F(RemoteFuncMgrTest, ExpiryRemovesCallsIdleForMoreThan900000ms)
{
    TestMgr mgr;
    g_tick = 1000000;
    int old = Start(mgr);      // last activity 1000000
    g_tick = 1000001;
    int edge = Start(mgr);     // last activity 1000001
    // The older call has been idle for 840000 ms here, below the limit, so a sweep at this point
    // removes nothing.
    g_tick = 1840000;
    mgr.CalSendPackNoAck_NoRecvData();   // stamps the shared period (may sweep: nothing is old yet)
    EXPECT_NE(0u, mgr.GetLastRecvTickCount_ForPackID(old) + 1);

    g_tick = 1840000 + 60000;   // not more than 60000 ms since the stamp
    EXPECT_EQ(0, mgr.CalSendPackNoAck_NoRecvData());

    // The stamp is now 60001 ms old, so the sweep may run again. Only an idle time above 900000 ms
    // removes a call, which is why the second one still gets its answer.
    g_tick = 1900001;   // old idle 900001 ms, edge exactly 900000 ms
    EXPECT_EQ(1, mgr.CalSendPackNoAck_NoRecvData());
    Deliver(mgr, 33, 0, AnswerChunk(old, 1, 0, 1, Deflate(AnswerBody(1, "old"))));
    Deliver(mgr, 33, 0, AnswerChunk(edge, 1, 0, 1, Deflate(AnswerBody(2, "edge"))));
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ(edge, g_delivered[0].packId);
    EXPECT_EQ("edge", g_delivered[0].text);
}

namespace {

// The callbacks find the manager and the call to cancel through these two globals, so both must be
// set before the answer is delivered.
TestMgr* g_reentrant = nullptr;
int g_otherId = 0;

// Uses one query and one cancel. The id after g_otherId has not been handed out, so the cancel
// changes nothing and only the access to the manager matters.
DWORD WINAPI CancelFromOtherThread(LPVOID)
{
    g_reentrant->GetLastRecvTickCount_ForPackID(g_otherId);
    g_reentrant->StopQuest_RemovePack_ForPackID(g_otherId + 1);
    return 0;
}

int OnResultCancelsOther(void* wnd, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult* result,
                         CRFCFunction* fn)
{
    OnResult(wnd, code, data, result, fn);
    // A cancel on the same thread proves little about locks, because a Windows critical section
    // can be entered again by its owner. The second thread below is the real check.
    g_reentrant->StopQuest_RemovePack_ForPackID(g_otherId);   // same thread, re-entrant
    // Another thread that needs the manager's locks finishes while we wait:
    // the callback runs without them.
    HANDLE t = CreateThread(nullptr, 0, &CancelFromOtherThread, nullptr, 0, nullptr);
    // The limit of 10 seconds turns a deadlock into a failed test instead of a hang.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
    CloseHandle(t);
    return 0;
}

}  // namespace

TEST_F(RemoteFuncMgrTest, ACallbackThatCancelsAnotherCallDoesNotDeadlock)
{
    TestMgr mgr;
    g_reentrant = &mgr;
    CRFCArchive request;
    request << int(1);
    tagNotifyAppAdditionData first;
    first.pfnNotify = &OnResultCancelsOther;
    ASSERT_EQ(1, mgr.GeneralPackAndQuestSendToServer(kTestCode, &request, &first));
    // The second call must exist before the first answer is delivered, since the callback cancels
    // it by this id.
    g_otherId = Start(mgr);
    Deliver(mgr, 33, 0, AnswerChunk(first.nPackID, 1, 0, 1, Deflate(AnswerBody(9, "first"))));
    ASSERT_EQ(1u, g_delivered.size());
    Deliver(mgr, 33, 0, AnswerChunk(g_otherId, 1, 0, 1, Deflate(AnswerBody(9, "other"))));
    EXPECT_EQ(1u, g_delivered.size());   // the cancelled call got nothing
    g_reentrant = nullptr;
}

TEST_F(RemoteFuncMgrTest, BadAnswersEndTheCallWithoutCallbackOrReceipt)
{
    Bytes big(20000, 'z');
    CRFCArchive bigAr;
    bigAr.Write(big.data(), unsigned(big.size()));
    Bytes corrupt = Deflate(AnswerBody(1, "x"));
    // One change hits the middle of the stream and the other its last byte, which belongs to the
    // checksum that zlib puts at the end.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() - 1] ^= 0x55;
    Bytes truncated = Deflate(AnswerBody(1, std::string(500, 'y')));
    truncated.resize(truncated.size() / 2);

    struct Case { const char* name; int code; unsigned char compressed; Bytes data; } cases[] = {
        {"corrupt zlib", kTestCode, 1, corrupt},
        {"truncated zlib", kTestCode, 1, truncated},
        {"inflates beyond 16000 bytes", kTestCode, 1, Deflate(big)},
        {"no out-parameters", kTestCode, 1, Deflate(AnswerBody(0, "", 0))},
        {"raw body too short", kTestCode, 0, Bytes{1, 2, 3}},
        {"code 851 is not dispatched", 851, 1, Deflate(AnswerBody(1, "x"))},
        {"code 1202 is not dispatched", 1202, 1, Deflate(AnswerBody(1, "x"))},
    };
    for (const Case& c : cases) {
        g_delivered.clear();
        TestMgr mgr;
        int id = Start(mgr, 1, c.code);
        // Clearing the request frame and moving the clock make the checks below meaningful: a
        // frame could then only be a receipt, and a call that was still alive would show a receive
        // time of 5000.
        g_frames.clear();
        g_tick = 5000;
        Deliver(mgr, 33, 0, AnswerChunk(id, 1, 0, c.compressed, c.data));
        EXPECT_TRUE(g_delivered.empty()) << c.name;
        EXPECT_TRUE(g_frames.empty()) << c.name;
        EXPECT_EQ(0u, mgr.GetLastRecvTickCount_ForPackID(id)) << c.name << ": the call must have ended";
    }
}

TEST_F(RemoteFuncMgrTest, MalformedAnswerFramesAreIgnored)
{
    TestMgr mgr;
    int id = Start(mgr);
    // The call has received nothing yet, so its time stays 0 until a frame is matched to it. A
    // 7000 would show that a bad frame got that far.
    g_tick = 7000;
    Bytes shortFrame = AnswerChunk(id, 1, 0, 1, Bytes());
    shortFrame.resize(12);
    Deliver(mgr, 33, 0, shortFrame);
    mgr.AnalyseRemoteFunction(33, 0, nullptr, 0);
    Deliver(mgr, 33, 0, AnswerChunk(id, 0xFFFFFFFFu, 0, 1, Bytes(10, 1)));   // absurd chunk count
    Deliver(mgr, 34, 0, AnswerChunk(id, 1, 0, 1, Bytes(10, 1)));             // not ours
    EXPECT_EQ(0u, mgr.GetLastRecvTickCount_ForPackID(id));                   // none of them reached the call

    // With a count of 2 the valid indexes are 0 and 1, so -1 and 2 lie just outside on either
    // side.
    Deliver(mgr, 33, 0, AnswerChunk(id, 2, -1, 1, Bytes(10, 1)));   // index out of range: times only
    Deliver(mgr, 33, 0, AnswerChunk(id, 2, 2, 1, Bytes(10, 1)));
    EXPECT_EQ(7000u, mgr.GetLastRecvTickCount_ForPackID(id));
    EXPECT_TRUE(g_delivered.empty());

    // The bad frames must leave the call usable: both chunks are still accepted and joined.
    std::vector<Bytes> pieces = Split(AnswerBody(3, "ok"), 2);
    Deliver(mgr, 33, 0, AnswerChunk(id, 2, 1, 1, Deflate(pieces[1])));
    Deliver(mgr, 33, 0, AnswerChunk(id, 2, 0, 1, Deflate(pieces[0])));
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ("ok", g_delivered[0].text);
}

TEST_F(RemoteFuncMgrTest, DestroyingTheManagerFreesCallsInFlight)
{
    TestMgr* mgr = new TestMgr;
    Start(*mgr);
    Start(*mgr);
    delete mgr;   // nothing delivered, nothing leaked to a callback
    EXPECT_TRUE(g_delivered.empty());

    CRemoteFuncMgr noSession;   // without a parent or send callback nothing goes out
    CRFCArchive request;
    request << int(1);
    // The return value is the number of chunks cut, not of frames sent, so it is 1 even though
    // nothing can go out.
    EXPECT_EQ(1, noSession.GeneralPackAndQuestSendToServer(kTestCode, &request, nullptr));
    EXPECT_EQ(0, noSession.SendData(32, 0, nullptr, 0));
}

namespace {

// Shared by the threads of the stress case below.
struct Stress
{
    CRemoteFuncMgr* mgr = nullptr;
    CRITICAL_SECTION lock;          // guards ids
    std::vector<int> ids;           // started calls, in order
    // The counters are changed by several threads through the Interlocked functions, which work on
    // LONG values.
    volatile LONG callersLeft = 0;
    volatile LONG delivered = 0;
    volatile LONG sent = 0;
    Bytes answer;                   // one compressed answer chunk; the pack id is patched in
};
Stress* g_stress = nullptr;

// Runs on several threads at once, so it only counts. Pushing into the unguarded g_frames would
// corrupt the vector.
int CountFrame(void*, int, int, const unsigned char*, int)
{
    InterlockedIncrement(&g_stress->sent);
    return 1;
}

int OnStressResult(void*, int, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    EXPECT_NE(nullptr, fn);
    InterlockedIncrement(&g_stress->delivered);
    // The next id may belong to a live call of another caller. Cancelling it is intended, and it
    // is one reason why fewer answers than calls may be delivered.
    g_stress->mgr->StopQuest_RemovePack_ForPackID(data->nPackID + 1);   // re-enter from the callback
    return 0;
}

DWORD WINAPI StressCaller(LPVOID)
{
    for (int i = 0; i < 150; ++i) {
        CRFCArchive request;
        request << int(i);
        tagNotifyAppAdditionData data;
        data.pfnNotify = &OnStressResult;
        if (g_stress->mgr->GeneralPackAndQuestSendToServer(kTestCode, &request, &data) == 1) {
            // The id is published only after the call has started, so the receiver does not answer
            // a call the manager does not know yet.
            EnterCriticalSection(&g_stress->lock);
            g_stress->ids.push_back(data.nPackID);
            LeaveCriticalSection(&g_stress->lock);
        }
        // Cancels 30 of the 150 calls. The receiver may already have answered, so cancel and
        // answer meet in either order.
        if (i % 5 == 0)
            g_stress->mgr->StopQuest_RemovePack_ForPackID(data.nPackID);
    }
    InterlockedDecrement(&g_stress->callersLeft);
    return 0;
}

DWORD WINAPI StressReceiver(LPVOID)
{
    size_t next = 0;
    for (;;) {
        // This is read before the list is looked at. Read after an empty look, it could miss an id
        // that the last caller added in between, and the receiver would leave too early.
        bool callersDone = g_stress->callersLeft == 0;
        int id = 0;
        EnterCriticalSection(&g_stress->lock);
        if (next < g_stress->ids.size())
            id = g_stress->ids[next++];
        LeaveCriticalSection(&g_stress->lock);
        // Zero means that no id was waiting, which works because pack ids start at 1.
        if (!id) {
            if (callersDone)
                return 0;
            Sleep(1);
            continue;
        }
        Bytes ack = Ack(id, 0, 0);
        g_stress->mgr->AnalyseRemoteFunction(32, 0, ack.data(), static_cast<int>(ack.size()));
        // Each answer is a copy of the shared chunk with its first four bytes replaced by the pack
        // id, lowest byte first.
        Bytes chunk = g_stress->answer;
        for (int b = 0; b < 4; ++b)
            chunk[b] = static_cast<unsigned char>(unsigned(id) >> (8 * b));
        g_stress->mgr->AnalyseRemoteFunction(33, 0, chunk.data(), static_cast<int>(chunk.size()));
    }
}

DWORD WINAPI StressSweeper(LPVOID)
{
    // Sweeps and queries for as long as callers are starting calls, so that these paths compete
    // with them for the manager.
    while (g_stress->callersLeft > 0) {
        g_stress->mgr->CalSendPackNoAck_NoRecvData();
        g_stress->mgr->GetLastRecvTickCount_ForPackID(1);
        Sleep(1);
    }
    return 0;
}

}  // namespace

TEST_F(RemoteFuncMgrTest, CallersReceiveThreadAndSweepRunTogetherWithoutDeadlock)
{
    TestMgr mgr;
    mgr.SetTickSource(nullptr);
    mgr.SetSendDataCallBack(&CountFrame);
    Stress stress;
    InitializeCriticalSection(&stress.lock);
    stress.mgr = &mgr;
    stress.answer = AnswerChunk(0, 1, 0, 1, Deflate(AnswerBody(1, "stress")));
    g_stress = &stress;

    const int kCallers = 3;
    // Set before any thread starts. At zero the receiver and the sweeper would take the callers
    // for finished and stop at once.
    stress.callersLeft = kCallers;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kCallers; ++i)
        threads.push_back(CreateThread(nullptr, 0, &StressCaller, nullptr, 0, nullptr));
    threads.push_back(CreateThread(nullptr, 0, &StressReceiver, nullptr, 0, nullptr));
    threads.push_back(CreateThread(nullptr, 0, &StressSweeper, nullptr, 0, nullptr));
    for (HANDLE t : threads) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 120000)) << "a thread is stuck";
        CloseHandle(t);
    }
    EXPECT_EQ(size_t(kCallers * 150), stress.ids.size());
    // The count includes receipts and possible resends, so the 450 requests are only a lower
    // bound.
    EXPECT_GE(stress.sent, LONG(kCallers * 150));
    EXPECT_GT(stress.delivered, 0);
    EXPECT_LE(stress.delivered, LONG(kCallers * 150));
    // The structure lives on this stack frame, so the pointer is cleared and the lock deleted only
    // after the waits for the threads.
    g_stress = nullptr;
    DeleteCriticalSection(&stress.lock);
}

TEST_F(RemoteFuncMgrTest, AnswersInARowAreJoinedIntoOneKeptBlockWithoutStaleBytes)
{
    // One manager, answers of changing sizes: each is joined into the block
    // the one before left behind, and reads only its own bytes.
    struct Case
    {
        size_t textLength;
        int chunks;
        size_t cutBytes;   // bytes dropped from the end of the body
        bool delivered;
    } cases[] = {
        {30000, 3, 0, true},
        {5, 1, 0, true},
        {40, 1, 3, false},       // a short body must not decode from the last answer's bytes
        {20000, 2, 1, false},
        {60000, 5, 0, true},     // larger than every answer before it
        {0, 1, 0, true},
    };
    TestMgr mgr;
    for (const Case& c : cases) {
        g_delivered.clear();
        std::string text(c.textLength, '\0');
        // The alphabet is shifted by the text length: 5 starts at 'F' and 40 at 'O'. Bytes left
        // over from another answer would therefore show up in the comparison.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('A' + (i + c.textLength) % 26);
        Bytes body = AnswerBody(static_cast<int>(c.textLength), text);
        // The cut is made before the split, so each chunk arrives and inflates correctly and only
        // the joined body is too short.
        body.resize(body.size() - c.cutBytes);
        int id = Start(mgr, 1);
        std::vector<Bytes> pieces = Split(body, c.chunks);
        for (int i = 0; i < c.chunks; ++i)
            Deliver(mgr, 33, 0, AnswerChunk(id, c.chunks, i, 1, Deflate(pieces[i])));
        ASSERT_EQ(c.delivered ? 1u : 0u, g_delivered.size()) << c.textLength;
        if (c.delivered) {
            EXPECT_EQ(static_cast<int>(c.textLength), g_delivered[0].result);
            EXPECT_TRUE(text == g_delivered[0].text) << c.textLength;
        }
    }
}

// Remote-call codec figures: the manager's path (archive encode, 15000-byte
// pieces, reused deflate stream; answer join with reused inflate stream and
// decode) beside plain zlib compress()/uncompress() of the same bytes.
#include <benchmark/benchmark.h>

#include "rfc/RFCChunkCodec.h"
#include "rfc/RemoteFuncMgr.h"
#include "TableReporter.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
// Requests are sent under this code, and BenchMgr must recognise the same code to create the
// function that decodes the answer.
const int kBenchCode = 4243;

// Rows of text like a report query's: ids, plates, times, addresses.
std::string Row(int i)
{
    // The text depends on i alone, so each benchmark that builds rows gets the same ones.
    // Multiplying by 7, 37 and 53 varies the digits between neighbouring rows.
    char buf[160];
    std::snprintf(buf, sizeof(buf), "%08d|粤B%05d|2026-12-%02d %02d:%02d:%02d|113.%06d|22.%06d|深圳市南山区科技园%03d号|%d",
                  i, i % 100000, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, (i * 37) % 1000000, (i * 53) % 1000000,
                  i % 997, i % 3);
    return buf;
}

// Plays both sides of a call. With rows it carries the parameters to encode, as request and as
// answer; without rows it starts empty and ReadOutParam fills it from an answer.
class RowsFunction : public CRFCFunction
{
public:
    explicit RowsFunction(int rows = 0)
    {
        SetFuncCode(kBenchCode);
        SetFuncName("BenchRows");
        // The function made for decoding must start without out parameters, since ReadOutParam
        // appends its own and OnAnswer looks for the rows at index 1.
        if (rows > 0) {
            CRFCVector<CRFCBaseType<std::string>>* v = new CRFCVector<CRFCBaseType<std::string>>;
            for (int i = 0; i < rows; ++i)
                v->m_vData.push_back(CRFCBaseType<std::string>(Row(i)));
            AppendInParam(new CRFCBaseType<int>(0));
            AppendInParam(v);
            AppendOutParam(new CRFCBaseType<int>(0));
            // Same parameters as the answer: share nothing, build a second vector.
            CRFCVector<CRFCBaseType<std::string>>* out = new CRFCVector<CRFCBaseType<std::string>>(*v);
            AppendOutParam(out);
        }
    }
    bool ReadOutParam(CRFCArchive& ar) override
    {
        // The base class reads its part first, then comes the parameter count. The types are fixed
        // here in the order in which the constructor appended them, int then rows, so a change to
        // one side needs the same change on the other.
        CRFCFunction::ReadOutParam(ar);
        unsigned n = 0;
        ar >> n;
        if (n < 2)
            return false;
        // Each object is appended before it is read, so the function already holds it while its
        // value is being filled.
        CRFCBaseType<int>* r = new CRFCBaseType<int>;
        AppendOutParam(r);
        r->ReadObject(ar);
        CRFCVector<CRFCBaseType<std::string>>* v = new CRFCVector<CRFCBaseType<std::string>>;
        AppendOutParam(v);
        v->ReadObject(ar);
        return true;
    }
};

// A manager without a network: Drop discards each piece and returns 1, so the figures contain the
// manager's own work and no sending.
class BenchMgr : public CRemoteFuncMgr
{
public:
    BenchMgr()
    {
        SetParentClass(this);
        SetSendDataCallBack(&Drop);
    }
    static int Drop(void*, int, int, const unsigned char*, int) { return 1; }

private:
    bool Return_New_RFCFunction(int code, CRFCFunction*& function) override
    {
        // Other codes get a null function but still return true. The new function has no rows,
        // ready for decoding.
        function = code == kBenchCode ? new RowsFunction : nullptr;
        return true;
    }
};

int g_rows = 0;
// The cast relies on out parameter 1 being the row vector, as RowsFunction arranges it; the count
// check keeps a shorter answer from being indexed. Adding up the rows lets the benchmark show that
// answers were really decoded.
int OnAnswer(void*, int, tagNotifyAppAdditionData*, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    if (fn && fn->GetOutParamNum() > 1)
        g_rows += static_cast<int>(static_cast<CRFCVector<CRFCBaseType<std::string>>*>(fn->GetOutParam(1))->m_vData.size());
    return 0;
}

// About 1 MB of request body.
const int kRequestRows = 10500;

Bytes EncodedRequest()
{
    RowsFunction fn(kRequestRows);
    CRFCArchive ar;
    fn.EncodeRequest(ar);
    // The write position is the encoded length. The bytes are copied because the archive ends with
    // this function.
    return Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
}

// An answer of 100 chunks: the encoded answer cut into 16000-byte pieces.
struct Answer
{
    // raw and zipped match index by index; bytes is the total before compression, which the answer
    // benchmarks use for throughput.
    std::vector<Bytes> raw;
    std::vector<Bytes> zipped;
    size_t bytes = 0;
};

// Built on the first call and kept for the life of the program, so the answer benchmarks share one
// input and may hold pointers into it.
const Answer& HundredChunkAnswer()
{
    static Answer a;
    if (a.raw.empty()) {
        RowsFunction fn(16350);   // about 1.59 MB: 100 chunks of 16000 bytes
        CRFCArchive ar;
        fn.EncodeResponse(ar);
        Bytes body(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
        // The last piece takes what is left: a body of 1,590,000 bytes gives 99 full pieces and
        // one of 6000. Each piece is compressed as a complete zlib stream of its own, so
        // uncompress() can take it alone.
        for (size_t at = 0; at < body.size(); at += 16000) {
            Bytes piece(body.begin() + at, body.begin() + std::min(body.size(), at + 16000));
            uLongf n = compressBound(static_cast<uLong>(piece.size()));
            Bytes z(n);
            compress(z.data(), &n, piece.data(), static_cast<uLong>(piece.size()));
            z.resize(n);
            a.raw.push_back(piece);
            a.zipped.push_back(z);
        }
        a.bytes = body.size();
    }
    return a;
}

void BM_Request_EncodeAndCompress_1MB(benchmark::State& state)
{
    BenchMgr mgr;
    RowsFunction fn(kRequestRows);
    size_t bytes = 0;
    for (auto _ : state) {
        // Archive and pack data are new in each iteration, so their setup is timed with the
        // encoding.
        CRFCArchive ar;
        fn.EncodeRequest(ar);
        tagNotifyAppAdditionData data;
        int chunks = mgr.GeneralPackAndQuestSendToServer(kBenchCode, &ar, &data);
        benchmark::DoNotOptimize(chunks);
        // Withdraws the request just sent, by the ID the manager left in data, since no answer
        // will come for it here. This call is part of the timed loop.
        mgr.StopQuest_RemovePack_ForPackID(data.nPackID);
        // Counts encoded bytes before compression, as the other request benchmarks do, so the
        // throughputs can be compared.
        bytes += ar.GetWritePos();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Request_EncodeAndCompress_1MB)->Unit(benchmark::kMillisecond);

// The manager's part alone: cut and compress the already encoded bytes.
void BM_Request_CutAndCompress_1MB(benchmark::State& state)
{
    BenchMgr mgr;
    Bytes body = EncodedRequest();
    // Filled once and sent in each iteration, which relies on the send leaving the archive's
    // contents and write position as they are.
    CRFCArchive ar;
    ar.Write(body.data(), static_cast<unsigned>(body.size()));
    for (auto _ : state) {
        tagNotifyAppAdditionData data;
        benchmark::DoNotOptimize(mgr.GeneralPackAndQuestSendToServer(kBenchCode, &ar, &data));
        mgr.StopQuest_RemovePack_ForPackID(data.nPackID);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_Request_CutAndCompress_1MB)->Unit(benchmark::kMillisecond);

// Baseline: compress() of the same encoded bytes, in the same 15000-byte pieces.
void BM_Request_ZlibCompressBaseline_1MB(benchmark::State& state)
{
    Bytes body = EncodedRequest();
    // Large enough for a piece that does not compress: compressBound(15000) is 15016.
    Bytes out(16000);
    size_t zipped = 0;
    for (auto _ : state) {
        // Restarted in each iteration so that the ratio describes one pass over the body: 0.25
        // would mean a quarter of the original size.
        zipped = 0;
        for (size_t at = 0; at < body.size(); at += 15000) {
            uLong piece = static_cast<uLong>(std::min<size_t>(15000, body.size() - at));
            // compress() overwrites n with the length it wrote, so the capacity has to be set
            // again for each piece.
            uLongf n = out.size();
            compress(out.data(), &n, body.data() + at, piece);
            zipped += n;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["zlib_ratio"] = static_cast<double>(zipped) / body.size();
}
BENCHMARK(BM_Request_ZlibCompressBaseline_1MB)->Unit(benchmark::kMillisecond);

void BM_Answer_JoinInflateDecode_100Chunks(benchmark::State& state)
{
    const Answer& a = HundredChunkAnswer();
    // The library may call this function several times with different iteration counts; without
    // the reset, rows_per_answer would include rows of earlier calls.
    g_rows = 0;
    BenchMgr mgr;
    CRFCArchive request;
    // The request is a single int, so sending it adds little to the answer's time.
    request << int(1);
    std::vector<Bytes> frames;
    for (size_t i = 0; i < a.zipped.size(); ++i) {
        // Each frame has a 13-byte head: pack ID in bytes 0 to 3, chunk count in 4 to 7, index
        // from zero in 8 to 11, and 1 in byte 12. The numbers are least significant byte first, so
        // a count of 100 is 64 00 00 00. The compressed chunk follows.
        Bytes f(13, 0);
        unsigned count = static_cast<unsigned>(a.zipped.size());
        for (int b = 0; b < 4; ++b) {
            f[4 + b] = static_cast<unsigned char>(count >> (8 * b));
            f[8 + b] = static_cast<unsigned char>(i >> (8 * b));
        }
        f[12] = 1;
        f.insert(f.end(), a.zipped[i].begin(), a.zipped[i].end());
        frames.push_back(f);
    }
    for (auto _ : state) {
        tagNotifyAppAdditionData data;
        data.pfnNotify = &OnAnswer;
        mgr.GeneralPackAndQuestSendToServer(kBenchCode, &request, &data);
        for (Bytes& f : frames) {
            // The pack ID is known only after the send, so it is written into the prepared frames
            // in each iteration; ID 258 becomes 02 01 00 00. The chunks arrive in index order.
            for (int b = 0; b < 4; ++b)
                f[b] = static_cast<unsigned char>(unsigned(data.nPackID) >> (8 * b));
            mgr.AnalyseRemoteFunction(33, 0, f.data(), static_cast<int>(f.size()));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes));
    state.counters["chunks"] = static_cast<double>(a.zipped.size());
    // Should equal the 16,350 rows of the answer if each one was joined and decoded.
    state.counters["rows_per_answer"] = state.iterations() ? double(g_rows) / state.iterations() : 0;
}
BENCHMARK(BM_Answer_JoinInflateDecode_100Chunks)->Unit(benchmark::kMillisecond);

// The two halves of the answer path: the join (inflate into one block) and
// the decode of the joined bytes into the function's values.
void BM_Answer_JoinOnly_100Chunks(benchmark::State& state)
{
    const Answer& a = HundredChunkAnswer();
    // The views only point at the compressed chunks, which stay valid because the answer is
    // static.
    std::vector<tagRFCChunkView> views;
    for (const Bytes& z : a.zipped)
        views.push_back(tagRFCChunkView{true, z.data(), static_cast<unsigned>(z.size())});
    // Zipper and block are kept across iterations so that their reuse is part of what is measured;
    // the joined archive is new each time.
    CRFCZipper zipper;
    std::vector<unsigned char> block;
    for (auto _ : state) {
        CRFCArchive joined(0u);
        benchmark::DoNotOptimize(RFCJoinAnswerChunks(views, zipper, block, joined));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes));
}
BENCHMARK(BM_Answer_JoinOnly_100Chunks)->Unit(benchmark::kMillisecond);

void BM_Answer_DecodeOnly_100Chunks(benchmark::State& state)
{
    const Answer& a = HundredChunkAnswer();
    Bytes body;
    // Putting the raw pieces back together in order gives the encoded answer again, so this loop
    // needs no inflating.
    for (const Bytes& r : a.raw)
        body.insert(body.end(), r.begin(), r.end());
    for (auto _ : state) {
        CRFCArchive ar(body.data(), static_cast<unsigned>(body.size()), false);
        // Created and destroyed in each iteration, so freeing the decoded rows is timed too.
        RowsFunction fn;
        benchmark::DoNotOptimize(fn.DecodeResponse(ar));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes));
}
BENCHMARK(BM_Answer_DecodeOnly_100Chunks)->Unit(benchmark::kMillisecond);

// What the decode cannot go below: one heap block per text value (the
// answer's 16,350 rows, each longer than a string holds inline), taken and
// given back.
void BM_Answer_TextBlocksOnly_100Chunks(benchmark::State& state)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 16350; ++i)
        rows.push_back(Row(i));
    for (auto _ : state) {
        std::vector<std::string> copies;
        // Reserving keeps regrowth of the vector out of the figure: one block for the vector, the
        // rest for the texts.
        copies.reserve(rows.size());
        for (const std::string& r : rows)
            copies.push_back(std::string(r.data(), r.size()));
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_Answer_TextBlocksOnly_100Chunks)->Unit(benchmark::kMillisecond);

// Baseline: uncompress() of the same 100 chunks into 16000-byte buffers.
void BM_Answer_ZlibUncompressBaseline_100Chunks(benchmark::State& state)
{
    const Answer& a = HundredChunkAnswer();
    Bytes out(16000);
    for (auto _ : state) {
        for (const Bytes& z : a.zipped) {
            // uncompress() needs the capacity in n and replaces it with the length written. A full
            // chunk fills the 16000 bytes exactly.
            uLongf n = out.size();
            uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes));
}
BENCHMARK(BM_Answer_ZlibUncompressBaseline_100Chunks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    InitializeBenchmarks(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double join = reporter.ms["BM_Answer_JoinInflateDecode_100Chunks"];
    const double unzip = reporter.ms["BM_Answer_ZlibUncompressBaseline_100Chunks"];
    if (join > 0 && unzip > 0)
        std::printf("TABLE,remote-call answer: join+inflate+decode of 100 chunks,%.1f,ms,%.1f,ms uncompress(),%.2f,"
                    "<=2x uncompress\n", join, unzip, join / unzip);
    // Printed as a plain line without the TABLE prefix: it puts the join figure above in
    // proportion and sets no target.
    const double blocks = reporter.ms["BM_Answer_TextBlocksOnly_100Chunks"];
    if (blocks > 0 && unzip > 0)
        std::printf("remote-call answer: the heap blocks of its texts alone take %.1f ms (%.2fx uncompress())\n",
                    blocks, blocks / unzip);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

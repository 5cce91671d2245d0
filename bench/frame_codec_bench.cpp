// Frame codec throughput in payload MB/s: building frames (escape, check byte)
// and checking received ones (unescape in place, check), each beside memcpy of the same payload bytes, for a typical
// mix of GPS link payloads and for the worst case where every byte is escaped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TableReporter.h"
#include "transport/FrameCodec.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct Mix
{
    std::vector<Bytes> payloads;
    std::vector<Bytes> frames;  // the same payloads as escaped frames
    size_t payloadBytes = 0;
    size_t largestFrame = 0;
};

// Typical traffic: 43-byte GPS packs with extension blocks, vehicle records of
// about 250 bytes, remote-call chunks up to 15000 bytes, heartbeats. Binary
// content, so 0xAA/0xAB turn up as often as in random bytes.
Mix MakeMix(bool allDelimiters)
{
    static const int sizes[] = {16, 43, 43, 60, 60, 90, 120, 212, 254, 300, 1024, 15000};
    std::mt19937 rng(7);
    Mix m;
    for (int i = 0; i < 240; ++i) {
        Bytes p(sizes[i % (sizeof sizes / sizeof sizes[0])]);
        for (unsigned char& b : p) b = allDelimiters ? 0xAA : (unsigned char)rng();
        CClientPack pack;
        int n = pack.BuildFrame(6, 0, p.data(), (int)p.size());
        m.frames.emplace_back(pack.GetData(), pack.GetData() + n);
        if ((size_t)n > m.largestFrame) m.largestFrame = n;
        m.payloadBytes += p.size();
        m.payloads.push_back(std::move(p));
    }
    return m;
}

const Mix& GetMix(int which)
{
    static const Mix typical = MakeMix(false);
    static const Mix worst = MakeMix(true);
    return which == 0 ? typical : worst;
}

void BM_Build(benchmark::State& state)
{
    const Mix& m = GetMix((int)state.range(0));
    CClientPack pack;
    for (auto _ : state) {
        for (const Bytes& p : m.payloads) {
            benchmark::DoNotOptimize(pack.BuildFrame(6, 0, p.data(), (int)p.size()));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.payloadBytes);
}

// As the send path builds: a pack of its own for every frame, taken and freed.
void BM_BuildPackPerFrame(benchmark::State& state)
{
    const Mix& m = GetMix((int)state.range(0));
    for (auto _ : state) {
        for (const Bytes& p : m.payloads) {
            CClientPack pack;
            benchmark::DoNotOptimize(pack.BuildFrame(6, 0, p.data(), (int)p.size()));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.payloadBytes);
}

void BM_Check(benchmark::State& state)
{
    const Mix& m = GetMix((int)state.range(0));
    // CheckFrame unescapes in place: the received frames are restored untimed,
    // several copies at a time so the pause costs little beside the work.
    const int kCopies = 8;
    std::vector<Bytes> work;
    for (int k = 0; k < kCopies; ++k) work.insert(work.end(), m.frames.begin(), m.frames.end());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < work.size(); ++i) {
            const Bytes& f = m.frames[i % m.frames.size()];
            memcpy(work[i].data(), f.data(), f.size());
        }
        state.ResumeTiming();
        for (Bytes& f : work) {
            int length = (int)f.size();
            benchmark::DoNotOptimize(CheckFrame(f.data(), length));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCopies * (int64_t)m.payloadBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    const Mix& m = GetMix((int)state.range(0));
    Bytes dest(m.largestFrame);
    for (auto _ : state) {
        for (const Bytes& p : m.payloads) {
            memcpy(dest.data(), p.data(), p.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.payloadBytes);
}

BENCHMARK(BM_Build)->Arg(0)->Arg(1);
BENCHMARK(BM_BuildPackPerFrame)->Arg(0);
BENCHMARK(BM_Check)->Arg(0)->Arg(1);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

// Console output plus one summary of MB/s and the ratio to memcpy.
class SummaryReporter : public TableReporter
{
public:
    std::map<std::string, double> rate;  // name -> bytes per second
    void ReportRuns(const std::vector<Run>& reports) override
    {
        TableReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    InitializeBenchmarks(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"typical GPS mix", "all 0xAA"};
    for (int i = 0; i < 2; ++i) {
        std::string arg = "/" + std::to_string(i);
        double copy = reporter.rate["BM_Memcpy" + arg];
        double build = reporter.rate["BM_Build" + arg];
        double check = reporter.rate["BM_Check" + arg];
        if (copy <= 0) continue;
        printf("%-16s escape+build %8.1f MB/s (%.3f of memcpy)  check+unescape %8.1f MB/s (%.3f of memcpy)  memcpy %8.1f MB/s\n",
               names[i], build / 1e6, build / copy, check / 1e6, check / copy, copy / 1e6);
        if (i == 0) {
            printf("TABLE,frame codec escape+build (typical mix),%.1f,MB/s,%.1f,MB/s memcpy,%.3f,>=0.6 of memcpy\n",
                   build / 1e6, copy / 1e6, build / copy);
            printf("TABLE,frame codec check+unescape (typical mix),%.1f,MB/s,%.1f,MB/s memcpy,%.3f,>=0.6 of memcpy\n",
                   check / 1e6, copy / 1e6, check / copy);
            const double perFrame = reporter.rate["BM_BuildPackPerFrame" + arg];
            printf("TABLE,frame codec escape+build with a pack per frame (typical mix),%.1f,MB/s,%.1f,MB/s memcpy,%.3f,"
                   "the send path's way\n", perFrame / 1e6, copy / 1e6, perFrame / copy);
        }
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

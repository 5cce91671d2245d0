// GPS ingest on one thread: pre-built, escaped command 6 frames for 50,000
// vehicles are fed in 64 KB pieces, as a socket's reads would hand them on,
// through the receive queue, the frame reader and the session's dispatch to
// the updated vehicle and CB_UpdateBusGpsData. The raw decode of the same
// packs (block split, pack byte order, extension checks and items) runs
// beside it, so the two rates can be compared. Python is not involved.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TableReporter.h"
#include "session/BaseLoginInfo.h"
#include "terminal/TerminalData.h"
#include "transport/ByteQueue.h"
#include "transport/FrameCodec.h"
#include "transport/FrameReader.h"

namespace {

int g_vehicles = 50000;   // fewer in a short run, set before the fleet is built
const int kReadBytes = 64 * 1024;

class CIngestSession : public CBaseLoginInfo
{
public:
    long long m_nCallbacks = 0;
    CIngestSession()
    {
        CBaseDepartmentInfo* dep = NewOperatorDepartmentInfo();
        dep->GetDepartmentBasic()->nDepID = 1;
        bool isNew = false;
        insert_DepInfoMap(dep, &isNew);
        AddDepartmentToLists(dep);
        for (int i = 0; i < g_vehicles; ++i)
        {
            CBaseBusInfo* b = NewOperatorBusInfo();
            b->GetOriginBusBasicInfo()->nBusID = i + 1;
            b->GetOriginBusBasicInfo()->nServiceStatus = 1;
            SimOf(i, b->GetOriginBusBasicInfo()->bySIMID);
            insert_BusInfoMap(b);
            dep->AppendBus(b);
        }
    }
    static void SimOf(int i, unsigned char* sim)
    {
        char text[24];
        sprintf(text, "1380%07d", i);
        TextToSimId(sim, text);
    }

private:
    void CB_UpdateBusGpsData(CBaseBusInfo* pBus, const unsigned char*, tagIDL_ExtendGPSPack* pPack,
                             const unsigned char*, int) override
    {
        if (pBus && pPack) ++m_nCallbacks;
    }
};

// One GPS record per vehicle: a located pack with an extension of a map
// point and a total distance, as a busy fleet sends them.
std::vector<unsigned char> Payload(int i)
{
    std::vector<unsigned char> p(8);
    CIngestSession::SimOf(i, p.data());
    const unsigned char header[4] = {0, terminal::TERMINAL_TYPE_GPS, 0, 0};
    p.insert(p.end(), header, header + 4);
    tagGPSDataPack pack;
    memset(&pack, 0, sizeof pack);
    pack.byStatus = GPS_STATUS_LOCATED | GPS_STATUS_EXTENSION;
    pack.nLongitude = 408600000 + i * 37;
    pack.nLatitude = 80100000 + i * 11;
    pack.nSpeed = (short)(i % 900);
    pack.nDirection = (short)(i % 3600);
    const unsigned char t[6] = {26, 12, 14, 8, 0, (unsigned char)(i % 60)};
    memcpy(pack.byGPSTime, t, 6);
    unsigned char wire[43];
    terminal::GPSPackToWire(pack, wire);
    p.insert(p.end(), wire, wire + 43);
    const unsigned char ext[] = {0, 16, 9, 200, 0x18, 0x5A, 0xC1, 0xA8, 0x04, 0xC6, 0x3E, 0x88,
                                 5, 201, 0, 1, 0xE2, 0x40};
    p.insert(p.end(), ext, ext + sizeof ext);
    return p;
}

struct Fleet
{
    CIngestSession* session;
    std::vector<unsigned char> stream;                    // every frame, escaped
    std::vector<std::vector<unsigned char>> payloads;     // the same, unescaped payloads
    std::vector<std::vector<unsigned char>> frames;       // the same, unescaped frames
};

class CCountSink : public IFrameSink
{
public:
    void OnFrame(unsigned char*, int) override { ++m_nFrames; }
    long long m_nFrames = 0;
};

Fleet& TheFleet()
{
    static Fleet* fleet = nullptr;
    if (!fleet)
    {
        fleet = new Fleet;
        fleet->session = new CIngestSession;
        CClientPack pack;
        for (int i = 0; i < g_vehicles; ++i)
        {
            std::vector<unsigned char> p = Payload(i);
            int n = pack.BuildFrame(6, 0, p.data(), (int)p.size());
            fleet->stream.insert(fleet->stream.end(), pack.GetData(), pack.GetData() + n);
            fleet->payloads.push_back(p);
            std::vector<unsigned char> f = {0xAA};
            int len = (int)p.size() + 7;
            const unsigned char head[6] = {(unsigned char)len, (unsigned char)(len >> 8), 6, 0, 0, 0};
            f.insert(f.end(), head, head + 6);
            f.insert(f.end(), p.begin(), p.end());
            unsigned char x = 0;
            for (size_t k = 1; k < f.size(); ++k) x ^= f[k];
            f.push_back(x);
            f.push_back(0xAA);
            fleet->frames.push_back(f);
        }
    }
    return *fleet;
}

// One sweep: every vehicle's frame from bytes to callback, each piece
// handled as the session handles one socket read.
void Ingest(Fleet& f, CByteQueue& queue, CFrameWorkBuffer& work)
{
    const unsigned char* p = f.stream.data();
    size_t left = f.stream.size();
    while (left)
    {
        int n = (int)(left < (size_t)kReadBytes ? left : (size_t)kReadBytes);
        queue.Append(p, n);
        f.session->ReadFramesOfOneRead(queue, work);
        p += n;
        left -= n;
    }
}

void RawDecode(Fleet& f, tagIDL_ExtendGPSPack& record)
{
    for (const std::vector<unsigned char>& payload : f.payloads)
    {
        terminal::tagTerminalBlock block;
        terminal::ParseTerminalBlock(payload.data(), (int)payload.size(), &block);
        tagGPSDataPack pack;
        terminal::GPSPackFromWire(block.pData, &pack);
        terminal::tagGPSExtensionView view;
        terminal::ReadGPSExtension(block.pData, block.nDataLength, pack, &view);
        memset(&record, 0, sizeof record);
        memcpy(record.byExtendData, view.byKept, sizeof record.byExtendData);
        terminal::CopyGPSPackToExtendGPSPack(&record, pack);
        terminal::AnalyseExternProtocol(&record);
        benchmark::DoNotOptimize(record.nMapLongitude);
    }
}

void BM_GpsIngest(benchmark::State& state)
{
    Fleet& f = TheFleet();
    CByteQueue queue;
    CFrameWorkBuffer work;
    for (auto _ : state) Ingest(f, queue, work);
    state.SetItemsProcessed(state.iterations() * g_vehicles);
}

void BM_RawDecode(benchmark::State& state)
{
    Fleet& f = TheFleet();
    static tagIDL_ExtendGPSPack record;
    for (auto _ : state) RawDecode(f, record);
    state.SetItemsProcessed(state.iterations() * g_vehicles);
}

// The two halves of the ingest: the frame reader alone (bytes to checked
// frames), and the session's handling of already unescaped frames.
void BM_FrameReaderOnly(benchmark::State& state)
{
    Fleet& f = TheFleet();
    CByteQueue queue;
    CFrameWorkBuffer work;
    CCountSink sink;
    for (auto _ : state)
    {
        const unsigned char* p = f.stream.data();
        size_t left = f.stream.size();
        while (left)
        {
            int n = (int)(left < (size_t)kReadBytes ? left : (size_t)kReadBytes);
            queue.Append(p, n);
            ReadFrames(queue, work, sink);
            p += n;
            left -= n;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_vehicles);
}

void BM_SessionDispatchOnly(benchmark::State& state)
{
    Fleet& f = TheFleet();
    for (auto _ : state)
        for (std::vector<unsigned char>& frame : f.frames)
        {
            f.session->OnFrameCutForSession();
            f.session->DispatchTerminalFrame(frame.data(), (int)frame.size());
        }
    state.SetItemsProcessed(state.iterations() * g_vehicles);
}

BENCHMARK(BM_GpsIngest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReaderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionDispatchOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDecode)->Unit(benchmark::kMillisecond);

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER freq)
{
    return double(b.QuadPart - a.QuadPart) / double(freq.QuadPart);
}

}  // namespace

// Local time from the system time and a bias read once: what GetLocalTime
// costs per call under Wine shows as the difference between the two runs.
void CachedLocalClock(SYSTEMTIME* st)
{
    static LONGLONG bias = [] {
        FILETIME utc, local;
        GetSystemTimeAsFileTime(&utc);
        FileTimeToLocalFileTime(&utc, &local);
        ULARGE_INTEGER a, b;
        a.LowPart = utc.dwLowDateTime;
        a.HighPart = utc.dwHighDateTime;
        b.LowPart = local.dwLowDateTime;
        b.HighPart = local.dwHighDateTime;
        return (LONGLONG)(b.QuadPart - a.QuadPart);
    }();
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    u.QuadPart += bias;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    FileTimeToSystemTime(&ft, st);
}

int main(int argc, char** argv)
{
    if (getenv("INGEST_CACHED_CLOCK")) CBaseLoginInfo::SetClock(&CachedLocalClock);
    if (InitializeBenchmarks(&argc, argv)) g_vehicles = 2000;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The same run's figures side by side: five sweeps of each.
    Fleet& f = TheFleet();
    CByteQueue queue;
    CFrameWorkBuffer work;
    static tagIDL_ExtendGPSPack record;
    LARGE_INTEGER freq, t0, t1, t2;
    QueryPerformanceFrequency(&freq);
    long long before = f.session->m_nCallbacks;
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < 5; ++i) Ingest(f, queue, work);
    QueryPerformanceCounter(&t1);
    for (int i = 0; i < 5; ++i) RawDecode(f, record);
    QueryPerformanceCounter(&t2);
    double ingest = 5.0 * g_vehicles / Seconds(t0, t1, freq);
    double raw = 5.0 * g_vehicles / Seconds(t1, t2, freq);
    printf("GPS ingest (socket bytes -> vehicle + callback): %.0f packs/s (%lld callbacks for %d packs)\n", ingest,
           f.session->m_nCallbacks - before, 5 * g_vehicles);
    printf("Raw command 6 decode: %.0f packs/s; ingest/raw = %.2f\n", raw, ingest / raw);
    printf("TABLE,GPS ingest (socket bytes -> vehicle -> callback),%.0f,packs/s,%.0f,raw decode packs/s,%.2f,"
           ">=0.3 of raw decode\n", ingest, raw, ingest / raw);
    return reporter.failed ? 1 : 0;
}

// Batch address lookups (50 positions, one request) through Tessary's client
// against the native gSOAP position server on loopback: round trips per second
// and latency percentiles. Baseline: the same request bytes posted over a raw
// socket and the whole reply read, without the client's serialisation and
// parsing, in the same run.
#include <benchmark/benchmark.h>
#include <winsock2.h>
#include "TableReporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "QuentorClient.h"
#include "TestSupport.h"

namespace {

// Set in main once the server listens and before the benchmarks run; both the client's URL and the
// raw socket take the port from here.
int g_port = 0;
testsupport::UnixPeer* g_server = nullptr;

std::string Url() { return "http://127.0.0.1:" + std::to_string(g_port) + "/Quentor"; }

// Coordinates are in units of 1/3600000 degree. The batch starts at longitude 120, latitude 30 and
// moves 0.001 degree per point, so the last of the 50 lies at 120.049 and 29.951. Both benchmarks
// use this batch, which keeps their requests comparable.
std::vector<PointPosition> Batch()
{
    std::vector<PointPosition> in(50);
    for (int i = 0; i < 50; ++i)
    {
        in[i].Longitude = 432000000 + i * 3600;
        in[i].Latitude = 108000000 - i * 3600;
    }
    return in;
}

// Sorts the caller's samples in place and picks by truncated index: with 200 samples p95 is
// element 190, and with a single sample all three percentiles are that one. No samples means no
// counters. The rate counter is divided by the benchmark's measured time when reported.
void AddPercentiles(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["p99_ms"] = at(0.99);
    state.counters["trips/s"] = benchmark::Counter(static_cast<double>(ms.size()), benchmark::Counter::kIsRate);
}

double NowMs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * c.QuadPart / f.QuadPart;
}

void BM_TessaryBatch50(benchmark::State& state)
{
    const std::vector<PointPosition> in = Batch();
    const std::string url = Url();
    std::vector<double> ms;
    for (auto _ : state)
    {
        // A fresh result vector for each call, created before the clock starts, so no call gets
        // the previous one's entries.
        std::vector<PointPosition> out;
        const double t0 = NowMs();
        const int n = QuentorGetMulPointJP(url.c_str(), &in, &out, kDefaultSoapCallLimits);
        ms.push_back(NowMs() - t0);
        // Anything but 50 results counts as failure. The loop must be left after SkipWithError, or
        // the benchmark would go on calling.
        if (n != 50)
        {
            state.SkipWithError("batch call failed");
            break;
        }
    }
    AddPercentiles(state, ms);
}

// The request Tessary sends for the same batch, built once by hand.
std::string RawRequest()
{
    const std::vector<PointPosition> in = Batch();
    std::string lat, lon;
    char buf[64];
    for (const PointPosition& p : in)
    {
        // 17 significant digits are enough to reproduce any double exactly, and %G drops trailing
        // zeros, so latitude 108000000 is written as 30. With at most 24 characters for the number
        // and 25 for the tags, the text fits buf.
        snprintf(buf, sizeof buf, "<ns5:double>%.17G</ns5:double>", p.Latitude / 3600000.0);
        lat += buf;
        snprintf(buf, sizeof buf, "<ns5:double>%.17G</ns5:double>", p.Longitude / 3600000.0);
        lon += buf;
    }
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
        "xmlns:ns5=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" xmlns:ns3=\"localhost\">"
        "<SOAP-ENV:Body><ns3:GetLoactions><ns3:Latitude xsi:type=\"ns5:ArrayOfdouble\">" + lat +
        "</ns3:Latitude><ns3:Longitude xsi:type=\"ns5:ArrayOfdouble\">" + lon +
        "</ns3:Longitude></ns3:GetLoactions></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    // Content-Length is taken from the finished body. Connection: close asks the server to close
    // after its reply, and the reading loop depends on that to know where the reply ends.
    return "POST /Quentor HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\nSOAPAction: \"localhost/IQuentor/GetLoactions\"\r\n\r\n" + body;
}

void BM_RawPostBatch50(benchmark::State& state)
{
    const std::string req = RawRequest();
    std::vector<double> ms;
    std::vector<char> buf(65536);
    for (auto _ : state)
    {
        // The span includes creating, connecting and closing the socket, since each round trip
        // uses a new connection.
        const double t0 = NowMs();
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<u_short>(g_port));
        size_t got = 0;
        // A failed connect leaves got at 0 and so ends in the same error as an empty reply.
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        {
            send(s, req.data(), static_cast<int>(req.size()), 0);
            int n;
            // recv gives 0 when the peer closes and a negative value on error; both end the loop.
            // The reply is only counted, and each read overwrites the one before.
            while ((n = recv(s, buf.data(), static_cast<int>(buf.size()), 0)) > 0)
                got += n;
        }
        closesocket(s);
        ms.push_back(NowMs() - t0);
        if (got == 0)
        {
            state.SkipWithError("raw post got no reply");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
    AddPercentiles(state, ms);
}

}  // namespace

int main(int argc, char** argv)
{
    WSADATA wsa;
    // Winsock has to be started before the first socket is made.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // Lives in main's scope, so the server object outlasts all benchmark runs.
    testsupport::UnixPeer server;
    g_port = server.StartListening([](int p) { return std::string(GPS_QUENTOR_SERVER) + " --port " + std::to_string(p); });
    if (g_port <= 0)
    {
        fprintf(stderr, "native gSOAP position server did not start: %s\n", server.error().c_str());
        return 1;
    }
    g_server = &server;
    const bool shortRun = InitializeBenchmarks(&argc, argv);
    const double minTime = shortRun ? 0.2 : 3.0;
    // Real time is used because the thread mostly waits for the server, and CPU time would leave
    // that wait out.
    benchmark::RegisterBenchmark("BM_RawPostBatch50", BM_RawPostBatch50)
        ->Unit(benchmark::kMillisecond)->MinTime(minTime)->UseRealTime();
    benchmark::RegisterBenchmark("BM_TessaryBatch50", BM_TessaryBatch50)
        ->Unit(benchmark::kMillisecond)->MinTime(minTime)->UseRealTime();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The values are milliseconds per trip, so the ratio of the two rates is raw / client: 4 ms
    // for the client against 2 ms raw gives 250 and 500 per second, a ratio of 0.50.
    const double client = reporter.ms["BM_TessaryBatch50"], raw = reporter.ms["BM_RawPostBatch50"];
    if (client > 0 && raw > 0)
        printf("TABLE,50-position SOAP batch round trips,%.1f,calls/s,%.1f,raw POSTs/s,%.2f,>=0.5 of raw\n",
               1000.0 / client, 1000.0 / raw, raw / client);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

// What the page's GPS texts cost: one vehicle object built through JsonCpp
// (every value escaped) against the same keys formatted with snprintf and no
// escaping, and the department tree built over a large fleet. A total reply
// is built under the session lock, so its length is the time the server
// link's receive thread may wait.
#include <benchmark/benchmark.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BuildTree.h"
#include "TableReporter.h"
#include "VehicleJson.h"
#include "bus/BusInfo.h"
#include "core/VehicleJsonCore.h"

namespace {

void FillPack(tagIDL_ExtendGPSPack* pack)
{
    // Fields not set below stay zero, and so does the rest of byExtendData after the short block.
    memset(pack, 0, sizeof *pack);
    pack->dwBusID = 100007;
    pack->stGPSPack.byStatus = 0x81;
    // Positions are in units of 1/3600000 degree, so this is 113 degrees plus 12345 units,
    // 406812345, which still fits a 32-bit int.
    pack->stGPSPack.nLongitude = 113 * 3600000 + 12345;
    pack->stGPSPack.nLatitude = 22 * 3600000 + 54321;
    pack->stGPSPack.nSpeed = 305;
    const unsigned char block[] = {0, 20, 7, 204, 24, 5, 6, 7, 8, 9, 5, 201, 0, 0, 0x30, 0x39, 5, 202, 0, 0, 1, 2};
    memcpy(pack->byExtendData, block, sizeof block);
    // The bytes outside ASCII give the JSON writer text that is not plain ASCII to handle. The
    // space after the last hex escape also ends that escape.
    strcpy(pack->szLastLocation, "\xb9\xe3\xd6\xdd\xca\xd0 road 1");
}

void BM_VehicleJsonThroughJsonCpp(benchmark::State& state)
{
    // Vehicle and pack are prepared once outside the loop, so the timing covers building and
    // freeing the text. Throughput is counted in bytes of JSON produced, not in bytes of the pack.
    CBusInfo bus;
    bus.m_strSIMID = "13800000007";
    tagIDL_ExtendGPSPack pack;
    FillPack(&pack);
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::string text = vantrel::BuildVehicleJson(&bus, pack);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed((int64_t)bytes);
}

// The same object formatted key by key, texts inserted as they are.
void BM_VehicleJsonFormatted(benchmark::State& state)
{
    CBusInfo bus;
    bus.m_strSIMID = "13800000007";
    tagIDL_ExtendGPSPack pack;
    FillPack(&pack);
    size_t bytes = 0;
    for (auto _ : state)
    {
        // BuildVehicleJson starts from the raw pack, so parsing the items, converting temperatures
        // and the Base64 step stay inside this loop as well. Otherwise the ratio would compare
        // more than the JSON writing.
        vantrel::ExtensionItems it;
        vantrel::ParseExtensionItems(pack.byExtendData, sizeof pack.byExtendData, pack.stGPSPack.byStatus, &it);
        int t[4];
        vantrel::ConvertTemperatures(it, pack.stGPSPack.byTemperature, t);
        // Encoded once and inserted twice, as Affixinfo and as bExtend.
        std::string affix = vantrel::Base64Encode(pack.byExtendData, vantrel::AffixLength(pack.byExtendData, 1024));
        const tagGPSDataPack& g = pack.stGPSPack;
        // One buffer serves each part in turn, and snprintf would cut a part that is too long. The
        // longest parts carry affix: 1024 bytes become 1368 Base64 characters, which leaves room
        // for the keys around them. Temporaries such as the encoded times live until their
        // snprintf call has returned.
        char line[2048];
        std::string out = "{\"ExtensionData\": {},";
        snprintf(line, sizeof line, "\"ACCDate\": \"%s\",", vantrel::Base64Encode(it.accTime, 6).c_str()); out += line;
        snprintf(line, sizeof line, "\"Affixinfo\": \"%s\",", affix.c_str()); out += line;
        snprintf(line, sizeof line, "\"DayDistance\": %d,\"Distance\": %d,\"FTOM\": null,", it.dayDistance, it.distance); out += line;
        snprintf(line, sizeof line, "\"LastGPS\": {\"ExtensionData\": {},\"ACCTime\": null,\"DayDis\": null,\"InStatus1\": %d,\"InStatus2\": %d,\"LastStopTime\": null,\"MoveNo\": %d,\"SOID\": %d,", g.byInStatus1, g.byInStatus2, g.byMoveNo, (int)pack.dwBusID); out += line;
        snprintf(line, sizeof line, "\"Temperture1\": [%d,%d,%d,%d],\"TmlStatus1\": %d,\"TmlStatus2\": %d,\"WarnFlag1\": %d,\"WarnFlag2\": %d,\"alldis\": %d,", t[0], t[1], t[2], t[3], g.byTmlStatus1, g.byTmlStatus2, g.byWarnFlag1, g.byWarnFlag2, 0); out += line;
        snprintf(line, sizeof line, "\"bExtend\": \"%s\",\"byLock\": %d,\"direction\": %d,\"gpsHeight\": %d,\"gpstm\": \"%s\",", affix.c_str(), g.byStatus, g.nDirection, g.nHeight, vantrel::Base64Encode(g.byGPSTime, 6).c_str()); out += line;
        snprintf(line, sizeof line, "\"latitude\": %d,\"loclatitude\": 0,\"loclongitude\": 0,\"longitude\": %d,\"oil\": %d,\"resver2\": %d,\"smsID1\": %d,\"smsID2\": %d,\"speed\": %d,\"temperture\": \"%s\"},", g.nLatitude, g.nLongitude, g.nOil, g.byResver2, (short)g.wMsgID1, (short)g.wMsgID2, g.nSpeed, vantrel::Base64Encode(g.byTemperature, 4).c_str()); out += line;
        snprintf(line, sizeof line, "\"LastLoaction\": \"%s\",\"LastStopTime\": null,\"Oil\": %d,\"SimID\": \"%s\",\"Weight\": %d,\"CarType\": %d,\"Online\": %d,\"ServiceStatus\": %d}", pack.szLastLocation, g.nOil, bus.m_strSIMID.c_str(), it.weight, 0, 0, 0); out += line;
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)bytes);
}

// The tree over range(0) departments (nodes, companies, nested departments)
// holding 100 vehicles each.
void BM_BuildTree(benchmark::State& state)
{
    const int departments = (int)state.range(0);
    // owned keeps the departments alive while list holds plain pointers to them, so owned must
    // outlast every use of list.
    std::vector<std::unique_ptr<CBaseDepartmentInfo>> owned;
    std::list<CBaseDepartmentInfo*> list;
    for (int i = 0; i < departments; ++i)
    {
        owned.emplace_back(new CBaseDepartmentInfo());
        tagDepartmentInfo* r = owned.back()->GetDepartmentBasic();
        r->nDepID = i + 1;
        // IDs are i + 1. The first ten departments are kind 3: ID 1 is the root and the other nine
        // hang under it. The next 90, IDs 11 to 100, are kind 2 and point to companies 1 to 10.
        // The rest are kind 1: when i divides by 3 the parent is the department made just before
        // (i = 102 gets parent 102, the ID of i = 101), otherwise it is one of IDs 11 to 100. A
        // short run with 20 departments therefore has no kind 1.
        if (i < 10) { r->byKind = 3; r->nParentID = i > 0 ? 1 : 0; }
        else if (i < 100) { r->byKind = 2; r->nCompanyID = 1 + i % 10; }
        else { r->byKind = 1; r->nParentID = i % 3 == 0 ? i : 11 + i % 90; r->nCompanyID = 11 + i % 90; }
        for (int v = 0; v < 100; ++v)
        {
            CBusInfo* bus = new CBusInfo();
            // Numbers are distinct over the whole fleet, because the step of 7919 is larger than
            // the highest department index: v = 1 in department 0 gives V0007919. The nine bytes
            // with terminator fit the limit of 20.
            snprintf(bus->GetOriginBusBasicInfo()->szBusNumber, 20, "V%07d", (v * 7919 + i) % 10000000);
            owned.back()->AppendBus(bus);
        }
        list.push_back(owned.back().get());
    }
    for (auto _ : state)
    {
        // The tree is local to the iteration, so its construction and destruction are timed along
        // with the build.
        CBuildTreeManage tree;
        tree.BuildTree(&list);
        benchmark::DoNotOptimize(&tree);
    }
    state.counters["vehicles"] = departments * 100.0;
}

}  // namespace

// These two take no size and register themselves before main; the tree benchmark is registered in
// main because its sizes depend on the short switch.
BENCHMARK(BM_VehicleJsonThroughJsonCpp);
BENCHMARK(BM_VehicleJsonFormatted);

int main(int argc, char** argv)
{
    const bool shortRun = InitializeBenchmarks(&argc, argv);
    benchmark::internal::Benchmark* tree = benchmark::RegisterBenchmark("BM_BuildTree", BM_BuildTree);
    tree->Arg(shortRun ? 20 : 200)->Unit(benchmark::kMillisecond);
    // A full run adds a second size, 1000 departments with 100,000 vehicles, to the 200 already
    // set.
    if (!shortRun) tree->Arg(1000);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double json = reporter.ms["BM_VehicleJsonThroughJsonCpp"], plain = reporter.ms["BM_VehicleJsonFormatted"];
    // Both times must be above zero, which also keeps the division valid. The reporter's
    // milliseconds are multiplied by 1000 to print microseconds.
    if (json > 0 && plain > 0)
        printf("TABLE,vehicle object of a GPS text through JsonCpp,%.1f,us,%.1f,us formatted unescaped,%.2f,\n",
               json * 1000, plain * 1000, json / plain);
    return reporter.failed ? 1 : 0;
}

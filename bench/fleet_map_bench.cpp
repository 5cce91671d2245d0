// The locked map's cost over a bare std::map: one uncontended critical
// section per operation, on 100 and 20000 vehicles' worth of keys.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <map>

#include "STLMapOperator.h"
#include "TableReporter.h"

namespace {

void BM_BareMapFind(benchmark::State& state)
{
    std::map<int, int*> map;
    // Every entry points at this one int, so the map's nodes are the only memory that grows with
    // n.
    static int value = 1;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
        map[i] = &value;
    int key = 0;
    for (auto _ : state)
    {
        std::map<int, int*>::iterator it = map.find(key);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        // 7919 shares no factor with 100 or 20000, so the walk meets every key before repeating:
        // with n = 100 it goes 0, 19, 38. It stays below n, so no lookup misses.
        key = (key + 7919) % n;
    }
}

void BM_LockedMapFind(benchmark::State& state)
{
    CSTLMapOperator<int, int*> map;
    static int value = 1;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
        map.Insert(i, &value, nullptr);
    int key = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(key));
        key = (key + 7919) % n;
    }
}

void BM_LockedMapInsertExisting(benchmark::State& state)
{
    CSTLMapOperator<int, int> map;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
        map.Insert(i, i, nullptr);
    int key = 0;
    bool inserted = false;
    for (auto _ : state)
    {
        // The untimed loop has already inserted keys 0 to n - 1, so this times inserts of keys
        // already present.
        benchmark::DoNotOptimize(map.Insert(key, 0, &inserted));
        key = (key + 7919) % n;
    }
}

}  // namespace

// main looks up its results by the name "/20000" gives; changing that argument drops the table
// row.
BENCHMARK(BM_BareMapFind)->Arg(100)->Arg(20000);
BENCHMARK(BM_LockedMapFind)->Arg(100)->Arg(20000);
BENCHMARK(BM_LockedMapInsertExisting)->Arg(100)->Arg(20000);

int main(int argc, char** argv)
{
    InitializeBenchmarks(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A case filtered out or failed reads as 0 here, which skips the row and avoids dividing by
    // zero.
    const double locked = reporter.msOfCase["BM_LockedMapFind/20000"], bare = reporter.msOfCase["BM_BareMapFind/20000"];
    if (locked > 0 && bare > 0)
        printf("TABLE,locked map: find among 20000 vehicles,%.1f,ns,%.1f,ns bare std::map,%.2f,\n", locked * 1e6,
               bare * 1e6, locked / bare);
    return reporter.failed ? 1 : 0;
}

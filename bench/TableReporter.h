// Console output of Google Benchmark plus each run's real time per iteration
// (ms), so a program can print its scripts/bench.sh table rows afterwards,
// and the start of Google Benchmark with the short run's measuring time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"

class TableReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms;         // function name -> real ms per iteration (the last argument's)
    std::map<std::string, double> msOfCase;   // case name with its arguments ("BM_Find/20000") -> the same
    int failed = 0;                           // cases that reported an error instead of a figure

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.error_occurred) ++failed;
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                const double value = r.GetAdjustedRealTime() *
                                     benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                     benchmark::GetTimeUnitMultiplier(r.time_unit);
                ms[r.run_name.function_name] = value;
                msOfCase[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = value;
            }
        }
    }
};

// benchmark::Initialize with each case measured for at least minTime seconds
// (Google Benchmark's own 0.5 s when 0), or briefly in a short run; a
// --benchmark_min_time on the command line still wins. Takes "--short" out of
// the arguments and says whether it was there.
inline bool InitializeBenchmarks(int* argc, char** argv, double minTime = 0)
{
    const bool shortRun = TakeShortSwitch(argc, argv);
    static std::string flag;
    static std::vector<char*> args;
    args.assign(argv, argv + *argc);
    if (shortRun) minTime = 0.02;
    if (minTime > 0 && !args.empty()) {
        flag = "--benchmark_min_time=" + std::to_string(minTime);
        args.insert(args.begin() + 1, &flag[0]);
    }
    int count = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return shortRun;
}

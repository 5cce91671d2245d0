// Console output of Google Benchmark plus each run's real time per iteration
// (ms), so a program can print its scripts/bench.sh table rows afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TableReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms;  // benchmark name -> real ms per iteration

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime() *
                                               benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                               benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
};

// Keeping medians for the summaries printed after a benchmark run.
#include "summary.h"

namespace bench {
namespace {

double ToSeconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return value * 1e-9;
        case benchmark::kMicrosecond:
            return value * 1e-6;
        case benchmark::kMillisecond:
            return value * 1e-3;
        case benchmark::kSecond:
            return value;
    }
    return value;
}

}  // namespace

// The base class call prints the console table; without it results would be kept but not shown.
void MedianKeeper::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // A failed run stores nothing, so it cannot replace an earlier good result of the same
        // name.
        if (run.error_occurred) continue;
        Result result;
        // The adjusted time is per iteration in the run's own unit: 2.5 with kMillisecond is kept
        // as 0.0025.
        result.seconds = ToSeconds(run.GetAdjustedRealTime(), run.time_unit);
        for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
        // The name as registered, with its arguments: no repeat count or time type.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (run.run_type == Run::RT_Aggregate) {
            // Other aggregates, such as the mean, are dropped: they share this name and would
            // overwrite the median.
            if (run.aggregate_name == "median") medians_[name] = result;
        } else {
            // Each repetition overwrites the one before, leaving the last, which is why Find looks
            // in medians_ first.
            singles_[name] = result;
        }
    }
}

std::optional<MedianKeeper::Result> MedianKeeper::Find(const std::string& name) const {
    if (auto found = medians_.find(name); found != medians_.end()) return found->second;
    if (auto found = singles_.find(name); found != singles_.end()) return found->second;
    return std::nullopt;
}

bool RunBenchmarks(int argc, char** argv, MedianKeeper& keeper) {
    // Initialize takes the flags it knows out of argv, so anything left fails the next check
    // before a benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();
    return true;
}

}  // namespace bench

// A console reporter that also keeps each benchmark's median (or its single
// run, without repetitions) so that a program can print ratios between
// benchmarks of the same run once they have all finished.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace bench {

class MedianKeeper : public benchmark::ConsoleReporter {
public:
    struct Result {
        double seconds = 0.0;  // per iteration
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override;
    // The result of the benchmark registered as `name`, with its arguments
    // ("PlayFrame/rare/E:10/F:100"): the median of its repetitions, or its one run.
    std::optional<Result> Find(const std::string& name) const;

private:
    std::map<std::string, Result> medians_;
    std::map<std::string, Result> singles_;
};

// Parses the command line, runs the benchmarks it selects through `keeper`
// and returns false when the arguments were not understood.
bool RunBenchmarks(int argc, char** argv, MedianKeeper& keeper);

}  // namespace bench

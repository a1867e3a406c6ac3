// Runs the benchmarks and, after the usual table, prints each measurement against its
// baseline: a tick per ion against one draw and one cell read per ion, a composed frame
// against the background copy it starts with.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Comparison {
    const char* measured;
    const char* baseline;
    const char* counter;  // compared per this counter, or per iteration when null
    const char* label;    // with its goal
};

constexpr Comparison Comparisons[] = {
    {"BM_Tick", "BM_TickBaseline", "per_ion", "tick / baseline (goal at most 2)"},
    {"BM_ComposeFrame", "BM_BackgroundCopy", nullptr,
     "ComposeFrame / memcpy (goal at most 3 at 70 x 80)"},
};

constexpr const char* Sizes[][2] = {
    {"/rows:70/columns:80", "70 x 80"},
    {"/rows:100/columns:140", "100 x 140"},
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            runs_[run.benchmark_name()].push_back(run);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Comparison& comparison : Comparisons) {
            for (const auto& size : Sizes) {
                const double measured =
                    Value(comparison.measured + std::string(size[0]), comparison.counter);
                const double baseline =
                    Value(comparison.baseline + std::string(size[0]), comparison.counter);
                if (measured <= 0 || baseline <= 0) {
                    continue;
                }
                char line[160];
                std::snprintf(line, sizeof line, "%s, %s: %.2f", comparison.label, size[1],
                              measured / baseline);
                GetOutputStream() << line << '\n';
            }
        }
    }

  private:
    // The median over repetitions of the counter, or of the real time per iteration; 0 when
    // the benchmark did not run.
    double Value(const std::string& name, const char* counter) const {
        const auto found = runs_.find(name);
        if (found == runs_.end()) {
            return 0;
        }
        std::vector<double> values;
        for (const Run& run : found->second) {
            if (counter == nullptr) {
                values.push_back(run.GetAdjustedRealTime());
                continue;
            }
            const auto c = run.counters.find(counter);
            if (c != run.counters.end()) {
                values.push_back(c->second.value);
            }
        }
        return values.empty() ? 0 : Median(values);
    }

    std::map<std::string, std::vector<Run>> runs_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks and, after the usual table, prints each measurement against its
// baseline: a whole run against the straightforward reading of the model, a tick per ion
// against one draw and one cell read per ion, a tracer walk's step against a volume tick's per
// ion and against itself on a larger volume or on more threads. A composed frame is set
// against the copy it starts with in its own row, timed in the same loop (BM_ComposeFrame's
// per_copy).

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
    {"BM_WholeRun", "BM_StraightforwardRun", nullptr,
     "whole run / straightforward reading (goal at most 0.30)"},
    {"BM_Tick", "BM_TickBaseline", "per_ion", "tick / baseline (goal at most 2)"},
    {"BM_VolumeTick", "BM_VolumeTickBaseline", "per_ion",
     "volume tick / baseline (goal at most 2)"},
};

// One case against another, each by its own counter.
struct CasePair {
    const char* measured;
    const char* measuredCounter;
    const char* baseline;
    const char* baselineCounter;
    const char* label;  // with its goal
};

constexpr const char* Tracer64 =
    "BM_TracerStep/size:64/moves:6/jobs:1/walkers:4096/phases:0/real_time";
constexpr const char* Tracer64Moves26 =
    "BM_TracerStep/size:64/moves:26/jobs:1/walkers:4096/phases:0/real_time";
constexpr const char* Tracer512 =
    "BM_TracerStep/size:512/moves:6/jobs:1/walkers:122880/phases:0/real_time";

constexpr CasePair CasePairs[] = {
    {Tracer64, "per_step", "BM_VolumeTick/size:64/moves:6/steady:0", "per_ion",
     "tracer step / volume tick per ion, 64^3, 6 moves (goal at most 1)"},
    {Tracer64Moves26, "per_step", "BM_VolumeTick/size:64/moves:26/steady:0", "per_ion",
     "tracer step / volume tick per ion, 64^3, 26 moves (goal at most 1)"},
    {Tracer512, "per_step", Tracer64, "per_step",
     "tracer step, 512^3 / 64^3, 6 moves (goal at most 3)"},
    {Tracer512, "per_step",
     "BM_TracerStep/size:512/moves:6/jobs:15/walkers:122880/phases:0/real_time", "per_step",
     "tracer step, one thread / 15 threads, 512^3 (goal at least 12)"},
    {"BM_TracerStep/size:64/moves:6/jobs:1/walkers:4096/phases:1/real_time", "per_step", Tracer64,
     "per_step", "tracer step, three phases / two, 64^3, 6 moves (goal at most 1.3)"},
    {"BM_TracerStep/size:64/moves:26/jobs:1/walkers:4096/phases:1/real_time", "per_step",
     Tracer64Moves26, "per_step",
     "tracer step, three phases / two, 64^3, 26 moves (goal at most 1.3)"},
    {"BM_TracerStep/size:512/moves:6/jobs:1/walkers:122880/phases:1/real_time", "per_step",
     Tracer512, "per_step", "tracer step, three phases / two, 512^3, 6 moves (goal at most 1.3)"},
    {"BM_TracerStep/size:1000/moves:8/jobs:1/walkers:16384/phases:1/real_time", "per_step",
     "BM_TracerStep/size:1000/moves:8/jobs:1/walkers:16384/phases:0/real_time", "per_step",
     "tracer step, three phases / two, 1000^2, 8 moves (goal at most 1.3)"},
};

constexpr const char* Sizes[][2] = {
    {"/rows:70/columns:80", "70 x 80"},
    {"/rows:100/columns:140", "100 x 140"},
    {"/rows:1000/columns:1000", "1000 x 1000"},
    {"/size:64/moves:6/steady:0", "64^3, 6 moves"},
    {"/size:64/moves:26/steady:0", "64^3, 26 moves"},
    {"/size:128/moves:6/steady:0", "128^3, 6 moves"},
    {"/size:128/moves:26/steady:0", "128^3, 26 moves"},
    {"/size:128/moves:6/steady:1", "128^3, 6 moves, steady state"},
    {"/size:128/moves:26/steady:1", "128^3, 26 moves, steady state"},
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
            if (run.error_occurred) {
                continue;
            }
            // With repetitions the median stands for the benchmark; without, its one run.
            if (run.run_type == Run::RT_Iteration) {
                runs_[run.run_name.str()].push_back(run);
            } else if (run.aggregate_name == "median") {
                medians_.insert_or_assign(run.run_name.str(), run);
            }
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
        for (const CasePair& pair : CasePairs) {
            const double measured = Value(pair.measured, pair.measuredCounter);
            const double baseline = Value(pair.baseline, pair.baselineCounter);
            if (measured > 0 && baseline > 0) {
                char line[160];
                std::snprintf(line, sizeof line, "%s: %.2f", pair.label, measured / baseline);
                GetOutputStream() << line << '\n';
            }
        }
    }

  private:
    // The counter, or the real time per iteration, of the benchmark's median or of the
    // median of its runs; 0 when it did not run.
    double Value(const std::string& name, const char* counter) const {
        std::vector<double> values;
        const auto median = medians_.find(name);
        const auto found = runs_.find(name);
        if (median != medians_.end()) {
            values.push_back(ValueOf(median->second, counter));
        } else if (found != runs_.end()) {
            for (const Run& run : found->second) {
                values.push_back(ValueOf(run, counter));
            }
        }
        return values.empty() ? 0 : Median(values);
    }

    static double ValueOf(const Run& run, const char* counter) {
        if (counter == nullptr) {
            return run.GetAdjustedRealTime();
        }
        const auto c = run.counters.find(counter);
        return c == run.counters.end() ? 0 : c->second.value;
    }

    std::map<std::string, std::vector<Run>> runs_;
    std::map<std::string, Run> medians_;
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

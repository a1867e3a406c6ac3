// The matrix-free reference of a random volume (porosity 50, 6 moves, walls) solved by the ranks
// of an MPI job together, each holding only its window of the volume's layers (SlabPlan): every
// cell is drawn from a hash of its place in the whole volume, so a rank builds its own layers
// and nothing else, and any number of ranks solves the same volume. Every rank runs the same
// benchmarks; rank 0 reports. Under mpirun:
//     mpirun -np 4 bench/shared-reference-bench [--jobs=N] [benchmark flags]
// with N threads a rank (by default the cores over the ranks); bench/shared-scaling.sh runs it
// for 1 to 8 ranks, bench/shared-memory.sh under a cap on each rank's address space.
// Counters: solve_s (the slowest rank's solve, the lattice built before it), steps, step_s (a
// step after the first), setup_s (to the first step), peak_MB (the largest rank's peak resident
// memory, its lattice included) and sum_MB (over the ranks), vm_peak_MB (the largest rank's
// peak address space), ranks, jobs and the coefficient, in full in the label.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/SlabExchange.h"
#include "analysis/SlabPlan.h"
#include "bench/ProcessMemory.h"
#include "bench/StepClock.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "distributed/MpiSession.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Porosity = 50;
constexpr int Moves = 6;
constexpr std::uint64_t VolumeSeed = 1;

// The job's exchange and each rank's threads, set by main before the benchmarks run.
SlabExchange* g_exchange = nullptr;
int g_jobs = 1;

// Whether the cell (0-based in the whole side^3 volume) is solid: one hash of its place.
bool SolidCell(int side, int row, int column, int layer) {
    const auto s = static_cast<std::uint64_t>(side);
    const std::uint64_t place =
        (static_cast<std::uint64_t>(layer) * s + static_cast<std::uint64_t>(row)) * s +
        static_cast<std::uint64_t>(column);
    return SplitMix(SplitMix(VolumeSeed) ^ place) % 100 < 100 - Porosity;
}

// The layers of window of the side^3 volume, in its slots' order, without an ion list.
CLattice WindowVolume(int side, const LayerWindow& window) {
    SimSettings settings{side, side, 0, 100 - Porosity};
    settings.layers = window.Slots();
    settings.moves = Moves;
    CLattice lattice(settings, 0);
    for (int slot = 0; slot < window.Slots(); ++slot) {
        const int layer = window.LayerAt(slot);
        for (int row = 1; row <= side; ++row) {
            for (int column = FirstSpecimenColumn; column < side; ++column) {
                if (SolidCell(side, row - 1, column - 1, layer)) {
                    lattice.SetCell(row, column, slot + 1, CellSolid);
                }
            }
        }
    }
    return lattice;
}

// What one rank measured, gathered from every rank.
struct RankFigures {
    double seconds = 0.0;
    double stepSeconds = 0.0;
    double setUpSeconds = 0.0;
    double peakResident = 0.0;
    double peakVirtual = 0.0;
    double coefficient = 0.0;
};

std::vector<RankFigures> Gathered(SlabExchange& exchange, const RankFigures& mine) {
    std::vector<RankFigures> all(static_cast<std::size_t>(exchange.Ranks()));
    exchange.GatherAll(SlabExchange::Bytes(std::span<const RankFigures>(&mine, 1)),
                       SlabExchange::Bytes(std::span(all)),
                       std::vector<std::size_t>(all.size(), sizeof mine));
    return all;
}

double Largest(const std::vector<RankFigures>& ranks, double RankFigures::*figure) {
    double largest = 0.0;
    for (const RankFigures& rank : ranks) {
        largest = std::max(largest, rank.*figure);
    }
    return largest;
}

// This rank's window solved with the others: one process alone gets no plan and solves as a
// run without MPI does.
std::optional<MeanFieldReference> SolveWindow(const CLattice& lattice, const SlabPlan& plan,
                                              RankFigures& figures) {
    SlabExchange& exchange = *g_exchange;
    MeanFieldOptions options;
    options.jobs = g_jobs;
    if (exchange.Ranks() > 1) {
        options.slabs = &plan;
        options.exchange = &exchange;
    }
    StepClock clock;
    const auto start = Clock::now();
    options.progress = clock.Start();
    std::optional<MeanFieldReference> reference = SolveMatrixFreeReference(lattice, options);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.setUpSeconds = clock.SetUpSeconds();
    figures.stepSeconds = clock.StepSeconds();
    return reference;
}

void Report(benchmark::State& state, const MeanFieldReference& reference,
            const std::vector<RankFigures>& ranks) {
    const double seconds = Largest(ranks, &RankFigures::seconds);
    state.SetIterationTime(seconds);
    state.counters["solve_s"] = seconds;
    state.counters["steps"] = reference.iterations;
    state.counters["step_s"] = Largest(ranks, &RankFigures::stepSeconds);
    state.counters["setup_s"] = Largest(ranks, &RankFigures::setUpSeconds);
    state.counters["peak_MB"] = Largest(ranks, &RankFigures::peakResident) / 1e6;
    state.counters["sum_MB"] = std::accumulate(ranks.begin(), ranks.end(), 0.0,
                                               [](double sum, const RankFigures& rank) {
                                                   return sum + rank.peakResident;
                                               }) /
                               1e6;
    state.counters["vm_peak_MB"] = Largest(ranks, &RankFigures::peakVirtual) / 1e6;
    state.counters["ranks"] = static_cast<double>(ranks.size());
    state.counters["jobs"] = g_jobs;
    state.counters["coefficient"] = reference.coefficient;
    char label[40];
    std::snprintf(label, sizeof label, "D %.17g", reference.coefficient);
    state.SetLabel(label);
}

void BM_SharedReference(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    SlabExchange& exchange = *g_exchange;
    const std::optional<SlabPlan> plan =
        SlabPlan::For(side, side - FirstSpecimenColumn, side, Sides::Walls, exchange.Ranks());
    for (auto _ : state) {
        if (!plan) {
            state.SkipWithError("more ranks than the volume's layers can be shared between");
            break;
        }
        ResetPeakResident();
        const CLattice lattice = WindowVolume(side, plan->Window(exchange.Rank(), 0));
        // Every rank starts its clock once all have built their lattices.
        exchange.Any(false);
        RankFigures mine;
        const std::optional<MeanFieldReference> reference = SolveWindow(lattice, *plan, mine);
        mine.peakResident = PeakResidentBytes();
        mine.peakVirtual = PeakVirtualBytes();
        mine.coefficient = reference ? reference->coefficient : 0.0;
        const std::vector<RankFigures> ranks = Gathered(exchange, mine);
        if (!reference) {
            state.SkipWithError("no reference: the volume does not percolate or did not converge");
            break;
        }
        const bool agree = std::all_of(ranks.begin(), ranks.end(), [&](const RankFigures& rank) {
            return rank.coefficient == reference->coefficient;
        });
        if (!agree) {
            state.SkipWithError("the ranks' coefficients differ");
            break;
        }
        Report(state, *reference, ranks);
    }
}

// The reporter of the ranks after the first, which all run the benchmarks but say nothing.
class SilentReporter final : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

// Takes --jobs=N out of the arguments, and on every rank but the first the output file's flags,
// so that one rank alone writes it; the threads a rank, by default the cores over the ranks.
int TakeArguments(int& argc, char** argv, const SlabExchange& exchange) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    int jobs = std::max(1, cores / exchange.Ranks());
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        constexpr const char* JobsFlag = "--jobs=";
        if (std::strncmp(argv[i], JobsFlag, std::strlen(JobsFlag)) == 0) {
            jobs = std::max(1, std::atoi(argv[i] + std::strlen(JobsFlag)));
        } else if (exchange.Rank() == 0 || std::strncmp(argv[i], "--benchmark_out", 15) != 0) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return jobs;
}

}  // namespace

BENCHMARK(BM_SharedReference)
    ->ArgName("side")
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    MpiSession session(argc, argv);
    SoleProcess alone;
    g_exchange = session.Exchange() != nullptr ? session.Exchange() : &alone;
    g_jobs = TakeArguments(argc, argv, *g_exchange);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SilentReporter silent;
    if (g_exchange->Rank() == 0) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        benchmark::RunSpecifiedBenchmarks(&silent);
    }
    benchmark::Shutdown();
    return 0;
}

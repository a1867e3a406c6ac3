// The matrix-free mean-field reference: on 2-D 1000 x 1000 lattices at porosity 45 and 60, and
// on random volumes at porosity 50 with 6 moves, 128^3 for a quick run and 256^3 (and 512^3),
// each on 1 and 15 threads. Beside each volume's solve, in the same run, a stream copy on as
// many threads of the bytes one step of the conjugate gradients touches; step_s over copy_s is
// how close a step comes to the memory's speed. peak_MB is the solve's peak resident memory
// (the lattice included), per_cell_B the bytes beyond the lattice per cell of the crossing
// cluster. Three phases on 128^3 (pore, gel of 0.0025 and solid): BM_PhasedVolumeReference.
// Minutes:
//     bench/reference-bench --benchmark_filter=Volume/side:128
// The lattices are built outside the timing; their percolation check is inside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/WorkerPool.h"
#include "bench/StepClock.h"
#include "core/Lattice.h"
#include "core/Random.h"

namespace {

using Clock = std::chrono::steady_clock;

// Resets the process's peak resident memory to its present one (Linux).
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since ResetPeakMemory, in bytes; 0 where not known.
double PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) * 1024.0;
        }
    }
    return 0.0;
}

CLattice SeededLattice(int rows, int columns, int layers, int moves, int porosity) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = rows;
    settings.columns = columns;
    settings.layers = layers;
    settings.moves = moves;
    settings.solidPercent = 100 - porosity;
    CLattice lattice(settings);
    SeedRandom(1);
    SeedLattice(lattice, settings);
    return lattice;
}

// Seconds to copy bytes / 2 bytes to as many again on jobs threads (a copy reads and writes
// each byte once), the best of three.
double CopySeconds(double bytes, int jobs) {
    const auto half = static_cast<std::size_t>(bytes / 2.0);
    std::vector<char> from(half, 1);
    std::vector<char> to(half, 0);
    WorkerPool pool(jobs);
    constexpr std::size_t Block = std::size_t{1} << 20;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        pool.ForEach((half + Block - 1) / Block, [&](std::size_t first, std::size_t last) {
            const std::size_t begin = first * Block;
            const std::size_t end = std::min(half, last * Block);
            std::memcpy(to.data() + begin, from.data() + begin, end - begin);
        });
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(to.data());
    return best;
}

struct Solve {
    std::optional<MeanFieldReference> reference;
    double seconds = 0.0;
    double stepSeconds = 0.0;   // of the steps after the first
    double setUpSeconds = 0.0;  // to the first step: percolation, numbering, coarse grids
    double peakBytes = 0.0;
};

Solve Timed(const CLattice& lattice, int jobs, const CellPhases& phases = {}) {
    Solve solve;
    MeanFieldOptions options;
    options.jobs = jobs;
    options.phases = phases;
    StepClock clock;
    ResetPeakMemory();
    const auto start = Clock::now();
    options.progress = clock.Start();
    solve.reference = SolveMeanFieldReference(lattice, options);
    solve.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    solve.peakBytes = PeakMemory();
    solve.setUpSeconds = clock.SetUpSeconds();
    solve.stepSeconds = clock.StepSeconds();
    return solve;
}

// The bytes one step of the conjugate gradients moves at least, per cluster cell of the finest
// grid: 21 vector reads and writes of 8 bytes over its passes (A p, the update of r, r . z,
// the direction, and in the cycle the zeroing, two sweeps, the residual and the correction),
// and per cell of the first coarse grid 24 floats over the cycle, the grids below it an eighth
// each (a volume) or a quarter (a plane).
double StepBytes(const MeanFieldReference& reference, const CLattice& lattice) {
    const double cells = static_cast<double>(lattice.rows) * lattice.columns * lattice.layers;
    const double coarse = lattice.layers > 1 ? cells / 8.0 * 8.0 / 7.0 : cells / 4.0 * 4.0 / 3.0;
    return 21.0 * 8.0 * static_cast<double>(reference.unknowns) + 24.0 * 4.0 * coarse;
}

void Report(benchmark::State& state, const CLattice& lattice, const Solve& solve, int jobs) {
    state.SetIterationTime(solve.seconds);
    if (!solve.reference) {
        state.SkipWithError("no reference");
        return;
    }
    const double cells = static_cast<double>(lattice.rows) * lattice.columns * lattice.layers;
    const auto unknowns = static_cast<double>(solve.reference->unknowns);
    state.counters["steps"] = solve.reference->iterations;
    state.counters["step_s"] = solve.stepSeconds;
    state.counters["setup_s"] = solve.setUpSeconds;
    state.counters["copy_s"] = CopySeconds(StepBytes(*solve.reference, lattice), jobs);
    state.counters["step_over_copy"] = solve.stepSeconds / state.counters["copy_s"];
    state.counters["peak_MB"] = solve.peakBytes / 1e6;
    state.counters["per_cell_B"] = (solve.peakBytes - cells) / unknowns;
    state.counters["cluster_share"] = unknowns / cells;
}

void BM_PlaneReference(benchmark::State& state) {
    const int porosity = static_cast<int>(state.range(0));
    const int jobs = static_cast<int>(state.range(1));
    const CLattice lattice = SeededLattice(1000, 1000, 1, 8, porosity);
    for (auto _ : state) {
        const Solve solve = Timed(lattice, jobs);
        Report(state, lattice, solve, jobs);
    }
}

void BM_VolumeReference(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int jobs = static_cast<int>(state.range(1));
    const CLattice lattice = SeededLattice(side, side, side, 6, 50);
    for (auto _ : state) {
        const Solve solve = Timed(lattice, jobs);
        Report(state, lattice, solve, jobs);
    }
}

// A random volume of 128^3 at a porosity whose pore cells are gel (d = 0.0025) at gelPercent
// (drawn cell by cell), the rest free pore: the steps the weighted multigrid takes at that
// contrast, against the same lattice in two phases (gel 0).
void BM_PhasedVolumeReference(benchmark::State& state) {
    const int porosity = static_cast<int>(state.range(0));
    const int gelPercent = static_cast<int>(state.range(1));
    const int jobs = static_cast<int>(state.range(2));
    const CLattice lattice = SeededLattice(128, 128, 128, 6, porosity);
    std::vector<std::uint8_t> cells;
    std::uint64_t draw = 1;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
                const bool gel = static_cast<int>((draw >> 33) % 100) < gelPercent;
                cells.push_back(lattice.GetCell(row, column, layer) == CellSolid ? 0 : gel ? 2 : 1);
            }
        }
    }
    const std::vector<double> diffusivities = {0.0, 1.0, 0.0025};
    for (auto _ : state) {
        const Solve solve = Timed(lattice, jobs, {cells, diffusivities});
        Report(state, lattice, solve, jobs);
    }
}

}  // namespace

BENCHMARK(BM_PlaneReference)
    ->ArgNames({"porosity", "jobs"})
    ->ArgsProduct({{45, 60}, {1, 15}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_VolumeReference)
    ->ArgNames({"side", "jobs"})
    ->ArgsProduct({{128, 256, 512}, {1, 15}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_PhasedVolumeReference)
    ->ArgNames({"porosity", "gel", "jobs"})
    ->ArgsProduct({{50, 70}, {0, 20, 50}, {15}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

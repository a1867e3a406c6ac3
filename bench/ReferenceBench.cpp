// The mean-field reference on a 1000 x 1000 lattice, Cholesky-preconditioned beside the plain
// conjugate gradients (diagonal preconditioner), both solved in the same run, and on a 128^3
// volume at porosity 50, preconditioned by the multigrid cycle. Several minutes:
//     bench/reference-bench
// The speedup counter is the plain solve's time over the preconditioned one's.

#include <benchmark/benchmark.h>

#include <chrono>

#include "analysis/MeanFieldReference.h"
#include "core/Lattice.h"
#include "core/Random.h"

namespace {

constexpr int Side = 1000;

double SecondsToSolve(const CLattice& lattice) {
    const auto start = std::chrono::steady_clock::now();
    const auto reference = SolveMeanFieldReference(lattice);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(reference);
    return elapsed.count();
}

void BM_ReferenceSolve(benchmark::State& state) {
    const int porosity = static_cast<int>(state.range(0));
    const SimSettings settings{Side, Side, 40, 100 - porosity};
    CLattice lattice(settings);
    SeedRandom(1);
    SeedLattice(lattice, settings);
    for (auto _ : state) {
        const double fast = SecondsToSolve(lattice, MeanFieldSolver::Fast);
        const double plain = SecondsToSolve(lattice, MeanFieldSolver::Diagonal);
        state.SetIterationTime(fast);
        state.counters["plain_s"] = plain;
        state.counters["speedup"] = plain / fast;
    }
}

// The volume of a 128^3 research replica: 128 rows and layers, 128 columns.
void BM_VolumeReferenceSolve(benchmark::State& state) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = 128;
    settings.columns = 128;
    settings.layers = 128;
    settings.moves = static_cast<int>(state.range(0));
    settings.solidPercent = 50;
    CLattice lattice(settings);
    SeedRandom(1);
    SeedLattice(lattice, settings);
    for (auto _ : state) {
        const auto reference = SolveMeanFieldReference(lattice);
        benchmark::DoNotOptimize(reference);
        state.counters["steps"] = reference ? reference->iterations : 0;
    }
}

}  // namespace

BENCHMARK(BM_ReferenceSolve)
    ->ArgName("porosity")
    ->Arg(45)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_VolumeReferenceSolve)
    ->ArgName("moves")
    ->Arg(6)
    ->Arg(26)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

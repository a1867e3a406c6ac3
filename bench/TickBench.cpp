// One tick at steady state beside the least a tick can do: one draw and one read of the
// target cell for each ion.

#include <benchmark/benchmark.h>

#include "bench/WarmLattice.h"
#include "core/Random.h"

namespace {

// The walk's eight neighbours, indexed by the draw Random() % 8, so that the baseline reads
// the same cells a walk would.
constexpr int DeltaRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int DeltaColumn[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Seconds per ion, from the total number of ions handled over all iterations.
benchmark::Counter PerIon(double ions) {
    return benchmark::Counter(ions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Tick(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    CLattice lattice = WarmLattice(rows, columns);
    const int ionPercent = BenchSettings(rows, columns).ionPercent;
    int tick = TicksAfterWarmUp(lattice);
    SeedRandom(2);
    double ions = 0;
    for (auto _ : state) {
        ions += lattice.particleCount;
        benchmark::DoNotOptimize(RunTick(lattice, ionPercent, tick++));
    }
    state.counters["ions"] = ions / static_cast<double>(state.iterations());
    state.counters["per_ion"] = PerIon(ions);
}

void BM_TickBaseline(benchmark::State& state) {
    const CLattice& lattice =
        WarmLattice(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SeedRandom(2);
    double ions = 0;
    for (auto _ : state) {
        int occupied = 0;
        for (std::int32_t i = 0; i < lattice.particleCount; ++i) {
            const ParticlePos& ion = lattice.particles[static_cast<std::size_t>(i)];
            const int d = Random() % 8;
            occupied +=
                lattice.GetCell(ion.row + DeltaRow[d], ion.column + DeltaColumn[d]) != CellEmpty;
        }
        benchmark::DoNotOptimize(occupied);
        ions += lattice.particleCount;
    }
    state.counters["ions"] = ions / static_cast<double>(state.iterations());
    state.counters["per_ion"] = PerIon(ions);
}

}  // namespace

BENCHMARK(BM_Tick)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});
BENCHMARK(BM_TickBaseline)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});

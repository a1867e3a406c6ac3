// One tick at steady state beside the least a tick can do: one draw, with the generator's state
// in a register as the walk keeps it, and one read of the target cell for each ion. A whole run,
// seeding included, beside the straightforward reading of the model making the same run with the
// same draws (that reading is built -O2 and kept as simple as the model reads).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/WarmLattice.h"
#include "core/Random.h"
#include "tests/core/StraightforwardLattice.h"

namespace {

// The walk's eight neighbours, indexed by the draw Random() % 8, so that the baseline reads
// the same cells a walk would.
constexpr int DeltaRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int DeltaColumn[8] = {0, 1, 1, 1, 0, -1, -1, -1};

void BM_Tick(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    CLattice lattice = WarmLattice(rows, columns);
    const std::vector<std::uint8_t> phases = ThreePhaseCells(lattice);
    if (state.range(2) != 0) {
        lattice.GivePhases({phases, ThreeDiffusivities});
    }
    const int ionPercent = BenchSettings(rows, columns).ionPercent;
    int tick = BenchTicks(rows, columns);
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
    std::vector<ParticlePos> list = IonList(lattice);
    SeedRandom(2);
    RandomStream random = RandomStream::Load();
    double ions = 0;
    for (auto _ : state) {
        int occupied = 0;
        for (const ParticlePos& ion : list) {
            const int d = random.Next() % 8;
            occupied +=
                lattice.GetCell(ion.row + DeltaRow[d], ion.column + DeltaColumn[d]) != CellEmpty;
        }
        benchmark::DoNotOptimize(occupied);
        ions += static_cast<double>(list.size());
    }
    random.Store();
    state.counters["ions"] = ions / static_cast<double>(state.iterations());
    state.counters["per_ion"] = PerIon(ions);
}

// Times whole runs at the size of the benchmark's arguments; run(settings, ticks) makes one and
// answers its ion-steps.
template <typename Run>
void TimeWholeRun(benchmark::State& state, Run run) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const SimSettings settings = BenchSettings(rows, columns);
    const int ticks = BenchTicks(rows, columns);
    double ionSteps = 0;
    for (auto _ : state) {
        ionSteps += run(settings, ticks);
    }
    state.counters["per_ion_step"] = PerIon(ionSteps);
}

void BM_WholeRun(benchmark::State& state) {
    TimeWholeRun(state, [](const SimSettings& settings, int ticks) {
        double ionSteps = 0;
        CLattice lattice(settings, ticks);
        SeedRandom(1);
        SeedLattice(lattice, settings);
        SeedRandom(1);
        for (int tick = 0; tick < ticks; ++tick) {
            ionSteps += lattice.particleCount;
            RunTick(lattice, settings.ionPercent, tick);
        }
        benchmark::DoNotOptimize(lattice.GetCoefficient());
        return ionSteps;
    });
}

void BM_StraightforwardRun(benchmark::State& state) {
    TimeWholeRun(state, [](const SimSettings& settings, int ticks) {
        double ionSteps = 0;
        SeedRandom(1);
        StraightforwardLattice lattice(settings);
        SeedRandom(1);
        for (int tick = 0; tick < ticks; ++tick) {
            ionSteps += static_cast<double>(lattice.particles.size());
            lattice.Tick(tick);
        }
        benchmark::DoNotOptimize(lattice.coefficient);
        return ionSteps;
    });
}

}  // namespace

// The same lattices through three phases (phases 1): each pore cell free pore or gel of
// diffusivity 0.0025, one in two at random, beside the walk of pore and solid (phases 0).
BENCHMARK(BM_Tick)
    ->ArgNames({"rows", "columns", "phases"})
    ->ArgsProduct({{70}, {80}, {0, 1}})
    ->ArgsProduct({{100}, {140}, {0, 1}})
    ->ArgsProduct({{1000}, {1000}, {0, 1}});
BENCHMARK(BM_TickBaseline)
    ->ArgNames({"rows", "columns"})
    ->Args({70, 80})
    ->Args({100, 140})
    ->Args({1000, 1000});
BENCHMARK(BM_WholeRun)
    ->ArgNames({"rows", "columns"})
    ->Args({70, 80})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightforwardRun)
    ->ArgNames({"rows", "columns"})
    ->Args({70, 80})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

// A tracer walk's steps per walker, on the random lattices of the volume benchmarks (porosity
// 50, seed 1): 64³ with 6 and 26 moves, the volumes of BM_VolumeTick, beside which the ratio is
// printed; 512³ with 6 moves on one thread and on 15, far beyond the caches; a plane of
// 1000 × 1000 with 8 moves. Each case makes its walk once and times it running on, so that its
// walkers are spread over the pore space as in most of a run. The same cases through three
// phases (phases 1): the pore cells split at random into free pore and gel of diffusivity 0.0025,
// beside the two-phase walk on the same lattice (phases 0).

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/TracerWalk.h"
#include "bench/WarmLattice.h"
#include "core/Lattice.h"
#include "core/Random.h"

namespace {

// The ticks of one iteration: as a run's doublings do, thousands of ticks in which each thread
// walks its shares of walkers on without waiting for the others.
constexpr std::int64_t SpanTicks = 4096;

bool IsVolume(int moves) {
    return moves == 6 || moves == 26;
}

// A random size^3 volume with 6 or 26 moves, or a size x size plane with 4 or 8, of the
// volume benchmarks' settings, seeded from seed 1: its cells are those of BM_VolumeTick's
// volume of that size. Made once per kind.
const CLattice& RandomLattice(int size, int moves) {
    static std::map<std::pair<int, int>, std::unique_ptr<CLattice>> cache;
    std::unique_ptr<CLattice>& lattice = cache[{size, moves}];
    if (!lattice) {
        SimSettings settings = VolumeSettings(size, moves);
        settings.layers = IsVolume(moves) ? size : 1;
        lattice = std::make_unique<CLattice>(settings, 0);
        SeedRandom(1);
        SeedLattice(*lattice, settings);
    }
    return *lattice;
}

// The benchmark's walk on its lattice, made once per case.
TracerWalk& Walk(const benchmark::State& state) {
    static std::map<std::array<std::int64_t, 5>, std::unique_ptr<TracerWalk>> cache;
    static std::map<std::array<std::int64_t, 5>, std::vector<std::uint8_t>> phases;
    const std::array<std::int64_t, 5> key = {state.range(0), state.range(1), state.range(2),
                                             state.range(3), state.range(4)};
    std::unique_ptr<TracerWalk>& walk = cache[key];
    if (!walk) {
        const CLattice& lattice =
            RandomLattice(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        CellPhases through;
        if (state.range(4) != 0) {
            phases[key] = ThreePhaseCells(lattice);
            through = {phases[key], ThreeDiffusivities};
        }
        walk = std::make_unique<TracerWalk>(lattice, state.range(3), 1, Sides::Walls,
                                            static_cast<int>(state.range(2)), through);
    }
    return *walk;
}

void BM_TracerStep(benchmark::State& state) {
    TracerWalk& walk = Walk(state);
    double steps = 0;
    for (auto _ : state) {
        walk.RunTo(walk.Ticks() + SpanTicks);
        steps += static_cast<double>(walk.Walkers() * SpanTicks);
    }
    state.counters["per_step"] = PerIon(steps);
}

// size, moves, threads, walkers and phases; 512³ takes a few seconds per case, its walk being
// made. Its 122,880 walkers are 32 shares of 256 for each of 15 threads, so that none waits for
// another before the next ticks.
void TracerCases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"size", "moves", "jobs", "walkers", "phases"});
    for (const std::int64_t threePhases : {0, 1}) {
        bench->Args({64, 6, 1, 4096, threePhases});
        bench->Args({64, 26, 1, 4096, threePhases});
        bench->Args({512, 6, 1, 122880, threePhases});
        bench->Args({512, 6, 15, 122880, threePhases});
        bench->Args({1000, 8, 1, 16384, threePhases});
    }
}

}  // namespace

BENCHMARK(BM_TracerStep)->Apply(TracerCases)->UseRealTime()->Unit(benchmark::kMillisecond);

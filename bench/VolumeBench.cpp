// One tick of a volume beside the least a tick can do there: one draw of Random() % M, with
// the generator's state in a register, and one read of the target cell for each ion.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"

namespace {

// Ticks a volume runs before it is timed: the reservoir full and the ion front well into the
// specimen, which is where the ions of a run spend their ticks.
constexpr int WarmTicks = 2000;

SimSettings VolumeSettings(int size, int moves) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = size;
    settings.columns = size;
    settings.layers = size;
    settings.moves = moves;
    return settings;
}

// A size^3 volume at the default porosity and concentration after WarmTicks ticks from seed 1.
CLattice& WarmVolume(int size, int moves) {
    static std::map<std::pair<int, int>, std::unique_ptr<CLattice>> cache;
    std::unique_ptr<CLattice>& lattice = cache[{size, moves}];
    if (!lattice) {
        const SimSettings settings = VolumeSettings(size, moves);
        lattice = std::make_unique<CLattice>(settings);
        SeedRandom(1);
        SeedLattice(*lattice, settings);
        SeedRandom(1);
        for (int tick = 0; tick < WarmTicks; ++tick) {
            RunTick(*lattice, settings.ionPercent, tick);
        }
    }
    return *lattice;
}

benchmark::Counter PerIon(double ions) {
    return benchmark::Counter(ions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VolumeTick(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int moves = static_cast<int>(state.range(1));
    CLattice& lattice = WarmVolume(size, moves);
    int tick = WarmTicks;
    SeedRandom(2);
    double ions = 0;
    for (auto _ : state) {
        ions += lattice.particleCount;
        benchmark::DoNotOptimize(RunTick(lattice, 40, tick++));
    }
    state.counters["ions"] = ions / static_cast<double>(state.iterations());
    state.counters["per_ion"] = PerIon(ions);
}

template <int MoveCount>
int DrawAndRead(const CLattice& lattice, const std::vector<ParticlePos>& list,
                RandomStream& random) {
    const std::span<const Move> table = MoveTable(MoveCount);
    int occupied = 0;
    for (const ParticlePos& ion : list) {
        const Move& step = table[static_cast<std::size_t>(random.Next() % MoveCount)];
        occupied += lattice.GetCell(ion.row + step.deltaRow, ion.column + step.deltaColumn,
                                    ion.layer + step.deltaLayer) != CellEmpty;
    }
    return occupied;
}

void BM_VolumeTickBaseline(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int moves = static_cast<int>(state.range(1));
    const CLattice& lattice = WarmVolume(size, moves);
    std::vector<ParticlePos> list;
    for (int i = 0; i < lattice.particleCount; ++i) {
        list.push_back(lattice.Particle(i));
    }
    SeedRandom(2);
    RandomStream random = RandomStream::Load();
    double ions = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(moves == 6 ? DrawAndRead<6>(lattice, list, random)
                                            : DrawAndRead<26>(lattice, list, random));
        ions += static_cast<double>(list.size());
    }
    random.Store();
    state.counters["ions"] = ions / static_cast<double>(state.iterations());
    state.counters["per_ion"] = PerIon(ions);
}

}  // namespace

BENCHMARK(BM_VolumeTick)
    ->ArgNames({"size", "moves"})
    ->Args({64, 6})
    ->Args({64, 26})
    ->Args({128, 6})
    ->Args({128, 26});
BENCHMARK(BM_VolumeTickBaseline)
    ->ArgNames({"size", "moves"})
    ->Args({64, 6})
    ->Args({64, 26})
    ->Args({128, 6})
    ->Args({128, 26});

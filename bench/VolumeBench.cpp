// One tick of a volume beside the least a tick can do there: one draw of a move, as the walk
// draws it, with the generator's state in a register, and one read of the target cell for each
// ion; on a volume warmed for a few ticks, and on one at its steady state, the specimen's ions
// on the linear profile and the list in no order of the grid, as after a whole run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/WarmLattice.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"

namespace {

// Ticks a volume runs before it is timed: the reservoir full and the ion front well into the
// specimen, which is where the ions of a run spend their ticks.
constexpr int WarmTicks = 2000;

// A size^3 volume at the default porosity and concentration, seeded from seed 1.
std::unique_ptr<CLattice> SeededVolume(const SimSettings& settings) {
    auto lattice = std::make_unique<CLattice>(settings);
    SeedRandom(1);
    SeedLattice(*lattice, settings);
    return lattice;
}

// The seeded volume after WarmTicks ticks of the walk from seed 1.
void Warm(CLattice& lattice, const SimSettings& settings) {
    SeedRandom(1);
    for (int tick = 0; tick < WarmTicks; ++tick) {
        RunTick(lattice, settings.ionPercent, tick);
    }
}

// The seeded volume as a whole run leaves it: each pore cell of specimen column c holding an
// ion with the steady profile's probability ions% x (C - c) / (C - 8), and the list shuffled.
void Steady(CLattice& lattice, const SimSettings& settings) {
    std::vector<ParticlePos> ions = IonList(lattice);
    std::mt19937 generator(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double ends = static_cast<double>(settings.columns - ReservoirWidth);
    for (int layer = 1; layer <= settings.layers; ++layer) {
        for (int row = 1; row <= settings.rows; ++row) {
            for (int column = ReservoirWidth + 1; column < settings.columns; ++column) {
                const double share = settings.ionPercent / 100.0 *
                                     static_cast<double>(settings.columns - column) / ends;
                if (lattice.GetCell(row, column, layer) == CellEmpty &&
                    uniform(generator) < share) {
                    lattice.SetCell(row, column, layer, CellIon);
                    ions.push_back({row, column, layer});
                }
            }
        }
    }
    std::shuffle(ions.begin(), ions.end(), generator);
    lattice.particleCount = 0;
    for (const ParticlePos& ion : ions) {
        lattice.AppendParticle(ion.row, ion.column, ion.layer);
    }
}

// The benchmark's volume, warmed (range 2 is 0) or at the steady state, made once per kind.
CLattice& Volume(const benchmark::State& state) {
    static std::map<std::array<std::int64_t, 3>, std::unique_ptr<CLattice>> cache;
    std::unique_ptr<CLattice>& lattice = cache[{state.range(0), state.range(1), state.range(2)}];
    if (!lattice) {
        const SimSettings settings =
            VolumeSettings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        lattice = SeededVolume(settings);
        if (state.range(2) != 0) {
            Steady(*lattice, settings);
        } else {
            Warm(*lattice, settings);
        }
    }
    return *lattice;
}

void BM_VolumeTick(benchmark::State& state) {
    CLattice& lattice = Volume(state);
    const std::vector<std::uint8_t> phases = ThreePhaseCells(lattice);
    lattice.GivePhases(state.range(3) != 0 ? CellPhases{phases, ThreeDiffusivities} : CellPhases{});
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
        const Move& step = table[static_cast<std::size_t>(random.NextBelow<MoveCount>())];
        occupied += lattice.GetCell(ion.row + step.deltaRow, ion.column + step.deltaColumn,
                                    ion.layer + step.deltaLayer) != CellEmpty;
    }
    return occupied;
}

void BM_VolumeTickBaseline(benchmark::State& state) {
    const int moves = static_cast<int>(state.range(1));
    const CLattice& lattice = Volume(state);
    std::vector<ParticlePos> list = IonList(lattice);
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

// size, moves, whether the volume is at its steady state, and whether it walks through three
// phases (each pore cell free pore or gel of diffusivity 0.0025, one in two at random) or
// through pore and solid.
void VolumeCases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"size", "moves", "steady", "phases"});
    for (const int phases : {0, 1}) {
        for (const int size : {64, 128}) {
            for (const int moves : {6, 26}) {
                bench->Args({size, moves, 0, phases});
            }
        }
        bench->Args({128, 6, 1, phases});
        bench->Args({128, 26, 1, phases});
    }
}

}  // namespace

BENCHMARK(BM_VolumeTick)->Apply(VolumeCases);
BENCHMARK(BM_VolumeTickBaseline)->Apply(VolumeCases);

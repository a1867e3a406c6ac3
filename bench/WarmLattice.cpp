/*
 * Prepares the lattices the benchmarks time and turns their ion totals into time per ion. The size
 * fixes settings and tick count; from these WarmLattice seeds and runs a lattice once, then keeps
 * it for later calls. That first build reseeds and advances the shared generator, while a cached
 * one leaves it alone, so callers seed again after fetching.
 */
#include "bench/WarmLattice.h"

#include <map>
#include <memory>
#include <utility>

#include "core/Random.h"

namespace {

constexpr int LargeSize = 1000;

bool IsLarge(int rows, int columns) {
    return rows == LargeSize && columns == LargeSize;
}

}  // namespace

std::vector<std::uint8_t> ThreePhaseCells(const CLattice& lattice) {
    std::vector<std::uint8_t> cells;
    // A fixed seed gives equal lattices equal phases on each call.
    RandomStream random = RandomStream::Seeded(2);
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                const bool solid = lattice.GetCell(row, column, layer) == CellSolid;
                // A solid cell takes no draw; in a pore cell an even draw gives 1, an odd one 2.
                cells.push_back(solid ? 0 : static_cast<std::uint8_t>(1 + random.Next() % 2));
            }
        }
    }
    return cells;
}

SimSettings BenchSettings(int rows, int columns) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = rows;
    settings.columns = columns;
    if (IsLarge(rows, columns)) {
        settings.solidPercent = 40;
    }
    return settings;
}

SimSettings VolumeSettings(int size, int moves) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = size;
    settings.columns = size;
    settings.layers = size;
    settings.moves = moves;
    return settings;
}

int BenchTicks(int rows, int columns) {
    if (IsLarge(rows, columns)) {
        return 20000;
    }
    return ComputeRunScale(BenchSettings(rows, columns)).expectedSamples * TicksPerSample;
}

const CLattice& WarmLattice(int rows, int columns) {
    static std::map<std::pair<int, int>, std::unique_ptr<CLattice>> cache;
    // A new key holds null, which marks a size not yet built.
    std::unique_ptr<CLattice>& lattice = cache[{rows, columns}];
    if (!lattice) {
        const SimSettings settings = BenchSettings(rows, columns);
        lattice = std::make_unique<CLattice>(settings);
        SeedRandom(1);
        SeedLattice(*lattice, settings);
        // However many draws the seeding took, the walk starts at the beginning of seed 1's
        // sequence.
        SeedRandom(1);
        for (int tick = 0; tick < BenchTicks(rows, columns); ++tick) {
            RunTick(*lattice, settings.ionPercent, tick);
        }
    }
    return *lattice;
}

std::vector<ParticlePos> IonList(const CLattice& lattice) {
    std::vector<ParticlePos> ions;
    for (int i = 0; i < lattice.particleCount; ++i) {
        ions.push_back(lattice.Particle(i));
    }
    return ions;
}

benchmark::Counter PerIon(double ions) {
    // Inverting the rate gives seconds per ion: 2,000,000 ions in 0.01 s are 5 ns each.
    return benchmark::Counter(ions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

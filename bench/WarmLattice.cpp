#include "bench/WarmLattice.h"

#include <map>
#include <memory>
#include <utility>

#include "core/Random.h"

SimSettings BenchSettings(int rows, int columns) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = rows;
    settings.columns = columns;
    return settings;
}

int TicksAfterWarmUp(const CLattice& lattice) {
    return lattice.expectedSamples * TicksPerSample;
}

const CLattice& WarmLattice(int rows, int columns) {
    static std::map<std::pair<int, int>, std::unique_ptr<CLattice>> cache;
    std::unique_ptr<CLattice>& lattice = cache[{rows, columns}];
    if (!lattice) {
        const SimSettings settings = BenchSettings(rows, columns);
        lattice = std::make_unique<CLattice>(settings);
        SeedRandom(1);
        SeedLattice(*lattice, settings);
        SeedRandom(1);
        for (int tick = 0; tick < TicksAfterWarmUp(*lattice); ++tick) {
            RunTick(*lattice, settings.ionPercent, tick);
        }
    }
    return *lattice;
}

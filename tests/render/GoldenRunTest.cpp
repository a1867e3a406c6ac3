// One seeded run ticked to a fixed point: its exact series, estimate, ion count and frame.
// The values were checked against a separate reading of the model; a change here means the
// simulation or the picture no longer follows it.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/SimSettings.h"
#include "render/Scene.h"

namespace {

// FNV-1a, 64 bits.
std::uint64_t Hash(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

TEST(GoldenRun, SeededRunOf1200TicksOnTheSmallestLattice) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = 40;
    settings.columns = 52;
    settings.solidPercent = 10;

    CLattice lattice(settings);
    SeedRandom(42);
    SeedLattice(lattice, settings);

    // The ticks run on a thread of their own, whose generator is never seeded, as the worker's.
    int exits = 0;
    std::thread worker([&] {
        for (int tick = 0; tick < 1200; ++tick) {
            exits += RunTick(lattice, settings.ionPercent, tick);
        }
    });
    worker.join();

    EXPECT_EQ(lattice.expectedSamples, 230);
    EXPECT_EQ(lattice.fullScale, 880);
    EXPECT_EQ(exits, 44);
    EXPECT_EQ(lattice.particleCount, 418);
    const std::vector<int> samples = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  2,  2,
                                      2,  3,  5,  7,  9,  11, 12, 13, 15, 16, 16, 18, 21, 21,
                                      23, 25, 28, 30, 32, 35, 36, 38, 38, 39, 41, 44};
    EXPECT_EQ(std::vector<int>(lattice.series.samples.begin(),
                               lattice.series.samples.begin() + lattice.series.sampleCount),
              samples);
    EXPECT_EQ(lattice.GetCoefficient(), 0x1.160dce16e8422p-3);  // 0.1357685185185185

    CScene scene(settings);
    ComposeFrame(lattice, scene);
    EXPECT_EQ(Hash(scene.frame->Bits(), scene.frame->ImageSize()), 0xf9aa5d30dbba0688ull);
}

}  // namespace

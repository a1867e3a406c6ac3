#include <gtest/gtest.h>

#include "analysis/OccupancyWindow.h"
#include "core/Lattice.h"

namespace {

// The index of (row, column, layer) in the mean, as MeanFieldReference::concentration orders
// its cells.
std::size_t Cell(const CLattice& lattice, int row, int column, int layer) {
    return (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(lattice.rows) +
            static_cast<std::size_t>(row - 1)) *
               static_cast<std::size_t>(lattice.columns) +
           static_cast<std::size_t>(column - 1);
}

void PlaceIons(CLattice& lattice, const std::vector<ParticlePos>& ions) {
    lattice.Clear();
    for (const ParticlePos& ion : ions) {
        lattice.SetCell(ion.row, ion.column, ion.layer, CellIon);
        lattice.AppendParticle(ion.row, ion.column, ion.layer);
    }
}

// One ion stays put, another moves halfway through the window: the mean is the share of the
// window's ticks that each cell held an ion, over a short window and over one longer than the
// ticks a cell's one-byte recent count holds.
TEST(OccupancyWindow, CountsEachIonsCellOverTheWindowOnly) {
    struct Case {
        std::int64_t first;
        std::int64_t last;
    };
    for (const Case c : {Case{4, 8}, Case{100, 1300}}) {
        CLattice lattice(
            SimSettings{.rows = 3, .columns = 20, .ionPercent = 40, .layers = 2, .moves = 6});
        const ParticlePos still{3, 11, 2};
        const ParticlePos before{1, 12, 1};
        const ParticlePos after{2, 12, 1};
        OccupancyWindow window(c.first, c.last);
        for (std::int64_t elapsed = 1; elapsed <= c.last + 4; ++elapsed) {
            PlaceIons(lattice, {still, elapsed <= (c.first + c.last) / 2 ? before : after});
            window.Observe(elapsed, lattice);
        }
        const std::vector<float> mean = window.Mean(lattice);
        ASSERT_EQ(mean.size(), 3u * 20u * 2u);
        EXPECT_EQ(mean[Cell(lattice, 3, 11, 2)], 1.0f) << c.last;
        EXPECT_EQ(mean[Cell(lattice, 1, 12, 1)], 0.5f) << c.last;
        EXPECT_EQ(mean[Cell(lattice, 2, 12, 1)], 0.5f) << c.last;
        float total = 0.0f;
        for (const float share : mean) {
            total += share;
        }
        EXPECT_EQ(total, 2.0f) << c.last;
    }
}

TEST(OccupancyWindow, AWindowThatNeverOpensHasNoMean) {
    CLattice lattice(SimSettings{.rows = 3, .columns = 20, .ionPercent = 40});
    PlaceIons(lattice, {{2, 10, 1}});
    OccupancyWindow window(5, 10);
    for (std::int64_t elapsed = 1; elapsed <= 5; ++elapsed) {
        window.Observe(elapsed, lattice);
    }
    EXPECT_TRUE(window.Mean(lattice).empty());
}

}  // namespace

/*
 * Checks which pore cells PoreConnectivity joins between the reservoir and the exit, in a plane
 * and in a volume. Specimens come from drawn rows, listed pore cells or seeded random fills; each
 * becomes a CLattice, and the PoreConnectivity built from it is asked Percolates() or, cell by
 * cell, Carries(). Small specimens pin down single moves, while random ones are tried on both
 * sides of a percolation threshold. Random fills need SeedRandom before SeedLattice, or the
 * results would not be repeatable.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "analysis/PoreConnectivity.h"
#include "core/Random.h"
#include "tests/analysis/HandMadeLattice.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> specimen;
    bool percolates;
};

TEST(PoreConnectivity, FollowsTheWalksEightMoves) {
    // The diagonal channel has one pore per row, at row = column, so its cells meet at corners
    // only and four moves would find no way through. The closed pocket fails because column 1 is
    // solid in all three rows.
    const Case cases[] = {
        {"open", {"......", "......", "......"}, true},
        {"solid wall", {"..#...", "..#...", "..#..."}, false},
        {"wall with one gap", {"..#...", "......", "..#..."}, true},
        {"diagonal-only channel",
         {".#####", "#.####", "##.###", "###.##", "####.#", "#####."},
         true},
        // A staircase of solid cells stops moves along the axes but not the diagonal ones.
        {"staircase crossed diagonally", {"...#..", "..#...", ".#...."}, true},
        {"closed pocket", {"#####.", "#..#..", "#####."}, false},
        {"all solid", {"######", "######"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoreConnectivity(HandMadeLattice(c.specimen)).Percolates(), c.percolates)
            << c.name;
    }
}

TEST(PoreConnectivity, CarriesOnlyClustersThatTouchBothEnds) {
    const CLattice lattice = HandMadeLattice({
        "......",  // the through channel
        "######",
        "..####",  // a dead end from the reservoir
        "######",
        "##.#..",  // an isolated pore, then a dead end from the exit
    });
    const PoreConnectivity pores(lattice);
    ASSERT_TRUE(pores.Percolates());
    // Specimen columns run from here to lattice.columns - 1. The reservoir and the exit column
    // beside them are not reported as carrying, which the last two checks hold.
    const int first = ReservoirWidth + 1;
    for (int column = first; column < lattice.columns; ++column) {
        EXPECT_TRUE(pores.Carries(1, column)) << column;
    }
    EXPECT_FALSE(pores.Carries(3, first));
    EXPECT_FALSE(pores.Carries(5, first + 2));
    EXPECT_FALSE(pores.Carries(5, lattice.columns - 1));
    EXPECT_FALSE(pores.Carries(2, first));  // solid
    EXPECT_FALSE(pores.Carries(1, ReservoirWidth));
    EXPECT_FALSE(pores.Carries(1, lattice.columns));
}

TEST(PoreConnectivity, IonsInTheSpecimenAreStillPoreSpace) {
    CLattice lattice = HandMadeLattice({"..#...", "......", "..#..."});
    // The ion fills the only gap in the wall, so the lattice would stop percolating if ions
    // counted as solid.
    lattice.SetCell(2, ReservoirWidth + 3, CellIon);
    EXPECT_TRUE(PoreConnectivity(lattice).Percolates());
}

TEST(PoreConnectivity, RandomLatticesPercolateAboveTheThresholdOnly) {
    // Site percolation with eight neighbours sets in near 41 % porosity on a large lattice.
    const auto percolates = [](int porosity) {
        const SimSettings settings{200, 200, 40, 100 - porosity};
        CLattice lattice(settings);
        SeedRandom(7);
        SeedLattice(lattice, settings);
        return PoreConnectivity(lattice).Percolates();
    };
    EXPECT_FALSE(percolates(30));
    EXPECT_TRUE(percolates(55));
}

// A volume of rows x (width + 9) x layers cells, all solid in the specimen but the pore cells
// listed as (row, specimen column from 1, layer).
CLattice HandMadeVolume(int rows, int width, int layers, int moves,
                        const std::vector<std::array<int, 3>>& pores) {
    // A width of 2 gives 2 + 8 + 1 = 11 columns, with specimen column 1 at lattice column 9.
    // Layers and moves must be set before the lattice is built from the settings.
    SimSettings settings{rows, width + ReservoirWidth + 1, 40, 100};
    settings.layers = layers;
    settings.moves = moves;
    CLattice lattice(settings);
    lattice.Clear();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                lattice.SetCell(row, ReservoirWidth + column, layer, CellSolid);
            }
        }
    }
    // Pores are cut after the solid fill; the other order would close them again.
    for (const auto& [row, column, layer] : pores) {
        lattice.SetCell(row, ReservoirWidth + column, layer, CellEmpty);
    }
    return lattice;
}

TEST(PoreConnectivity, SixMovesJoinThroughFacesOnlyTwentySixThroughEdgesAndCorners) {
    struct VolumeCase {
        const char* name;
        std::vector<std::array<int, 3>> pores;
        bool throughSix;
        bool throughTwentySix;
    };
    // The number of coordinates that change between two cells tells the contact: one is a face,
    // two an edge, three a corner. From (1, 1, 1) to (2, 2, 2) all three change, so only 26 moves
    // join them.
    const VolumeCase cases[] = {
        {"a face", {{1, 1, 1}, {1, 2, 1}}, true, true},
        {"a face between layers", {{2, 1, 1}, {2, 1, 2}, {2, 2, 2}}, true, true},
        {"an edge in a layer", {{1, 1, 2}, {2, 2, 2}}, false, true},
        {"an edge across layers", {{1, 1, 1}, {1, 2, 2}}, false, true},
        {"a corner", {{1, 1, 1}, {2, 2, 2}}, false, true},
        {"two faces, turning", {{1, 1, 1}, {1, 1, 2}, {1, 2, 2}}, true, true},
        {"a gap", {{1, 1, 1}, {1, 3, 1}}, false, false},
    };
    for (const VolumeCase& c : cases) {
        // The gap case needs a third column, so that a solid one lies between its two pores and
        // the last pore still borders the exit.
        const int width = c.name == std::string("a gap") ? 3 : 2;
        EXPECT_EQ(PoreConnectivity(HandMadeVolume(2, width, 2, 6, c.pores)).Percolates(),
                  c.throughSix)
            << c.name << ", 6 moves";
        EXPECT_EQ(PoreConnectivity(HandMadeVolume(2, width, 2, 26, c.pores)).Percolates(),
                  c.throughTwentySix)
            << c.name << ", 26 moves";
    }
}

TEST(PoreConnectivity, RandomVolumesPercolateAboveTheSiteThresholdOfTheirMoves) {
    // Site percolation on the cubic lattice sets in at 31.16 % with faces only and near 9.7 %
    // with every neighbour; a 24-cell cube decides clearly a few points either side.
    const auto crossings = [](int moves, int porosity) {
        // Counts the percolating lattices among seeds 1 to 10. One stray result is allowed,
        // because a finite cube can cross below the threshold or fail above it.
        int crossing = 0;
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            SimSettings settings{24, 24 + ReservoirWidth + 1, 40, 100 - porosity};
            settings.layers = 24;
            settings.moves = moves;
            CLattice lattice(settings, 0);
            SeedRandom(seed);
            SeedLattice(lattice, settings);
            crossing += PoreConnectivity(lattice).Percolates() ? 1 : 0;
        }
        return crossing;
    };
    EXPECT_LE(crossings(6, 24), 1);
    EXPECT_GE(crossings(6, 40), 9);
    EXPECT_LE(crossings(26, 5), 1);
    EXPECT_GE(crossings(26, 16), 9);
}

}  // namespace

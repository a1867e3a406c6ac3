#include <gtest/gtest.h>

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

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analysis/PoreConnectivity.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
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

// Where PlainCarrying keeps a cell of the lattice.
std::size_t CellOf(const CLattice& lattice, int row, int column, int layer) {
    const auto at = [](int value) { return static_cast<std::size_t>(value - 1); };
    return (at(layer) * at(lattice.columns + 1) + at(column)) * at(lattice.rows + 1) + at(row);
}

// The carrying cells as a plain flood finds them, a stack of every cell reached, once from
// column 9 and once from column C - 1: the check as it was before it took slabs and threads.
std::vector<bool> PlainCarrying(const CLattice& lattice, Sides sides) {
    const int rows = lattice.rows;
    const int columns = lattice.columns;
    const int layers = lattice.layers;
    const auto index = [&](int row, int column, int layer) {
        return CellOf(lattice, row, column, layer);
    };
    const auto wrapped = [&](int value, int count) {
        if (sides == Sides::Walls || (value >= 1 && value <= count)) {
            return value;
        }
        return value < 1 ? count : 1;
    };
    const auto isPore = [&](int row, int column, int layer) {
        return column >= FirstSpecimenColumn && column <= columns - 1 &&
               lattice.GetCell(row, column, layer) != CellSolid &&
               lattice.GetCell(row, column, layer) != CellOutside;
    };
    const auto flood = [&](int startColumn) {
        std::vector<bool> reached(CellOf(lattice, rows, columns, layers) + 1, false);
        std::vector<std::array<int, 3>> pending;
        for (int layer = 1; layer <= layers; ++layer) {
            for (int row = 1; row <= rows; ++row) {
                if (isPore(row, startColumn, layer)) {
                    reached[index(row, startColumn, layer)] = true;
                    pending.push_back({row, startColumn, layer});
                }
            }
        }
        while (!pending.empty()) {
            const auto [row, column, layer] = pending.back();
            pending.pop_back();
            for (const Move& move : MoveTable(lattice.moves)) {
                const int r = wrapped(row + move.deltaRow, rows);
                const int c = column + move.deltaColumn;
                const int l = layers == 1 ? layer : wrapped(layer + move.deltaLayer, layers);
                if (isPore(r, c, l) && !reached[index(r, c, l)]) {
                    reached[index(r, c, l)] = true;
                    pending.push_back({r, c, l});
                }
            }
        }
        return reached;
    };
    std::vector<bool> carrying = flood(FirstSpecimenColumn);
    const std::vector<bool> fromExit = flood(columns - 1);
    for (std::size_t i = 0; i < carrying.size(); ++i) {
        carrying[i] = carrying[i] && fromExit[i];
    }
    return carrying;
}

// Every cell of the lattice, the border around it included, against the plain flood.
void ExpectSameCarrying(const CLattice& lattice, Sides sides, int jobs, const std::string& name) {
    const PoreConnectivity pores(lattice, sides, jobs);
    const std::vector<bool> expected = PlainCarrying(lattice, sides);
    bool percolates = false;
    int differing = 0;
    for (int layer = 0; layer <= lattice.layers + 1; ++layer) {
        for (int column = 0; column <= lattice.columns + 1; ++column) {
            for (int row = 0; row <= lattice.rows + 1; ++row) {
                const bool inside = row >= 1 && row <= lattice.rows && column >= 1 &&
                                    column <= lattice.columns && layer >= 1 &&
                                    layer <= lattice.layers;
                const bool carries = inside && expected[CellOf(lattice, row, column, layer)];
                differing += pores.Carries(row, column, layer) != carries ? 1 : 0;
                percolates = percolates || (carries && column == lattice.columns - 1);
            }
        }
    }
    EXPECT_EQ(differing, 0) << name;
    EXPECT_EQ(pores.Percolates(), percolates) << name;
}

TEST(PoreConnectivity, SlabsAndThreadsFindThePlainFloodsCellsOnRandomLattices) {
    struct RandomCase {
        int rows;
        int columns;
        int layers;
        int moves;
        int porosity;
    };
    // Near each threshold the clusters are long and tortuous: many rounds between slabs, and
    // stacks past their room (a thousand entries here), so that the pending cells are found by
    // the scans; far above it, one cluster fills the slabs.
    const RandomCase cases[] = {
        {60, 69, 1, 8, 45},   {57, 61, 1, 4, 62},  {24, 33, 24, 6, 33}, {24, 33, 24, 6, 60},
        {31, 45, 27, 26, 12}, {20, 29, 40, 6, 35}, {9, 21, 2, 6, 50},   {40, 49, 40, 6, 95},
        {1, 29, 30, 26, 30},  {30, 29, 3, 26, 20},
    };
    for (const RandomCase& c : cases) {
        SimSettings settings{c.rows, c.columns, 40, 100 - c.porosity};
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings, 0);
        SeedRandom(static_cast<std::uint32_t>(c.rows * 1000 + c.porosity));
        SeedLattice(lattice, settings);
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            for (const int jobs : {1, 2, 3, 7, 15}) {
                ExpectSameCarrying(lattice, sides, jobs,
                                   std::to_string(c.rows) + "x" + std::to_string(c.columns) + "x" +
                                       std::to_string(c.layers) + ", " + std::to_string(c.moves) +
                                       " moves, porosity " + std::to_string(c.porosity) +
                                       (sides == Sides::Periodic ? ", periodic" : ", walls") +
                                       ", " + std::to_string(jobs) + " jobs");
            }
        }
    }
}

TEST(PoreConnectivity, PeriodicSidesJoinRowOneToRowRAndLayerOneToLayerL) {
    // A channel that leaves the plane at its top row and comes back at its bottom one, and a
    // pocket between.
    const CLattice plane = HandMadeLattice({
        "...###",
        "######",
        "#.####",
        "######",
        "###...",
    });
    // Through the layers of a volume, with 6 moves, (row, specimen column, layer): from the
    // reservoir in layer 4 across to layer 1, and there to the exit.
    const CLattice volume =
        HandMadeVolume(2, 3, 4, 6, {{1, 1, 4}, {1, 2, 4}, {2, 2, 4}, {2, 2, 1}, {2, 3, 1}});
    for (const int jobs : {1, 2}) {
        EXPECT_FALSE(PoreConnectivity(plane, Sides::Walls, jobs).Percolates());
        EXPECT_TRUE(PoreConnectivity(plane, Sides::Periodic, jobs).Percolates());
        EXPECT_FALSE(PoreConnectivity(volume, Sides::Walls, jobs).Percolates());
        EXPECT_TRUE(PoreConnectivity(volume, Sides::Periodic, jobs).Percolates());
    }
    const PoreConnectivity wrapped(plane, Sides::Periodic);
    EXPECT_TRUE(wrapped.Carries(5, ReservoirWidth + 4));
    EXPECT_TRUE(wrapped.Carries(1, ReservoirWidth + 1));
    EXPECT_FALSE(wrapped.Carries(3, ReservoirWidth + 2));
}

}  // namespace

// The lattice as a volume: its moves, its walls, and the invariants of a seeded run.

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "core/WalkMoves.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// The 40 is the ion percent. The reservoir check in the seeded run repeats it as a literal, so the
// two must change together.
SimSettings VolumeSettings(int rows, int columns, int layers, int moves, int solidPercent = 50) {
    SimSettings settings = MakeSettings(rows, columns, 40, solidPercent);
    settings.layers = layers;
    settings.moves = moves;
    return settings;
}

// Clearing drops whatever the settings would put in the cells, so the default solid percent has no
// effect on tests that start here.
CLattice EmptyVolume(int rows, int columns, int layers, int moves) {
    CLattice lattice(VolumeSettings(rows, columns, layers, moves));
    lattice.Clear();
    return lattice;
}

// The grid and the particle list are separate records. An ion missing from the list would never be
// walked, and one missing from the grid would break the invariants checked below.
void PlaceIon(CLattice& lattice, const ParticlePos& at) {
    lattice.SetCell(at.row, at.column, at.layer, CellIon);
    lattice.AppendParticle(at.row, at.column, at.layer);
}

// Where one draw d takes an ion standing at from, walls refusing.
ParticlePos AfterOneStep(int rows, int layers, int moves, const ParticlePos& from, int d) {
    CLattice lattice = EmptyVolume(rows, 12, layers, moves);
    PlaceIon(lattice, from);
    // Seeds last, directly before the step, so that the walk's first value is the one whose
    // remainder by moves is d.
    SeedRandom(SeedForResidues({d}, moves));
    lattice.WalkStep();
    EXPECT_EQ(lattice.particleCount, 1);
    const ParticlePos to = lattice.Particle(0);
    EXPECT_EQ(lattice.GetCell(to.row, to.column, to.layer), CellIon);
    return to;
}

TEST(VolumeWalk, EachDrawStepsAlongItsEntryOfTheTable) {
    for (const int moves : {4, 6, 8, 26}) {
        // The tables of 4 and 8 moves stay within a plane, so one layer is enough. Those of 6 and
        // 26 also change layer, and the middle of 5 layers leaves room on both sides.
        const int layers = moves == 4 || moves == 8 ? 1 : 5;
        const ParticlePos centre{3, 6, layers == 1 ? 1 : 3};
        const std::span<const Move> table = MoveTable(moves);
        ASSERT_EQ(static_cast<int>(table.size()), moves);
        std::set<std::tuple<int, int, int>> distinct;
        for (int d = 0; d < moves; ++d) {
            SCOPED_TRACE(testing::Message() << moves << " moves, d = " << d);
            const Move& step = table[static_cast<std::size_t>(d)];
            // The expected cell is read from the same table, so a repeated entry would pass the
            // position check. Only the size of this set reveals it.
            distinct.insert({step.deltaRow, step.deltaColumn, step.deltaLayer});
            const ParticlePos expected{centre.row + step.deltaRow, centre.column + step.deltaColumn,
                                       centre.layer + step.deltaLayer};
            EXPECT_EQ(AfterOneStep(5, layers, moves, centre, d), expected);
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), moves) << "no step twice";
    }
}

TEST(VolumeWalk, ADrawAtOrAboveTheLimitIsDrawnAgainAndOnlyThere) {
    // A first value of 32766 or more would favour the first moves of 6 or 26: it is drawn
    // again. For 4 and 8 moves every value counts, as it always has.
    const std::uint32_t seed =
        FindSeed(3, [](const std::vector<int>& draws) { return draws[0] >= 32766; });
    const std::vector<int> draws = DrawsOf(seed, 3);
    for (const int moves : {4, 6, 8, 26}) {
        SCOPED_TRACE(testing::Message() << moves << " moves");
        const int layers = moves == 4 || moves == 8 ? 1 : 5;
        const ParticlePos centre{3, 6, layers == 1 ? 1 : 3};
        const bool drawnAgain = moves == 6 || moves == 26;
        // The move comes from the second value where the first is rejected, and from the first
        // otherwise.
        const int d = draws[drawnAgain ? 1 : 0] % moves;
        const Move& step = MoveTable(moves)[static_cast<std::size_t>(d)];
        CLattice lattice = EmptyVolume(5, 12, layers, moves);
        PlaceIon(lattice, centre);
        SeedRandom(seed);
        lattice.WalkStep();
        EXPECT_EQ(lattice.Particle(0),
                  (ParticlePos{centre.row + step.deltaRow, centre.column + step.deltaColumn,
                               centre.layer + step.deltaLayer}));
        // The next value of the generator shows how many the step consumed: two with a redraw, one
        // without. A walk that drew too often would fail here even if the ion landed correctly.
        EXPECT_EQ(Random(), draws[drawnAgain ? 2 : 1]);
    }
}

TEST(VolumeWalk, FirstAndLastRowsAndLayersAreWalls) {
    // 26 moves from a corner of the cross-section: every step with a row or a layer outside
    // stays put, every other one moves.
    const ParticlePos corner{1, 6, 4};
    const std::span<const Move> table = MoveTable(26);
    for (int d = 0; d < 26; ++d) {
        const Move& step = table[static_cast<std::size_t>(d)];
        // The corner is in row 1 and in the last of 4 layers, so only these two walls are within
        // reach. Nine steps lead to row 0 and nine to layer 5, three of them to both, so 15 stay
        // put and 11 move. The 4 must match the layer count passed to AfterOneStep.
        const bool blocked = corner.row + step.deltaRow < 1 || corner.layer + step.deltaLayer > 4;
        const ParticlePos expected =
            blocked ? corner
                    : ParticlePos{corner.row + step.deltaRow, corner.column + step.deltaColumn,
                                  corner.layer + step.deltaLayer};
        EXPECT_EQ(AfterOneStep(3, 4, 26, corner, d), expected) << "d = " << d;
    }
}

TEST(VolumeSeeding, DrawsLayerByLayerRowMajorWithinALayer) {
    // At 50 % the draws of the reservoir, in their documented order, are the filled cells.
    const SimSettings settings = VolumeSettings(3, 20, 2, 6);
    CLattice lattice(settings);
    // The seed is set after construction, so draws made there could not shift the sequence. Clear
    // runs after it and must therefore draw nothing.
    SeedRandom(11);
    lattice.Clear();
    lattice.RandomFill(CellIon, 1, ReservoirWidth + 1, 50);
    SeedRandom(11);
    int listed = 0;
    for (int layer = 1; layer <= 2; ++layer) {
        for (int row = 1; row <= 3; ++row) {
            for (int column = 1; column <= ReservoirWidth; ++column) {
                // Replays the fill from the same seed, one draw for each cell whether it is filled
                // or not. A different loop order or an extra draw would put the two out of step.
                const bool filled = Random() % 100 < 50;
                ASSERT_EQ(lattice.GetCell(row, column, layer), filled ? CellIon : CellEmpty);
                if (filled) {
                    // The list has to follow the order of the draws as well, because the walk
                    // takes the ions in list order.
                    EXPECT_EQ(lattice.Particle(listed++), (ParticlePos{row, column, layer}));
                }
            }
        }
    }
    EXPECT_EQ(lattice.particleCount, listed);
}

// Between ticks: every listed ion on its own ion cell, none in the exit column, solid cells
// where seeding put them, and every ion cell listed.
void ExpectInvariants(const CLattice& lattice, const std::set<std::tuple<int, int, int>>& solids) {
    std::set<std::tuple<int, int, int>> listed;
    for (const ParticlePos& p : ParticleList(lattice)) {
        ASSERT_EQ(lattice.GetCell(p.row, p.column, p.layer), CellIon) << p;
        // The insertion fails when the cell is already in the set, which means two list entries
        // share one ion cell.
        ASSERT_TRUE(listed.insert({p.row, p.column, p.layer}).second) << "listed twice: " << p;
        ASSERT_NE(p.column, lattice.columns) << p;
    }
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                const CellCode code = lattice.GetCell(row, column, layer);
                // Comparing both sides for equality catches a solid cell that vanished as well as
                // one that appeared. The next line does the same for ion cells against the list.
                ASSERT_EQ(code == CellSolid, solids.count({row, column, layer}) == 1);
                ASSERT_EQ(code == CellIon, listed.count({row, column, layer}) == 1);
            }
        }
    }
}

TEST(VolumeRun, InvariantsHoldAndTheReservoirIsToppedUpOverTheCrossSection) {
    for (const int moves : {6, 26}) {
        SCOPED_TRACE(testing::Message() << moves << " moves");
        const SimSettings settings = VolumeSettings(6, 20, 5, moves, 30);
        CLattice lattice(settings);
        SeedRandom(7);
        SeedLattice(lattice, settings);
        // Records the solid cells once, before the first tick, as the reference for every later
        // check.
        std::set<std::tuple<int, int, int>> solids;
        for (int layer = 1; layer <= 5; ++layer) {
            for (int row = 1; row <= 6; ++row) {
                for (int column = 1; column <= 20; ++column) {
                    if (lattice.GetCell(row, column, layer) == CellSolid) {
                        ASSERT_TRUE(column >= FirstSpecimenColumn && column < 20);
                        solids.insert({row, column, layer});
                    }
                }
            }
        }
        // A fresh seed makes the run's draws independent of how many values the seeding used.
        SeedRandom(1);
        int exits = 0;
        for (int tick = 0; tick < 600; ++tick) {
            exits += RunTick(lattice, settings.ionPercent, tick);
            ExpectInvariants(lattice, solids);
            if (HasFatalFailure()) {
                FAIL() << "after tick " << tick;
            }
            int reservoir = 0;
            for (int i = 0; i < lattice.particleCount; ++i) {
                reservoir += lattice.Particle(i).column <= ReservoirWidth ? 1 : 0;
            }
            // For a reservoir 8 columns wide this is 40 * 8 * 6 * 5 / 100 = 96 ions. It is a lower
            // bound, as ions may also wander back in from the specimen and nothing removes a
            // surplus.
            ASSERT_GE(reservoir, 40 * ReservoirWidth * 6 * 5 / 100);
        }
        EXPECT_GT(exits, 5) << "ions cross the volume";
        // Samples hold running totals, so the last one must equal the exits added up over all
        // ticks.
        EXPECT_EQ(lattice.series.samples[static_cast<std::size_t>(lattice.series.sampleCount - 1)],
                  exits);
    }
}

// Each value is half the mean squared column step of one move. With 8 moves, 6 change the column
// by one, giving (6 / 8) / 2 = 3/8; with 26 moves, 18 do, giving 9/26.
TEST(Moves, FreeCoefficientOfEachNeighbourhood) {
    struct Case {
        int moves;
        double d0;
    };
    for (const Case c :
         {Case{4, 1.0 / 4}, Case{8, 3.0 / 8}, Case{6, 1.0 / 6}, Case{26, 9.0 / 26}}) {
        EXPECT_DOUBLE_EQ(FreeDiffusivity(c.moves), c.d0) << c.moves;
    }
}

}  // namespace

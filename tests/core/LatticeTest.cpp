// The lattice: cell access, seeding, the walk, the refill and the exit removal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/StraightforwardLattice.h"

namespace {

// ---- cell access ----

TEST(LatticeCells, OffTheLatticeReadsOutsideAndIgnoresWrites) {
    CLattice lattice = EmptyLattice(6, 10);
    // The grid is copied before the loop so that the nine writes can be judged together at the
    // end, through the cells that CellGrid can read.
    const std::vector<CellCode> before = CellGrid(lattice);
    // On 6 rows by 10 columns, valid positions run from (1, 1) to (6, 10). The list steps one past
    // each edge, past two opposite corners, and then far away, including negative positions.
    const std::pair<int, int> outside[] = {{0, 1},  {7, 1},  {1, 0},   {1, 11},   {0, 0},
                                           {7, 11}, {-1, 5}, {3, -20}, {100, 100}};
    for (const auto& [row, column] : outside) {
        EXPECT_EQ(lattice.GetCell(row, column), CellOutside) << row << ", " << column;
        lattice.SetCell(row, column, CellSolid);
    }
    // Reading CellOutside back would not prove that a write was dropped. A write that wrapped into
    // another row, such as (1, 11) landing on (2, 1), shows up here as a changed cell.
    EXPECT_EQ(CellGrid(lattice), before);
}

// Three corners and one inner cell pin down the mapping from positions to cells. CellGrid lists
// (row, column) at index (row - 1) * 10 + column - 1, so (2, 3) is expected at 12 and (6, 1) at
// 50. Comparing the whole grid also shows that no other cell was touched.
TEST(LatticeCells, EachPositionFromOneHoldsItsOwnCell) {
    CLattice lattice = EmptyLattice(6, 10);
    lattice.SetCell(1, 1, CellIon);
    lattice.SetCell(2, 3, CellSolid);
    lattice.SetCell(6, 10, CellIon);
    lattice.SetCell(6, 1, CellSolid);
    std::vector<CellCode> expected(6 * 10, CellEmpty);
    expected[0] = CellIon;
    expected[1 * 10 + 2] = CellSolid;
    expected[5 * 10 + 9] = CellIon;
    expected[5 * 10] = CellSolid;
    EXPECT_EQ(CellGrid(lattice), expected);
}

TEST(LatticeCells, ClearEmptiesCellsAndListButKeepsTheBreakthroughData) {
    CLattice lattice = EmptyLattice(6, 12);
    PlaceIon(lattice, 2, 2);
    lattice.SetCell(3, 9, CellSolid);
    // The series and the coefficient get values of their own before Clear, so that a reset of
    // either would be noticed afterwards.
    lattice.RecordExits(0, 2, 0.4);
    lattice.coefficient = 0.5;

    lattice.Clear();

    for (CellCode code : CellGrid(lattice)) {
        EXPECT_EQ(code, CellEmpty);
    }
    EXPECT_EQ(lattice.particleCount, 0);
    EXPECT_EQ(lattice.series.sampleCount, 1);
    EXPECT_EQ(lattice.series.samples[0], 2);
    EXPECT_EQ(lattice.coefficient, 0.5);
}

// ---- seeding ----

// The cells and list that RandomFill must produce, replayed from the generator's values.
struct Fill {
    // Row-major from (1, 1), the order CellGrid returns, so the two vectors compare directly.
    std::vector<CellCode> cells;
    // Ions in the order they were placed. The order matters because the walk visits ions in list
    // order.
    std::vector<ParticlePos> list;
};

// With hundredths, a draw equal to percent draws again for them; answers how many did.
int ReplayFill(Fill& fill, int rows, int columns, CellCode code, int first, int end, int percent,
               int hundredths = 0) {
    int boundaryDraws = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = first; column < end; ++column) {
            // The draw is made before anything is decided, so a cell left empty uses up a value as
            // well. Skipping it would shift the values of all later cells.
            const int draw = Random() % 100;
            bool taken = draw < percent;
            // With percent 59 and hundredths 75, a draw of 58 is taken, 60 is not, and 59 takes a
            // second draw that must be below 75. With hundredths at 0 the second draw is never
            // made.
            if (draw == percent && hundredths > 0) {
                ++boundaryDraws;
                taken = Random() % 100 < hundredths;
            }
            if (taken) {
                fill.cells[static_cast<std::size_t>((row - 1) * columns + column - 1)] = code;
                // Solid cells go into the grid alone; the list is for ions, whose code is
                // positive.
                if (code > 0) {
                    fill.list.push_back({row, column});
                }
            }
        }
    }
    return boundaryDraws;
}

// The replay runs first and leaves the expected grid, list and following draw; the same seed is
// then set again for SeedLattice. With 14 columns the reservoir is columns 1 to 8 and the specimen
// 9 to 13, so seeding takes 7 * 8 + 7 * 5 = 91 draws and none for the exit column.
TEST(LatticeSeeding, DrawsOncePerCellRowMajorReservoirThenSpecimen) {
    const SimSettings settings = MakeSettings(7, 14, 40, 50);
    const std::uint32_t seed = 2024;

    SeedRandom(seed);
    Fill expected{std::vector<CellCode>(7 * 14, CellEmpty), {}};
    ReplayFill(expected, 7, 14, CellIon, 1, 9, 40);
    ReplayFill(expected, 7, 14, CellSolid, 9, 14, 50);
    // Taken right after the replay, this is the value the generator must give next if SeedLattice
    // used exactly as many draws.
    const int nextDraw = Random();

    CLattice lattice(settings);
    lattice.SetCell(3, 14, CellIon);  // seeding starts from a cleared grid
    SeedRandom(seed);
    SeedLattice(lattice, settings);

    EXPECT_EQ(CellGrid(lattice), expected.cells);
    EXPECT_EQ(ParticleList(lattice), expected.list);
    EXPECT_EQ(Random(), nextDraw) << "one draw per cell, placed or not";
}

// A porosity with hundredths, 40.25 % (59.75 % solid): a draw of 59 draws again and is solid
// below 75; every other draw is read as for a whole percent, so whole percents keep their draws.
TEST(LatticeSeeding, AFractionalPorosityDrawsItsHundredthsOnlyAtItsBoundaryPercent) {
    SimSettings settings = MakeSettings(40, 60, 40, 0);
    // Replaces the solid share of 0 given above: 10000 - 4025 = 5975 hundredths, split into 59
    // whole percent and 75 hundredths.
    settings.SetPorosityHundredths(4025);
    ASSERT_EQ(settings.solidPercent, 59);
    ASSERT_EQ(settings.solidHundredths, 75);
    const std::uint32_t seed = 77;

    SeedRandom(seed);
    Fill expected{std::vector<CellCode>(40 * 60, CellEmpty), {}};
    ReplayFill(expected, 40, 60, CellIon, 1, 9, 40);
    // The reservoir call above passes no hundredths, so second draws can come from the specimen
    // alone. Its 40 * 51 = 2040 cells meet the boundary value about 20 times on average.
    const int boundaryDraws = ReplayFill(expected, 40, 60, CellSolid, 9, 60, 59, 75);
    const int nextDraw = Random();
    // Without enough boundary draws the comparison below would pass even if the second draw were
    // never made.
    ASSERT_GT(boundaryDraws, 5) << "the lattice should meet the boundary percent a few times";

    CLattice lattice(settings);
    SeedRandom(seed);
    SeedLattice(lattice, settings);
    EXPECT_EQ(CellGrid(lattice), expected.cells);
    EXPECT_EQ(ParticleList(lattice), expected.list);
    EXPECT_EQ(Random(), nextDraw) << "one more draw for each boundary draw, and no other";
}

// The realised solid fraction of a large specimen against the exact probability of the draws,
// within four binomial standard deviations (about 0.0005 on this lattice, a fifth of the
// 0.0025 between 40 and 40.25 %). rand() % 100 is 0 to 67 a little more often than 68 to 99
// (328 against 327 values of 32768), which is the whole difference from the nominal fraction.
TEST(LatticeSeeding, AFractionalPorosityIsRealisedWithinBinomialError) {
    const auto below = [](int k) {  // P(rand() % 100 < k)
        // The first 68 residues weigh 328 and the other 32 weigh 327: 68 * 328 + 32 * 327 = 32768,
        // so below(100) is exactly 1. For k = 59 it gives 59 * 328 / 32768, about 0.5906.
        return (328.0 * std::min(k, 68) + 327.0 * std::max(0, k - 68)) / (RandomMax + 1.0);
    };
    // The probability that a draw equals k, which is the chance of needing the second draw.
    const auto boundary = [&below](int k) { return below(k + 1) - below(k); };
    constexpr int Rows = 1000;
    constexpr int Columns = 1000;
    // The specimen runs from FirstSpecimenColumn to Columns - 1. The exit column is not seeded, so
    // counting it would lower the realised fraction.
    const double cells = Rows * (Columns - FirstSpecimenColumn);
    // The ends of the range leave 99.99 % and 0.01 % solid, where nearly everything hangs on the
    // hundredths. 4000 is a whole percent, for which the second term of the probability vanishes.
    for (const int porosity : {1, 1234, 4000, 4025, 4050, 5999, 9999}) {
        SimSettings settings = MakeSettings(Rows, Columns, 40, 0);
        settings.SetPorosityHundredths(porosity);
        // A cell is solid if its first draw is below the percent, or equals it and the second draw
        // is below the hundredths. For 4025 that is 0.59058 + 0.01001 * 0.75052, about 0.59809.
        const double solid = below(settings.solidPercent) +
                             boundary(settings.solidPercent) * below(settings.solidHundredths);
        CLattice lattice(settings, 0);
        SeedRandom(static_cast<std::uint32_t>(porosity));
        SeedLattice(lattice, settings);
        int solids = 0;
        for (int column = FirstSpecimenColumn; column < Columns; ++column) {
            for (int row = 1; row <= Rows; ++row) {
                solids += lattice.GetCell(row, column) == CellSolid ? 1 : 0;
            }
        }
        const double realised = solids / cells;
        // The standard deviation of a fraction over independent cells. It shrinks towards 0 % and
        // 100 % solid, so the tolerance tightens by itself for the extreme porosities.
        const double sd = std::sqrt(solid * (1 - solid) / cells);
        EXPECT_NEAR(realised, solid, 4 * sd) << porosity << " hundredths of a percent";
        // Checks the formula itself against the nominal share. The bias of the modulo accounts for
        // the allowance: for 4025 the two differ by about 0.00059, just inside it.
        EXPECT_NEAR(solid, 1.0 - porosity * 1e-4, 0.0006) << "the nominal solid fraction";
    }
}

TEST(LatticeSeeding, RegionsHoldWhatTheirPercentSays) {
    struct Case {
        int ionPercent;
        int solidPercent;
    };
    // A draw modulo 100 is at most 99, so 100 % takes every cell and 0 % takes none, whatever the
    // seed. Those cases allow exact counts; the others check which codes may appear in which
    // region.
    const Case cases[] = {{100, 100}, {100, 0}, {1, 0}, {40, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.ionPercent << "% ions, " << c.solidPercent << "% solid");
        const SimSettings settings = MakeSettings(12, 20, c.ionPercent, c.solidPercent);
        CLattice lattice(settings);
        SeedRandom(5);
        SeedLattice(lattice, settings);
        int ions = 0;
        int solids = 0;
        for (int row = 1; row <= 12; ++row) {
            for (int column = 1; column <= 20; ++column) {
                const CellCode code = lattice.GetCell(row, column);
                if (column <= 8) {
                    EXPECT_TRUE(code == CellIon || code == CellEmpty);
                } else if (column < 20) {
                    EXPECT_TRUE(code == CellSolid || code == CellEmpty);
                } else {
                    EXPECT_EQ(code, CellEmpty) << "the exit column starts empty";
                }
                ions += code == CellIon;
                solids += code == CellSolid;
            }
        }
        // Seeding must list each ion it places, and nothing else.
        EXPECT_EQ(ions, lattice.particleCount);
        if (c.ionPercent == 100) {
            EXPECT_EQ(ions, 12 * 8);
        }
        if (c.solidPercent == 100) {
            // Columns 9 to 19 make 11 specimen columns; column 20 is the exit.
            EXPECT_EQ(solids, 12 * 11);
        }
        if (c.solidPercent == 0) {
            EXPECT_EQ(solids, 0);
        }
    }
}

TEST(LatticeSeeding, LeavesTheSeriesAndTheEstimateAlone) {
    const SimSettings settings = MakeSettings(8, 16, 40, 50);
    CLattice lattice(settings);
    // Seeding clears the grid, and this makes sure that the clearing stops short of the recorded
    // series and the coefficient.
    lattice.RecordExits(0, 4, 0.4);
    lattice.coefficient = 1.25;
    SeedLattice(lattice, settings);
    EXPECT_EQ(lattice.series.sampleCount, 1);
    EXPECT_EQ(lattice.series.samples[0], 4);
    EXPECT_EQ(lattice.coefficient, 1.25);
}

// ---- the walk ----

struct Direction {
    // The residue modulo 8 that selects this step.
    int draw;
    // Rows grow downwards, so -1 is a step up.
    int deltaRow;
    int deltaColumn;
};

// The eight neighbours in turn around the cell, indexed by rand() % 8.
constexpr Direction Directions[] = {{0, -1, 0}, {1, -1, +1}, {2, 0, +1}, {3, +1, +1},
                                    {4, +1, 0}, {5, +1, -1}, {6, 0, -1}, {7, -1, -1}};

// The ion starts away from all borders with nothing around it, so each of the eight steps is free.
// A draw of 3, for example, must take it from (5, 5) to (6, 6).
TEST(LatticeWalk, EachDrawModulo8StepsToItsNeighbour) {
    for (const Direction& d : Directions) {
        SCOPED_TRACE(testing::Message() << "d = " << d.draw);
        CLattice lattice = EmptyLattice(9, 12);
        PlaceIon(lattice, 5, 5);
        const std::uint32_t seed = SeedForResidues({d.draw}, 8);
        // Looking up the second draw moves the generator, so the seed has to be set again before
        // the walk.
        const int secondDraw = DrawsOf(seed, 2)[1];

        SeedRandom(seed);
        lattice.WalkStep();

        const ParticlePos target{5 + d.deltaRow, 5 + d.deltaColumn};
        // The list entry and both cells are checked because a move has to change all three
        // together; the later refill and exit removal rely on the list and the grid agreeing.
        EXPECT_EQ(ParticleList(lattice), std::vector<ParticlePos>{target});
        EXPECT_EQ(lattice.GetCell(target.row, target.column), CellIon);
        EXPECT_EQ(lattice.GetCell(5, 5), CellEmpty);
        EXPECT_EQ(Random(), secondDraw) << "one draw per ion";
    }
}

TEST(LatticeWalk, BordersAreWalls) {
    constexpr int Rows = 9;
    struct Case {
        int row;
        int column;
        int draw;
    };
    // Each case aims at row 0, row 10 or column 0. The last column has no case, since ions that
    // reach it are taken off by RemoveExits.
    const Case cases[] = {
        {5, 1, 5},    {5, 1, 6},    {5, 1, 7},     // column 1, stepping left
        {1, 5, 7},    {1, 5, 0},    {1, 5, 1},     // row 1, stepping up
        {Rows, 5, 3}, {Rows, 5, 4}, {Rows, 5, 5},  // row R, stepping down
        {1, 1, 6},    {Rows, 1, 5},                // corners
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ion at (" << c.row << ", " << c.column << "), d = " << c.draw);
        CLattice lattice = EmptyLattice(Rows, 12);
        PlaceIon(lattice, c.row, c.column);
        const std::vector<CellCode> before = CellGrid(lattice);
        const std::uint32_t seed = SeedForResidues({c.draw}, 8);
        const int secondDraw = DrawsOf(seed, 2)[1];

        SeedRandom(seed);
        lattice.WalkStep();

        EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{c.row, c.column}}));
        EXPECT_EQ(CellGrid(lattice), before);
        // A blocked ion stays put for this step. If it drew again, every ion after it in the list
        // would get a different value.
        EXPECT_EQ(Random(), secondDraw) << "the blocked draw is spent, not repeated";
    }
}

TEST(LatticeWalk, IonsAndSolidCellsBlock) {
    // Ion A at (5, 5) tries (5, 6), which holds ion B; B then tries A's cell, still occupied.
    CLattice lattice = EmptyLattice(9, 12);
    PlaceIon(lattice, 5, 5);
    // B is placed second, so it takes the second draw. The order of the PlaceIon calls decides
    // which residue belongs to which ion.
    PlaceIon(lattice, 5, 6);
    lattice.SetCell(4, 6, CellSolid);
    std::uint32_t seed = SeedForResidues({2, 6}, 8);
    int thirdDraw = DrawsOf(seed, 3)[2];
    SeedRandom(seed);
    lattice.WalkStep();
    // Draw 2 sends A right onto B and draw 6 sends B left onto A. Neither moves: there is no swap,
    // because A is still in its cell when B is handled.
    EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{5, 5}, {5, 6}}));
    EXPECT_EQ(Random(), thirdDraw);

    // Then A tries the solid cell at (4, 6) and B tries it too.
    seed = SeedForResidues({1, 0}, 8);
    thirdDraw = DrawsOf(seed, 3)[2];
    SeedRandom(seed);
    lattice.WalkStep();
    // Draw 1 takes A from (5, 5) up and right to (4, 6), and draw 0 takes B from (5, 6) straight
    // up to the same cell.
    EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{5, 5}, {5, 6}}));
    EXPECT_EQ(lattice.GetCell(4, 6), CellSolid);
    EXPECT_EQ(Random(), thirdDraw);
}

TEST(LatticeWalk, UpdatesInPlaceInListOrder) {
    // A leaves (5, 5) leftwards; B, later in the list, steps into the cell A has just left.
    CLattice lattice = EmptyLattice(9, 12);
    PlaceIon(lattice, 5, 5);
    PlaceIon(lattice, 5, 6);
    SeedRandom(SeedForResidues({6, 6}, 8));
    lattice.WalkStep();
    // B's move succeeds because A's old cell was emptied before B was handled. A walk that tested
    // targets against a copy of the grid from before the step would have blocked B.
    EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{5, 4}, {5, 5}}));
    EXPECT_EQ(lattice.GetCell(5, 6), CellEmpty);

    // A enters (5, 6) first; B, stepping there from (5, 7), finds it taken.
    lattice = EmptyLattice(9, 12);
    PlaceIon(lattice, 5, 5);
    PlaceIon(lattice, 5, 7);
    SeedRandom(SeedForResidues({2, 6}, 8));
    lattice.WalkStep();
    // Here a copy from before the step would let both ions into (5, 6), leaving two list entries
    // on one cell.
    EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{5, 6}, {5, 7}}));
}

TEST(LatticeWalk, AnIonMayStepIntoTheExitColumnAndIsRemovedThere) {
    CLattice lattice = EmptyLattice(9, 12);
    PlaceIon(lattice, 3, 11);
    SeedRandom(SeedForResidues({2}, 8));
    lattice.WalkStep();
    // The walk treats the exit column as an ordinary free cell. The ion stays in the grid and in
    // the list until RemoveExits runs.
    EXPECT_EQ(lattice.GetCell(3, 12), CellIon);
    EXPECT_EQ(lattice.RemoveExits(0, 0.4), 1);
    EXPECT_EQ(lattice.GetCell(3, 12), CellEmpty);
    EXPECT_EQ(lattice.particleCount, 0);
    EXPECT_EQ(lattice.series.samples[0], 1);
}

// ---- the refill ----

TEST(LatticeRefill, TopsTheReservoirUpToItsTarget) {
    enum Prefill { Nothing, SolidInReservoir, IonsInSpecimen };
    struct Case {
        int rows;
        int columns;
        int percent;
        Prefill prefill;
        // Ions expected in the reservoir: rows * 8 * percent / 100, rounded down. For 41 rows at
        // 33 % that is 328 * 33 / 100 = 108.
        int target;
    };
    const Case cases[] = {
        {70, 80, 40, Nothing, 224},         // the defaults
        {40, 12, 100, Nothing, 320},        // every reservoir cell
        {40, 12, 1, Nothing, 3},            // 3.2 truncated
        {41, 12, 33, Nothing, 108},         // 108.24 truncated
        {40, 12, 1, SolidInReservoir, 3},   // only cells holding the code count
        {70, 80, 40, IonsInSpecimen, 224},  // only columns 1 to 8 count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " rows, " << c.percent << "%, prefill " << c.prefill);
        CLattice lattice = EmptyLattice(c.rows, c.columns);
        if (c.prefill == SolidInReservoir) {
            // Five solid cells exceed the target of 3, so a refill that counted every occupied
            // cell would add nothing and fail the case.
            for (int row = 1; row <= 5; ++row) {
                lattice.SetCell(row, 1, CellSolid);
            }
        }
        if (c.prefill == IonsInSpecimen) {
            for (int row = 1; row <= c.rows; ++row) {
                // Four columns of 70 rows hold 280 ions, more than the target of 224, so counting
                // them would also stop the refill.
                for (int column = 9; column <= 12; ++column) {
                    PlaceIon(lattice, row, column);
                }
            }
        }
        const int before = lattice.particleCount;
        SeedRandom(11);
        lattice.RefillReservoir(CellIon, c.percent, 8);

        int reservoirIons = 0;
        for (int row = 1; row <= c.rows; ++row) {
            for (int column = 1; column <= 8; ++column) {
                reservoirIons += lattice.GetCell(row, column) == CellIon;
            }
        }
        EXPECT_EQ(reservoirIons, c.target);
        // The difference leaves out the ions placed beforehand and shows that each added ion was
        // listed once.
        EXPECT_EQ(lattice.particleCount - before, c.target);
        for (const ParticlePos& p : ParticleList(lattice)) {
            EXPECT_EQ(lattice.GetCell(p.row, p.column), CellIon) << p;
        }
    }
}

TEST(LatticeRefill, DrawsNothingWhenTheReservoirHoldsEnough) {
    CLattice lattice = EmptyLattice(70, 80);
    // Fills the reservoir row by row up to (29, 1), giving 225 ions against a target of 224. One
    // ion too many tells a refill that stops from one that trims down to the target.
    for (int i = 0; i < 225; ++i) {
        PlaceIon(lattice, i / 8 + 1, i % 8 + 1);
    }
    const std::vector<CellCode> before = CellGrid(lattice);
    const int firstDraw = DrawsOf(3, 1)[0];
    SeedRandom(3);
    lattice.RefillReservoir(CellIon, 40, 8);
    EXPECT_EQ(lattice.particleCount, 225) << "nothing is ever removed";
    EXPECT_EQ(CellGrid(lattice), before);
    // The generator's first value is still to come, so the refill compared the count before
    // drawing.
    EXPECT_EQ(Random(), firstDraw);
}

TEST(LatticeRefill, DrawsTheRowBeforeTheColumnAndRedrawsOnOccupiedCells) {
    // 13 rows and width 8 at 1 %: the target is one ion.
    constexpr int Rows = 13;
    // Rows and columns use different moduli, so exchanging the two draws usually names another
    // cell. The seed search below insists on it, otherwise the test could not tell the order of
    // the draws.
    const auto cellOf = [](int rowDraw, int columnDraw) {
        return ParticlePos{rowDraw % Rows + 1, columnDraw % 8 + 1};
    };
    // The first pair of draws names a cell other than the one with the draws swapped, and
    // the second pair names yet another cell.
    const std::uint32_t seed = FindSeed(5, [&](const std::vector<int>& v) {
        const ParticlePos first = cellOf(v[0], v[1]);
        const ParticlePos second = cellOf(v[2], v[3]);
        return !(first == ParticlePos{v[1] % Rows + 1, v[0] % 8 + 1}) && !(first == second);
    });
    // Two row and column pairs, and a fifth value to show where the generator stands after the
    // second pair.
    const std::vector<int> v = DrawsOf(seed, 5);
    const ParticlePos first = cellOf(v[0], v[1]);
    const ParticlePos second = cellOf(v[2], v[3]);

    CLattice lattice = EmptyLattice(Rows, 12);
    // Column 10 lies outside the reservoir, so this ion does not count towards the target of 13 *
    // 8 / 100, rounded down to 1.
    PlaceIon(lattice, 13, 10);  // an earlier entry, kept in front of the new one
    SeedRandom(seed);
    lattice.RefillReservoir(CellIon, 1, 8);
    EXPECT_EQ(ParticleList(lattice), (std::vector<ParticlePos>{{13, 10}, first}));
    EXPECT_EQ(Random(), v[2]) << "one row draw and one column draw";

    // With a solid cell on the first drawn cell the refill draws again.
    lattice = EmptyLattice(Rows, 12);
    lattice.SetCell(first.row, first.column, CellSolid);
    SeedRandom(seed);
    lattice.RefillReservoir(CellIon, 1, 8);
    // The first pair is used up on the solid cell and the ion lands on the cell of the second
    // pair, so four draws are gone and v[4] comes next.
    EXPECT_EQ(ParticleList(lattice), std::vector<ParticlePos>{second});
    EXPECT_EQ(lattice.GetCell(first.row, first.column), CellSolid);
    EXPECT_EQ(Random(), v[4]);
}

// At 100 % the target is all 40 * 8 reservoir cells. They can be full after a tick only if the
// refill follows the walk, because ions stepping into the specimen leave holes behind them.
TEST(LatticeRefill, AtFullConcentrationTheReservoirIsFullAfterEveryTick) {
    const SimSettings settings = MakeSettings(40, 52, 100, 30);
    CLattice lattice(settings);
    SeedRandom(9);
    SeedLattice(lattice, settings);
    SeedRandom(1);
    for (int tick = 0; tick < 20; ++tick) {
        RunTick(lattice, 100, tick);
        for (int row = 1; row <= 40; ++row) {
            for (int column = 1; column <= 8; ++column) {
                ASSERT_EQ(lattice.GetCell(row, column), CellIon) << "tick " << tick;
            }
        }
    }
}

// ---- the exit removal ----

TEST(LatticeRemoveExits, FillsEachHoleWithTheLastEntry) {
    constexpr int C = 12;
    struct Case {
        const char* name;
        std::vector<ParticlePos> before;
        std::vector<ParticlePos> after;
    };
    // An entry moved into a hole has to be examined too. In the third case the last entry, itself
    // in column C, would fill index 0, so it must go as well and {2, 2} ends up there. With two
    // holes at the front, {4, 4} fills the first and {3, 3} the second, which reverses their
    // order.
    const Case cases[] = {
        {"none in column C", {{1, 11}, {2, 3}, {3, 5}}, {{1, 11}, {2, 3}, {3, 5}}},
        {"only the last", {{1, 1}, {2, 2}, {3, C}}, {{1, 1}, {2, 2}}},
        {"the last and an earlier one", {{1, C}, {2, 2}, {3, C}}, {{2, 2}}},
        {"the first, the last staying", {{1, C}, {2, 2}, {3, 3}}, {{3, 3}, {2, 2}}},
        {"a middle one", {{1, 1}, {2, C}, {3, 3}, {4, 4}}, {{1, 1}, {4, 4}, {3, 3}}},
        {"two, refilled from the end", {{1, C}, {2, C}, {3, 3}, {4, 4}}, {{4, 4}, {3, 3}}},
        {"every entry", {{1, C}, {2, C}, {3, C}}, {}},
        {"the only entry", {{5, C}}, {}},
        {"an empty list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLattice lattice = EmptyLattice(9, C);
        for (const ParticlePos& p : c.before) {
            PlaceIon(lattice, p.row, p.column);
        }
        // Each entry missing from the expected list is one exit, so the count needs no field of
        // its own.
        const int exits = static_cast<int>(c.before.size() - c.after.size());

        EXPECT_EQ(lattice.RemoveExits(0, 0.4), exits);

        // The order is compared as well as the contents, since it decides which ion gets which
        // draw in the next walk.
        EXPECT_EQ(ParticleList(lattice), c.after);
        for (int row = 1; row <= 9; ++row) {
            EXPECT_EQ(lattice.GetCell(row, C), CellEmpty);
        }
        for (const ParticlePos& p : c.after) {
            EXPECT_EQ(lattice.GetCell(p.row, p.column), CellIon);
        }
        // The count is recorded, also when it is 0: tick 0 starts the first sample.
        EXPECT_EQ(lattice.series.sampleCount, 1);
        EXPECT_EQ(lattice.series.samples[0], exits);
    }
}

// ---- whole runs ----

// Checks the invariants that hold between ticks; solids is the solid layout after seeding.
void ExpectInvariants(const CLattice& lattice, const std::vector<CellCode>& solids) {
    // Positions seen so far; insert reports false in second for a position that is already there.
    std::set<std::pair<int, int>> listed;
    for (const ParticlePos& p : ParticleList(lattice)) {
        // A failed ASSERT leaves this function but not the test that called it, so callers have to
        // look at HasFatalFailure themselves.
        ASSERT_EQ(lattice.GetCell(p.row, p.column), CellIon) << p;
        ASSERT_TRUE(listed.insert({p.row, p.column}).second) << "listed twice: " << p;
        ASSERT_NE(p.column, lattice.columns) << "an ion left in the exit column";
    }
    int ionCells = 0;
    const std::vector<CellCode> cells = CellGrid(lattice);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellCode code = cells[i];
        ASSERT_TRUE(code == CellEmpty || code == CellIon || code == CellSolid);
        ASSERT_EQ(code == CellSolid, solids[i] == CellSolid) << "solid cells never change";
        ionCells += code == CellIon;
    }
    // The loop above showed that the entries are distinct and all stand on ion cells. Equal counts
    // then mean that no ion cell is missing from the list.
    ASSERT_EQ(ionCells, lattice.particleCount) << "every ion cell is listed once";
}

TEST(LatticeRun, InvariantsHoldAfterEveryTickOfASeededRun) {
    // 15 specimen columns at 70 % porosity: many ions cross within the 51 expected samples.
    const SimSettings settings = MakeSettings(40, 24, 40, 30);
    CLattice lattice(settings);
    SeedRandom(7);
    SeedLattice(lattice, settings);
    const std::vector<CellCode> solids = CellGrid(lattice);
    for (std::size_t i = 0; i < solids.size(); ++i) {
        // Turns the row-major index back into a column counted from 1: index 23 is column 24, and
        // index 24 is column 1 of the next row.
        const int column = static_cast<int>(i % 24) + 1;
        ASSERT_TRUE(solids[i] != CellSolid || (column >= 9 && column <= 23));
    }

    SeedRandom(1);
    int exits = 0;
    constexpr int Ticks = 1500;
    for (int tick = 0; tick < Ticks; ++tick) {
        exits += RunTick(lattice, settings.ionPercent, tick);
        ExpectInvariants(lattice, solids);
        // Stops at the first bad tick; otherwise the same damage would be reported again for each
        // of the remaining ticks.
        if (HasFatalFailure()) {
            FAIL() << "after tick " << tick;
        }
    }
    ASSERT_EQ(lattice.series.sampleCount, Ticks / 30);
    const auto samples = lattice.series.samples.begin();
    // The samples are running totals of exits, so they cannot fall, and the last one equals the
    // sum of what RunTick returned.
    EXPECT_TRUE(std::is_sorted(samples, samples + lattice.series.sampleCount));
    EXPECT_EQ(lattice.series.samples[Ticks / 30 - 1], exits);
    // Keeps the run meaningful: with few or no exits, the checks on removal and on the series
    // would hardly be tested.
    EXPECT_GT(exits, 100);
}

TEST(LatticeRun, ASolidSpecimenStopsEveryIon) {
    const SimSettings settings = MakeSettings(40, 52, 40, 100);
    CLattice lattice(settings);
    SeedRandom(3);
    SeedLattice(lattice, settings);
    SeedRandom(1);
    for (int tick = 0; tick < 300; ++tick) {
        // With column 9 solid in every row, the diagonal steps out of column 8 are blocked too, so
        // no ion can get past the reservoir.
        ASSERT_EQ(RunTick(lattice, settings.ionPercent, tick), 0);
    }
    for (const ParticlePos& p : ParticleList(lattice)) {
        ASSERT_LE(p.column, 8) << p;
    }
    EXPECT_EQ(lattice.series.sampleCount, 0);
    EXPECT_EQ(lattice.GetCoefficient(), -1.0);
}

// Full reservoirs next to a one-column specimen: the ions cross as fast as the walk lets them,
// and no tick exits more than MaxExits allows, the first ones at the first tick it allows them.
TEST(LatticeRun, ExitsStayWithinMaxExitsFromTheFirstTickTheyCanHappen) {
    struct Case {
        int layers;
        int moves;
    };
    for (const Case c : {Case{1, 4}, Case{1, 8}, Case{4, 6}, Case{4, 26}}) {
        SCOPED_TRACE(c.moves);
        SimSettings settings = MakeSettings(40, 10, 100, 0);
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(5);
        SeedLattice(lattice, settings);
        SeedRandom(1);
        const int first = SpecimenThickness(settings.columns);
        ASSERT_EQ(MaxExits(settings, first), 0);
        std::int64_t exits = 0;
        for (int tick = 0; tick < 200; ++tick) {
            const int now = RunTick(lattice, settings.ionPercent, tick);
            exits += now;
            ASSERT_LE(exits, MaxExits(settings, tick + 1)) << "tick " << tick;
            ASSERT_LE(now, MaxExits(settings, tick + 1) - MaxExits(settings, tick));
            if (tick == first) {
                EXPECT_GT(now, 0);
            }
        }
    }
}

// The lattice against the straightforward reading of the model, tick by tick, for every move
// count, on planes and volumes: the same cells, the same particle list in the same order, the
// same number of draws, the same series. Each tick starts from its own seed, so that the
// values a volume's walk draws again fall at every place of its look-ahead.
TEST(LatticeRun, EveryTickMatchesTheStraightforwardReading) {
    struct Case {
        int rows;
        int columns;
        int layers;
        int moves;
        int ionPercent;
        int solidPercent;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {70, 80, 1, 8, 40, 50, 1},     // the defaults
        {100, 140, 1, 8, 40, 30, 17},  // the largest desktop lattice
        {40, 52, 1, 8, 100, 0, 5},     // a full reservoir, an open specimen: many exits a tick
        {9, 12, 1, 8, 60, 20, 8},      // a thin specimen and short columns
        {1, 10, 1, 8, 100, 0, 3},      // one row: every vertical step meets the border
        {33, 25, 1, 8, 7, 75, 1234},   // sparse ions in a tight specimen
        {70, 80, 1, 4, 40, 50, 1},     // four moves
        {1, 10, 1, 4, 100, 0, 3},      // four moves on one row
        {12, 20, 8, 6, 40, 50, 1},     // a volume with its default moves
        {20, 30, 16, 6, 40, 30, 17},   // more ions than the walk's look-ahead many times over
        {4, 14, 3, 6, 100, 0, 5},      // a full reservoir, an open volume: many exits a tick
        {2, 12, 2, 6, 7, 40, 9},       // fewer ions than the look-ahead
        {12, 20, 8, 26, 40, 50, 1},    // every neighbour
        {20, 30, 16, 26, 40, 30, 17},
        {1, 14, 4, 26, 100, 0, 5},  // one row of a full volume: row steps meet the walls
        {2, 12, 2, 26, 7, 40, 9},
    };
    constexpr int Ticks = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << " x " << c.layers << ", "
                                        << c.moves << " moves, " << c.ionPercent << "% ions, "
                                        << c.solidPercent << "% solid, seed " << c.seed);
        SimSettings settings = MakeSettings(c.rows, c.columns, c.ionPercent, c.solidPercent);
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(c.seed);
        SeedLattice(lattice, settings);
        SeedRandom(c.seed);
        StraightforwardLattice reference(settings);

        for (int tick = 0; tick < Ticks; ++tick) {
            const std::uint32_t tickSeed = c.seed * 7919 + static_cast<std::uint32_t>(tick);
            SeedRandom(tickSeed);
            RunTick(lattice, c.ionPercent, tick);
            const int nextAfterLattice = Random();
            SeedRandom(tickSeed);
            reference.Tick(tick);
            ASSERT_EQ(Random(), nextAfterLattice) << "tick " << tick << " drew differently";
            ASSERT_EQ(ParticleList(lattice), reference.particles) << "tick " << tick;
            ASSERT_EQ(CellGrid(lattice), reference.cells) << "tick " << tick;
        }
        const std::vector<int> series(lattice.series.samples.begin(),
                                      lattice.series.samples.begin() + lattice.series.sampleCount);
        EXPECT_EQ(series, reference.samples);
        EXPECT_EQ(lattice.GetCoefficient(), reference.coefficient);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include "analysis/MeanFieldReference.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "tests/analysis/HandMadeLattice.h"

namespace {

// An open lattice is exact: with walls refusing, the coefficient is the share of the moves
// that change column, averaged over the cross-section, over twice the moves.
TEST(MeanFieldReference, OpenLatticeGivesTheExactCoefficientOfItsMoves) {
    struct Case {
        int rows;
        int columns;
        int layers;
        int moves;
        double exact;
    };
    const auto plane8 = [](double r) { return (3.0 * r - 2.0) / (8.0 * r); };
    const auto volume26 = [](double r, double l) {
        return (3.0 * r - 2.0) * (3.0 * l - 2.0) / (26.0 * r * l);
    };
    for (const Case c :
         {Case{1, 20, 1, 8, plane8(1)}, Case{2, 20, 1, 8, plane8(2)}, Case{3, 24, 1, 8, plane8(3)},
          Case{10, 52, 1, 8, plane8(10)}, Case{70, 80, 1, 8, plane8(70)}, Case{1, 20, 1, 4, 0.25},
          Case{7, 24, 1, 4, 0.25}, Case{1, 20, 2, 6, 1.0 / 6}, Case{5, 24, 3, 6, 1.0 / 6},
          Case{12, 20, 7, 6, 1.0 / 6}, Case{1, 20, 2, 26, volume26(1, 2)},
          Case{4, 24, 3, 26, volume26(4, 3)}, Case{9, 20, 6, 26, volume26(9, 6)}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << " x " << c.layers << ", "
                                        << c.moves << " moves");
        SimSettings settings{c.rows, c.columns, 40, 0};
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(1);
        SeedLattice(lattice, settings);
        const auto reference = SolveMeanFieldReference(lattice);
        ASSERT_TRUE(reference);
        EXPECT_NEAR(reference->coefficient, c.exact, 1e-9);
        EXPECT_EQ(reference->unknowns, c.rows * (c.columns - 9) * c.layers);
    }
}

// On an open lattice D/D0 is the walls' factor alone: a wall refuses the moves that change
// column and step into it, 1 in 3 of them in a wall row or layer with 26 or 8 moves, so that
// D/D0 = (1 - 2/(3R)) (1 - 2/(3L)) with 26, 1 - 2/(3R) with 8, and 1 with 6 or 4, whose moves
// along the flow never touch a wall.
TEST(MeanFieldReference, OpenLatticeRelativeDiffusivityIsTheWallFactor) {
    struct Case {
        int rows;
        int layers;
        int moves;
        double factor;
    };
    const auto wall = [](double side) { return 1.0 - 2.0 / (3.0 * side); };
    for (const Case c : {Case{24, 24, 26, wall(24) * wall(24)}, Case{10, 5, 26, wall(10) * wall(5)},
                         Case{24, 1, 8, wall(24)}, Case{24, 24, 6, 1.0}, Case{9, 1, 4, 1.0}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " x " << c.layers << ", " << c.moves << " moves");
        SimSettings settings{c.rows, 20, 40, 0};
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(1);
        SeedLattice(lattice, settings);
        const auto reference = SolveMeanFieldReference(lattice);
        ASSERT_TRUE(reference);
        EXPECT_NEAR(reference->coefficient / FreeDiffusivity(c.moves), c.factor, 1e-9);
    }
    EXPECT_NEAR(wall(24) * wall(24), 0.945216, 1e-6);  // the empty 24 x 24 cross-section's
}

TEST(MeanFieldReference, BlockedLatticeHasNoReference) {
    EXPECT_FALSE(SolveMeanFieldReference(HandMadeLattice({"..#...", "..#...", "..#..."})));
    EXPECT_FALSE(SolveMeanFieldReference(HandMadeLattice({"######"})));
}

TEST(MeanFieldReference, SingleDiagonalChannelIsAChainOfEqualLinks) {
    // A one-cell-wide diagonal channel on 6 rows: the reservoir reaches its first cell through
    // 2 neighbours of column 8, the exit its last through 2 neighbours of column C, and 5
    // diagonal links join the 6 cells. Links in series at rate 1/8 each: 1/2 + 5 + 1/2 = 6
    // link resistances, so the flux at concentration 1 is 1/8 / 6.
    const CLattice lattice =
        HandMadeLattice({".#####", "#.####", "##.###", "###.##", "####.#", "#####."});
    const auto reference = SolveMeanFieldReference(lattice);
    ASSERT_TRUE(reference);
    EXPECT_NEAR(reference->exitFlux, 1.0 / 48.0, 1e-12);
    EXPECT_NEAR(reference->coefficient, 1.0 / 48.0 / 6.0 * (lattice.columns - 8), 1e-12);
}

TEST(MeanFieldReference, FluxLeavingTheReservoirReachesTheExit) {
    const SimSettings settings{40, 52, 40, 35};
    CLattice lattice(settings);
    SeedRandom(20261222);
    SeedLattice(lattice, settings);
    const auto reference = SolveMeanFieldReference(lattice);
    ASSERT_TRUE(reference);
    EXPECT_NEAR(reference->reservoirFlux, reference->exitFlux, 1e-9 * reference->exitFlux);
    EXPECT_GT(reference->coefficient, 0.0);
    EXPECT_LT(reference->coefficient, (3.0 * 40 - 2.0) / (8.0 * 40));
    EXPECT_LT(reference->unknowns, 40 * (52 - 9));
}

TEST(MeanFieldReference, CholeskyPreconditionedSolveAgreesWithPlainConjugateGradients) {
    struct Case {
        int rows;
        int columns;
        int solidPercent;
        std::uint32_t seed;
    };
    // Open, middling and near the percolation threshold, where the plain solve is slowest.
    const Case cases[] = {
        {70, 80, 20, 1}, {70, 80, 50, 2}, {100, 140, 55, 3}, {150, 200, 57, 4}, {200, 200, 40, 5}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << ", solid "
                                        << c.solidPercent << " %, seed " << c.seed);
        const SimSettings settings{c.rows, c.columns, 40, c.solidPercent};
        CLattice lattice(settings);
        SeedRandom(c.seed);
        SeedLattice(lattice, settings);
        const auto fast = SolveMeanFieldReference(lattice, MeanFieldSolver::Fast);
        const auto plain = SolveMeanFieldReference(lattice, MeanFieldSolver::Diagonal);
        ASSERT_TRUE(fast);
        ASSERT_TRUE(plain);
        EXPECT_EQ(fast->unknowns, plain->unknowns);
        EXPECT_NEAR(fast->coefficient, plain->coefficient, 1e-9 * plain->coefficient);
        EXPECT_NEAR(fast->exitFlux, plain->exitFlux, 1e-9 * plain->exitFlux);
        EXPECT_NEAR(fast->reservoirFlux, fast->exitFlux, 1e-9 * fast->exitFlux);
        EXPECT_LT(fast->iterations, 3);
    }
}

TEST(MeanFieldReference, MultigridSolveOfAVolumeAgreesWithPlainConjugateGradients) {
    struct Case {
        int rows;
        int columns;
        int layers;
        int moves;
        int solidPercent;
        std::uint32_t seed;
    };
    // Volumes of one level above the complete factor and of several, open and near each
    // neighbourhood's threshold, one that is only two layers deep, one of odd sides.
    const Case cases[] = {{30, 40, 30, 6, 50, 1}, {40, 48, 40, 6, 20, 2}, {40, 48, 40, 6, 62, 3},
                          {33, 44, 27, 6, 45, 4}, {60, 64, 2, 6, 30, 5},  {30, 40, 30, 26, 50, 6},
                          {32, 40, 32, 26, 85, 7}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " x " << c.columns << " x " << c.layers << ", " << c.moves
                     << " moves, solid " << c.solidPercent << " %, seed " << c.seed);
        SimSettings settings{c.rows, c.columns, 40, c.solidPercent};
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(c.seed);
        SeedLattice(lattice, settings);
        const auto fast = SolveMeanFieldReference(lattice, MeanFieldSolver::Fast);
        const auto plain = SolveMeanFieldReference(lattice, MeanFieldSolver::Diagonal);
        ASSERT_TRUE(fast);
        ASSERT_TRUE(plain);
        EXPECT_GT(fast->unknowns, 4000);
        EXPECT_EQ(fast->unknowns, plain->unknowns);
        EXPECT_NEAR(fast->coefficient, plain->coefficient, 1e-9 * plain->coefficient);
        EXPECT_NEAR(fast->reservoirFlux, fast->exitFlux, 1e-9 * fast->exitFlux);
        // Far fewer than the plain solve's hundreds: the cycle does its work.
        EXPECT_LT(fast->iterations, 60);
        EXPECT_LT(fast->iterations * 4, plain->iterations);
    }
}

}  // namespace

// The step is taken at least once for each step of the conjugate gradients, whatever the
// preconditioner, leaves the result as it is without one, and stops the solve by throwing.
TEST(MeanFieldReference, StepIsTakenEachIterationAndItsExceptionStopsTheSolve) {
    struct Case {
        int layers;
        int moves;
        MeanFieldSolver solver;
    };
    struct Stop {};
    for (const Case c :
         {Case{1, 8, MeanFieldSolver::Fast}, Case{1, 8, MeanFieldSolver::Diagonal},
          Case{30, 6, MeanFieldSolver::Fast}}) {
        SCOPED_TRACE(testing::Message()
                     << c.layers << " layers, solver " << static_cast<int>(c.solver));
        SimSettings settings{30, 40, 40, 40};
        settings.layers = c.layers;
        settings.moves = c.moves;
        CLattice lattice(settings);
        SeedRandom(3);
        SeedLattice(lattice, settings);
        int steps = 0;
        const auto stepped = SolveMeanFieldReference(lattice, c.solver, [&steps] { ++steps; });
        const auto plain = SolveMeanFieldReference(lattice, c.solver);
        ASSERT_TRUE(stepped);
        ASSERT_TRUE(plain);
        EXPECT_GE(steps, stepped->iterations);
        EXPECT_EQ(stepped->iterations, plain->iterations);
        EXPECT_EQ(stepped->coefficient, plain->coefficient);
        for (const int stopAt : {1, steps / 2, steps}) {
            int taken = 0;
            EXPECT_THROW(SolveMeanFieldReference(lattice, c.solver,
                                                 [&taken, stopAt] {
                                                     if (++taken == stopAt) {
                                                         throw Stop{};
                                                     }
                                                 }),
                         Stop)
                << "stopped at step " << stopAt << " of " << steps;
        }
    }
}

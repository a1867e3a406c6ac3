#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "tests/analysis/AssembledReference.h"
#include "tests/analysis/HandMadeLattice.h"

namespace {

// A plane goes through its Cholesky factor, a volume without a matrix; every lattice can take
// either.
constexpr std::array Solvers = {&SolveMeanFieldReference, &SolveMatrixFreeReference};

// A seeded random lattice of the given shape.
CLattice RandomLattice(int rows, int columns, int layers, int moves, int solidPercent,
                       std::uint32_t seed) {
    SimSettings settings{rows, columns, 40, solidPercent};
    settings.layers = layers;
    settings.moves = moves;
    CLattice lattice(settings);
    SeedRandom(seed);
    SeedLattice(lattice, settings);
    return lattice;
}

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
        const CLattice lattice = RandomLattice(c.rows, c.columns, c.layers, c.moves, 0, 1);
        for (const auto solve : Solvers) {
            const auto reference = solve(lattice, {});
            ASSERT_TRUE(reference);
            EXPECT_NEAR(reference->coefficient, c.exact, 1e-9);
            EXPECT_EQ(reference->unknowns, c.rows * (c.columns - 9) * c.layers);
        }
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
        const CLattice lattice = RandomLattice(c.rows, 20, c.layers, c.moves, 0, 1);
        for (const auto solve : Solvers) {
            const auto reference = solve(lattice, {});
            ASSERT_TRUE(reference);
            EXPECT_NEAR(reference->coefficient / FreeDiffusivity(c.moves), c.factor, 1e-9);
        }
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

// The matrix-free solve against the assembled one it replaced, on planes (Cholesky factor) and
// volumes (assembled multigrid): open, middling and near each neighbourhood's threshold, one
// volume only two layers deep, odd sides, and periodic sides, whose odd rows and layers need
// the third line colour. The concentration agrees cell by cell.
TEST(MeanFieldReference, MatrixFreeSolveAgreesWithTheAssembledBalance) {
    struct Case {
        int rows;
        int columns;
        int layers;
        int moves;
        int solidPercent;
        std::uint32_t seed;
        Sides sides = Sides::Walls;
    };
    const Case cases[] = {{70, 80, 1, 8, 20, 1},
                          {70, 80, 1, 8, 50, 2},
                          {100, 140, 1, 8, 55, 3},
                          {150, 200, 1, 8, 57, 4},
                          {200, 200, 1, 8, 40, 5},
                          {90, 100, 1, 4, 35, 6},
                          {31, 60, 1, 8, 45, 7, Sides::Periodic},
                          {30, 40, 30, 6, 50, 1},
                          {40, 48, 40, 6, 20, 2},
                          {40, 48, 40, 6, 62, 3},
                          {33, 44, 27, 6, 45, 4},
                          {60, 64, 2, 6, 30, 5},
                          {30, 40, 30, 26, 50, 6},
                          {32, 40, 32, 26, 85, 7},
                          {25, 40, 23, 6, 50, 8, Sides::Periodic},
                          {21, 30, 19, 26, 70, 9, Sides::Periodic}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " x " << c.columns << " x " << c.layers << ", " << c.moves
                     << " moves, solid " << c.solidPercent << " %, seed " << c.seed
                     << (c.sides == Sides::Periodic ? ", periodic" : ""));
        const CLattice lattice =
            RandomLattice(c.rows, c.columns, c.layers, c.moves, c.solidPercent, c.seed);
        MeanFieldOptions options;
        options.sides = c.sides;
        options.concentration = true;
        const auto solved = SolveMatrixFreeReference(lattice, options);
        const auto assembled = SolveAssembledReference(lattice, AssembledSolver::Fast, c.sides);
        ASSERT_TRUE(solved);
        ASSERT_TRUE(assembled);
        EXPECT_EQ(solved->unknowns, assembled->unknowns);
        EXPECT_NEAR(solved->coefficient, assembled->coefficient, 1e-9 * assembled->coefficient);
        EXPECT_NEAR(solved->exitFlux, assembled->exitFlux, 1e-9 * assembled->exitFlux);
        EXPECT_NEAR(solved->reservoirFlux, solved->exitFlux, 1e-9 * solved->exitFlux);
        // Tens of steps, a hundred and more near the threshold, where plain CG takes thousands.
        EXPECT_LT(solved->iterations, 200);
        ASSERT_EQ(solved->concentration.size(), assembled->concentration.size());
        for (std::size_t i = 0; i < solved->concentration.size(); ++i) {
            const double expected = assembled->concentration[i];
            if (std::isnan(expected)) {
                ASSERT_TRUE(std::isnan(solved->concentration[i])) << "cell " << i;
            } else {
                ASSERT_NEAR(solved->concentration[i], expected, 1e-9) << "cell " << i;
            }
        }
    }
}

// The threads share every pass, and every sum is taken line by line in one order, so that the
// coefficient, the steps and the concentration are the same bits for any number of them.
TEST(MeanFieldReference, SolveIsBitIdenticalForAnyNumberOfThreads) {
    for (const CLattice& lattice :
         {RandomLattice(40, 60, 30, 6, 45, 11), RandomLattice(30, 40, 20, 26, 75, 12),
          RandomLattice(300, 200, 1, 8, 42, 13)}) {
        SCOPED_TRACE(testing::Message()
                     << lattice.layers << " layers, " << lattice.moves << " moves");
        MeanFieldOptions options;
        options.concentration = true;
        const auto one = SolveMatrixFreeReference(lattice, options);
        ASSERT_TRUE(one);
        for (const int jobs : {2, 3, 7}) {
            options.jobs = jobs;
            const auto many = SolveMatrixFreeReference(lattice, options);
            ASSERT_TRUE(many);
            EXPECT_EQ(many->coefficient, one->coefficient) << jobs << " threads";
            EXPECT_EQ(many->reservoirFlux, one->reservoirFlux) << jobs << " threads";
            EXPECT_EQ(many->iterations, one->iterations) << jobs << " threads";
            EXPECT_TRUE(std::equal(
                many->concentration.begin(), many->concentration.end(), one->concentration.begin(),
                one->concentration.end(),
                [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
                << jobs << " threads";
        }
    }
}

// Periodic sides leave an open lattice no wall to lose moves at: D/D0 is 1 for every
// neighbourhood, the 26 moves' D exactly 9/26, whatever the cross-section, even one cell wide.
TEST(MeanFieldReference, PeriodicSidesRemoveTheWallFactor) {
    struct Case {
        int rows;
        int layers;
        int moves;
    };
    for (const Case c : {Case{24, 24, 26}, Case{10, 5, 26}, Case{1, 3, 26}, Case{2, 2, 26},
                         Case{24, 1, 8}, Case{1, 1, 8}, Case{7, 9, 6}, Case{9, 1, 4}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " x " << c.layers << ", " << c.moves << " moves");
        const CLattice lattice = RandomLattice(c.rows, 20, c.layers, c.moves, 0, 1);
        MeanFieldOptions options;
        options.sides = Sides::Periodic;
        for (const auto solve : Solvers) {
            const auto reference = solve(lattice, options);
            ASSERT_TRUE(reference);
            EXPECT_NEAR(reference->coefficient, FreeDiffusivity(c.moves), 1e-12);
        }
    }
}

// Solid stripes a row thick, every third row: along them the pore rows are channels each as
// open as free space, so that D/D0 is the pore share of the cross-section (the parallel,
// porosity-weighted bound) with walls or periodic sides; across them a full solid stripe
// blocks every path (the series bound, harmonic, is 0): no reference.
TEST(MeanFieldReference, StripedSpecimenGivesTheParallelBoundAlongAndNoneAcross) {
    std::vector<std::string> along;
    for (int row = 0; row < 9; ++row) {
        along.push_back(row % 3 == 2 ? std::string(30, '#') : std::string(30, '.'));
    }
    for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
        CLattice lattice = HandMadeLattice(along);
        lattice.moves = 4;
        MeanFieldOptions options;
        options.sides = sides;
        for (const auto solve : Solvers) {
            const auto reference = solve(lattice, options);
            ASSERT_TRUE(reference);
            EXPECT_NEAR(reference->coefficient / FreeDiffusivity(4), 6.0 / 9.0, 1e-12);
        }
    }
    std::string across(30, '.');
    for (std::size_t column = 2; column < across.size(); column += 3) {
        across[column] = '#';
    }
    CLattice lattice = HandMadeLattice(std::vector<std::string>(9, across));
    lattice.moves = 4;
    EXPECT_FALSE(SolveMeanFieldReference(lattice));
}

// The concentration is R x C x L doubles, the largest array of a solve: only when asked.
TEST(MeanFieldReference, ConcentrationIsFilledOnlyWhenAskedFor) {
    const CLattice lattice = RandomLattice(20, 30, 10, 6, 40, 3);
    const auto plain = SolveMeanFieldReference(lattice);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->concentration.empty());
    MeanFieldOptions options;
    options.concentration = true;
    const auto withField = SolveMeanFieldReference(lattice, options);
    ASSERT_TRUE(withField);
    EXPECT_EQ(withField->concentration.size(), std::size_t{20} * 30 * 10);
    EXPECT_EQ(withField->coefficient, plain->coefficient);
}

}  // namespace

// Progress is told each step of the conjugate gradients, numbered from 1 with the residual it
// starts from (1 at the first, small at the last), leaves the result as it is without
// it, and stops the solve by throwing.
TEST(MeanFieldReference, ProgressIsToldEachStepAndItsExceptionStopsTheSolve) {
    struct Stop {};
    for (const int layers : {1, 30}) {
        SCOPED_TRACE(testing::Message() << layers << " layers");
        const CLattice lattice = RandomLattice(30, 40, layers, layers == 1 ? 8 : 6, 40, 3);
        int calls = 0;
        int lastStep = 0;
        double firstResidual = 0.0;
        double lastResidual = 1.0;
        MeanFieldOptions options;
        options.progress = [&](int step, double residual) {
            ++calls;
            if (step > 0) {
                EXPECT_EQ(step, lastStep + 1);
                lastStep = step;
                if (step == 1) {
                    firstResidual = residual;
                }
                lastResidual = residual;
            }
        };
        const auto told = SolveMeanFieldReference(lattice, options);
        const auto plain = SolveMeanFieldReference(lattice);
        ASSERT_TRUE(told);
        ASSERT_TRUE(plain);
        EXPECT_EQ(lastStep, told->iterations + 1);
        EXPECT_EQ(firstResidual, 1.0);
        if (lastStep > 1) {  // the plane's Cholesky factor mostly needs one step
            EXPECT_LT(lastResidual, 1e-6);
        }
        EXPECT_EQ(told->coefficient, plain->coefficient);
        for (const int stopAt : {1, calls / 2, calls}) {
            int taken = 0;
            options.progress = [&taken, stopAt](int, double) {
                if (++taken == stopAt) {
                    throw Stop{};
                }
            };
            EXPECT_THROW(SolveMeanFieldReference(lattice, options), Stop)
                << "stopped at call " << stopAt << " of " << calls;
        }
    }
}

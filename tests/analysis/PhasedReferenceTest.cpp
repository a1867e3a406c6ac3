#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/Statistics.h"
#include "analysis/TracerEstimate.h"
#include "analysis/TracerWalk.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "tests/analysis/AssembledReference.h"

namespace {

// A plane goes through its Cholesky factor, a volume without a matrix; every lattice can take
// either.
constexpr std::array Solvers = {&SolveMeanFieldReference, &SolveMatrixFreeReference};

// A lattice with its specimen cells' phases, solid where the phase's diffusivity is 0.
struct PhasedLattice {
    CLattice lattice;
    std::vector<std::uint8_t> cells;
    std::vector<double> diffusivities;

    MeanFieldOptions Options(Sides sides = Sides::Walls) const {
        MeanFieldOptions options;
        options.sides = sides;
        options.phases = {cells, diffusivities};
        return options;
    }
};

// rows x (width + 9) x layers cells whose specimen cell (row, column, layer), each from 1, is of
// phase phaseOf(row, column, layer).
PhasedLattice ShapedPhases(int rows, int width, int layers, int moves,
                           std::vector<double> diffusivities,
                           const std::function<int(int, int, int)>& phaseOf) {
    SimSettings settings{rows, width + FirstSpecimenColumn, 40, 0};
    settings.layers = layers;
    settings.moves = moves;
    PhasedLattice phased{CLattice(settings, 0), {}, std::move(diffusivities)};
    phased.lattice.Clear();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                const int phase = phaseOf(row, column, layer);
                phased.cells.push_back(static_cast<std::uint8_t>(phase));
                if (phased.diffusivities[static_cast<std::size_t>(phase)] == 0.0) {
                    phased.lattice.SetCell(row, ReservoirWidth + column, layer, CellSolid);
                }
            }
        }
    }
    return phased;
}

// A seeded random lattice at solidPercent whose pore cells are each of a phase drawn among 1
// to diffusivities.size() - 1, phase 0 being solid.
PhasedLattice RandomPhases(int rows, int columns, int layers, int moves, int solidPercent,
                           std::uint32_t seed, std::vector<double> diffusivities) {
    SimSettings settings{rows, columns, 40, solidPercent};
    settings.layers = layers;
    settings.moves = moves;
    PhasedLattice phased{CLattice(settings), {}, std::move(diffusivities)};
    SeedRandom(seed);
    SeedLattice(phased.lattice, settings);
    std::minstd_rand draw(seed);
    const auto pores = static_cast<std::uint32_t>(phased.diffusivities.size() - 1);
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = FirstSpecimenColumn; column < columns; ++column) {
                const bool solid = phased.lattice.GetCell(row, column, layer) == CellSolid;
                phased.cells.push_back(static_cast<std::uint8_t>(solid ? 0 : 1 + draw() % pores));
            }
        }
    }
    return phased;
}

// Rows of one diffusivity d each along the flow, kept apart by solid rows (and layers) so that
// none exchanges with another: a row of n specimen cells joins reservoir and exit by the links
// 2d/(1+d), d (n - 1 times) and 2d/(1+d) in series, so that its D/D0 is
// d (n + 1) / (n + d), and the reference's D/D0 is the mean of that over all rows (solid ones 0),
// exactly, with walls or periodic sides.
TEST(PhasedReference, StripesAlongTheFlowGiveTheMeanOfTheirRowsSeries) {
    const std::vector<double> diffusivities = {0.0, 1.0, 0.3, 0.0025, 0.6};
    constexpr int Width = 30;
    for (const int moves : {4, 6}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            const int layers = moves == 4 ? 1 : 6;
            const PhasedLattice stripes = ShapedPhases(
                10, Width, layers, moves, diffusivities, [layers](int row, int, int layer) {
                    const bool solid = row % 2 == 1 || (layers > 1 && layer % 2 == 1);
                    return solid ? 0 : 1 + (row / 2 + layer / 2) % 4;
                });
            double sum = 0.0;
            for (int line = 0; line < 10 * layers; ++line) {
                const double d =
                    diffusivities[stripes.cells[static_cast<std::size_t>(line) * Width]];
                sum += d * (Width + 1) / (Width + d);
            }
            const double expected = sum / (10 * layers);
            for (const auto solve : Solvers) {
                const auto reference = solve(stripes.lattice, stripes.Options(sides));
                ASSERT_TRUE(reference);
                EXPECT_NEAR(reference->coefficient / FreeDiffusivity(moves), expected,
                            1e-11 * expected)
                    << moves << " moves" << (sides == Sides::Periodic ? ", periodic" : "");
            }
        }
    }
}

// Columns of one diffusivity d_f each across the flow: every cell of a column is at the same
// concentration, since each cell has as many moves to the column before as to the one after
// (a wall refuses a move and its mirror across the column alike), so the balance is a chain of
// the columns whose links in series sum to (1 + d_1)/(2 d_1) + sum over f < n of
// (d_f + d_f+1)/(2 d_f d_f+1) + (1 + d_n)/(2 d_n) = 1 + sum of 1/d_f resistances, against n + 1
// for the open lattice: D = D_open (n + 1) / (1 + sum of 1/d_f), the open lattice's own D (the
// walls' factor included), for every neighbourhood, walls or periodic sides.
TEST(PhasedReference, LayersAcrossTheFlowGiveTheSeriesOfTheirDiffusivities) {
    const std::vector<double> diffusivities = {1.0, 0.5, 0.0025, 0.8, 0.3, 0.05, 1.0, 0.6};
    const int width = static_cast<int>(diffusivities.size());
    double resistance = 1.0;
    for (const double d : diffusivities) {
        resistance += 1.0 / d;
    }
    const double factor = (width + 1) / resistance;
    for (const int moves : {4, 8, 6, 26}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            const int layers = moves == 6 || moves == 26 ? 5 : 1;
            const PhasedLattice phased =
                ShapedPhases(7, width, layers, moves, diffusivities,
                             [](int, int column, int) { return column - 1; });
            MeanFieldOptions open;
            open.sides = sides;
            for (const auto solve : Solvers) {
                const auto reference = solve(phased.lattice, phased.Options(sides));
                const auto openReference = solve(phased.lattice, open);
                ASSERT_TRUE(reference);
                ASSERT_TRUE(openReference);
                EXPECT_NEAR(reference->coefficient, openReference->coefficient * factor,
                            1e-10 * reference->coefficient)
                    << moves << " moves" << (sides == Sides::Periodic ? ", periodic" : "");
            }
        }
    }
}

// A table of solid and free pore alone is no table: the same coefficient, steps and
// concentration, bit for bit, as the solve that knows no phases, on planes and volumes.
TEST(PhasedReference, SolidAndFreePhasesAloneSolveAsTwoPhasesDo) {
    for (const int moves : {8, 6, 26}) {
        const int layers = moves == 8 ? 1 : 24;
        PhasedLattice phased =
            RandomPhases(40, 49, layers, moves, moves == 26 ? 75 : 45, 5, {0.0, 1.0, 1.0});
        MeanFieldOptions plain;
        plain.concentration = true;
        MeanFieldOptions options = phased.Options();
        options.concentration = true;
        for (const auto solve : Solvers) {
            const auto without = solve(phased.lattice, plain);
            const auto with = solve(phased.lattice, options);
            ASSERT_TRUE(without);
            ASSERT_TRUE(with);
            EXPECT_EQ(with->coefficient, without->coefficient) << moves << " moves";
            EXPECT_EQ(with->iterations, without->iterations) << moves << " moves";
            EXPECT_TRUE(std::equal(
                with->concentration.begin(), with->concentration.end(),
                without->concentration.begin(), without->concentration.end(),
                [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
                << moves << " moves";
        }
    }
}

// The matrix-free solve through phases against the assembled balance of the same weights, on
// planes (Cholesky factor) and volumes (assembled multigrid), walls and periodic sides, at the
// contrast of gel against pore (0.0025) and milder ones: the coefficient and every cell's
// concentration agree within 1e-9, and the weighted multigrid keeps the steps few.
TEST(PhasedReference, MatrixFreeSolveAgreesWithTheAssembledBalance) {
    struct Case {
        int rows;
        int columns;
        int layers;
        int moves;
        int solidPercent;
        std::uint32_t seed;
        std::vector<double> diffusivities;
        Sides sides = Sides::Walls;
    };
    const std::vector<double> gel = {0.0, 1.0, 0.0025};
    const std::vector<double> four = {0.0, 1.0, 0.0025, 0.2};
    const Case cases[] = {{70, 80, 1, 8, 30, 1, gel},
                          {90, 100, 1, 4, 25, 2, four},
                          {60, 70, 1, 8, 40, 3, {0.0, 0.3, 0.05}, Sides::Periodic},
                          {30, 40, 30, 6, 40, 4, gel},
                          {33, 44, 27, 6, 30, 5, four},
                          {25, 40, 23, 6, 35, 6, gel, Sides::Periodic},
                          {30, 40, 30, 26, 70, 7, gel},
                          {21, 30, 19, 26, 65, 8, four, Sides::Periodic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " x " << c.columns << " x " << c.layers << ", " << c.moves
                     << " moves, solid " << c.solidPercent << " %, " << c.diffusivities.size()
                     << " phases" << (c.sides == Sides::Periodic ? ", periodic" : ""));
        const PhasedLattice phased = RandomPhases(c.rows, c.columns, c.layers, c.moves,
                                                  c.solidPercent, c.seed, c.diffusivities);
        MeanFieldOptions options = phased.Options(c.sides);
        options.concentration = true;
        const auto solved = SolveMatrixFreeReference(phased.lattice, options);
        const auto assembled =
            SolveAssembledReference(phased.lattice, AssembledSolver::Fast, c.sides, options.phases);
        ASSERT_TRUE(solved);
        ASSERT_TRUE(assembled);
        if (c.layers == 1) {
            const auto plane = SolveMeanFieldReference(phased.lattice, options);
            ASSERT_TRUE(plane);
            EXPECT_NEAR(plane->coefficient, assembled->coefficient, 1e-9 * assembled->coefficient);
        }
        EXPECT_EQ(solved->unknowns, assembled->unknowns);
        EXPECT_NEAR(solved->coefficient, assembled->coefficient, 1e-9 * assembled->coefficient);
        EXPECT_NEAR(solved->reservoirFlux, solved->exitFlux, 1e-9 * solved->exitFlux);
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

TEST(PhasedReference, SolveIsBitIdenticalForAnyNumberOfThreads) {
    for (const PhasedLattice& phased : {RandomPhases(40, 60, 30, 6, 35, 11, {0.0, 1.0, 0.0025}),
                                        RandomPhases(30, 40, 20, 26, 70, 12, {0.0, 1.0, 0.2})}) {
        MeanFieldOptions options = phased.Options();
        options.concentration = true;
        const auto one = SolveMatrixFreeReference(phased.lattice, options);
        ASSERT_TRUE(one);
        for (const int jobs : {2, 3, 7}) {
            options.jobs = jobs;
            const auto many = SolveMatrixFreeReference(phased.lattice, options);
            ASSERT_TRUE(many);
            EXPECT_EQ(many->coefficient, one->coefficient) << jobs << " threads";
            EXPECT_EQ(many->iterations, one->iterations) << jobs << " threads";
            EXPECT_TRUE(std::equal(
                many->concentration.begin(), many->concentration.end(), one->concentration.begin(),
                one->concentration.end(),
                [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
                << jobs << " threads";
        }
    }
}

// The phases must name every specimen cell, and a pore cell of the lattice must not be of a
// solid phase (nor of one the table lacks): either is a fault of the caller.
TEST(PhasedReference, RefusesPhasesThatDoNotFitTheLattice) {
    for (const int layers : {1, 12}) {
        PhasedLattice phased =
            RandomPhases(20, 30, layers, layers == 1 ? 8 : 6, 30, 3, {0.0, 1.0, 0.1});
        const MeanFieldOptions fitting = phased.Options();
        for (const auto solve : Solvers) {
            EXPECT_TRUE(solve(phased.lattice, fitting));
            MeanFieldOptions shorter = fitting;
            shorter.phases.cells = shorter.phases.cells.first(phased.cells.size() - 1);
            EXPECT_THROW(solve(phased.lattice, shorter), std::invalid_argument);
        }
        for (const std::uint8_t wrong : {std::uint8_t{0}, std::uint8_t{3}}) {
            PhasedLattice misnamed = phased;
            std::replace(misnamed.cells.begin(), misnamed.cells.end(), std::uint8_t{1}, wrong);
            for (const auto solve : Solvers) {
                EXPECT_THROW(solve(misnamed.lattice, misnamed.Options()), std::invalid_argument)
                    << "phase " << int{wrong} << ", " << layers << " layers";
            }
        }
    }
}

// Tracers and the reference are two answers for one medium: the tracers' phi D_x, phi the share
// of cells of non-zero diffusivity, against the reference on a random volume of three phases.
// They differ by the finite-size term of docs/research.md ("Tracers against the reference"),
// the tracers below by about 0.7 / n with 6 moves, some 2 % at n = 32.
TEST(PhasedReference, TracersAgreeWithTheReferenceThroughPhases) {
    const PhasedLattice phased = RandomPhases(32, 41, 32, 6, 30, 21, {0.0, 1.0, 0.2, 1.0});
    const auto reference = SolveMeanFieldReference(phased.lattice, phased.Options());
    ASSERT_TRUE(reference);
    const double pores = static_cast<double>(
        std::count_if(phased.cells.begin(), phased.cells.end(), [](auto p) { return p != 0; }));
    const double phi = pores / static_cast<double>(phased.cells.size());
    TracerWalk walk(phased.lattice, 16000, 5, Sides::Walls, 8,
                    {phased.cells, phased.diffusivities});
    walk.RunTo(4096);
    const Summary tracers = Summarize(EstimateTracerAxis(walk, 0).groups);
    const double difference =
        (phi * tracers.mean - reference->coefficient) / reference->coefficient;
    EXPECT_LT(std::abs(difference), 0.04)
        << phi * tracers.mean << " against " << reference->coefficient;
}

}  // namespace

#include "analysis/TracerWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "analysis/TracerEstimate.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "tests/analysis/InProcessRanks.h"

namespace {

// A lattice of rows x (width + 9) x layers cells whose specimen cells are solid where solid(row,
// specimen column from 1, layer) says so.
CLattice ShapedLattice(int rows, int width, int layers, int moves,
                       const std::function<bool(int, int, int)>& solid) {
    SimSettings settings{rows, width + FirstSpecimenColumn, 40, 0};
    settings.layers = layers;
    settings.moves = moves;
    CLattice lattice(settings, 0);
    lattice.Clear();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                if (solid(row, column, layer)) {
                    lattice.SetCell(row, ReservoirWidth + column, layer, CellSolid);
                }
            }
        }
    }
    return lattice;
}

int Layers(int moves) {
    return moves == 6 || moves == 26 ? 10 : 1;
}

// Within four standard errors of the groups' mean: a fixed seed makes each check pass or fail
// for good, and four spare the table a false alarm where 95 % intervals would give one in
// twenty.
void ExpectNear(const TracerAxisEstimate& estimate, double expected, const std::string& name) {
    const Summary s = Summarize(estimate.groups);
    EXPECT_NEAR(s.mean, expected, 4.0 * s.sd / std::sqrt(s.n)) << name;
}

TEST(TracerWalk, OnAnOpenLatticeEveryAxisDiffusesFreelyMirroredOrPeriodic) {
    for (const int moves : {4, 8, 6, 26}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            const int layers = Layers(moves);
            const CLattice open =
                ShapedLattice(12, 14, layers, moves, [](int, int, int) { return false; });
            TracerWalk walk(open, 1600, 7, sides, 3);
            walk.RunTo(3000);
            for (int axis = 0; axis < walk.Axes(); ++axis) {
                ExpectNear(EstimateTracerAxis(walk, axis), FreeDiffusivity(moves),
                           std::to_string(moves) + " moves, axis " + std::to_string(axis) +
                               (sides == Sides::Periodic ? ", periodic" : ", mirrored"));
            }
        }
    }
}

// Lines of pore cells along the flow, one in two rows (and layers), the first and last solid, so
// that no pore cell touches a side: walkers move along their line only, with the straight moves
// along the columns, and never across.
TEST(TracerWalk, StripesAlongTheFlowGiveTheirLinesDiffusivityAndNoneAcross) {
    for (const int moves : {4, 8, 6, 26}) {
        const int layers = Layers(moves) == 1 ? 1 : 9;
        const CLattice stripes =
            ShapedLattice(9, 30, layers, moves, [layers](int row, int, int layer) {
                return row % 2 == 1 || (layers > 1 && layer % 2 == 1);
            });
        TracerWalk walk(stripes, 1600, 11, Sides::Walls, 2);
        walk.RunTo(2000);
        const std::string name = std::to_string(moves) + " moves";
        // Of the moves, the two straight ones along the columns alone are taken.
        ExpectNear(EstimateTracerAxis(walk, 0), 1.0 / moves, name);
        for (int axis = 1; axis < walk.Axes(); ++axis) {
            EXPECT_EQ(walk.SquaredShift(walk.Ticks(), axis), 0.0) << name;
        }
    }
}

// Rows of pore cells across the flow, one in two columns: between the column faces, each
// walker's unfolded displacement along the flow stays within its column and the mirror images
// of it that its moves cross into.
TEST(TracerWalk, StripesAcrossTheFlowBoundTheDisplacementAlongIt) {
    const CLattice stripes =
        ShapedLattice(16, 11, 1, 4, [](int, int column, int) { return column % 2 == 0; });
    TracerWalk walk(stripes, 320, 5, Sides::Walls, 1);
    walk.RunTo(4096);
    // A walker of column 1 or 11 crosses its face to the image beside it, one column on: its
    // displacement along the flow is -1, 0 or +1, never more.
    EXPECT_LE(walk.SquaredShift(walk.Ticks(), 0) / 320.0, 1.0);
    EXPECT_GT(walk.SquaredShift(walk.Ticks(), 1), 0.0);
}

// After one tick, MSD_x(1) is over the pore cells, and over the moves, of Δx² where the move is
// taken: from which a walker starts, the fraction of its x moves the lattice blocks.
double FirstTickSquaredShift(const CLattice& lattice) {
    const std::span<const Move> table = MoveTable(lattice.moves);
    const int width = SpecimenThickness(lattice.columns);
    const auto fold = [](int value, int size) {
        return value < 1 ? 1 : value > size ? size : value;
    };
    double sum = 0.0;
    std::int64_t pores = 0;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                if (lattice.GetCell(row, ReservoirWidth + column, layer) == CellSolid) {
                    continue;
                }
                ++pores;
                for (const Move& m : table) {
                    const int c = fold(column + m.deltaColumn, width);
                    const int r = fold(row + m.deltaRow, lattice.rows);
                    const int l = fold(layer + m.deltaLayer, lattice.layers);
                    if (lattice.GetCell(r, ReservoirWidth + c, l) != CellSolid) {
                        sum += m.deltaColumn * m.deltaColumn;
                    }
                }
            }
        }
    }
    return sum / static_cast<double>(table.size()) / static_cast<double>(pores);
}

TEST(TracerWalk, TheFirstTickTakesTheMovesThePoreSpaceLeavesOpen) {
    for (const int moves : {8, 26}) {
        SimSettings settings{24, 40, 40, 45};
        settings.layers = moves == 26 ? 12 : 1;
        settings.moves = moves;
        CLattice lattice(settings, 0);
        SeedRandom(3);
        SeedLattice(lattice, settings);
        const int walkers = 160000;
        TracerWalk walk(lattice, walkers, 9, Sides::Walls, 4);
        walk.RunTo(1);
        // Each walker's Δx² is 0 or 1: a standard error of at most 0.5 / √walkers.
        EXPECT_NEAR(walk.SquaredShift(1, 0) / walkers, FirstTickSquaredShift(lattice),
                    4.0 * 0.5 / std::sqrt(walkers))
            << moves << " moves";
    }
}

TEST(TracerWalk, SumsDoNotDependOnTheThreadsOrOnDoublingTheWalk) {
    SimSettings settings{20, 29, 40, 40};
    settings.layers = 20;
    settings.moves = 6;
    CLattice lattice(settings, 0);
    SeedRandom(21);
    SeedLattice(lattice, settings);
    TracerWalk oneThread(lattice, 1040, 4, Sides::Periodic, 1);
    oneThread.RunTo(2500);
    TracerWalk doubled(lattice, 1040, 4, Sides::Periodic, 5);
    doubled.RunTo(625);
    doubled.RunTo(1250);
    doubled.RunTo(2500);
    for (const std::int64_t tick : TracerSampleTicks(2500)) {
        for (int g = 0; g < TracerGroups; ++g) {
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_EQ(oneThread.SquaredShift(tick, g, axis),
                          doubled.SquaredShift(tick, g, axis))
                    << tick;
            }
        }
    }
}

TEST(TracerWalk, SamplesAreLogSpacedAndThoseOfHalfTheTicksAmongThem) {
    EXPECT_EQ(TracerSampleTicks(8), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<std::int64_t> samples = TracerSampleTicks(100000);
    EXPECT_EQ(samples.back(), 100000);
    EXPECT_EQ(samples.front(), 1);
    for (const std::int64_t tick : TracerSampleTicks(50000)) {
        EXPECT_TRUE(std::binary_search(samples.begin(), samples.end(), tick)) << tick;
    }
    EXPECT_EQ(TracerSampleTick(100000, 4), 50000);
    EXPECT_EQ(TracerSampleTick(99, 4), 50);
}

TEST(TracerWalk, RefusesWalkersThatDoNotFillItsGroupsAndASpecimenWithoutPores) {
    const CLattice open = ShapedLattice(4, 4, 1, 4, [](int, int, int) { return false; });
    EXPECT_THROW(TracerWalk(open, 24, 1, Sides::Walls, 1), std::invalid_argument);
    const CLattice solid = ShapedLattice(4, 4, 1, 4, [](int, int, int) { return true; });
    EXPECT_THROW(TracerWalk(solid, 32, 1, Sides::Walls, 1), std::invalid_argument);
}

// The phases of a lattice's specimen cells, from phase(row, specimen column from 1, layer), in
// the order the walk reads them.
std::vector<std::uint8_t> PhaseCells(const CLattice& lattice,
                                     const std::function<int(int, int, int)>& phase) {
    std::vector<std::uint8_t> cells;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= SpecimenThickness(lattice.columns); ++column) {
                cells.push_back(static_cast<std::uint8_t>(phase(row, column, layer)));
            }
        }
    }
    return cells;
}

void ExpectSameSums(const TracerWalk& a, const TracerWalk& b, const std::string& name) {
    for (const std::int64_t tick : TracerSampleTicks(a.Ticks())) {
        for (int g = 0; g < TracerGroups; ++g) {
            for (int axis = 0; axis < a.Axes(); ++axis) {
                ASSERT_EQ(a.SquaredShift(tick, g, axis), b.SquaredShift(tick, g, axis))
                    << name << ", tick " << tick;
            }
        }
    }
}

// Phases that are all solid or free pore, however many and in whatever order, draw nothing more:
// the walk is that of the two phases, sum for sum.
TEST(TracerWalkThroughPhases, SolidAndFreePhasesAloneWalkAsTwoPhasesDo) {
    for (const int moves : {8, 26}) {
        SimSettings settings{18, 33, 40, 45};
        settings.layers = moves == 26 ? 9 : 1;
        settings.moves = moves;
        CLattice lattice(settings, 0);
        SeedRandom(5);
        SeedLattice(lattice, settings);
        const std::vector<std::uint8_t> cells =
            PhaseCells(lattice, [&lattice](int row, int column, int layer) {
                return lattice.GetCell(row, ReservoirWidth + column, layer) == CellSolid
                           ? 1
                           : 2 + (row + column) % 2;
            });
        const std::vector<double> diffusivities = {0.5, 0.0, 1.0, 1.0};
        TracerWalk plain(lattice, 640, 13, Sides::Periodic, 2);
        TracerWalk phased(lattice, 640, 13, Sides::Periodic, 3, {cells, diffusivities});
        plain.RunTo(1500);
        phased.RunTo(1500);
        ExpectSameSums(plain, phased, std::to_string(moves) + " moves");
    }
}

// Rows of one diffusivity each along the flow, kept apart by solid rows (and layers): a walker
// keeps to its row, whose straight moves along the columns it takes at the row's d, so that
// along the flow the walk gives the mean over the rows of d × 1 / moves.
TEST(TracerWalkThroughPhases, StripesAlongTheFlowGiveTheMeanOfTheirDiffusivities) {
    const std::vector<double> diffusivities = {0.0, 1.0, 0.3, 0.05, 0.6};
    for (const int moves : {4, 8, 6, 26}) {
        const int layers = Layers(moves) == 1 ? 1 : 5;
        const auto solid = [layers](int row, int, int layer) {
            return row % 2 == 1 || (layers > 1 && layer % 2 == 1);
        };
        const CLattice stripes = ShapedLattice(9, 30, layers, moves, solid);
        const std::vector<std::uint8_t> cells =
            PhaseCells(stripes, [&solid](int row, int column, int layer) {
                return solid(row, column, layer) ? 0 : 1 + (row / 2 + layer / 2) % 4;
            });
        double mean = 0.0;
        int lines = 0;
        for (std::size_t cell = 0; cell < cells.size(); ++cell) {
            mean += diffusivities[cells[cell]];
            lines += cells[cell] != 0 ? 1 : 0;
        }
        TracerWalk walk(stripes, 6400, 11, Sides::Walls, 4, {cells, diffusivities});
        walk.RunTo(2000);
        const std::string name = std::to_string(moves) + " moves";
        ExpectNear(EstimateTracerAxis(walk, 0), mean / lines / moves, name);
        for (int axis = 1; axis < walk.Axes(); ++axis) {
            EXPECT_EQ(walk.SquaredShift(walk.Ticks(), axis), 0.0) << name;
        }
    }
}

// Columns of one diffusivity each, across the flow: every move between two columns is taken at
// the harmonic mean of theirs, the move into the mirror image at the face's own, so that along
// the flow the walk gives the free diffusivity times the harmonic mean of the columns' (the
// random barrier's 1 / <1 / rate>), mirrored or periodic.
TEST(TracerWalkThroughPhases, LayersAcrossTheFlowGiveTheHarmonicMeanOfTheirDiffusivities) {
    const std::vector<double> diffusivities = {1.0, 0.5, 0.2, 0.8, 0.3, 0.6};
    double inverse = 0.0;
    for (const double d : diffusivities) {
        inverse += 1.0 / d;
    }
    const double harmonic = static_cast<double>(diffusivities.size()) / inverse;
    for (const int moves : {4, 8, 6, 26}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            const CLattice layers = ShapedLattice(6, 6, Layers(moves) == 1 ? 1 : 4, moves,
                                                  [](int, int, int) { return false; });
            const std::vector<std::uint8_t> cells =
                PhaseCells(layers, [](int, int column, int) { return column - 1; });
            TracerWalk walk(layers, 6400, 17, sides, 4, {cells, diffusivities});
            walk.RunTo(16000);
            ExpectNear(EstimateTracerAxis(walk, 0), FreeDiffusivity(moves) * harmonic,
                       std::to_string(moves) + " moves" +
                           (sides == Sides::Periodic ? ", periodic" : ", mirrored"));
        }
    }
}

TEST(TracerWalkThroughPhases, SumsDoNotDependOnTheThreadsOrOnDoublingTheWalk) {
    SimSettings settings{20, 29, 40, 40};
    settings.layers = 12;
    settings.moves = 6;
    CLattice lattice(settings, 0);
    SeedRandom(21);
    SeedLattice(lattice, settings);
    const std::vector<std::uint8_t> cells = PhaseCells(
        lattice, [](int row, int column, int layer) { return (row + column + layer) % 3; });
    const std::vector<double> diffusivities = {1.0, 0.0025, 0.4};
    TracerWalk oneThread(lattice, 1040, 4, Sides::Walls, 1, {cells, diffusivities});
    oneThread.RunTo(2500);
    TracerWalk doubled(lattice, 1040, 4, Sides::Walls, 5, {cells, diffusivities});
    doubled.RunTo(1250);
    doubled.RunTo(2500);
    ExpectSameSums(oneThread, doubled, "three phases");
}

// The walk as its documentation tells it, one walker at a time, without the grid, the border or
// the shares: each walker's stream seeded from the seed and its index, its start the pore cell
// of that rank counted layer by layer, row by row, column by column, each tick a move taken at
// the harmonic mean of the two cells' diffusivities (a component out through a face reflected
// into the mirror image, or wrapped along a periodic side) and the unfolded displacement carried
// on by the move, the other way in a mirrored image. Its
// sums of squares at every sample tick of ticks, group by group, axis by axis.
std::vector<double> WalkedOneByOne(const CLattice& lattice, std::int64_t walkers,
                                   std::uint32_t seed, Sides sides, std::int64_t ticks,
                                   const std::vector<std::uint8_t>& phases,
                                   const std::vector<double>& diffusivities) {
    const std::array<int, 3> size = {SpecimenThickness(lattice.columns), lattice.rows,
                                     lattice.layers};
    const auto index = [&size](const std::array<int, 3>& p) {
        return (static_cast<std::size_t>(p[2]) * static_cast<std::size_t>(size[1]) +
                static_cast<std::size_t>(p[1])) *
                   static_cast<std::size_t>(size[0]) +
               static_cast<std::size_t>(p[0]);
    };
    const auto diffusivity = [&](const std::array<int, 3>& p) {
        if (lattice.GetCell(p[1] + 1, FirstSpecimenColumn + p[0], p[2] + 1) == CellSolid) {
            return 0.0;
        }
        return phases.empty() ? 1.0 : diffusivities[phases[index(p)]];
    };
    std::vector<std::array<int, 3>> pores;
    for (int z = 0; z < size[2]; ++z) {
        for (int y = 0; y < size[1]; ++y) {
            for (int x = 0; x < size[0]; ++x) {
                if (diffusivity({x, y, z}) > 0.0) {
                    pores.push_back({x, y, z});
                }
            }
        }
    }
    constexpr std::uint32_t Certain = std::uint32_t{1} << 30;
    const auto chance = [](double a, double b) -> std::uint32_t {
        if (a <= 0.0 || b <= 0.0) {
            return 0;
        }
        const double mean = 2.0 * a * b / (a + b);
        return mean >= 1.0 ? Certain
                           : std::clamp<std::uint32_t>(
                                 static_cast<std::uint32_t>(std::llround(std::ldexp(mean, 30))), 1,
                                 Certain - 1);
    };
    const std::span<const Move> table = MoveTable(lattice.moves);
    const int moves = lattice.moves;
    const auto quotients = static_cast<std::uint64_t>(UnbiasedLimit(moves) / moves);
    const std::vector<std::int64_t> samples = TracerSampleTicks(ticks);
    std::vector<double> sums(samples.size() * TracerGroups * 3, 0.0);
    for (std::int64_t w = 0; w < walkers; ++w) {
        RandomStream random = RandomStream::Seeded(static_cast<std::uint32_t>(
            SplitMix(SplitMix(seed) ^ static_cast<std::uint64_t>(w)) >> 32));
        const std::uint64_t limit = (std::uint64_t{1} << 45) / pores.size() * pores.size();
        std::uint64_t rank = limit;
        while (rank >= limit) {
            rank = 0;
            for (int k = 0; k < 3; ++k) {
                rank = (rank << 15) | static_cast<std::uint64_t>(random.Next());
            }
        }
        std::array<int, 3> place = pores[rank % pores.size()];
        std::array<std::int64_t, 3> shift = {0, 0, 0};
        std::array<bool, 3> mirrored = {false, false, false};
        std::size_t sample = 0;
        for (std::int64_t tick = 1; tick <= ticks; ++tick) {
            int drawn = random.Next();
            while (drawn >= UnbiasedLimit(moves)) {
                drawn = random.Next();
            }
            const Move& move = table[static_cast<std::size_t>(drawn % moves)];
            const std::array<int, 3> delta = {move.deltaColumn, move.deltaRow, move.deltaLayer};
            // In an image mirrored along an axis the walker's moves along it run the other way.
            std::array<int, 3> target = place;
            std::array<bool, 3> crossed = {false, false, false};
            for (std::size_t a = 0; a < 3; ++a) {
                const int t = place[a] + delta[a];
                crossed[a] = t < 0 || t >= size[a];
                const bool wrapped = sides == Sides::Periodic && a > 0;
                target[a] = !crossed[a] ? t : wrapped ? (t + size[a]) % size[a] : place[a];
                crossed[a] = crossed[a] && !wrapped;
            }
            // The deciding number drawn / moves + u / 2^30 against odds x quotients / 2^30, the 30
            // bits of u drawn only when the quotient leaves it open.
            const std::uint64_t bound =
                std::uint64_t{chance(diffusivity(place), diffusivity(target))} * quotients;
            const auto quotient = static_cast<std::uint64_t>(drawn / moves);
            bool taken = quotient < bound >> 30;
            if (quotient == bound >> 30 && bound > 0 &&
                bound < std::uint64_t{Certain} * quotients) {
                const auto high = static_cast<std::uint64_t>(random.Next());
                const auto u = high << 15 | static_cast<std::uint64_t>(random.Next());
                taken = (quotient << 30 | u) < bound;
            }
            if (taken) {
                place = target;
                for (std::size_t a = 0; a < 3; ++a) {
                    shift[a] += mirrored[a] ? -delta[a] : delta[a];
                    mirrored[a] = mirrored[a] != crossed[a];
                }
            }
            if (sample < samples.size() && samples[sample] == tick) {
                const std::size_t group = static_cast<std::size_t>(w / (walkers / TracerGroups));
                for (std::size_t a = 0; a < 3; ++a) {
                    sums[(sample * TracerGroups + group) * 3 + a] +=
                        static_cast<double>(shift[a] * shift[a]);
                }
                ++sample;
            }
        }
    }
    return sums;
}

// The walk's sums, walker steps interleaved, targets fetched ahead, crossings worked out from
// the border and undecided moves drawn apart, are exactly those of each walker walked on its
// own: with every move count, mirrored and periodic, in two phases and in three.
TEST(TracerWalk, SumsAreThoseOfEachWalkerWalkedOnItsOwn) {
    const std::vector<double> three = {1.0, 0.0025, 0.4};
    for (const int moves : {4, 8, 6, 26}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            for (const bool phased : {false, true}) {
                SimSettings settings{11, 23, 40, 45};
                settings.layers = Layers(moves) == 1 ? 1 : 7;
                settings.moves = moves;
                CLattice lattice(settings, 0);
                SeedRandom(static_cast<std::uint32_t>(moves));
                SeedLattice(lattice, settings);
                const std::vector<std::uint8_t> cells =
                    phased ? PhaseCells(lattice,
                                        [](int row, int column, int layer) {
                                            return (row * 7 + column * 3 + layer) % 3;
                                        })
                           : std::vector<std::uint8_t>{};
                const std::int64_t walkers = 160;
                const std::int64_t ticks = 700;
                TracerWalk walk(lattice, walkers, 31, sides, 3,
                                phased ? CellPhases{cells, three} : CellPhases{});
                walk.RunTo(ticks);
                const std::vector<double> expected =
                    WalkedOneByOne(lattice, walkers, 31, sides, ticks, cells, three);
                const std::vector<std::int64_t> samples = TracerSampleTicks(ticks);
                const std::string name = std::to_string(moves) + " moves" +
                                         (sides == Sides::Periodic ? ", periodic" : ", mirrored") +
                                         (phased ? ", three phases" : "");
                for (std::size_t sample = 0; sample < samples.size(); ++sample) {
                    for (int g = 0; g < TracerGroups; ++g) {
                        for (int axis = 0; axis < walk.Axes(); ++axis) {
                            ASSERT_EQ(
                                walk.SquaredShift(samples[sample], g, axis),
                                expected[(sample * TracerGroups + static_cast<std::size_t>(g)) * 3 +
                                         static_cast<std::size_t>(axis)])
                                << name << ", tick " << samples[sample];
                        }
                    }
                }
            }
        }
    }
}

// Everything a walk gives at its length: each group's sum at every sample tick along every axis,
// then each axis's estimates over the second half and the half before, group by group, and its
// mean squared displacements.
std::vector<double> WhatTheWalkGives(const TracerWalk& walk) {
    std::vector<double> given;
    for (const std::int64_t tick : TracerSampleTicks(walk.Ticks())) {
        for (int g = 0; g < TracerGroups; ++g) {
            for (int axis = 0; axis < walk.Axes(); ++axis) {
                given.push_back(walk.SquaredShift(tick, g, axis));
            }
        }
    }
    for (int axis = 0; axis < walk.Axes(); ++axis) {
        for (const TracerAxisEstimate& estimate :
             {EstimateTracerAxis(walk, axis), EstimateTracerAxisAtHalf(walk, axis)}) {
            given.push_back(estimate.diffusivity);
            given.insert(given.end(), estimate.groups.begin(), estimate.groups.end());
        }
        const std::vector<double> shifts = TracerMeanSquaredShifts(walk, axis);
        given.insert(given.end(), shifts.begin(), shifts.end());
    }
    return given;
}

// A walk shared by ranks processes, run to ticks and then on to twice that, as auto doubles it:
// every rank's sums and estimates at both lengths are those of one process walking every walker.
void ExpectRanksGiveWhatOneProcessGives(const CLattice& lattice, std::int64_t walkers, Sides sides,
                                        const CellPhases& phases, int jobs, std::int64_t ticks,
                                        const std::vector<int>& rankCounts,
                                        const std::string& name) {
    TracerWalk alone(lattice, walkers, 19, sides, jobs, phases);
    alone.RunTo(ticks);
    const std::vector<double> first = WhatTheWalkGives(alone);
    alone.RunTo(2 * ticks);
    const std::vector<double> doubled = WhatTheWalkGives(alone);
    for (const int ranks : rankCounts) {
        std::vector<std::vector<double>> firsts(static_cast<std::size_t>(ranks));
        std::vector<std::vector<double>> doubleds(static_cast<std::size_t>(ranks));
        std::vector<std::int64_t> owns(static_cast<std::size_t>(ranks));
        InProcessRanks::Run(ranks, [&](SlabExchange& exchange) {
            const auto rank = static_cast<std::size_t>(exchange.Rank());
            TracerWalk walk(lattice, walkers, 19, sides, jobs, phases, &exchange);
            owns[rank] = walk.OwnWalkers();
            walk.RunTo(ticks);
            firsts[rank] = WhatTheWalkGives(walk);
            walk.RunTo(2 * ticks);
            doubleds[rank] = WhatTheWalkGives(walk);
        });
        // Each rank holds its share alone, rank 0 one at least.
        EXPECT_EQ(std::accumulate(owns.begin(), owns.end(), std::int64_t{0}), walkers) << name;
        EXPECT_GE(owns.front(), 1) << name;
        for (int rank = 0; rank < ranks; ++rank) {
            const std::string where =
                name + ", rank " + std::to_string(rank) + " of " + std::to_string(ranks);
            EXPECT_EQ(firsts[static_cast<std::size_t>(rank)], first) << where;
            EXPECT_EQ(doubleds[static_cast<std::size_t>(rank)], doubled) << where << ", doubled";
        }
    }
}

// On a plane and in a volume, with every move count, walls and periodic sides, without phases
// and through three, over one to five ranks: 160 walkers split unevenly over three ranks, and
// the groups of ten walkers straddle the ranks' shares over three, four and five.
TEST(SharedTracerWalk, EveryRankGivesTheSumsAndEstimatesOfOneProcess) {
    const std::vector<double> three = {1.0, 0.0025, 0.4};
    for (const int moves : {4, 8, 6, 26}) {
        for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
            for (const bool phased : {false, true}) {
                SimSettings settings{9, 21, 40, 45};
                settings.layers = Layers(moves) == 1 ? 1 : 5;
                settings.moves = moves;
                CLattice lattice(settings, 0);
                SeedRandom(static_cast<std::uint32_t>(moves + 100));
                SeedLattice(lattice, settings);
                const std::vector<std::uint8_t> cells =
                    phased ? PhaseCells(lattice,
                                        [](int row, int column, int layer) {
                                            return (row * 5 + column * 3 + layer) % 3;
                                        })
                           : std::vector<std::uint8_t>{};
                ExpectRanksGiveWhatOneProcessGives(
                    lattice, 160, sides, phased ? CellPhases{cells, three} : CellPhases{}, 2, 300,
                    {1, 2, 3, 4, 5},
                    std::to_string(moves) + " moves" +
                        (sides == Sides::Periodic ? ", periodic" : ", mirrored") +
                        (phased ? ", three phases" : ""));
            }
        }
    }
}

// Sixteen walkers, one a group, over more ranks than groups, so that the last ranks walk none;
// and walkers enough that each rank runs several shares of work on its threads.
TEST(SharedTracerWalk, RanksWithoutWalkersOrWithSeveralSharesOfWorkAddUp) {
    SimSettings settings{10, 25, 40, 40};
    settings.layers = 6;
    settings.moves = 26;
    CLattice lattice(settings, 0);
    SeedRandom(8);
    SeedLattice(lattice, settings);
    ExpectRanksGiveWhatOneProcessGives(lattice, 16, Sides::Periodic, {}, 1, 200, {3, 16, 20},
                                       "16 walkers");
    ExpectRanksGiveWhatOneProcessGives(lattice, 1040, Sides::Walls, {}, 3, 100, {2, 3},
                                       "1040 walkers");
}

}  // namespace

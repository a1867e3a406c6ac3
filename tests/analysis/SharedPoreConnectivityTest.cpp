#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/PoreConnectivity.h"
#include "analysis/SlabExchange.h"
#include "analysis/SlabPlan.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "tests/analysis/HandMadeLattice.h"
#include "tests/analysis/InProcessRanks.h"

namespace {

// The volume checked by ranks processes, each from its window only, against the check of the
// whole in one process: every cell of every window, halo layers and the border round them
// included, and the answer whether it percolates.
void ExpectSameAsOneProcess(const CLattice& whole, Sides sides, int ranks, int jobs,
                            const std::string& name) {
    SCOPED_TRACE(name);
    const PoreConnectivity alone(whole, sides, jobs);
    const auto plan =
        SlabPlan::For(whole.rows, whole.columns - FirstSpecimenColumn, whole.layers, sides, ranks);
    ASSERT_TRUE(plan.has_value());
    std::vector<int> differing(static_cast<std::size_t>(ranks), 0);
    std::vector<int> percolates(static_cast<std::size_t>(ranks), -1);
    InProcessRanks::Run(ranks, [&](SlabExchange& exchange) {
        const LayerWindow window = plan->Window(exchange.Rank(), 0);
        const PoreConnectivity shared(LatticeWindow(whole, window), sides, jobs, *plan, exchange);
        int& differs = differing[static_cast<std::size_t>(exchange.Rank())];
        for (int slot = -1; slot <= window.Slots(); ++slot) {
            const bool held = slot >= 0 && slot < window.Slots();
            for (int column = 0; column <= whole.columns + 1; ++column) {
                for (int row = 0; row <= whole.rows + 1; ++row) {
                    const bool expected =
                        held && alone.Carries(row, column, window.LayerAt(slot) + 1);
                    differs += shared.Carries(row, column, slot + 1) != expected ? 1 : 0;
                }
            }
        }
        percolates[static_cast<std::size_t>(exchange.Rank())] = shared.Percolates() ? 1 : 0;
    });
    for (int rank = 0; rank < ranks; ++rank) {
        EXPECT_EQ(differing[static_cast<std::size_t>(rank)], 0) << "rank " << rank;
        EXPECT_EQ(percolates[static_cast<std::size_t>(rank)], alone.Percolates() ? 1 : 0)
            << "rank " << rank;
    }
}

TEST(SharedPoreConnectivity, EveryWindowCarriesTheCellsTheWholeVolumeDoesOnRandomVolumes) {
    struct RandomCase {
        int rows;
        int width;
        int layers;
        int moves;
        int porosity;
    };
    // Near each neighbourhood's threshold (31 % with faces only, 10 % with every neighbour)
    // the clusters wind between the processes' layers; far above it one cluster fills them.
    // With 9 layers, 5 ranks leave the last one a single layer; with 2 ranks and periodic
    // sides, both halos of a window belong to the same process.
    const RandomCase cases[] = {
        {12, 10, 9, 6, 33},   {12, 10, 9, 26, 12},  {20, 16, 16, 6, 32}, {30, 30, 24, 6, 31},
        {30, 30, 24, 26, 10}, {16, 20, 13, 26, 11}, {24, 18, 20, 6, 60},
    };
    int percolating = 0;
    int blocked = 0;
    for (const RandomCase& c : cases) {
        SimSettings settings{c.rows, c.width + FirstSpecimenColumn, 40, 100 - c.porosity};
        settings.layers = c.layers;
        settings.moves = c.moves;
        for (std::uint32_t seed = 1; seed <= 2; ++seed) {
            CLattice whole(settings, 0);
            SeedRandom(seed * 1000 + static_cast<std::uint32_t>(c.layers));
            SeedLattice(whole, settings);
            for (const Sides sides : {Sides::Walls, Sides::Periodic}) {
                (PoreConnectivity(whole, sides).Percolates() ? percolating : blocked) += 1;
                for (int ranks = 2; ranks <= 5; ++ranks) {
                    for (const int jobs : {1, 3}) {
                        ExpectSameAsOneProcess(
                            whole, sides, ranks, jobs,
                            std::to_string(c.rows) + "x" + std::to_string(c.width) + "x" +
                                std::to_string(c.layers) + ", " + std::to_string(c.moves) +
                                " moves, porosity " + std::to_string(c.porosity) + ", seed " +
                                std::to_string(seed) +
                                (sides == Sides::Periodic ? ", periodic, " : ", walls, ") +
                                std::to_string(ranks) + " ranks, " + std::to_string(jobs) +
                                " jobs");
                    }
                }
            }
        }
    }
    // The volumes decide both ways, or the table would not show a wrong answer of either kind.
    EXPECT_GT(percolating, 0);
    EXPECT_GT(blocked, 0);
}

TEST(SharedPoreConnectivity, FollowsAPathBackAndForthAcrossTheProcessesLayers) {
    // Eight layers, two a rank over four ranks, 6 moves; pores (row, specimen column, layer).
    // The path from the reservoir climbs all layers in column 2, comes down them in column 4
    // and climbs them again in column 6, to the exit from column 7: each flood crosses every
    // boundary between ranks three times. Row 3 holds a dead end from the reservoir across two
    // boundaries.
    std::vector<std::array<int, 3>> snake = {{1, 1, 1}, {1, 3, 8}, {1, 5, 1}, {1, 7, 8}, {3, 1, 3},
                                             {3, 2, 3}, {3, 2, 4}, {3, 2, 5}, {3, 2, 6}};
    for (int layer = 1; layer <= 8; ++layer) {
        for (const int column : {2, 4, 6}) {
            snake.push_back({1, column, layer});
        }
    }
    std::vector<std::array<int, 3>> cut = snake;
    std::erase(cut, std::array<int, 3>{1, 4, 5});
    // Through periodic sides only: from layer 2 down to layer 1 and round to layer 8, in the
    // window of the last rank, which takes the path from the first.
    const std::vector<std::array<int, 3>> round = {{1, 1, 2}, {1, 2, 2}, {1, 2, 1}, {1, 2, 8},
                                                   {1, 3, 8}, {1, 3, 7}, {1, 4, 7}};
    struct PathCase {
        const char* name;
        const std::vector<std::array<int, 3>>& pores;
        int width;
        Sides sides;
        bool percolates;
    };
    const PathCase cases[] = {
        {"snake", snake, 7, Sides::Walls, true},
        {"snake cut", cut, 7, Sides::Walls, false},
        {"round the ends, walls", round, 4, Sides::Walls, false},
        {"round the ends, periodic", round, 4, Sides::Periodic, true},
    };
    for (const PathCase& c : cases) {
        const CLattice whole = HandMadeVolume(3, c.width, 8, 6, c.pores);
        const PoreConnectivity alone(whole, c.sides);
        ASSERT_EQ(alone.Percolates(), c.percolates) << c.name;
        for (const int ranks : {2, 4}) {
            ExpectSameAsOneProcess(whole, c.sides, ranks, 1,
                                   std::string(c.name) + ", " + std::to_string(ranks) + " ranks");
        }
    }
}

TEST(SharedPoreConnectivity, RefusesALatticeThatIsNotItsWindow) {
    // The whole volume handed to the first of two ranks, whose window holds five layers.
    SimSettings settings{6, 14, 40, 50};
    settings.layers = 8;
    settings.moves = 6;
    const CLattice whole(settings, 0);
    const auto plan = SlabPlan::For(6, 5, 8, Sides::Walls, 2);
    ASSERT_TRUE(plan.has_value());
    SoleProcess first;
    EXPECT_THROW(PoreConnectivity(whole, Sides::Walls, 1, *plan, first), std::invalid_argument);
}

}  // namespace

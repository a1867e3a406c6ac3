/*
 * Checks how a volume's layers are shared among ranks, and the calls by which those ranks combine
 * results. The plan tests ask for a plan by grid size, sides and rank count, then read each rank's
 * window level by level, or expect no plan where the layers are too few. The exchange test instead
 * runs four ranks side by side and compares what each one receives with values worked out
 * beforehand.
 */
#include "analysis/SlabPlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

#include "tests/analysis/InProcessRanks.h"

namespace {

struct PlanCase {
    int rows, width, layers, ranks;
    Sides sides;
};

// Every layer of every split grid is owned once, each rank's halos are the layers round its own,
// and the coarse cells of a split grid and of the gathered one merge layers of one rank.
TEST(SlabPlan, SharesEveryGridItSplitsWithoutOverlapAndWithItsHalos) {
    const PlanCase cases[] = {
        {8, 8, 8, 2, Sides::Walls},       {64, 64, 64, 4, Sides::Periodic},
        {512, 512, 512, 8, Sides::Walls}, {512, 512, 512, 3, Sides::Periodic},
        {40, 30, 7, 3, Sides::Periodic},  {1024, 1024, 1024, 7, Sides::Walls},
        {100, 100, 5, 3, Sides::Walls},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << " layers over " << c.ranks);
        const auto plan = SlabPlan::For(c.rows, c.width, c.layers, c.sides, c.ranks);
        ASSERT_TRUE(plan.has_value());
        // The level after the last split one is the gathered grid; its layers are still divided
        // into windows, but their ends may be odd.
        for (int level = 0; level <= plan->DistributedLevels() + 1; ++level) {
            // Carries the end of one rank's window to the start of the next, so a gap or an
            // overlap fails at the rank where it occurs.
            int next = 0;
            for (int rank = 0; rank < c.ranks; ++rank) {
                const LayerWindow window = plan->Window(rank, level);
                EXPECT_EQ(window.first, next);
                EXPECT_GT(window.Owned(), 0);
                next = window.last;
                // The last rank is exempt because an odd layer count must end somewhere: 5 layers
                // over 3 ranks can only be cut 2, 2 and 1.
                if (level <= plan->DistributedLevels() && rank + 1 < c.ranks) {
                    EXPECT_EQ(window.last % 2, 0) << "a coarse cell would merge two ranks' layers";
                }
                const bool wraps = c.sides == Sides::Periodic;
                EXPECT_EQ(window.below, rank > 0 ? window.first - 1
                                        : wraps  ? window.layers - 1
                                                 : -1);
                EXPECT_EQ(window.above, rank + 1 < c.ranks ? window.last : wraps ? 0 : -1);
                for (int slot = 0; slot < window.Slots(); ++slot) {
                    // One layer can be both halos, as when 3 periodic layers are cut 2 and 1: the
                    // first rank has layer 2 below and above. That layer then fills two slots and
                    // SlotOf can name only one, hence the exception.
                    EXPECT_EQ(window.SlotOf(window.LayerAt(slot)) == slot ||
                                  window.LayerAt(slot) == window.below,
                              true);
                }
            }
            EXPECT_EQ(next, plan->Window(0, level).layers);
        }
    }
}

// The grid every process holds whole: the first of at most GatheredCells, or, where the layers
// are too few for every process to hold a block of the grids above it, a larger one.
TEST(SlabPlan, GathersTheFirstSmallGridOrALargerOneWhereTheLayersAreFew) {
    const auto deep = SlabPlan::For(512, 512, 512, Sides::Walls, 8);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->DistributedLevels(), 2);
    EXPECT_EQ(deep->WholeGridCells(), 64LL * 64 * 64);
    const auto thin = SlabPlan::For(1024, 1020, 16, Sides::Walls, 8);
    ASSERT_TRUE(thin.has_value());
    // Eight ranks hold two layers each of the 16; halving leaves 8 layers, one a rank, with no
    // pairs left to merge.
    EXPECT_EQ(thin->DistributedLevels(), 0);
    EXPECT_EQ(thin->WholeGridCells(), 512LL * 510 * 8);
}

TEST(SlabPlan, RefusesMoreRanksThanPairsOfLayersAndSharedPlanes) {
    // Seven layers make four pairs at most, the last one incomplete, so a fifth rank would own
    // nothing.
    EXPECT_FALSE(SlabPlan::For(10, 10, 7, Sides::Walls, 5).has_value());
    EXPECT_TRUE(SlabPlan::For(10, 10, 7, Sides::Walls, SlabPlan::MostRanks(7)).has_value());
    EXPECT_FALSE(SlabPlan::For(100, 100, 1, Sides::Walls, 2).has_value());
    const auto alone = SlabPlan::For(100, 100, 1, Sides::Walls, 1);
    ASSERT_TRUE(alone.has_value());
    EXPECT_TRUE(alone->Window(0, 0).Whole());
    EXPECT_EQ(alone->Window(0, 0).Slots(), 1);
}

TEST(SlabExchange, SumsInTheOrderOfOneProcessAndGathersInRankOrder) {
    // Values whose sum depends on its order: each rank adds a quarter of them.
    std::vector<double> values;
    for (int i = 0; i < 400; ++i) {
        // Doubles near 1e16 lie 2 apart, so 1e16 + 1.0 rounds back to 1e16, and what is lost
        // depends on the sum so far.
        values.push_back(i % 3 == 0 ? 1e16 : (i % 3 == 1 ? 1.0 : -1e16 + 0.5 * i));
    }
    const double inOrder = std::accumulate(values.begin(), values.end(), 0.0);
    constexpr int Ranks = 4;
    std::atomic<int> agreed{0};
    InProcessRanks::Run(Ranks, [&](SlabExchange& exchange) {
        const std::size_t quarter = values.size() / Ranks;
        const auto rank = static_cast<std::size_t>(exchange.Rank());
        const double total = exchange.SumInOrder([&](double before) {
            // Must start from the sum of the ranks before; a subtotal from zero would round
            // differently and miss the exact comparison below.
            double sum = before;
            for (std::size_t i = rank * quarter; i < (rank + 1) * quarter; ++i) {
                sum += values[i];
            }
            return sum;
        });
        std::vector<int> all(1 + 2 + 3 + 4);
        const std::vector<int> part(rank + 1, static_cast<int>(rank));
        // The sizes are bytes per rank: rank r sends r + 1 ints of four bytes, 40 bytes in all for
        // the ten ints.
        exchange.GatherAll(SlabExchange::Bytes(std::span(part)),
                           SlabExchange::Bytes(std::span(all)), {4, 8, 12, 16});
        const bool gathered = all == std::vector<int>{0, 1, 1, 2, 2, 2, 3, 3, 3, 3};
        if (total == inOrder && gathered && exchange.Total(static_cast<std::int64_t>(rank)) == 6 &&
            exchange.Any(rank == 2) && !exchange.Any(false)) {
            ++agreed;
        }
    });
    EXPECT_EQ(agreed.load(), Ranks);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/SlabPlan.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "tests/analysis/InProcessRanks.h"

namespace {

struct SharedCase {
    int rows, width, layers, moves, solidPercent;
    Sides sides;
    int ranks;
    long long gatheredCells;            // where the coarse grids stop being split
    std::vector<double> diffusivities;  // of phases 1 on, drawn per pore cell; none: two phases
};

struct Solved {
    std::optional<MeanFieldReference> reference;
    std::vector<double> concentration;  // of every rank, in rank order
};

CLattice RandomVolume(const SharedCase& c, std::uint32_t seed) {
    SimSettings settings{c.rows, c.width + FirstSpecimenColumn, 40, c.solidPercent};
    settings.layers = c.layers;
    settings.moves = c.moves;
    CLattice lattice(settings);
    SeedRandom(seed);
    SeedLattice(lattice, settings);
    return lattice;
}

std::vector<std::uint8_t> RandomPhases(const CLattice& lattice, std::size_t pores,
                                       std::uint32_t seed) {
    std::minstd_rand draw(seed);
    std::vector<std::uint8_t> cells;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                const bool solid = lattice.GetCell(row, column, layer) == CellSolid;
                cells.push_back(static_cast<std::uint8_t>(solid ? 0 : 1 + draw() % pores));
            }
        }
    }
    return cells;
}

// The volume solved by c.ranks processes played by threads, each holding its window only.
// The phases of the specimen cells of a lattice of rows x width specimen cells a layer, in the
// layers a window holds, in its slots' order.
std::vector<std::uint8_t> PhaseWindow(std::span<const std::uint8_t> whole, int rows, int width,
                                      const LayerWindow& window) {
    const auto layerCells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    std::vector<std::uint8_t> part;
    part.reserve(layerCells * static_cast<std::size_t>(window.Slots()));
    for (int slot = 0; slot < window.Slots(); ++slot) {
        const std::span<const std::uint8_t> layer =
            whole.subspan(static_cast<std::size_t>(window.LayerAt(slot)) * layerCells, layerCells);
        part.insert(part.end(), layer.begin(), layer.end());
    }
    return part;
}

Solved SolveShared(const SharedCase& c, const CLattice& whole,
                   const std::vector<std::uint8_t>& phases,
                   const std::vector<double>& diffusivities) {
    const auto plan = SlabPlan::For(c.rows, c.width, c.layers, c.sides, c.ranks, c.gatheredCells);
    EXPECT_TRUE(plan.has_value());
    std::vector<CLattice> lattices;
    std::vector<std::vector<std::uint8_t>> windowPhases;
    for (int rank = 0; rank < c.ranks; ++rank) {
        const LayerWindow window = plan->Window(rank, 0);
        lattices.push_back(LatticeWindow(whole, window));
        windowPhases.push_back(
            phases.empty()
                ? phases
                : PhaseWindow(phases, whole.rows, whole.columns - FirstSpecimenColumn, window));
    }
    std::vector<std::optional<MeanFieldReference>> answers(static_cast<std::size_t>(c.ranks));
    InProcessRanks::Run(c.ranks, [&](SlabExchange& exchange) {
        const auto rank = static_cast<std::size_t>(exchange.Rank());
        MeanFieldOptions options;
        options.sides = c.sides;
        options.concentration = true;
        options.jobs = 1 + exchange.Rank() % 3;
        options.slabs = &*plan;
        options.exchange = &exchange;
        if (!phases.empty()) {
            options.phases = {windowPhases[rank], diffusivities};
        }
        answers[rank] = SolveMatrixFreeReference(lattices[rank], options);
    });
    Solved solved{answers.front(), {}};
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.has_value(), solved.reference.has_value());
        if (answer) {
            EXPECT_EQ(answer->coefficient, solved.reference->coefficient);
            solved.concentration.insert(solved.concentration.end(), answer->concentration.begin(),
                                        answer->concentration.end());
        }
    }
    return solved;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
           });
}

// Processes that each hold a slab of the volume give the coefficient, steps and concentration
// of one process, bit for bit: coarse grids split or gathered, walls or periodic sides wrapping
// round the first and last process, odd periodic layers (their last layer a colour of its own),
// a process of one layer whose two halos are the same layer, phases, and pore space near its
// threshold.
TEST(SharedReference, ProcessesGiveTheBitsOfOneProcess) {
    const std::vector<SharedCase> cases = {
        {20, 12, 16, 6, 20, Sides::Walls, 2, 64, {}},
        {20, 12, 16, 6, 20, Sides::Walls, 3, 64, {}},
        {14, 10, 15, 26, 30, Sides::Periodic, 3, 64, {}},
        {18, 11, 17, 6, 25, Sides::Periodic, 4, 40, {1.0, 0.0025, 0.3}},
        {12, 9, 3, 6, 20, Sides::Periodic, 2, SlabPlan::GatheredCells, {}},
        {16, 16, 12, 26, 25, Sides::Walls, 5, SlabPlan::GatheredCells, {1.0, 0.05}},
        {24, 20, 22, 6, 20, Sides::Periodic, 2, SlabPlan::GatheredCells, {}},
        // Near the threshold, where the crossing cluster winds between the processes' layers.
        {30, 20, 24, 6, 62, Sides::Periodic, 4, 64, {}},
        {24, 16, 20, 26, 85, Sides::Walls, 3, 64, {}},
    };
    std::uint32_t seed = 2027;
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << "x" << c.width << "x" << c.layers << ", " << c.moves << " moves, "
                     << c.ranks << " ranks" << (c.sides == Sides::Periodic ? ", periodic" : ""));
        const CLattice whole = RandomVolume(c, ++seed);
        std::vector<double> diffusivities = {0.0};
        diffusivities.insert(diffusivities.end(), c.diffusivities.begin(), c.diffusivities.end());
        const std::vector<std::uint8_t> phases =
            c.diffusivities.empty() ? std::vector<std::uint8_t>{}
                                    : RandomPhases(whole, c.diffusivities.size(), seed);
        MeanFieldOptions options;
        options.sides = c.sides;
        options.concentration = true;
        if (!phases.empty()) {
            options.phases = {phases, diffusivities};
        }
        const auto alone = SolveMatrixFreeReference(whole, options);
        ASSERT_TRUE(alone.has_value());
        const Solved shared = SolveShared(c, whole, phases, diffusivities);
        ASSERT_TRUE(shared.reference.has_value());
        EXPECT_EQ(shared.reference->coefficient, alone->coefficient);
        EXPECT_EQ(shared.reference->iterations, alone->iterations);
        EXPECT_EQ(shared.reference->unknowns, alone->unknowns);
        EXPECT_EQ(shared.reference->exitFlux, alone->exitFlux);
        EXPECT_EQ(shared.reference->reservoirFlux, alone->reservoirFlux);
        EXPECT_TRUE(SameBits(shared.concentration, alone->concentration));
    }
}

}  // namespace

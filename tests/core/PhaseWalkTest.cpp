// The breakthrough walk through phases: its draws against a plain reading of its rule, the walk
// of solid and free phases alone, and the uniform equilibrium its symmetric chances keep.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/CellPhases.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// A lattice's specimen columns given phases: each cell's phase in the order of CellPhases, and
// the phases' diffusivities.
struct PhaseMap {
    const CLattice& lattice;
    std::vector<std::uint8_t> cells;
    std::vector<double> diffusivities;

    CellPhases Phases() const { return {cells, diffusivities}; }
    // Columns 1 to 8 and C are free liquid.
    double At(const ParticlePos& p) const {
        if (p.column < FirstSpecimenColumn || p.column == lattice.columns) {
            return 1.0;
        }
        const int width = lattice.columns - FirstSpecimenColumn;
        const std::size_t cell =
            (static_cast<std::size_t>(p.layer - 1) * static_cast<std::size_t>(lattice.rows) +
             static_cast<std::size_t>(p.row - 1)) *
                static_cast<std::size_t>(width) +
            static_cast<std::size_t>(p.column - FirstSpecimenColumn);
        return diffusivities[cells[cell]];
    }
};

// The phases of a seeded lattice: its solid cells phase 0, each other one phase 1 to 3 from the
// generator of seed.
PhaseMap RandomPhases(const CLattice& lattice, std::uint32_t seed) {
    PhaseMap map{lattice, {}, {0.0, 1.0, 0.3, 0.02}};
    RandomStream random = RandomStream::Seeded(seed);
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                const bool solid = lattice.GetCell(row, column, layer) == CellSolid;
                map.cells.push_back(static_cast<std::uint8_t>(solid ? 0 : 1 + random.Next() % 3));
            }
        }
    }
    return map;
}

// One WalkStep as its comment reads, on a lattice without phases and the list of its ions:
// groups of PhaseGroup ions, the group's moves, each from a value v below UnbiasedLimit(M), then
// the decisions of the moves of a chance c strictly between 0 and 1: v / M + u / 2^30 against
// c x Q / 2^30 (Q = UnbiasedLimit(M) / M), the 30 bits of u drawn, in list order, only where
// v / M is the whole part; then the steps, one ion after the other.
void ReadingStep(CLattice& lattice, std::vector<ParticlePos>& ions, const PhaseMap& phases) {
    const std::span<const Move> table = MoveTable(lattice.moves);
    const int moves = static_cast<int>(table.size());
    const std::uint64_t quotients = static_cast<std::uint64_t>(UnbiasedLimit(moves) / moves);
    for (std::size_t first = 0; first < ions.size(); first += CLattice::PhaseGroup) {
        const std::size_t last = std::min(ions.size(), first + CLattice::PhaseGroup);
        std::vector<ParticlePos> targets;
        std::vector<std::uint64_t> quotient;
        for (std::size_t i = first; i < last; ++i) {
            int value = Random();
            while (value >= UnbiasedLimit(moves)) {
                value = Random();
            }
            const Move& move = table[static_cast<std::size_t>(value % moves)];
            targets.push_back({ions[i].row + move.deltaRow, ions[i].column + move.deltaColumn,
                               ions[i].layer + move.deltaLayer});
            quotient.push_back(static_cast<std::uint64_t>(value / moves));
        }
        std::vector<bool> allowed;
        for (std::size_t i = first; i < last; ++i) {
            const ParticlePos& to = targets[i - first];
            const CellCode code = lattice.GetCell(to.row, to.column, to.layer);
            const std::uint32_t chance = code == CellSolid || code == CellOutside
                                             ? 0
                                             : MoveChance(phases.At(ions[i]), phases.At(to));
            bool taken = chance == CertainMove;
            if (chance > 0 && chance < CertainMove) {
                const std::uint64_t bound = chance * quotients;
                const std::uint64_t q = quotient[i - first];
                taken = q < bound >> 30;
                if (q == bound >> 30) {
                    const auto high = static_cast<std::uint64_t>(Random());
                    const auto u = high << 15 | static_cast<std::uint64_t>(Random());
                    taken = (q << 30 | u) < bound;
                }
            }
            allowed.push_back(taken);
        }
        for (std::size_t i = first; i < last; ++i) {
            const ParticlePos& to = targets[i - first];
            if (allowed[i - first] && lattice.GetCell(to.row, to.column, to.layer) == CellEmpty) {
                lattice.SetCell(ions[i].row, ions[i].column, ions[i].layer, CellEmpty);
                lattice.SetCell(to.row, to.column, to.layer, CellIon);
                ions[i] = to;
            }
        }
    }
}

// Ions on about a third of the specimen's open cells, appended in order.
void FillSpecimen(CLattice& lattice) {
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                if (lattice.GetCell(row, column, layer) == CellEmpty && Random() % 3 == 0) {
                    lattice.SetCell(row, column, layer, CellIon);
                    lattice.AppendParticle(row, column, layer);
                }
            }
        }
    }
}

struct WalkCase {
    const char* name;
    int rows;
    int columns;
    int layers;
    int moves;
    int ticks;
};
// Ion counts that are no multiple of a group, planes and volumes, every neighbourhood; and runs
// long enough for some quotients to equal the whole part of their bound (once in 4096 undecided
// moves for 8, once in 1260 for 26), which draws u.
constexpr WalkCase WalkCases[] = {
    {"4 moves", 12, 30, 1, 4, 20},
    {"8 moves", 12, 30, 1, 8, 20},
    {"6 moves", 6, 20, 5, 6, 20},
    {"26 moves", 6, 20, 5, 26, 20},
    {"8 moves, quotients tied", 40, 60, 1, 8, 200},
    {"26 moves, quotients tied", 6, 20, 5, 26, 400},
};

SimSettings CaseSettings(const WalkCase& c) {
    SimSettings settings = MakeSettings(c.rows, c.columns, 40, 30);
    settings.layers = c.layers;
    settings.moves = c.moves;
    return settings;
}

TEST(PhaseWalk, DrawsAndStepsAsItsRuleReads) {
    for (const WalkCase& c : WalkCases) {
        SCOPED_TRACE(c.name);
        const SimSettings settings = CaseSettings(c);
        CLattice lattice(settings, 0);
        SeedRandom(3);
        SeedLattice(lattice, settings);
        FillSpecimen(lattice);
        const PhaseMap phases = RandomPhases(lattice, 4);
        CLattice reading = lattice;
        std::vector<ParticlePos> ions = ParticleList(lattice);
        lattice.GivePhases(phases.Phases());
        ASSERT_TRUE(lattice.WalksThroughPhases());
        ASSERT_GT(ions.size() % CLattice::PhaseGroup, 0u);

        SeedRandom(5);
        for (int tick = 0; tick < c.ticks; ++tick) {
            lattice.WalkStep();
        }
        const int after = Random();
        SeedRandom(5);
        for (int tick = 0; tick < c.ticks; ++tick) {
            ReadingStep(reading, ions, phases);
        }
        EXPECT_EQ(Random(), after);
        EXPECT_EQ(ParticleList(lattice), ions);
        EXPECT_EQ(CellGrid(lattice), CellGrid(reading));
    }
}

TEST(PhaseWalk, PhasesOfSolidAndFreeAloneWalkAsNoPhasesDo) {
    for (const WalkCase& c : WalkCases) {
        SCOPED_TRACE(c.name);
        const SimSettings settings = CaseSettings(c);
        CLattice plain(settings, 0);
        SeedRandom(3);
        SeedLattice(plain, settings);
        FillSpecimen(plain);
        PhaseMap phases = RandomPhases(plain, 4);
        phases.diffusivities = {0.0, 1.0, 1.0, 1.0};
        CLattice phased = plain;
        phased.GivePhases(phases.Phases());
        EXPECT_FALSE(phased.WalksThroughPhases());

        SeedRandom(5);
        plain.WalkStep();
        const int after = Random();
        SeedRandom(5);
        phased.WalkStep();
        EXPECT_EQ(Random(), after);
        EXPECT_EQ(ParticleList(phased), ParticleList(plain));
    }
}

TEST(PhaseWalk, AClosedRegionFillsItsPhasesEvenlyWhateverTheirDiffusivities) {
    // A box of 16 x 20 cells walled in by solid, no reservoir ion: the chances are symmetric, so
    // every arrangement of the ions is as likely as any other at equilibrium and each cell as
    // often held, whatever its phase. The ions start on the free half, the slow cells beside it.
    // A chance from a alone, or from b alone, would crowd the ions into the slow cells or out of
    // them.
    constexpr int Rows = 18;
    constexpr int Columns = 32;  // specimen columns 9 to 31: the box is 10 to 29
    SimSettings settings = MakeSettings(Rows, Columns, 0, 0);
    settings.moves = 8;
    CLattice lattice(settings, 0);
    lattice.Clear();
    PhaseMap phases{lattice, {}, {0.0, 1.0, 0.2, 0.05}};
    const auto phaseOf = [](int row, int column) {
        if (row == 1 || row == Rows || column < 10 || column > 29) {
            return 0;
        }
        if (column < 20) {
            return 1;
        }
        return (row + column) % 2 == 0 ? 2 : 3;
    };
    for (int row = 1; row <= Rows; ++row) {
        for (int column = FirstSpecimenColumn; column < Columns; ++column) {
            const int phase = phaseOf(row, column);
            phases.cells.push_back(static_cast<std::uint8_t>(phase));
            if (phase == 0) {
                lattice.SetCell(row, column, CellSolid);
            } else if (column < 20 && (row + column) % 2 == 0) {
                PlaceIon(lattice, row, column);
            }
        }
    }
    lattice.GivePhases(phases.Phases());
    const int ions = lattice.particleCount;  // 80 in 320 cells: a quarter

    SeedRandom(7);
    for (int tick = 0; tick < 20000; ++tick) {
        lattice.WalkStep();
    }
    std::vector<double> held(4, 0.0);
    std::vector<double> cells(4, 0.0);
    constexpr int Ticks = 40000;
    for (int tick = 0; tick < Ticks; ++tick) {
        lattice.WalkStep();
        for (int row = 2; row < Rows; ++row) {
            for (int column = 10; column <= 29; ++column) {
                held[static_cast<std::size_t>(phaseOf(row, column))] +=
                    lattice.GetCell(row, column) == CellIon ? 1.0 : 0.0;
            }
        }
    }
    for (int row = 2; row < Rows; ++row) {
        for (int column = 10; column <= 29; ++column) {
            cells[static_cast<std::size_t>(phaseOf(row, column))] += 1.0;
        }
    }
    const double uniform = ions / (cells[1] + cells[2] + cells[3]);
    for (const int phase : {1, 2, 3}) {
        const auto k = static_cast<std::size_t>(phase);
        // The slowest cells turn over in some hundred ticks: a few hundred independent looks
        // at 40 to 160 cells, a relative error of about 1 %.
        EXPECT_NEAR(held[k] / Ticks / cells[k], uniform, 0.02 * uniform) << "phase " << phase;
    }
}

}  // namespace

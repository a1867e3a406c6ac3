/*
 * Cuts the layers of a volume into contiguous runs, one per rank, and derives what each rank holds
 * on the lattice and its coarser grids. For settles how many coarse grids to split and places the
 * cuts; Window turns the cuts into a range and halo at one level; LatticeWindow copies such a
 * range out of a whole lattice.
 */
#include "analysis/SlabPlan.h"

#include <utility>

#include "analysis/MultigridPreconditioner.h"
#include "core/Lattice.h"

namespace {

// Rounds up, so an odd last layer keeps a coarse layer of its own: 5 becomes 3, then 2, then 1.
int Halved(int size) {
    return (size + 1) / 2;
}

// The size of a grid after level halvings.
int HalvedTimes(int size, int level) {
    for (int l = 0; l < level; ++l) {
        size = Halved(size);
    }
    return size;
}

long long GridCells(int rows, int width, int layers, int level) {
    return static_cast<long long>(HalvedTimes(rows, level)) * HalvedTimes(width, level) *
           HalvedTimes(layers, level);
}

// The level of the first coarse grid small enough to gather whole: the first of at most
// gatheredCells cells, or the coarsest, which the preconditioner factors.
int FirstGatheredLevel(int rows, int width, int layers, long long gatheredCells) {
    int level = 1;
    for (;; ++level) {
        const long long cells = GridCells(rows, width, layers, level);
        if (cells <= gatheredCells ||
            cells <= static_cast<long long>(MultigridPreconditioner::CoarsestCells)) {
            return level;
        }
    }
}

}  // namespace

SlabPlan::SlabPlan(int layerCount, Sides sideKind, int levels, long long wholeCells,
                   std::vector<int> rankFirsts)
    : layers(layerCount),
      sides(sideKind),
      distributedLevels(levels),
      wholeGridCells(wholeCells),
      firsts(std::move(rankFirsts)) {}

std::optional<SlabPlan> SlabPlan::For(int rows, int width, int layers, Sides sides, int ranks,
                                      long long gatheredCells) {
    if (ranks == 1) {
        return SlabPlan(layers, sides, 0, 0, {0, layers});
    }
    if (layers == 1 || ranks < 1 || ranks > MostRanks(layers)) {
        return std::nullopt;
    }
    // Fewer split grids where the layers would not give every process a block.
    int levels = FirstGatheredLevel(rows, width, layers, gatheredCells) - 1;
    // Each rank needs a block of 2^(levels + 1) layers. For 10 layers and 3 ranks, levels 2 gives
    // only 2 blocks of 8, levels 1 gives 3 of 4. At levels 0 the MostRanks check has already
    // ensured enough.
    while (levels > 0 && (layers + (2 << levels) - 1) / (2 << levels) < ranks) {
        --levels;
    }
    const int block = 2 << levels;
    const int blocks = (layers + block - 1) / block;
    std::vector<int> firsts;
    for (int rank = 0; rank < ranks; ++rank) {
        // With no fewer blocks than ranks, the rounded-down starts all differ, so no rank is
        // empty: 5 blocks over 3 ranks start at blocks 0, 1 and 3.
        firsts.push_back(static_cast<int>(static_cast<long long>(blocks) * rank / ranks) * block);
    }
    firsts.push_back(layers);
    return SlabPlan(layers, sides, levels, GridCells(rows, width, layers, levels + 1),
                    std::move(firsts));
}

LayerWindow SlabPlan::Window(int rank, int level) const {
    const auto r = static_cast<std::size_t>(rank);
    LayerWindow window;
    window.layers = HalvedTimes(layers, level);
    window.first = firsts[r] >> level;
    // Inner cuts are multiples of the block and shift exactly, but the layer count may not be: 10
    // layers at level 2 make 3, where 10 >> 2 would drop the last.
    window.last = rank + 1 == Ranks() ? window.layers : firsts[r + 1] >> level;
    // A sole process holds the opposite layers itself, so even periodic sides give it no halo.
    if (Ranks() == 1) {
        return window;
    }
    const bool periodic = sides == Sides::Periodic;
    if (rank > 0) {
        window.below = window.first - 1;
        window.belowRank = rank - 1;
    } else if (periodic) {
        window.below = window.layers - 1;
        window.belowRank = Ranks() - 1;
    }
    if (rank + 1 < Ranks()) {
        window.above = window.last;
        window.aboveRank = rank + 1;
    } else if (periodic) {
        window.above = 0;
        window.aboveRank = 0;
    }
    return window;
}

CLattice LatticeWindow(const CLattice& whole, const LayerWindow& window) {
    SimSettings settings{whole.rows, whole.columns, 0, 0};
    settings.layers = window.Slots();
    settings.moves = whole.moves;
    CLattice part(settings, 0);
    part.Clear();
    for (int slot = 0; slot < window.Slots(); ++slot) {
        for (int row = 1; row <= whole.rows; ++row) {
            for (int column = 1; column <= whole.columns; ++column) {
                // Window slots and layers count from 0, lattice layers from 1, hence both
                // additions.
                part.SetCell(row, column, slot + 1,
                             whole.GetCell(row, column, window.LayerAt(slot) + 1));
            }
        }
    }
    return part;
}

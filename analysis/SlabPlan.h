#pragma once

#include <optional>
#include <vector>

#include "analysis/Sides.h"

class CLattice;

// The layers of one grid that one process holds: its own, [first, last) of the grid's layers
// (from 0), and the layer each side of them that its balance reads and another process owns
// (the halo), none beyond a wall. They are held in slots, the halo below first, then the
// process's own layers in order, then the halo above: a lattice held so has Slots() layers.
struct LayerWindow {
    int layers = 1;  // of the whole grid
    int first = 0;
    int last = 1;
    int below = -1;  // the halo layers, -1 for none
    int above = -1;
    int belowRank = -1;  // the processes that own them
    int aboveRank = -1;

    int Owned() const { return last - first; }
    int Slots() const { return Owned() + (below >= 0 ? 1 : 0) + (above >= 0 ? 1 : 0); }
    int FirstOwnedSlot() const { return below >= 0 ? 1 : 0; }
    // The slot of a layer of the grid, -1 when this process does not hold it.
    int SlotOf(int layer) const {
        if (layer >= first && layer < last) {
            return FirstOwnedSlot() + layer - first;
        }
        if (layer == below) {
            return 0;
        }
        return layer == above ? Slots() - 1 : -1;
    }
    int LayerAt(int slot) const {
        if (below >= 0 && slot == 0) {
            return below;
        }
        const int owned = slot - FirstOwnedSlot();
        return owned < Owned() ? first + owned : above;
    }
    bool Whole() const { return first == 0 && last == layers; }
};

// How the layers of a volume are shared out between processes, so that the multigrid's coarse
// grids split with them: the first DistributedLevels() coarse grids are split along the same
// boundaries, each process building and smoothing its own part of each; the next grid is
// gathered whole on every process, which from there all do the same work on the same values.
// The boundaries are whole blocks of 2^(DistributedLevels() + 1) layers, so that every coarse cell
// of a split grid, and of the grid gathered, merges layers of one process only.
class SlabPlan {
  public:
    // A grid on at most this many cells is gathered whole on every process rather than split.
    static constexpr long long GatheredCells = 1LL << 18;

    // The plan for a volume of rows x width x layers cells (width the columns between reservoir
    // and exit) over ranks processes; none when it has too few layers for them, 2 a process at
    // least, or is a plane shared by more than one. gatheredCells stands in for GatheredCells
    // where a test splits the coarse grids of a small volume.
    static std::optional<SlabPlan> For(int rows, int width, int layers, Sides sides, int ranks,
                                       long long gatheredCells = GatheredCells);
    // The most processes a volume of that many layers can be shared between.
    static int MostRanks(int layers) { return (layers + 1) / 2; }

    int Ranks() const { return static_cast<int>(firsts.size()) - 1; }
    int DistributedLevels() const { return distributedLevels; }
    // The cells of the grid gathered whole on every process: at most GatheredCells, more where
    // the layers are too few for every process to hold a block of the grids above it.
    long long WholeGridCells() const { return wholeGridCells; }
    // What rank holds of grid level: 0 the lattice's cells, 1 the first coarse grid, up to
    // DistributedLevels() + 1, whose halos are never read.
    LayerWindow Window(int rank, int level) const;

  private:
    SlabPlan(int layers, Sides sides, int distributedLevels, long long wholeGridCells,
             std::vector<int> firsts);

    int layers = 1;
    Sides sides = Sides::Walls;
    int distributedLevels = 0;
    long long wholeGridCells = 0;
    std::vector<int> firsts;  // of each rank's layers, and the layer count last
};

// The part of a whole lattice one process holds: the layers of window in its slots' order,
// every cell as the whole has it (rows and columns whole).
CLattice LatticeWindow(const CLattice& whole, const LayerWindow& window);

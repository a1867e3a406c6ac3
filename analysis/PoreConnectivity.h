#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/Sides.h"

class CLattice;
struct LayerWindow;
class SlabExchange;
class SlabPlan;

// Which pore cells of the specimen (columns 9 to C - 1) join the reservoir to the exit through
// the walk's own moves, those of the lattice (core/WalkMoves.h). Solid cells block; ions are pore
// space. Column 8 is all reservoir and column C all exit, so a pore cell of column 9 touches
// the reservoir and one of column C - 1 touches the exit. With periodic sides, rows 1 and R are
// neighbours, and on a volume layers 1 and L too.
//
// A volume whose layers are shared between processes (analysis/SlabPlan.h) is checked by all of
// them together, each flooding its own layers only and handing the cells its floods reach at its
// first and last layer to the process beyond, as its threads' slabs hand theirs to each other.
class PoreConnectivity {
  public:
    // Floods the pore space from column 9, then, within what that reached, from column C - 1,
    // on up to jobs threads, each flooding a slab of layers and handing the cells at its faces
    // to the slab beyond. The cells reached do not depend on the order of the flood, so neither
    // does anything this answers.
    explicit PoreConnectivity(const CLattice& lattice, Sides sides = Sides::Walls, int jobs = 1);
    // The same check of the volume that slabs share out, every process calling it at once:
    // window holds this process's window of the volume (slabs.Window(exchange.Rank(), 0)), one
    // lattice layer a slot. Percolates() is the whole volume's answer on every process, and
    // Carries answers for every layer of the window, its halo layers included. A lattice of
    // another layer count than the window's slots throws std::invalid_argument.
    PoreConnectivity(const CLattice& window, Sides sides, int jobs, const SlabPlan& slabs,
                     SlabExchange& exchange);

    // True when some chain of pore cells leads from column 9 to column C - 1.
    bool Percolates() const { return percolates; }
    // True for a pore cell whose cluster touches both the reservoir and the exit: the cells
    // that can carry a steady flux. Off the specimen, false. Layers count those of the lattice
    // checked, a window's from its first slot.
    bool Carries(int row, int column, int layer = 1) const;

    // The bytes the check takes at most on a lattice of this size, beyond the lattice: one a
    // specimen cell, the floods' stacks and the cells handed between slabs.
    static std::int64_t PlannedBytes(int rows, int columns, int layers, int jobs);
    // The same for one process's window of a volume shared out, its halo layers and the faces
    // it receives included.
    static std::int64_t PlannedBytes(int rows, int columns, const LayerWindow& window, int jobs);

  private:
    class Flood;
    PoreConnectivity(const CLattice& lattice, Sides sides, int jobs, const LayerWindow& window,
                     SlabExchange* exchange);
    std::size_t Index(int row, int column, int layer) const;
    // Gives the processes holding the window's first and last own layer as halo their states,
    // and takes the states of its halo layers from their owners.
    void ShareHaloStates(const LayerWindow& window, SlabExchange& exchange);

    int rows = 0;
    int columns = 0;
    int layers = 1;
    // One byte a specimen cell of the lattice (of a window, its halo layers too), layer by layer,
    // then column by column, rows innermost: which floods reached it, and whether its neighbours
    // are still to be visited.
    std::vector<std::uint8_t> state;
    bool percolates = false;
};

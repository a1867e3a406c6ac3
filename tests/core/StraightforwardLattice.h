#pragma once

#include <vector>

#include "core/CellCode.h"
#include "core/Lattice.h"
#include "core/SimSettings.h"

// A straightforward reading of the lattice model, kept as simple as the model reads: the grid
// layer by layer and row by row, each ion as its row, column and layer, every draw through
// Random(), every cell read through the bounds test, each ion's move drawn in its turn, the exit
// scan on every tick. Any layer count and any of the moves. The tests hold the lattice to it
// tick by tick; the benchmarks time it beside the lattice.
class StraightforwardLattice {
  public:
    // Built and seeded from the calling thread's generator, with the draws SeedLattice makes
    // for a whole solid percent.
    explicit StraightforwardLattice(const SimSettings& settings);

    CellCode GetCell(int row, int column, int layer = 1) const;
    // One tick: the walk, the refill, the exit removal and its record.
    void Tick(int tick);

    int rows;
    int columns;
    int layers;
    int moves;
    int ionPercent;
    int expectedSamples;
    std::vector<CellCode> cells;  // layer by layer, row by row
    std::vector<ParticlePos> particles;
    std::vector<int> samples;
    double coefficient = -1.0;

  private:
    void SetCell(int row, int column, int layer, CellCode code);
    void Fill(CellCode code, int firstColumn, int endColumn, int percent);
    void Walk();
    void Refill();
    int RemoveExits();
    void Record(int tick, int exits);
};

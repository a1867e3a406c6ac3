#pragma once

#include <cstddef>
#include <vector>

class CLattice;

// Which pore cells of the specimen (columns 9 to C - 1) join the reservoir to the exit through
// the walk's own moves, those of the lattice (core/WalkMoves.h). Solid cells block; ions are pore
// space. Column 8 is all reservoir and column C all exit, so a pore cell of column 9 touches
// the reservoir and one of column C - 1 touches the exit.
class PoreConnectivity {
  public:
    // Floods the pore space once from column 9 and once from column C - 1.
    explicit PoreConnectivity(const CLattice& lattice);

    // True when some chain of pore cells leads from column 9 to column C - 1.
    bool Percolates() const { return percolates; }
    // True for a pore cell whose cluster touches both the reservoir and the exit: the cells
    // that can carry a steady flux. Off the specimen, false.
    bool Carries(int row, int column, int layer = 1) const;

  private:
    std::vector<unsigned char> Flood(const CLattice& lattice, int startColumn) const;
    std::size_t Index(int row, int column, int layer) const;

    int rows = 0;
    int columns = 0;
    int layers = 1;
    std::vector<unsigned char> carrying;
    bool percolates = false;
};

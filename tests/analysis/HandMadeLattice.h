#pragma once

#include <string>
#include <vector>

#include "core/Lattice.h"

// A lattice drawn as text, one string per row of its specimen (columns 9 to C - 1): '#' is a
// solid cell, anything else pore space. The reservoir and the exit column are added around it.
inline CLattice HandMadeLattice(const std::vector<std::string>& specimen) {
    const int rows = static_cast<int>(specimen.size());
    const int columns = static_cast<int>(specimen.front().size()) + ReservoirWidth + 1;
    CLattice lattice(SimSettings{rows, columns, 40, 0});
    lattice.Clear();
    for (int row = 1; row <= rows; ++row) {
        for (int column = ReservoirWidth + 1; column < columns; ++column) {
            if (specimen[static_cast<std::size_t>(row - 1)]
                        [static_cast<std::size_t>(column - ReservoirWidth - 1)] == '#') {
                lattice.SetCell(row, column, CellSolid);
            }
        }
    }
    return lattice;
}

#pragma once

#include <array>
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

// A volume of rows x (width + 9) x layers cells, all solid in the specimen but the pore cells
// listed as (row, specimen column from 1, layer).
inline CLattice HandMadeVolume(int rows, int width, int layers, int moves,
                               const std::vector<std::array<int, 3>>& pores) {
    SimSettings settings{rows, width + ReservoirWidth + 1, 40, 100};
    settings.layers = layers;
    settings.moves = moves;
    CLattice lattice(settings);
    lattice.Clear();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                lattice.SetCell(row, ReservoirWidth + column, layer, CellSolid);
            }
        }
    }
    for (const auto& [row, column, layer] : pores) {
        lattice.SetCell(row, ReservoirWidth + column, layer, CellEmpty);
    }
    return lattice;
}

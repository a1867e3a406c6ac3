#pragma once

#include <cstdint>
#include <span>

// The phases of the cells of a lattice's specimen columns, for a walk through them: each cell's
// phase, one byte, layer by layer, rows within a layer from row 1, columns within a row from the
// first specimen column; and each phase's diffusivity relative to the free liquid's, 0 to 1.
// Empty: every cell that is not solid is free pore.
struct CellPhases {
    std::span<const std::uint8_t> cells;
    std::span<const double> diffusivities;
};

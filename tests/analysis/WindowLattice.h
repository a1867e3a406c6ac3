#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/SlabPlan.h"
#include "core/Lattice.h"

// The part of a lattice that one process of a shared solve holds: the layers of window, in its
// slots' order, every cell as the whole lattice has it.
inline CLattice WindowLattice(const CLattice& whole, const LayerWindow& window) {
    SimSettings settings{whole.rows, whole.columns, 40, 0};
    settings.layers = window.Slots();
    settings.moves = whole.moves;
    CLattice part(settings, 0);
    part.Clear();
    for (int slot = 0; slot < window.Slots(); ++slot) {
        for (int row = 1; row <= whole.rows; ++row) {
            for (int column = 1; column <= whole.columns; ++column) {
                part.SetCell(row, column, slot + 1,
                             whole.GetCell(row, column, window.LayerAt(slot) + 1));
            }
        }
    }
    return part;
}

// The same of the specimen cells' phases, layer by layer (CellPhases::cells).
inline std::vector<std::uint8_t> WindowPhases(std::span<const std::uint8_t> whole,
                                              const CLattice& lattice, const LayerWindow& window) {
    const auto layerCells = static_cast<std::size_t>(lattice.rows) *
                            static_cast<std::size_t>(lattice.columns - FirstSpecimenColumn);
    std::vector<std::uint8_t> part;
    for (int slot = 0; slot < window.Slots(); ++slot) {
        const auto first =
            whole.begin() + static_cast<std::ptrdiff_t>(
                                static_cast<std::size_t>(window.LayerAt(slot)) * layerCells);
        part.insert(part.end(), first, first + static_cast<std::ptrdiff_t>(layerCells));
    }
    return part;
}

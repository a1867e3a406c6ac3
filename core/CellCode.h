#pragma once

#include <cstdint>

// One signed byte per lattice cell. Any code other than CellEmpty counts as occupied;
// the positive codes 1 to 4 double as sprite indices when the lattice is drawn.
using CellCode = std::int8_t;

inline constexpr CellCode CellEmpty = 0;
inline constexpr CellCode CellIon = 3;
inline constexpr CellCode CellSolid = -1;
// Answered for positions off the lattice; never stored.
inline constexpr CellCode CellOutside = -128;

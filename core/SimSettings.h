#pragma once

#include <cstdint>

// The settings of a run. The porosity the user sees is 100 - solidPercent. One layer and eight
// moves are the plane lattice of the desktop program; more layers make a volume of
// rows x columns x layers cells, walked with moves neighbours (see core/WalkMoves.h).
struct SimSettings {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t ionPercent = 0;
    std::int32_t solidPercent = 0;
    std::int32_t layers = 1;
    std::int32_t moves = 8;

    // The cells of one column: the cross-section the flow goes through.
    std::int64_t CrossSection() const { return std::int64_t{rows} * layers; }
    bool operator==(const SimSettings&) const = default;
};

// Columns 1 to ReservoirWidth of a lattice are the reservoir that every tick tops up, columns
// FirstSpecimenColumn to C - 1 the specimen, and column C the exit.
inline constexpr int ReservoirWidth = 8;
inline constexpr int FirstSpecimenColumn = ReservoirWidth + 1;

// The specimen's thickness in cells, the distance the ions cross: columns 9 to C - 1.
constexpr std::int32_t SpecimenThickness(std::int32_t columns) {
    return columns - FirstSpecimenColumn;
}

// Writes the program's defaults: 70 rows, 80 columns, 40 % ions, 50 % solid, one layer, eight
// moves.
void SetDefaultSettings(SimSettings& settings);

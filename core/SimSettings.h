#pragma once

#include <cstdint>

// The four settings of a run. The porosity the user sees is 100 - solidPercent.
struct SimSettings {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t ionPercent = 0;
    std::int32_t solidPercent = 0;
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

// Writes the program's defaults: 70 rows, 80 columns, 40 % ions, 50 % solid.
void SetDefaultSettings(SimSettings& settings);

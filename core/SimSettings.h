#pragma once

#include <cstdint>

// A porosity is set to the hundredth of a percent; the desktop program sets whole percents.
inline constexpr int PorosityDecimals = 2;
inline constexpr std::int32_t HundredthsPerPercent = 100;

// The settings of a run. The porosity the user sees is 100 - solidPercent, less solidHundredths
// hundredths of a percent. One layer and eight moves are the plane lattice of the desktop
// program; more layers make a volume of rows x columns x layers cells, walked with moves
// neighbours (see core/WalkMoves.h).
struct SimSettings {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t ionPercent = 0;
    std::int32_t solidPercent = 0;
    std::int32_t layers = 1;
    std::int32_t moves = 8;
    // Hundredths of a percent of solid beyond solidPercent, 0 to 99: the hundredths of a
    // fractional porosity. Last, so that the settings written {R, C, ions, solid} stay whole.
    std::int32_t solidHundredths = 0;

    // The porosity in hundredths of a percent: 4025 for 40.25 %.
    std::int32_t PorosityHundredths() const {
        return (100 - solidPercent) * HundredthsPerPercent - solidHundredths;
    }
    // Sets solidPercent and solidHundredths from a porosity in hundredths, 0 to 10000.
    void SetPorosityHundredths(std::int32_t porosity);
    // The solid fraction, solidPercent x 0.01 for a whole percent as the program always wrote it.
    double SolidFraction() const { return solidPercent * 0.01 + solidHundredths * 0.0001; }
    // The porosity as a fraction, (100 - solidPercent) x 0.01 for a whole percent as the
    // program always wrote it.
    double PorosityFraction() const {
        return (100 - solidPercent) * 0.01 - solidHundredths * 0.0001;
    }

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

// The length in cells that the flux crosses, from the reservoir's last column, held at the
// reservoir's concentration, to the exit column C, held at none: C - ReservoirWidth. The
// steady-state estimates and the reference divide by it.
constexpr std::int32_t FluxLength(std::int32_t columns) {
    return columns - ReservoirWidth;
}

// Writes the program's defaults: 70 rows, 80 columns, 40 % ions, 50 % solid, one layer, eight
// moves.
void SetDefaultSettings(SimSettings& settings);

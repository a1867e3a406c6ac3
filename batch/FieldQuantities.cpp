/*
 * Derives from a lattice and a walk's diffusivity the pore fractions, the ratios to
 * WalkFreeDiffusivity and the duration of one tick. An absent diffusivity gives an absent result,
 * so the optional values chain without a test by the caller.
 */
#include "batch/FieldQuantities.h"

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"

Porosities MeasurePorosities(const CLattice& lattice, const PoreConnectivity& connectivity) {
    long pore = 0;
    long connected = 0;
    for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
        for (int row = 1; row <= lattice.rows; ++row) {
            pore += lattice.GetCell(row, column) != CellSolid ? 1 : 0;
            connected += connectivity.Carries(row, column) ? 1 : 0;
        }
    }
    // Widened to long before the product, which could overflow an int on a large lattice.
    const long cells = long{lattice.rows} * SpecimenThickness(lattice.columns);
    if (cells <= 0) {
        return {};
    }
    return {static_cast<double>(pore) / static_cast<double>(cells),
            static_cast<double>(connected) / static_cast<double>(cells)};
}

std::optional<double> RelativeDiffusivity(std::optional<double> diffusivity) {
    if (!diffusivity) {
        return std::nullopt;
    }
    return *diffusivity / WalkFreeDiffusivity;
}

std::optional<double> FormationFactor(std::optional<double> diffusivity) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!diffusivity || !(*diffusivity > 0.0)) {
        return std::nullopt;
    }
    return WalkFreeDiffusivity / *diffusivity;
}

std::optional<double> TortuosityFactor(std::optional<double> diffusivity, double porosity) {
    const std::optional<double> formation = FormationFactor(diffusivity);
    if (!formation) {
        return std::nullopt;
    }
    return porosity * *formation;
}

// Grows with the square of the cell: doubling cellSize makes a tick four times longer.
double TickSeconds(double cellSize, double freeDiffusivity) {
    return WalkFreeDiffusivity * cellSize * cellSize / freeDiffusivity;
}

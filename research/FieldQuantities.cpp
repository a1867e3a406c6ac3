#include "research/FieldQuantities.h"

#include <algorithm>
#include <limits>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"

Porosities MeasurePorosities(const CLattice& lattice, const PoreConnectivity& connectivity) {
    long pore = 0;
    long connected = 0;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
            for (int row = 1; row <= lattice.rows; ++row) {
                pore += lattice.GetCell(row, column, layer) != CellSolid ? 1 : 0;
                connected += connectivity.Carries(row, column, layer) ? 1 : 0;
            }
        }
    }
    const long cells = long{lattice.rows} * lattice.layers * SpecimenThickness(lattice.columns);
    if (cells <= 0) {
        return {};
    }
    return {static_cast<double>(pore) / static_cast<double>(cells),
            static_cast<double>(connected) / static_cast<double>(cells)};
}

std::optional<double> RelativeDiffusivity(std::optional<double> diffusivity,
                                          double freeDiffusivity) {
    if (!diffusivity) {
        return std::nullopt;
    }
    return *diffusivity / freeDiffusivity;
}

std::optional<double> FormationFactor(std::optional<double> diffusivity, double freeDiffusivity) {
    if (!diffusivity || !(*diffusivity > 0.0)) {
        return std::nullopt;
    }
    return freeDiffusivity / *diffusivity;
}

std::optional<double> TortuosityFactor(std::optional<double> diffusivity, double porosity,
                                       double freeDiffusivity) {
    const std::optional<double> formation = FormationFactor(diffusivity, freeDiffusivity);
    if (!formation) {
        return std::nullopt;
    }
    return porosity * *formation;
}

std::optional<double> Anisotropy(const std::vector<std::optional<double>>& coefficients) {
    if (coefficients.empty()) {
        return std::nullopt;
    }
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (const std::optional<double>& d : coefficients) {
        if (!d || !(*d > 0.0)) {
            return std::nullopt;
        }
        smallest = std::min(smallest, *d);
        largest = std::max(largest, *d);
    }
    return largest / smallest;
}

double TickSeconds(double cellSize, double freeDiffusivity, int moves) {
    return FreeDiffusivity(moves) * cellSize * cellSize / freeDiffusivity;
}

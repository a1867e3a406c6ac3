/*
 * Counts the pore space of a lattice or of a specimen's phases, and derives the dimensionless
 * ratios and the tick length from a diffusivity. Both counting functions follow one path: the
 * share gives the layers to visit, whole numbers are counted there, Summed adds them over the
 * processes, and only then are they divided by the cells of the whole lattice. The ratio functions
 * are independent of the counting and pass a missing coefficient on as an empty optional.
 */
#include "research/FieldQuantities.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/ParallelTasks.h"
#include "analysis/PoreConnectivity.h"
#include "analysis/SlabExchange.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"
#include "specimen/Specimen.h"

namespace {

// The share's layers of a lattice of layers: the first, the last and the whole lattice's count.
struct CountedLayers {
    int first;
    int last;
    int whole;
};
// Replaces the zeros of a default share by the lattice's own layer count: on 50 layers, the
// default becomes layers 1 to 50 of 50.
CountedLayers Counted(const CountShare& share, int layers) {
    return {share.first, share.last > 0 ? share.last : layers,
            share.wholeLayers > 0 ? share.wholeLayers : layers};
}

// The sum of a count over the processes of the share.
std::int64_t Summed(const CountShare& share, std::int64_t count) {
    return share.exchange ? share.exchange->Total(count) : count;
}

}  // namespace

Porosities MeasurePorosities(const CLattice& lattice, const PoreConnectivity& connectivity,
                             int jobs, const CountShare& share) {
    struct Counts {
        std::int64_t pore = 0;
        std::int64_t connected = 0;
    };
    const CountedLayers layers = Counted(share, lattice.layers);
    const int counted = layers.last - layers.first + 1;
    // Whole numbers, so the sum is the same whichever thread counted which layers.
    const int parts = std::clamp(jobs, 1, counted);
    std::vector<Counts> counts(static_cast<std::size_t>(parts));
    RunInParallel(parts, [&](int part) {
        Counts& own = counts[static_cast<std::size_t>(part)];
        // Consecutive parts meet without gap or overlap, because one part's end is the same
        // expression as the next one's start: 10 layers in 3 parts split at 3 and 6, giving 3, 3
        // and 4 layers. Each part writes only its own entry of counts, so no lock is needed.
        for (int layer = layers.first + counted * part / parts;
             layer < layers.first + counted * (part + 1) / parts; ++layer) {
            for (int column = FirstSpecimenColumn; column < lattice.columns; ++column) {
                for (int row = 1; row <= lattice.rows; ++row) {
                    own.pore += lattice.GetCell(row, column, layer) != CellSolid ? 1 : 0;
                    own.connected += connectivity.Carries(row, column, layer) ? 1 : 0;
                }
            }
        }
    });
    Counts total;
    for (const Counts& part : counts) {
        total.pore += part.pore;
        total.connected += part.connected;
    }
    total.pore = Summed(share, total.pore);
    total.connected = Summed(share, total.connected);
    // The 64-bit first factor keeps the product from overflowing an int. It takes the whole
    // lattice's layers, not the share's, to match the summed counts.
    const std::int64_t cells =
        std::int64_t{lattice.rows} * layers.whole * SpecimenThickness(lattice.columns);
    if (cells <= 0) {
        return {};
    }
    return {static_cast<double>(total.pore) / static_cast<double>(cells),
            static_cast<double>(total.connected) / static_cast<double>(cells)};
}

std::vector<PhaseFraction> MeasurePhaseFractions(const Specimen& specimen,
                                                 const PoreConnectivity& connectivity,
                                                 const CountShare& share) {
    if (!specimen.HasPhases()) {
        return {};
    }
    std::vector<std::int64_t> cells(specimen.Phases().size(), 0);
    std::vector<std::int64_t> connected(cells.size(), 0);
    const CountedLayers layers = Counted(share, specimen.Layers());
    for (int layer = layers.first; layer <= layers.last; ++layer) {
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                // The phase number serves directly as the index into both counts, so it must be
                // below the number of phases.
                const auto phase = static_cast<std::size_t>(specimen.PhaseAt(row, column, layer));
                ++cells[phase];
                // Specimen columns start at 1 while the lattice has others before them: with the
                // first specimen column at 9, column 1 is looked up at 9.
                connected[phase] +=
                    connectivity.Carries(row, FirstSpecimenColumn + column - 1, layer) ? 1 : 0;
            }
        }
    }
    for (std::size_t phase = 0; phase < cells.size(); ++phase) {
        cells[phase] = Summed(share, cells[phase]);
        connected[phase] = Summed(share, connected[phase]);
    }
    const auto total =
        static_cast<double>(std::int64_t{specimen.Rows()} * specimen.Width() * layers.whole);
    std::vector<PhaseFraction> fractions;
    for (std::size_t phase = 0; phase < cells.size(); ++phase) {
        // Both are divided by all the cells, not by the phase's own. A phase with 200 of 1000
        // cells, 150 of them connected, gives 0.2 and 0.15.
        fractions.push_back({static_cast<double>(cells[phase]) / total,
                             static_cast<double>(connected[phase]) / total});
    }
    return fractions;
}

std::optional<double> RelativeDiffusivity(std::optional<double> diffusivity,
                                          double freeDiffusivity) {
    if (!diffusivity) {
        return std::nullopt;
    }
    return *diffusivity / freeDiffusivity;
}

std::optional<double> FormationFactor(std::optional<double> diffusivity, double freeDiffusivity) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!diffusivity || !(*diffusivity > 0.0)) {
        return std::nullopt;
    }
    return freeDiffusivity / *diffusivity;
}

// Porosity times the formation factor: with a free diffusivity of 0.25, a diffusivity of 0.05 and
// a porosity of 0.4, the formation factor is 5 and the result 2.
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
        // One missing or zero axis voids the whole ratio, since the remaining axes alone would
        // understate the anisotropy.
        if (!d || !(*d > 0.0)) {
            return std::nullopt;
        }
        smallest = std::min(smallest, *d);
        largest = std::max(largest, *d);
    }
    // Coefficients 0.2, 0.1 and 0.05 give 4; a single one gives 1.
    return largest / smallest;
}

double TickSeconds(double cellSize, double freeDiffusivity, int moves) {
    // The tick grows with the square of the cell size. If the moves' diffusivity were 0.25, cells
    // of 1e-6 m with 2.03e-9 m² / s would give about 1.23e-4 s.
    return FreeDiffusivity(moves) * cellSize * cellSize / freeDiffusivity;
}

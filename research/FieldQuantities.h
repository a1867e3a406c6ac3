#pragma once

#include <optional>
#include <vector>

class CLattice;
class PoreConnectivity;
class SlabExchange;
class Specimen;

// The layers of a lattice that this process counts when the processes of exchange share it,
// each its own slab: [first, last] of its lattice's layers (from 1), of a whole lattice of
// wholeLayers. The counts are whole numbers summed over the processes, so that the fractions are
// the bits of one process counting alone. By default the lattice is counted whole, alone.
struct CountShare {
    int first = 1;
    int last = 0;         // 0: the lattice's last layer
    int wholeLayers = 0;  // 0: the lattice's
    SlabExchange* exchange = nullptr;
};

// The pore fractions of a lattice's specimen columns (9 to C - 1, every layer): of every cell
// that is not solid (ions are pore space), and of the pore cells whose cluster joins reservoir
// and exit. Counted on up to jobs threads, layer by layer.
struct Porosities {
    double realised = 0.0;
    double connected = 0.0;
};
Porosities MeasurePorosities(const CLattice& lattice, const PoreConnectivity& connectivity,
                             int jobs = 1, const CountShare& share = {});

// Of one phase of a specimen (Specimen::Phases), over all its cells: the fraction that is of
// the phase, and the fraction that is of the phase and in the cluster joining reservoir and exit.
struct PhaseFraction {
    double fraction = 0.0;
    double connected = 0.0;
    bool operator==(const PhaseFraction&) const = default;
};
// Each phase's, in the order of the specimen's phases, on the lattice it fills; none without
// phases.
std::vector<PhaseFraction> MeasurePhaseFractions(const Specimen& specimen,
                                                 const PoreConnectivity& connectivity,
                                                 const CountShare& share = {});

// What the field calls an effective diffusivity D of the specimen (cells² per tick), against
// the free diffusivity D0 of the walk's moves (FreeDiffusivity): D / D0.
std::optional<double> RelativeDiffusivity(std::optional<double> diffusivity,
                                          double freeDiffusivity);
// D0 / D; none unless D > 0.
std::optional<double> FormationFactor(std::optional<double> diffusivity, double freeDiffusivity);
// ε D0 / D, ε the porosity; none unless D > 0.
std::optional<double> TortuosityFactor(std::optional<double> diffusivity, double porosity,
                                       double freeDiffusivity);

// The anisotropy of the coefficients along the axes: the largest over the smallest; none unless
// every axis has one above 0 (an axis that does not percolate has none).
std::optional<double> Anisotropy(const std::vector<std::optional<double>>& coefficients);

// Physical units, on request: the free diffusivity of chloride in water at 25 °C, in m² / s,
// the default D0 that a cell size turns ticks into seconds with.
inline constexpr double ChlorideFreeDiffusivity = 2.03e-9;

// The length of a tick in seconds for cells of cellSize metres and a liquid of free
// diffusivity freeDiffusivity m² / s: the tick at which the D0 of the walk's moves is that
// diffusivity, D0 (cells² / tick) × cellSize² / freeDiffusivity.
double TickSeconds(double cellSize, double freeDiffusivity, int moves);

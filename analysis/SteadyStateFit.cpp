/*
 * Fits a straight line to a run's cumulative exits against time and turns its slope and intercept
 * into two estimates of transport. Observe feeds the fit and the density sum together, tick by
 * tick; after the window, the fit and Concentration supply what EstimateSteadyState needs.
 */
#include "analysis/SteadyStateFit.h"

#include "core/Lattice.h"

void LineFit::Add(double x, double y) {
    if (count == 0) {
        originX = x;
        originY = y;
    }
    ++count;
    x -= originX;
    y -= originY;
    const double dx = x - meanX;
    meanX += dx / static_cast<double>(count);
    meanY += (y - meanY) / static_cast<double>(count);
    // With the updated mean of y and the old deviation of x, the co-moments stay exact.
    sxx += dx * (x - meanX);
    sxy += dx * (y - meanY);
}

SteadyStateEstimates EstimateSteadyState(const LineFit& cumulativeExits, double concentration,
                                         std::int64_t crossSection, int columns) {
    SteadyStateEstimates estimates;
    // Written as a negation so that a NaN concentration is turned away along with zero and
    // negative ones.
    if (cumulativeExits.Count() < 2 || !(concentration > 0.0)) {
        return estimates;
    }
    const double thickness = static_cast<double>(FluxLength(columns));
    const double rate = cumulativeExits.Slope();
    estimates.flux = rate / concentration / static_cast<double>(crossSection) * thickness;
    if (rate > 0.0) {
        // The line meets zero at -intercept / slope: slope 2 and intercept -100 give a lag of 50,
        // and thickness 30 then gives 900 / 300 = 3.
        const double lag = -cumulativeExits.Intercept() / rate;
        if (lag > 0.0) {
            estimates.timeLag = thickness * thickness / (6.0 * lag);
        }
    }
    return estimates;
}

void SteadyStateWindow::Observe(std::int64_t elapsed, std::int64_t cumulativeExits,
                                const CLattice& lattice) {
    if (elapsed <= first || elapsed > last) {
        return;
    }
    fit.Add(static_cast<double>(elapsed), static_cast<double>(cumulativeExits));
    std::int64_t ions = 0;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            ions += lattice.GetCell(row, ReservoirWidth, layer) == CellIon ? 1 : 0;
        }
    }
    densitySum += static_cast<double>(ions) /
                  static_cast<double>(std::int64_t{lattice.rows} * lattice.layers);
}

std::optional<double> SteadyStateWindow::Concentration() const {
    if (fit.Count() == 0) {
        return std::nullopt;
    }
    // Observe adds one density per fitted point, so the fit's count also counts the densities.
    return densitySum / static_cast<double>(fit.Count());
}

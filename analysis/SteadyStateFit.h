#pragma once

#include <cstdint>
#include <optional>

class CLattice;

// Least-squares straight line y = intercept + slope x through points added one at a time,
// with running means and co-moments (Welford) measured from the first point, so that long
// series far from the origin keep their precision.
class LineFit {
  public:
    void Add(double x, double y);

    std::int64_t Count() const { return count; }
    // Needs two distinct x values.
    double Slope() const { return sxy / sxx; }
    // The line's value at x = 0.
    double Intercept() const { return (meanY + originY) - Slope() * (meanX + originX); }

  private:
    double originX = 0.0;
    double originY = 0.0;
    std::int64_t count = 0;
    double meanX = 0.0;
    double meanY = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
};

// The steady-state estimates of one run, in cells^2 per tick, from the fit of its cumulative
// exits against elapsed ticks over a window and the concentration measured over that window.
struct SteadyStateEstimates {
    // Crossing rate / concentration / cross-section x thickness: Fick's first law.
    std::optional<double> flux;
    // thickness^2 / (6 t_lag), t_lag where the fitted line crosses zero: the time-lag method.
    std::optional<double> timeLag;
};

// The thickness is the distance from reservoir column 8 to exit column C, C - 8 columns, and
// the cross-section the cells of one column, R x L (R on a plane lattice). No flux estimate
// without two points in the fit or without ions at the reservoir; no time-lag estimate unless
// both the crossing rate and the lag are positive.
SteadyStateEstimates EstimateSteadyState(const LineFit& cumulativeExits, double concentration,
                                         std::int64_t crossSection, int columns);

// Watches one run tick by tick and keeps what the estimates need over the window of elapsed
// ticks (first, last]: the fit of the cumulative exits and the mean ion density of column 8
// over its R x L cells.
class SteadyStateWindow {
  public:
    SteadyStateWindow(std::int64_t firstTick, std::int64_t lastTick)
        : first(firstTick), last(lastTick) {}

    // Called after every tick with the ticks elapsed, the exits so far and the lattice, whose
    // column 8 it counts inside the window only.
    void Observe(std::int64_t elapsed, std::int64_t cumulativeExits, const CLattice& lattice);

    const LineFit& Fit() const { return fit; }
    // Mean ion density of column 8 over the window; no value before the window.
    std::optional<double> Concentration() const;

  private:
    std::int64_t first;
    std::int64_t last;
    LineFit fit;
    double densitySum = 0.0;
};

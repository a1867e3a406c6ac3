/*
 * Works out the tick counts a replica may stop at and judges whether a run of one such length had
 * settled. A LengthWindow turns percentages into tick bounds, and Observe records the exits at
 * those bounds. Steady compares these counts, so it means something only once the last tick has
 * been observed.
 */
#include "research/RunLength.h"

#include <cmath>

#include "core/BreakthroughSeries.h"
#include "research/RunOptions.h"

std::int64_t FirstLength(const SimSettings& settings, WalkKind walk) {
    return walk == WalkKind::Tracer ? TracerFirstTicks : ExpectedTicks(settings);
}

std::vector<std::int64_t> RunLengths(const std::optional<std::int64_t>& ticks,
                                     const SimSettings& settings, WalkKind walk) {
    if (ticks) {
        return {*ticks};
    }
    std::vector<std::int64_t> lengths = {FirstLength(settings, walk)};
    const int doublings = walk == WalkKind::Tracer ? TracerDoublings : AutoDoublings;
    // Testing against half of MaxTicks before doubling keeps the product within the limit; a first
    // length of 0 stays the only entry.
    for (int doubling = 0;
         doubling < doublings && lengths.back() > 0 && lengths.back() <= RunLimits::MaxTicks / 2;
         ++doubling) {
        lengths.push_back(lengths.back() * 2);
    }
    return lengths;
}

// Members initialise in declaration order, middle before last, so middle works out the end itself.
// With 1000 ticks and 50 to 100 percent: 500, 750, 1000.
LengthWindow::LengthWindow(std::int64_t ticks, const EstimateWindow& percent)
    : length(ticks),
      first(ticks * percent.from / 100),
      middle(first + (ticks * percent.to / 100 - first) / 2),
      last(ticks * percent.to / 100),
      window(first, last) {}

void LengthWindow::Observe(std::int64_t elapsed, std::int64_t cumulativeExits,
                           const CLattice& lattice) {
    window.Observe(elapsed, cumulativeExits, lattice);
    // Matches are exact, so a skipped tick would leave its count at 0.
    if (elapsed == first) {
        exitsAtFirst = cumulativeExits;
    }
    if (elapsed == middle) {
        exitsAtMiddle = cumulativeExits;
    }
    if (elapsed == last) {
        exitsAtLast = cumulativeExits;
    }
}

bool LengthWindow::Steady() const {
    const LineFit& fit = window.Fit();
    const double early = static_cast<double>(exitsAtMiddle - exitsAtFirst);
    const double late = static_cast<double>(exitsAtLast - exitsAtMiddle);
    const double earlyTicks = static_cast<double>(middle - first);
    const double lateTicks = static_cast<double>(last - middle);
    if (fit.Count() < 2 || !(fit.Slope() > 0.0) || earlyTicks <= 0 || lateTicks <= 0 ||
        early + late < SteadyCriterion::MinExits) {
        return false;
    }
    // A line that crosses zero at or before the start has no lag to wait for.
    const double lag = -fit.Intercept() / fit.Slope();
    // With slope 0.5 and intercept -100 the lag is 200, so the window must start at tick 600 or
    // later.
    if (static_cast<double>(first) < SteadyCriterion::LagsBefore * lag) {
        return false;
    }
    const double rise = late / lateTicks - early / earlyTicks;
    // A Poisson count's variance is the count itself. With 200 then 260 exits over 100 ticks each,
    // rise is 0.6 and error about 0.214, which passes (0.6 against 0.643).
    const double error =
        std::sqrt(early / (earlyTicks * earlyTicks) + late / (lateTicks * lateTicks));
    return rise <= SteadyCriterion::RiseTolerance * error;
}

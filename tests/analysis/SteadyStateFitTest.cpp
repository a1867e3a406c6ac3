/*
 * Checks the line fitted to a cumulative count and the estimates drawn from it. SteadySeries makes
 * points on an exact line, so the fit's slope and time-axis crossing are known beforehand and
 * EstimateSteadyState can be checked by hand. The last test feeds a SteadyStateWindow tick by
 * tick, then reads its fit and its concentration.
 */
#include <gtest/gtest.h>

#include "analysis/SteadyStateFit.h"
#include "core/Lattice.h"

namespace {

// The cumulative count of a steady run: rate J, crossing the time axis at lag, sampled at
// every tick of (first, last].
LineFit SteadySeries(double rate, double lag, std::int64_t first, std::int64_t last) {
    LineFit fit;
    for (std::int64_t t = first + 1; t <= last; ++t) {
        fit.Add(static_cast<double>(t), rate * (static_cast<double>(t) - lag));
    }
    return fit;
}

TEST(SteadyStateFit, RecoversRateAndLagOfASyntheticSeries) {
    struct Case {
        double rate;
        double lag;
        std::int64_t first;
        std::int64_t last;
    };
    // The third case starts at tick 2000000000, whose square, 4e18, is beyond the integers a
    // double holds exactly; a fit that lost digits in sums of such squares would miss the
    // tolerances.
    for (const Case c : {Case{0.05, 1200.0, 30000, 60000}, Case{2.5, 10.0, 100, 300},
                         Case{0.01, 5.0e5, 2000000000, 2000100000}}) {
        const LineFit fit = SteadySeries(c.rate, c.lag, c.first, c.last);
        EXPECT_NEAR(fit.Slope(), c.rate, 1e-9 * c.rate) << c.first;
        EXPECT_NEAR(-fit.Intercept() / fit.Slope(), c.lag, 1e-6 * c.lag) << c.first;
    }
}

TEST(SteadyStateFit, EstimatesUseTheThicknessFromColumnEightToTheExit) {
    const int rows = 70;
    const int columns = 80;
    const double concentration = 0.42;
    const LineFit fit = SteadySeries(0.9, 3000.0, 30000, 60000);
    const SteadyStateEstimates estimates = EstimateSteadyState(fit, concentration, rows, columns);
    ASSERT_TRUE(estimates.flux);
    ASSERT_TRUE(estimates.timeLag);
    // The thickness is 80 - 8 = 72 columns, so the flux is 0.9 / 0.42 / 70 x 72 = 2.204 and the
    // other estimate 5184 / 18000 = 0.288.
    EXPECT_NEAR(*estimates.flux, 0.9 / concentration / rows * 72, 1e-9);
    EXPECT_NEAR(*estimates.timeLag, 72.0 * 72.0 / (6 * 3000.0), 1e-6);
}

TEST(SteadyStateFit, NoEstimateWithoutTheDataForIt) {
    LineFit one;
    // A single point fixes no slope, and the zero concentration further down would be a divisor of
    // the flux.
    one.Add(10, 3);
    EXPECT_FALSE(EstimateSteadyState(one, 0.4, 10, 20).flux);

    const LineFit steady = SteadySeries(1.0, 50.0, 100, 200);
    EXPECT_FALSE(EstimateSteadyState(steady, 0.0, 10, 20).flux);

    // Nothing crosses: a flux of 0 is an estimate, a lag is not.
    const LineFit flat = SteadySeries(0.0, 0.0, 100, 200);
    const SteadyStateEstimates none = EstimateSteadyState(flat, 0.4, 10, 20);
    ASSERT_TRUE(none.flux);
    EXPECT_NEAR(*none.flux, 0.0, 1e-12);
    EXPECT_FALSE(none.timeLag);

    // A line that crosses zero before the run began gives no lag.
    EXPECT_FALSE(EstimateSteadyState(SteadySeries(1.0, -20.0, 100, 200), 0.4, 10, 20).timeLag);
}

TEST(SteadyStateWindow, ReadsTheWindowOnlyAndColumnEightsDensity) {
    const SimSettings settings{10, 20, 40, 0};
    CLattice lattice(settings);
    lattice.Clear();
    for (int row = 1; row <= 4; ++row) {
        lattice.SetCell(row, ReservoirWidth, CellIon);
    }
    lattice.SetCell(9, ReservoirWidth - 1, CellIon);  // column 7 does not count
    SteadyStateWindow window(4, 8);
    EXPECT_FALSE(window.Concentration());
    // The count follows the same line inside and outside the window, so the slope cannot show
    // which ticks were used; the number of points does. Four ions in ten rows give the 0.4.
    for (std::int64_t elapsed = 1; elapsed <= 12; ++elapsed) {
        window.Observe(elapsed, 3 * elapsed, lattice);
    }
    EXPECT_EQ(window.Fit().Count(), 4);  // elapsed 5 to 8
    EXPECT_NEAR(window.Fit().Slope(), 3.0, 1e-12);
    ASSERT_TRUE(window.Concentration());
    EXPECT_DOUBLE_EQ(*window.Concentration(), 0.4);
}

}  // namespace

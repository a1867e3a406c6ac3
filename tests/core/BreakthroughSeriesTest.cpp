// The run's scale, the breakthrough series and the coefficient estimate.

#include <gtest/gtest.h>

#include <vector>

#include "core/BreakthroughSeries.h"
#include "core/FixedFormat.h"
#include "core/Lattice.h"
#include "core/SimSettings.h"
#include "tests/core/CoreTestSupport.h"

namespace {

TEST(Settings, DefaultsAre70By80At40PercentIonsAnd50PercentSolid) {
    // The starting values differ from every default, so a field that SetDefaultSettings left alone
    // would fail its check.
    SimSettings settings = MakeSettings(1, 2, 3, 4);
    SetDefaultSettings(settings);
    EXPECT_EQ(settings.rows, 70);
    EXPECT_EQ(settings.columns, 80);
    EXPECT_EQ(settings.ionPercent, 40);
    EXPECT_EQ(settings.solidPercent, 50);
}

// The porosity enters the expected length and the full scale as a fraction, hundredths and all:
// values worked out in exact rational arithmetic, none of them near a whole number.
TEST(RunScale, AFractionalPorosityEntersAsAFraction) {
    struct Case {
        // In hundredths of a percent: 4050 is 40.50%, and 1 is 0.01%.
        int porosityHundredths;
        int expectedSamples;
        int fullScale;
    };
    for (const Case& c : {Case{4050, 2910, 5300}, Case{4025, 2936, 5313}, Case{9999, 442, 1988},
                          Case{1, 16802095, 7553}}) {
        SimSettings settings = MakeSettings(70, 80, 40, 0);
        settings.SetPorosityHundredths(c.porosityHundredths);
        // The scale is computed without building a lattice, which would allocate one entry per
        // expected sample: about 16.8 million for the 0.01% case.
        const RunScale scale = ComputeRunScale(settings);
        EXPECT_EQ(scale.expectedSamples, c.expectedSamples) << c.porosityHundredths;
        EXPECT_EQ(scale.fullScale, c.fullScale) << c.porosityHundredths;
    }
}

TEST(RunScale, ConstructionGivesTheExpectedSamplesAndFullScale) {
    struct Case {
        int rows;
        int columns;
        int ionPercent;
        int solidPercent;
        int expectedSamples;
        int fullScale;
    };
    // The last case has no pores. Its expected length is 0, although lengths grow steeply as
    // porosity nears zero, so full solidity is a case of its own. The full scale stays positive
    // there.
    const Case cases[] = {
        {70, 80, 40, 50, 2122, 4771},
        {40, 52, 1, 0, 162, 17},
        {100, 140, 100, 99, 567818, 49413},
        {70, 80, 40, 100, 0, 7554},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << ", " << c.ionPercent
                                        << "% ions, " << c.solidPercent << "% solid");
        const SimSettings settings = MakeSettings(c.rows, c.columns, c.ionPercent, c.solidPercent);
        const RunScale scale = ComputeRunScale(settings);
        EXPECT_EQ(scale.expectedSamples, c.expectedSamples);
        EXPECT_EQ(scale.fullScale, c.fullScale);

        const CLattice lattice(settings);
        EXPECT_EQ(lattice.expectedSamples, c.expectedSamples);
        EXPECT_EQ(lattice.fullScale, c.fullScale);
        EXPECT_EQ(lattice.rows, c.rows);
        EXPECT_EQ(lattice.columns, c.columns);
        EXPECT_EQ(lattice.series.sampleCount, 0);
        // The vector has its full length from the start; sampleCount alone tells how many entries
        // have been recorded.
        EXPECT_EQ(lattice.series.samples.size(), static_cast<std::size_t>(c.expectedSamples));
        EXPECT_EQ(lattice.particleCount, 0);
        EXPECT_EQ(CellGrid(lattice),
                  std::vector<CellCode>(static_cast<std::size_t>(c.rows * c.columns), CellEmpty));
        // -1.0 means that there is no estimate yet, as distinct from 0.0, a real estimate for a
        // run without crossings.
        EXPECT_EQ(lattice.GetCoefficient(), -1.0);
    }
}

class Series : public testing::Test {
  protected:
    // Defaults is static, so it can be called here before any member exists. Each test gets a
    // fresh fixture, hence an empty series.
    Series() : lattice(Defaults()) {}

    static SimSettings Defaults() {
        SimSettings settings;
        SetDefaultSettings(settings);
        return settings;
    }

    // Records ticks first to last, each with exits(tick) exits.
    template <typename Exits>
    void Record(int first, int last, Exits exits) {
        // Both ends are included. A series has to begin with tick 0, because later ticks are
        // ignored while it is empty.
        for (int tick = first; tick <= last; ++tick) {
            lattice.RecordExits(tick, exits(tick), Concentration);
        }
    }

    std::vector<int> Samples() const {
        // Copies only the recorded part, leaving out the unused entries up to the expected length.
        return {lattice.series.samples.begin(),
                lattice.series.samples.begin() + lattice.series.sampleCount};
    }

    // The default 40% of ions as a fraction; the estimate is divided by it.
    static constexpr double Concentration = 0.4;
    CLattice lattice;
};

TEST_F(Series, TickZeroStartsTheFirstSample) {
    lattice.RecordExits(0, 5, Concentration);
    EXPECT_EQ(Samples(), std::vector<int>{5});

    // Tick 0 starts afresh, whatever the series held.
    Record(1, 60, [](int) { return 1; });
    // By now the series holds 34, 64 and 65. Tick 0 drops all three and leaves a single sample
    // with its own 2 exits.
    lattice.RecordExits(0, 2, Concentration);
    EXPECT_EQ(Samples(), std::vector<int>{2});
}

TEST_F(Series, ASampleStartsFromThePreviousValueBeforeTheTicksExitsAreAdded) {
    lattice.RecordExits(0, 7, Concentration);
    Record(1, 29, [](int) { return 0; });
    // Tick 30 opens the second sample with the 7 carried over, then adds its own 2 to make 9.
    // Ticks 31 and 59 later raise it to 13, while the first sample stays at 7.
    lattice.RecordExits(30, 2, Concentration);
    EXPECT_EQ(Samples(), (std::vector<int>{7, 9}));
    lattice.RecordExits(31, 1, Concentration);
    lattice.RecordExits(59, 3, Concentration);
    EXPECT_EQ(Samples(), (std::vector<int>{7, 13}));
}

TEST_F(Series, ANonZeroTickOnAnEmptySeriesIsIgnored) {
    // 30 and 900 are ticks that would open a sample in a running series, and 63659 is the last
    // tick of the run; none of them can start one.
    for (int tick : {1, 29, 30, 45, 900, 63659}) {
        SCOPED_TRACE(tick);
        CLattice fresh(Defaults());
        fresh.RecordExits(tick, 4, Concentration);
        EXPECT_EQ(fresh.series.sampleCount, 0);
        EXPECT_EQ(fresh.series.samples, std::vector<int>(2122, 0));
        EXPECT_EQ(fresh.GetCoefficient(), -1.0);
    }
}

TEST_F(Series, ASteadyThreePerSampleEstimates0Point253571) {
    // 3 crossings in every sample, all at the first tick of the sample.
    const auto three = [](int tick) { return tick % 30 == 0 ? 3 : 0; };
    Record(0, 899, three);
    EXPECT_EQ(lattice.series.sampleCount, 30);
    // The estimate compares samples 15 apart over 15 positions. With 30 samples the earliest
    // comparison would need an entry before the first one.
    EXPECT_EQ(lattice.GetCoefficient(), -1.0) << "30 samples give no estimate yet";

    lattice.RecordExits(900, 3, Concentration);
    EXPECT_EQ(lattice.series.sampleCount, 31);
    // At 31 samples, each of the 15 differences spans 15 samples of 3 crossings, so the sum is 15
    // * 45 = 675. The comparison below is exact, so reordering these factors could change the last
    // bit and fail it.
    const double expected = 675 * 0.00014814814814814815 / 0.4 / 70 * 71;
    EXPECT_EQ(lattice.GetCoefficient(), expected);
    EXPECT_NEAR(lattice.GetCoefficient(), 0.253571, 1e-6);
    EXPECT_EQ(FormatFixed6(lattice.GetCoefficient()), "0.253571");

    // Steady growth keeps the estimate; ticks between sample starts do not re-estimate.
    Record(901, 1799, three);
    EXPECT_EQ(lattice.GetCoefficient(), expected);
}

TEST_F(Series, TheEstimateReadsTheWindowOfTheLast29CompleteSamples) {
    // Sample k receives k * k crossings, so samples[k] = 0 + 1 + 4 + ... + k * k. At the start of
    // sample n the estimate sums samples[k] - samples[k - 15] for k = n - 16 to n - 2.
    const auto cumulative = [](long long k) { return k * (k + 1) * (2 * k + 1) / 6; };
    // Steady growth would give the same sum for a window shifted by one; squared growth does not.
    // Ticks 0 to 1200 check every window from n = 31 to n = 41.
    for (int tick = 0; tick <= 1200; ++tick) {
        const int sample = tick / 30;
        lattice.RecordExits(tick, tick % 30 == 0 ? sample * sample : 0, Concentration);
        // An estimate is made only at the tick that opens a sample, and first when the one with
        // index 30 opens.
        if (tick % 30 != 0 || sample < 30) {
            continue;
        }
        const int n = sample + 1;
        ASSERT_EQ(lattice.series.sampleCount, n);
        long long sum = 0;
        // For n = 31, k runs from 15 to 29 and k - 15 from 0 to 14. The first term is 1240 - 0 and
        // the last 8555 - 1015; the sample just opened, index 30, is not read.
        for (int k = n - 16; k <= n - 2; ++k) {
            sum += cumulative(k) - cumulative(k - 15);
        }
        EXPECT_EQ(lattice.GetCoefficient(),
                  static_cast<int>(sum) * 0.00014814814814814815 / 0.4 / 70 * 71)
            << "n = " << n;
    }
}

TEST_F(Series, NoCrossingsGiveAnEstimateOfZero) {
    // Tick 900 opens the 31st sample, the first moment at which an estimate can replace -1.0.
    Record(0, 900, [](int) { return 0; });
    EXPECT_EQ(lattice.GetCoefficient(), 0.0);
}

TEST_F(Series, RecordingStopsAtTheExpectedEndOfTheRun) {
    // With the defaults 2122 samples: the last starts at tick 63630, recording stops at 63660.
    Record(0, 63629, [](int tick) { return tick % 7 == 0 ? 1 : 0; });
    lattice.RecordExits(63630, 1, Concentration);
    const double lastEstimate = lattice.GetCoefficient();
    // Without this, the final comparison could pass with no estimate ever made.
    ASSERT_NE(lastEstimate, -1.0);
    Record(63631, 63659, [](int) { return 1; });
    const std::vector<int> complete = Samples();
    ASSERT_EQ(complete.size(), 2122u);

    // These ticks include 63660 and 63690, which would open further samples if recording went on,
    // beyond the 2122 entries allocated.
    Record(63660, 64000, [](int) { return 5; });
    EXPECT_EQ(Samples(), complete);
    EXPECT_EQ(lattice.GetCoefficient(), lastEstimate);
}

TEST(SeriesWithoutPorosity, RecordsNothing) {
    CLattice lattice(MakeSettings(70, 80, 40, 100));
    ASSERT_EQ(lattice.expectedSamples, 0);
    for (int tick = 0; tick < 1000; ++tick) {
        // With no expected samples even tick 0 records nothing; the vector has no entry to hold
        // it.
        lattice.RecordExits(tick, 3, 0.4);
    }
    EXPECT_EQ(lattice.series.sampleCount, 0);
    EXPECT_EQ(lattice.GetCoefficient(), -1.0);
}

}  // namespace

/*
 * Checks the summary of a sample, the Student quantile behind its interval and the Wilson interval
 * of a proportion against worked or tabulated numbers.
 */
#include <gtest/gtest.h>

#include "analysis/Statistics.h"

namespace {

TEST(Statistics, MeanSpreadAndStudentInterval) {
    const Summary s = Summarize({1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(s.n, 4);
    EXPECT_DOUBLE_EQ(s.mean, 2.5);
    // The squared deviations add up to 5, and 5 / 3 has the root 1.29099: the divisor is n - 1,
    // not n.
    EXPECT_NEAR(s.sd, 1.2909944487, 1e-9);
    // t(0.975, 3) = 3.1824; half-width 3.1824 x sd / 2.
    EXPECT_NEAR(s.ciLow, 2.5 - 3.1824 * 1.2909944487 / 2, 1e-9);
    // The tolerance ties the interval to the four-decimal 3.1824: a quantile of 3.182446 would
    // move each bound by about 3e-5 and fail.
    EXPECT_NEAR(s.ciHigh, 2.5 + 3.1824 * 1.2909944487 / 2, 1e-9);
}

TEST(Statistics, OneValueHasNoSpreadAndNoneHasNothing) {
    const Summary one = Summarize({0.7});
    EXPECT_EQ(one.n, 1);
    EXPECT_DOUBLE_EQ(one.mean, 0.7);
    EXPECT_EQ(Summarize({}).n, 0);
}

TEST(Statistics, StudentQuantileAgreesWithTheTables) {
    struct Case {
        int dof;
        double quantile;
    };
    for (const Case c : {Case{1, 12.7062}, Case{7, 2.3646}, Case{30, 2.0423}, Case{40, 2.0211},
                         Case{60, 2.0003}, Case{120, 1.9799}, Case{100000, 1.9600}}) {
        EXPECT_NEAR(StudentT975(c.dof), c.quantile, 1e-4) << c.dof;
    }
}

TEST(Statistics, WilsonIntervalAgreesWithPublishedValues) {
    // Newcombe (1998), Statistics in Medicine 17, table II, method 3, to four decimals; and the
    // ends, where one bound is the proportion itself.
    struct Case {
        int successes;
        int trials;
        double low;
        double high;
    };
    // With no success the upper bound is z² / (n + z²): for 0 of 20, 3.8415 / 23.8415 = 0.1611.
    // Ten of ten mirrors this, with 10 / 13.8415 = 0.7225 below.
    const Case cases[] = {
        {81, 263, 0.2553, 0.3662}, {15, 148, 0.0624, 0.1605}, {0, 20, 0.0, 0.1611},
        {1, 29, 0.0061, 0.1718},   {5, 10, 0.2366, 0.7634},   {10, 10, 0.7225, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.successes << "/" << c.trials);
        const Proportion p = WilsonInterval(c.successes, c.trials);
        EXPECT_DOUBLE_EQ(p.value, static_cast<double>(c.successes) / c.trials);
        EXPECT_NEAR(p.ciLow, c.low, 5e-5);
        EXPECT_NEAR(p.ciHigh, c.high, 5e-5);
        EXPECT_GE(p.ciLow, 0.0);
        EXPECT_LE(p.ciHigh, 1.0);
    }
    // These bounds must be exact, with no rounding residue.
    EXPECT_EQ(WilsonInterval(0, 20).ciLow, 0.0);
    EXPECT_EQ(WilsonInterval(10, 10).ciHigh, 1.0);
}

}  // namespace

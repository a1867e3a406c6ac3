#include "analysis/Statistics.h"

#include <cmath>

namespace {

// The 97.5 % quantile of the standard normal distribution.
constexpr double Z975 = 1.959963984540054;

// Student's t, 97.5 % quantile, for 1 to 30 degrees of freedom.
constexpr double T975[30] = {12.7062, 4.3027, 3.1824, 2.7764, 2.5706, 2.4469, 2.3646, 2.3060,
                             2.2622,  2.2281, 2.2010, 2.1788, 2.1604, 2.1448, 2.1314, 2.1199,
                             2.1098,  2.1009, 2.0930, 2.0860, 2.0796, 2.0739, 2.0687, 2.0639,
                             2.0595,  2.0555, 2.0518, 2.0484, 2.0452, 2.0423};

}  // namespace

double StudentT975(int dof) {
    if (dof < 1) {
        return NAN;
    }
    if (dof <= 30) {
        return T975[dof - 1];
    }
    // Beyond the table, the Cornish-Fisher expansion around the normal quantile is good to
    // better than 1e-4.
    const double z = Z975;
    const double n = dof;
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n) +
           (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n);
}

Summary Summarize(const std::vector<double>& values) {
    Summary summary;
    summary.n = static_cast<int>(values.size());
    if (summary.n == 0) {
        return summary;
    }
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    summary.mean = sum / summary.n;
    if (summary.n < 2) {
        return summary;
    }
    double squares = 0.0;
    for (const double v : values) {
        squares += (v - summary.mean) * (v - summary.mean);
    }
    summary.sd = std::sqrt(squares / (summary.n - 1));
    const double halfWidth = StudentT975(summary.n - 1) * summary.sd / std::sqrt(summary.n);
    summary.ciLow = summary.mean - halfWidth;
    summary.ciHigh = summary.mean + halfWidth;
    return summary;
}

Proportion WilsonInterval(int successes, int trials) {
    if (trials < 1) {
        return {};
    }
    const double n = trials;
    const double p = successes / n;
    const double z2 = Z975 * Z975;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z975 / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    // At p = 0 or 1 one bound is the proportion itself; rounding must not move it off.
    return {p, successes == 0 ? 0.0 : centre - half, successes == trials ? 1.0 : centre + half};
}

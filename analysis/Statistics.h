#pragma once

#include <vector>

// Mean, sample standard deviation and 95 % confidence interval of the mean of independent
// values, the interval from Student's t with n - 1 degrees of freedom.
struct Summary {
    int n = 0;
    double mean = 0.0;
    double sd = 0.0;      // meaningful when n >= 2
    double ciLow = 0.0;   // meaningful when n >= 2
    double ciHigh = 0.0;  // meaningful when n >= 2
};

// Summarises values; n is 0 for no value, and sd and the interval need two values.
Summary Summarize(const std::vector<double>& values);

// The 97.5 % quantile of Student's t with dof >= 1 degrees of freedom, to four decimals.
double StudentT975(int dof);

// A proportion of successes among trials with its Wilson 95 % score interval, which stays
// within [0, 1] and keeps its coverage for few trials and for proportions near 0 or 1.
struct Proportion {
    double value = 0.0;
    double ciLow = 0.0;
    double ciHigh = 0.0;
};

// successes / trials, for 0 <= successes <= trials and trials >= 1.
Proportion WilsonInterval(int successes, int trials);

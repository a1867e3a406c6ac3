#pragma once

#include <cstdint>
#include <vector>

// Cumulative exit counts, one sample started every 30 ticks. samples[k] receives the exits of
// ticks 30k to 30k + 29 on top of samples[k - 1]; the last sample, index sampleCount - 1, is the
// one in progress. The array is sized once, for the run's expected number of samples.
struct BreakthroughSeries {
    std::int32_t sampleCount = 0;
    std::vector<std::int32_t> samples;
};

inline constexpr int TicksPerSample = 30;

struct SimSettings;

// The two numbers that scale a run and its plot, fixed when its lattice is built.
struct RunScale {
    // Expected length of the run in samples: the series' capacity and the plot's x full scale.
    std::int32_t expectedSamples = 0;
    // Cumulative count at the top of the plot's y axis.
    std::int32_t fullScale = 0;
};

// The run's scale from its settings; expectedSamples is 0 when the porosity is 0.
RunScale ComputeRunScale(const SimSettings& settings);

// The expected length of a run in ticks: its expected samples, 30 ticks each.
std::int64_t ExpectedTicks(const SimSettings& settings);

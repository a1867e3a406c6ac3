#pragma once

#include <cstdint>
#include <vector>

class TracerWalk;

// What a tracer walk says of the pore space's diffusivity along one axis, in cells² per tick:
// the rate at which its walkers' mean squared displacement grows between two sample ticks,
// (MSD(end) − MSD(start)) / (2 (end − start)), over each group of walkers, and their mean (the
// groups have as many walkers each, so that is the rate over every walker). Read over the second
// half of a walk, it leaves out the fast early spread that makes MSD / 2t run high for long.
struct TracerAxisEstimate {
    double diffusivity = 0.0;
    std::vector<double> groups;
};

// Between sample ticks start < end of the walk.
TracerAxisEstimate EstimateTracerAxis(const TracerWalk& walk, int axis, std::int64_t start,
                                      std::int64_t end);
// Over the second half of the walk: from TracerSampleTick(ticks, 4) to its ticks.
TracerAxisEstimate EstimateTracerAxis(const TracerWalk& walk, int axis);
// Over the half before: from sample 8 to sample 4, the estimate the walk gave at half its
// length (the walk must be 8 ticks long at least, so that they differ).
TracerAxisEstimate EstimateTracerAxisAtHalf(const TracerWalk& walk, int axis);

// The mean squared displacement along axis over every walker at each of the walk's sample
// ticks (TracerSampleTicks of its ticks), in cells².
std::vector<double> TracerMeanSquaredShifts(const TracerWalk& walk, int axis);

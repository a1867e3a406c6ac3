/*
 * Derives diffusivities from the squared displacements a walk has summed at its sample ticks. The
 * two shorter calls only choose a pair of ticks; the four-argument one does the arithmetic, group
 * by group.
 */
#include "analysis/TracerEstimate.h"

#include "analysis/Statistics.h"
#include "analysis/TracerWalk.h"

TracerAxisEstimate EstimateTracerAxis(const TracerWalk& walk, int axis, std::int64_t start,
                                      std::int64_t end) {
    const auto groupWalkers = static_cast<double>(walk.Walkers() / TracerGroups);
    const auto span = static_cast<double>(end - start);
    TracerAxisEstimate estimate;
    for (int g = 0; g < TracerGroups; ++g) {
        // Both ticks must be samples the walk has already reached, since SquaredShift throws
        // std::out_of_range for others.
        const double growth = walk.SquaredShift(end, g, axis) - walk.SquaredShift(start, g, axis);
        estimate.groups.push_back(growth / groupWalkers / (2.0 * span));
    }
    estimate.diffusivity = Summarize(estimate.groups).mean;
    return estimate;
}

TracerAxisEstimate EstimateTracerAxis(const TracerWalk& walk, int axis) {
    return EstimateTracerAxis(walk, axis, TracerSampleTick(walk.Ticks(), 4), walk.Ticks());
}

TracerAxisEstimate EstimateTracerAxisAtHalf(const TracerWalk& walk, int axis) {
    // Sample 8 falls at a quarter of the ticks and sample 4 at half: 1000 ticks give 250 to 500.
    return EstimateTracerAxis(walk, axis, TracerSampleTick(walk.Ticks(), 8),
                              TracerSampleTick(walk.Ticks(), 4));
}

std::vector<double> TracerMeanSquaredShifts(const TracerWalk& walk, int axis) {
    std::vector<double> shifts;
    for (const std::int64_t tick : TracerSampleTicks(walk.Ticks())) {
        shifts.push_back(walk.SquaredShift(tick, axis) / static_cast<double>(walk.Walkers()));
    }
    return shifts;
}

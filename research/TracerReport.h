#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "research/ResearchRun.h"

// The axes of a tracer walk, the lattice's: x along the flow (its columns), y its rows, z its
// layers; on a specimen read along x (the default, and --direction all), the image's own axes.
std::string TracerAxisName(int axis);

// What the tracer walks of a point give along one axis, each value summarised over the groups of
// walkers of its percolating replicas (TracerGroups a replica): the independent groups give the
// interval. On random lattices the groups of one replica share its lattice, so with several
// replicas this interval leaves out the spread between lattices.
struct TracerAxisReport {
    Summary diffusivity;  // D_axis of the pore space, cells² per tick
    Summary coefficient;  // φ × D_axis, φ the replica's realised porosity: the specimen's D
    Summary relative;     // D / D0
    Summary formation;    // D0 / D
    Summary tortuosity;   // φ D0 / D = D0 / D_axis
    // (D − reference) / reference, the reference along the same axis: the replica's along x, or
    // with --direction all the point's along each axis; none without a reference on that axis.
    std::optional<Summary> minusReference;
};

struct TracerReport {
    std::vector<TracerAxisReport> axes;
    // D(t) / D0 = MSD(t) / (2 t D0) along each axis at the sample ticks of the shortest walk of
    // the point's percolating replicas, the MSD over all their walkers.
    std::vector<std::int64_t> ticks;
    std::vector<std::vector<double>> relativeAt;
};

// None when no replica of the point percolates.
std::optional<TracerReport> ReportTracer(const ResearchPoint& point);

// Whether a walk has settled along every axis: its estimate over the second half differs from
// that over the half before by no more than the half-width of its 95 % interval over the groups.
bool TracerSettled(const std::vector<std::vector<double>>& groups,
                   const std::vector<std::vector<double>>& groupsAtHalf);

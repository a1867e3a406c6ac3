/*
 * Turns the tracer walks of a point's percolating replicas into the figures of a report, and
 * judges whether a walk has run long enough. ReportTracer finds the shortest walk and the number
 * of axes, has ReportAxis summarise each axis, then builds the D(t)/D0 curves. ReportAxis sends
 * each of its quantities through OverGroups, which pools one value per group of walkers.
 * TracerSettled stands apart and works on bare group estimates.
 */
#include "research/TracerReport.h"

#include <algorithm>
#include <cmath>

#include "analysis/TracerWalk.h"
#include "core/WalkMoves.h"
#include "research/FieldQuantities.h"

namespace {

// The values of each group of walkers of the percolating replicas, as one quantity gives them
// from a group's D_axis, the replica and its reference along the axis.
template <typename Quantity>
Summary OverGroups(const ResearchPoint& point, int axis, Quantity quantity) {
    std::vector<double> values;
    for (const ReplicaOutcome& r : point.replicas) {
        // Walks may cover fewer axes than the one asked for; such a replica adds nothing to that
        // axis.
        if (!r.percolates || r.tracerGroups.size() <= static_cast<std::size_t>(axis)) {
            continue;
        }
        for (const double group : r.tracerGroups[static_cast<std::size_t>(axis)]) {
            // A quantity that answers none is left out of the summary, not counted as zero.
            if (const std::optional<double> value = quantity(group, r)) {
                values.push_back(*value);
            }
        }
    }
    return Summarize(values);
}

// The reference along axis of replica r: its own along x, the point's along the others when it
// was solved along every axis.
std::optional<double> ReferenceAlong(const ResearchPoint& point, const ReplicaOutcome& r,
                                     int axis) {
    if (!point.axes.empty()) {
        return static_cast<std::size_t>(axis) < point.axes.size()
                   ? point.axes[static_cast<std::size_t>(axis)].reference
                   : std::nullopt;
    }
    return axis == 0 ? r.reference : std::nullopt;
}

TracerAxisReport ReportAxis(const ResearchPoint& point, int axis) {
    const double free = FreeDiffusivity(point.settings.moves);
    const auto effective = [](double group, const ReplicaOutcome& r) {
        // Porosity 0.4 and a group's D_axis of 0.2 give D = 0.08. A replica without a realised
        // porosity counts as 0.
        return r.realisedPorosity.value_or(0.0) * group;
    };
    TracerAxisReport report;
    report.diffusivity =
        OverGroups(point, axis, [](double g, const ReplicaOutcome&) { return std::optional(g); });
    report.coefficient = OverGroups(point, axis, [&](double g, const ReplicaOutcome& r) {
        return std::optional(effective(g, r));
    });
    report.relative = OverGroups(point, axis, [&](double g, const ReplicaOutcome& r) {
        return RelativeDiffusivity(effective(g, r), free);
    });
    report.formation = OverGroups(point, axis, [&](double g, const ReplicaOutcome& r) {
        return FormationFactor(effective(g, r), free);
    });
    report.tortuosity = OverGroups(point, axis, [&](double g, const ReplicaOutcome& r) {
        return TortuosityFactor(effective(g, r), r.realisedPorosity.value_or(0.0), free);
    });
    const Summary difference = OverGroups(point, axis, [&](double g, const ReplicaOutcome& r) {
        const std::optional<double> reference = ReferenceAlong(point, r, axis);
        // With a reference of 0.20, D = 0.21 gives 0.05, that is 5 % above. A reference of zero or
        // less is skipped, as it cannot be divided by.
        return reference && *reference > 0.0
                   ? std::optional((effective(g, r) - *reference) / *reference)
                   : std::nullopt;
    });
    if (difference.n > 0) {
        report.minusReference = difference;
    }
    return report;
}

}  // namespace

std::string TracerAxisName(int axis) {
    return std::string(1, static_cast<char>('x' + axis));
}

std::optional<TracerReport> ReportTracer(const ResearchPoint& point) {
    std::int64_t shortest = 0;
    std::size_t axes = 0;
    for (const ReplicaOutcome& r : point.replicas) {
        if (r.percolates && !r.tracerGroups.empty()) {
            // Zero means that no walk has been found yet, so the first percolating replica sets
            // the value and later ones can only lower it.
            shortest = shortest == 0 ? r.ticks : std::min(shortest, r.ticks);
            axes = r.tracerGroups.size();
        }
    }
    if (shortest == 0) {
        return std::nullopt;
    }
    TracerReport report;
    for (std::size_t axis = 0; axis < axes; ++axis) {
        report.axes.push_back(ReportAxis(point, static_cast<int>(axis)));
    }
    // A longer walk's samples hold the shortest's (TracerSampleTicks): each replica's MSD at
    // those ticks, averaged over the replicas, whose walkers are as many in each.
    report.ticks = TracerSampleTicks(shortest);
    const double free = FreeDiffusivity(point.settings.moves);
    // The cells first add up mean squared displacements; they become ratios only in the last loop,
    // once the replicas are counted.
    report.relativeAt.assign(axes, std::vector<double>(report.ticks.size(), 0.0));
    int replicas = 0;
    for (const ReplicaOutcome& r : point.replicas) {
        if (!r.percolates || r.tracerGroups.empty()) {
            continue;
        }
        ++replicas;
        const std::vector<std::int64_t> own = TracerSampleTicks(r.ticks);
        for (std::size_t k = 0; k < report.ticks.size(); ++k) {
            // The position of the tick among this replica's own samples, which also indexes its
            // tracerSquaredShifts. With own samples 10, 20, 50 and tick 20, it is 1. The search
            // needs them in ascending order.
            const auto at = static_cast<std::size_t>(
                std::lower_bound(own.begin(), own.end(), report.ticks[k]) - own.begin());
            for (std::size_t axis = 0; axis < axes; ++axis) {
                report.relativeAt[axis][k] += r.tracerSquaredShifts[axis][at];
            }
        }
    }
    for (std::size_t axis = 0; axis < axes; ++axis) {
        for (std::size_t k = 0; k < report.ticks.size(); ++k) {
            // Two replicas with 30 and 34 cells² at tick 100 and D0 = 0.25 give 64 / (2 × 2 × 100
            // × 0.25) = 0.64.
            report.relativeAt[axis][k] /=
                replicas * 2.0 * static_cast<double>(report.ticks[k]) * free;
        }
    }
    return report;
}

bool TracerSettled(const std::vector<std::vector<double>>& groups,
                   const std::vector<std::vector<double>>& groupsAtHalf) {
    // Both arguments must hold the same axes in the same order, since groupsAtHalf is indexed by
    // the axes of groups.
    for (std::size_t axis = 0; axis < groups.size(); ++axis) {
        const Summary now = Summarize(groups[axis]);
        const Summary before = Summarize(groupsAtHalf[axis]);
        // An interval from 0.20 to 0.24 allows a shift of 0.02: means of 0.22 and 0.25 are not
        // settled. One axis beyond its limit is enough to answer false.
        if (std::abs(now.mean - before.mean) > (now.ciHigh - now.ciLow) / 2.0) {
            return false;
        }
    }
    return true;
}

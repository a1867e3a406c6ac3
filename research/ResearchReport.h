#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Statistics.h"
#include "research/ResearchRun.h"

// Which replicas a summary runs over.
enum class Over {
    Percolating,  // those that percolate and have the value
    Every,        // every replica, each of which has the value
    // Every replica, one that does not percolate counted as 0 (no ion crosses it); no summary
    // when some replica that percolates has no value.
    EveryAsZero,
};

// A value of one replica that its point summarises: one that the replica keeps (and each run of
// the JSON line holds under the same key), or one derived from those.
struct ReplicaValue {
    const char* key;                                // in the JSON, inside group when there is one
    std::optional<double> ReplicaOutcome::*stored;  // null for a derived value
    // From the replica and its point's settings.
    std::optional<double> (*derived)(const ReplicaOutcome&, const SimSettings&) = nullptr;
    Over over = Over::Percolating;
    // The JSON object that holds it, the members of one group following each other; null at
    // the top of the point's line.
    const char* group = nullptr;
    // A value of the lattice alone, the same for every replica of one lattice: on one lattice
    // (ResearchPlan::OneLattice) it is summarised once, from replica 0.
    bool ofLattice = false;

    std::optional<double> Of(const ReplicaOutcome& replica, const SimSettings& settings) const {
        return stored != nullptr ? replica.*stored : derived(replica, settings);
    }
    // The CSV's column prefix and PointStatistics::Of's name: the key, after its group's name
    // ("relativeDiffusivityFlux").
    std::string Name() const;
};

// The values every point summarises, in the order of the JSON line and the CSV.
std::span<const ReplicaValue> ReplicaValues();

// What the replicas of one point give together.
struct PointStatistics {
    int percolating = 0;
    int steady = 0;          // of those that percolate, the replicas steady over the window
    int unsteady = 0;        // of those that percolate and were ticked, the others
    Proportion percolation;  // of the replicas that percolate, with its interval
    // The replicas share one lattice: percolation is its verdict, 0 or 1, and has no interval.
    bool verdict = false;
    std::vector<Summary> summaries;  // one per ReplicaValues(), in that order

    // The summary of the value named so (ReplicaValue::Name).
    const Summary& Of(std::string_view name) const;
};

// oneLattice: the replicas share one lattice (ResearchPlan::OneLattice).
PointStatistics ComputeStatistics(const ResearchPoint& point, bool oneLattice = false);

// What every report of a point is written from: the run's plan, the point, and its
// statistics, computed once.
struct PointReport {
    ResearchPlan plan;
    ResearchPoint point;
    PointStatistics statistics;
};

PointReport ReportPoint(const ResearchPlan& plan, ResearchPoint point);
std::vector<PointReport> ReportPoints(const ResearchPlan& plan, std::vector<ResearchPoint> points);

// What the report gives of the point along one axis (--direction all): D, D/D0, F and τ, over
// the realised porosity, which every axis shares.
struct AxisQuantities {
    std::optional<double> coefficient;
    std::optional<double> relative;
    std::optional<double> formation;
    std::optional<double> tortuosity;
};
AxisQuantities QuantitiesOf(const AxisOutcome& axis, double porosity, int moves);
// The values of an axis in the JSON (the members of its object) and the CSV (after the axis's
// name, capitalised): percolates, connectedPorosity, then the four above.
inline constexpr std::string_view AxisValueKeys[] = {"percolates",           "connectedPorosity",
                                                     "referenceCoefficient", "relativeDiffusivity",
                                                     "formationFactor",      "tortuosityFactor"};
// Each of them as JSON text, in that order.
std::vector<std::string> AxisValueTexts(const PointReport& report, const AxisOutcome& axis);
// The point's realised porosity, the τ of its axes divide by, with the moves its D0 takes.
AxisQuantities QuantitiesOf(const PointReport& report, const AxisOutcome& axis);
// The anisotropy of the point's axes (Anisotropy); none without axes.
std::optional<double> PointAnisotropy(const ResearchPoint& point);

// A French line warning that some replicas of the point were not steady; empty when all were.
std::string SteadyWarning(const PointReport& report);

// A French line warning that the time-lag estimate of the point's D disagrees with the flux
// estimate: their means differ by more than the half-widths of their 95 % intervals added in
// quadrature (which needs two replicas with each). Empty otherwise.
std::string TimeLagWarning(const PointReport& report);

// The French warning lines of a point, the steady state's then the time lag's; none when all is
// well.
std::vector<std::string> PointWarnings(const PointReport& report);

// A French line warning that the replica whose field --field writes did not percolate, so that
// its file has the phase alone; empty otherwise.
std::string FieldWarning(const ResearchPlan& plan, const ResearchPoint& point);

// One French line summing up the point for a reader.
std::string PointLine(const PointReport& report);

// The CSV file of a run: a heading line, then one line per point, "," between fields, "." as
// the decimal point, an empty field where there is no value.
std::string PointsCsv(const std::vector<PointReport>& points);

/*
 * Reduces the replicas of a point to statistics and writes them as a French summary line, warnings
 * and CSV. The table Values drives this: ComputeStatistics makes one Summary per entry, in table
 * order, and PointStatistics::Of and PointsCsv find it again by that index. ReportPoint joins
 * plan, point and statistics into the report that the writers take. The texts for axes, tracers,
 * phases and subvolumes are empty when the point has none, so PointLine appends them without
 * asking. PointsCsv chooses its optional columns from the first report, so the reports of one call
 * must come from the same plan.
 */
#include "research/ResearchReport.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

#include "core/FixedFormat.h"
#include "core/WalkMoves.h"
#include "research/BatchRun.h"
#include "research/RunLength.h"
#include "research/TracerReport.h"

namespace {

// Paired, replica by replica.
std::optional<double> FluxMinusReference(const ReplicaOutcome& r, const SimSettings&) {
    // A difference needs both sides from the same replica; a replica lacking either gives no
    // value, rather than a difference against zero.
    if (!r.flux || !r.reference) {
        return std::nullopt;
    }
    return *r.flux - *r.reference;
}

using Estimate = std::optional<double> (*)(const ReplicaOutcome&);

// The member is a template argument, so each instance is a plain function of the Estimate type and
// can itself be the argument of the templates below.
template <std::optional<double> ReplicaOutcome::*stored>
std::optional<double> Stored(const ReplicaOutcome& r) {
    return r.*stored;
}

// The effective diffusivity an estimate gives: the time-lag estimate measures D / ε.
std::optional<double> EffectiveTimeLag(const ReplicaOutcome& r) {
    // Without the realised porosity the estimate cannot be converted, so it is dropped. With a
    // porosity of 0.5, a time-lag estimate of 0.1 gives an effective 0.05.
    if (!r.timeLag || !r.realisedPorosity) {
        return std::nullopt;
    }
    return *r.realisedPorosity * *r.timeLag;
}

// The estimates as effective diffusivities, comparable with one another. TimeLag is the one
// converted on the way: the table's timeLagEstimate entry shows the stored value, while the
// relativeDiffusivity, formationFactor and tortuosity entries start from porosity times that
// value.
constexpr Estimate Running = Stored<&ReplicaOutcome::running>;
constexpr Estimate Flux = Stored<&ReplicaOutcome::flux>;
constexpr Estimate TimeLag = EffectiveTimeLag;
constexpr Estimate Reference = Stored<&ReplicaOutcome::reference>;

// Adapts an estimate to the signature of the table's functions, which also receive the settings.
template <Estimate estimate>
std::optional<double> Value(const ReplicaOutcome& r, const SimSettings&) {
    return estimate(r);
}

// The divisor comes from the number of moves in the settings, so a point is compared with free
// diffusion under its own set of moves. A missing estimate is handed on as an empty optional.
template <Estimate estimate>
std::optional<double> Relative(const ReplicaOutcome& r, const SimSettings& s) {
    return RelativeDiffusivity(estimate(r), FreeDiffusivity(s.moves));
}

// Takes the same estimate and the same free diffusivity as Relative, so that the two groups of the
// table describe one measurement.
template <Estimate estimate>
std::optional<double> Formation(const ReplicaOutcome& r, const SimSettings& s) {
    return FormationFactor(estimate(r), FreeDiffusivity(s.moves));
}

// Uses the porosity realised in this replica, not the nominal one of the settings, since the
// lattice drawn may differ from it. A missing porosity is passed on as 0.
template <Estimate estimate>
std::optional<double> Tortuosity(const ReplicaOutcome& r, const SimSettings& s) {
    return TortuosityFactor(estimate(r), r.realisedPorosity.value_or(0.0),
                            FreeDiffusivity(s.moves));
}

// τ over the pore space that carries the flux: ε_connected D0 / D.
template <Estimate estimate>
std::optional<double> ConnectedTortuosity(const ReplicaOutcome& r, const SimSettings& s) {
    // Differs from Tortuosity in the porosity alone: pores cut off from the crossing cluster are
    // left out, so a lattice with many closed pores gets a smaller factor here.
    return TortuosityFactor(estimate(r), r.connectedPorosity.value_or(0.0),
                            FreeDiffusivity(s.moves));
}

// The lag itself, in ticks, from the time-lag estimate L² / (6 t_lag).
std::optional<double> TimeLagTicks(const ReplicaOutcome& r, const SimSettings& s) {
    // The estimate is a divisor below. The negated comparison turns away NaN as well as zero and
    // negative values.
    if (!r.timeLag || !(*r.timeLag > 0.0)) {
        return std::nullopt;
    }
    // Solves the estimate's formula for the lag: a thickness of 30 and an estimate of 0.05 give
    // 900 / 0.3 = 3000 ticks.
    const double thickness = FluxLength(s.columns);
    return thickness * thickness / (6.0 * *r.timeLag);
}

using O = Over;
// The group is the prefix of the value's full name. AfterShapeInCsv compares group pointers, so
// entries of the table must use these constants and not a literal with the same text.
constexpr const char* RelativeGroup = "relativeDiffusivity";
constexpr const char* FormationGroup = "formationFactor";
constexpr const char* TortuosityGroup = "tortuosityFactor";
constexpr const char* ConnectedTortuosityGroup = "tortuosityFactorConnected";

// A new value is one line here.
constexpr bool Lattice = true;
// The order here is the order of PointStatistics::summaries, and within each of the two CSV blocks
// the order of the columns. An entry names either a stored member or a function, the other being
// null. Keys such as "flux" repeat between groups, but the full names must differ, because
// PointStatistics::Of returns the first match. Lattice marks values that follow from the lattice
// alone and not from the walk.
constexpr ReplicaValue Values[] = {
    {"realisedPorosity", &ReplicaOutcome::realisedPorosity, nullptr, O::Every, nullptr, Lattice},
    {"connectedPorosity", &ReplicaOutcome::connectedPorosity, nullptr, O::Every, nullptr, Lattice},
    {"runningEstimate", &ReplicaOutcome::running},
    {"fluxEstimate", &ReplicaOutcome::flux},
    {"timeLagEstimate", &ReplicaOutcome::timeLag},
    {"measuredConcentration", &ReplicaOutcome::concentration},
    {"referenceCoefficient", &ReplicaOutcome::reference, nullptr, O::Percolating, nullptr, Lattice},
    {"fluxMinusReference", nullptr, FluxMinusReference},
    {"timeLagTicks", nullptr, TimeLagTicks},
    {"fluxEstimateAll", nullptr, Value<Flux>, O::EveryAsZero},
    {"referenceCoefficientAll", nullptr, Value<Reference>, O::EveryAsZero, nullptr, Lattice},
    {"running", nullptr, Relative<Running>, O::Percolating, RelativeGroup},
    {"flux", nullptr, Relative<Flux>, O::Percolating, RelativeGroup},
    {"timeLag", nullptr, Relative<TimeLag>, O::Percolating, RelativeGroup},
    {"reference", nullptr, Relative<Reference>, O::Percolating, RelativeGroup, Lattice},
    {"running", nullptr, Formation<Running>, O::Percolating, FormationGroup},
    {"flux", nullptr, Formation<Flux>, O::Percolating, FormationGroup},
    {"timeLag", nullptr, Formation<TimeLag>, O::Percolating, FormationGroup},
    {"reference", nullptr, Formation<Reference>, O::Percolating, FormationGroup, Lattice},
    {"running", nullptr, Tortuosity<Running>, O::Percolating, TortuosityGroup},
    {"flux", nullptr, Tortuosity<Flux>, O::Percolating, TortuosityGroup},
    {"timeLag", nullptr, Tortuosity<TimeLag>, O::Percolating, TortuosityGroup},
    {"reference", nullptr, Tortuosity<Reference>, O::Percolating, TortuosityGroup, Lattice},
    {"running", nullptr, ConnectedTortuosity<Running>, O::Percolating, ConnectedTortuosityGroup},
    {"flux", nullptr, ConnectedTortuosity<Flux>, O::Percolating, ConnectedTortuosityGroup},
    {"timeLag", nullptr, ConnectedTortuosity<TimeLag>, O::Percolating, ConnectedTortuosityGroup},
    {"reference", nullptr, ConnectedTortuosity<Reference>, O::Percolating, ConnectedTortuosityGroup,
     Lattice},
};

// The CSV writes the values added since the lattice's shape after its shape columns, so that
// every column keeps the place it had.
bool AfterShapeInCsv(const ReplicaValue& value) {
    // Compares addresses, not characters; this holds because the entries take their group from the
    // same constant.
    return value.group == ConnectedTortuosityGroup;
}

// Gathers one value per replica as the entry's Over rule demands and summarises them. When the
// replicas share one lattice, a value of the lattice is the same in all of them: it is counted
// once, so that repeated copies do not pass for independent samples and narrow the interval. The
// minimum with the replica count keeps first() within an empty list.
Summary SummarizeReplicas(const ResearchPoint& point, const ReplicaValue& value, bool oneLattice) {
    std::vector<double> values;
    const std::size_t replicas = oneLattice && value.ofLattice
                                     ? std::min<std::size_t>(1, point.replicas.size())
                                     : point.replicas.size();
    for (const ReplicaOutcome& replica : std::span(point.replicas).first(replicas)) {
        const std::optional<double> v = value.Of(replica, point.settings);
        // The rules differ in what a blocked replica contributes. Take four replicas of which two
        // percolate, with 0.2 and 0.4: Percolating averages those two to 0.3, while EveryAsZero
        // averages 0.2, 0.4, 0 and 0 to 0.15.
        switch (value.over) {
            case Over::Percolating:
                if (replica.percolates && v) {
                    values.push_back(*v);
                }
                break;
            case Over::Every:
                if (v) {
                    values.push_back(*v);
                }
                break;
            case Over::EveryAsZero:
                // A percolating replica without a value is unknown, not zero. Leaving it out would
                // tilt the mean towards the zeros of the blocked replicas, so the whole summary is
                // given up. The check also ensures that *v below has a value whenever it is read.
                if (replica.percolates && !v) {
                    return Summary{};
                }
                values.push_back(replica.percolates ? *v : 0.0);
                break;
        }
    }
    return Summarize(values);
}

// What a reader calls the swept setting, with its unit.
std::string PointLabel(const ResearchPlan& plan, const SimSettings& s) {
    // In a sweep the swept setting alone tells the points apart, so the label is that value.
    // Without a sweep the label spells out the lattice's sides, the ions and the porosity.
    if (plan.sweep) {
        const SweepVariable& swept = Describe(plan.sweep->variable);
        return swept.pointLabel.With(SweptValueText(swept.variable, swept.value(s)));
    }
    // A volume's depth beside its other sides; a plane says nothing of its one layer.
    const std::string depth = s.layers > 1 ? " × " + std::to_string(s.layers) : "";
    return std::to_string(s.rows) + " × " + std::to_string(s.columns) + depth + ", " +
           Describe(Sweep::Variable::Ions).fixedLabel.With(std::to_string(s.ionPercent)) + ", " +
           Describe(Sweep::Variable::Porosity).fixedLabel.With(PorosityText(s));
}

// The text follows the sample size: no value gives "indisponible", a single one gives its mean
// alone, and an interval needs at least two.
std::string Described(const std::string& name, const Summary& s) {
    if (s.n == 0) {
        return name + " indisponible";
    }
    std::string text = name + " " + FormatFixed6(s.mean);
    if (s.n >= 2) {
        text += " (IC 95 % " + FormatFixed6(s.ciLow) + " à " + FormatFixed6(s.ciHigh) + ")";
    }
    return text;
}

// After the porosities: the percolation probability, which one lattice does not have.
std::string Percolation(const PointStatistics& stats) {
    if (stats.verdict) {
        return {};
    }
    const Proportion& p = stats.percolation;
    return ", probabilité de percolation " + FormatFixed6(p.value) + " (IC 95 % " +
           FormatFixed6(p.ciLow) + " à " + FormatFixed6(p.ciHigh) + ")";
}

// Where the point's pore space crosses: how many replicas, or on one lattice that it does.
std::string Percolates(const ResearchPlan& plan, const PointStatistics& stats) {
    const std::string replicas = std::to_string(plan.replicas);
    if (stats.verdict) {
        return "le réseau poreux percole" +
               (plan.replicas > 1 ? " (un seul réseau pour les " + replicas + " répliques)"
                                  : std::string());
    }
    // The noun agrees with the number of percolating replicas, not with the total: "percole dans 1
    // réplique sur 4". PointLine calls this after it has dealt with a count of zero.
    return "percole dans " + std::to_string(stats.percolating) +
           (stats.percolating > 1 ? " répliques" : " réplique") + " sur " + replicas;
}

// Where it does not.
std::string DoesNotPercolate(const ResearchPlan& plan, const PointStatistics& stats) {
    const std::string where =
        stats.verdict       ? std::string()
        : plan.replicas > 1 ? " dans aucune des " + std::to_string(plan.replicas) + " répliques"
                            : std::string(" dans aucune réplique");
    return "ne percole pas, le réseau poreux ne relie le réservoir à la sortie" + where;
}

// A missing, infinite or NaN value becomes an empty field, so that a column holds nothing but
// numbers and blanks.
std::string CsvNumber(std::optional<double> value) {
    return value && std::isfinite(*value) ? JsonNumber(*value) : std::string();
}

// Writes five fields whatever the sample size, since the headings N, Mean, Sd, CiLow and CiHigh
// are fixed. One sample of 0.5 gives ",1,0.5,,,": the spread and the bounds stay blank because
// they need two. Each field brings its own leading comma, so the line must already hold a first
// field.
void AppendCsvSummary(std::string& line, const Summary& s) {
    const bool spread = s.n >= 2;
    for (const std::string& field :
         {std::to_string(s.n), CsvNumber(s.n > 0 ? std::optional(s.mean) : std::nullopt),
          CsvNumber(spread ? std::optional(s.sd) : std::nullopt),
          CsvNumber(spread ? std::optional(s.ciLow) : std::nullopt),
          CsvNumber(spread ? std::optional(s.ciHigh) : std::nullopt)}) {
        line += ',';
        line += field;
    }
}

// The CSV's columns before the summaries.
struct CsvColumn {
    const char* heading;
    // A plain function pointer, to which the lambdas of the tables convert because they capture
    // nothing; an entry can use the report and nothing else.
    std::string (*value)(const PointReport&);
};

using R = const PointReport&;

// The first entry must give non-empty text: PointsCsv tells from an empty line whether a comma is
// due.
const CsvColumn CsvColumns[] = {
    {"point", [](R r) { return std::to_string(r.point.index); }},
    {"rows", [](R r) { return std::to_string(r.point.settings.rows); }},
    {"columns", [](R r) { return std::to_string(r.point.settings.columns); }},
    {"ionPercent", [](R r) { return std::to_string(r.point.settings.ionPercent); }},
    {"porosity", [](R r) { return PorosityText(r.point.settings); }},
    {"solidPercent", [](R r) { return SolidPercentText(r.point.settings); }},
    {"seed", [](R r) { return std::to_string(r.plan.seed); }},
    {"ticks", [](R r) { return std::to_string(r.point.ticks); }},
    {"ticksAuto", [](R r) { return std::string(r.plan.ticks ? "false" : "true"); }},
    {"replicas", [](R r) { return std::to_string(r.point.replicas.size()); }},
    {"percolatingReplicas", [](R r) { return std::to_string(r.statistics.percolating); }},
    {"steadyReplicas", [](R r) { return std::to_string(r.statistics.steady); }},
    {"percolationProbability", [](R r) { return JsonNumber(r.statistics.percolation.value); }},
    {"percolationProbabilityCiLow",
     [](R r) {
         // ComputeStatistics sets both bounds to the value itself on one lattice. The field stays
         // blank so that this is not read as an interval of zero width.
         return r.statistics.verdict ? std::string() : JsonNumber(r.statistics.percolation.ciLow);
     }},
    {"percolationProbabilityCiHigh",
     [](R r) {
         return r.statistics.verdict ? std::string() : JsonNumber(r.statistics.percolation.ciHigh);
     }},
    {"version", [](R r) { return r.plan.version; }},
};

}  // namespace

// Group "relativeDiffusivity" and key "timeLag" give "relativeDiffusivityTimeLag"; a value without
// a group keeps its key. The key must not be empty, as its first character is read and the rest
// starts one past it. PointLine and TimeLagWarning spell these full names out, so renaming a key
// or a group means changing them too.
std::string ReplicaValue::Name() const {
    if (group == nullptr) {
        return key;
    }
    std::string name(group);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    name.append(key + 1);
    return name;
}

std::span<const ReplicaValue> ReplicaValues() {
    return Values;
}

// Finds the name's index in the table and returns the summary at that index. The second bound
// covers statistics whose summaries were never filled.
const Summary& PointStatistics::Of(std::string_view name) const {
    for (std::size_t k = 0; k < std::size(Values) && k < summaries.size(); ++k) {
        if (Values[k].Name() == name) {
            return summaries[k];
        }
    }
    // An unknown name is a programming error and stops a build with assertions. Without them the
    // caller receives an empty summary, static so that the returned reference stays valid.
    assert(false && "no such summary");
    static const Summary none;
    return none;
}

// Counts the replicas by outcome, then summarises the table's entries. The point's settings must
// be those the replicas ran with, since the derived values depend on them.
PointStatistics ComputeStatistics(const ResearchPoint& point, bool oneLattice) {
    PointStatistics stats;
    for (const ReplicaOutcome& replica : point.replicas) {
        stats.percolating += replica.percolates ? 1 : 0;
        stats.steady += replica.steady ? 1 : 0;
        // A replica that does not percolate, or that walked no ticks, could not reach a steady
        // state and is not reported as having missed it. Steady and unsteady therefore need not
        // add up to the number of replicas.
        stats.unsteady += replica.percolates && replica.ticks > 0 && !replica.steady ? 1 : 0;
    }
    stats.percolation = WilsonInterval(stats.percolating, static_cast<int>(point.replicas.size()));
    // Replicas that share a lattice are not separate draws of the pore space, so an interval on
    // the probability would have no sampling behind it. The bounds collapse to the value, and the
    // verdict flag tells the writers to leave them out.
    if (oneLattice) {
        stats.verdict = true;
        stats.percolation.ciLow = stats.percolation.value;
        stats.percolation.ciHigh = stats.percolation.value;
    }
    for (const ReplicaValue& value : Values) {
        stats.summaries.push_back(SummarizeReplicas(point, value, oneLattice));
    }
    return stats;
}

PointReport ReportPoint(const ResearchPlan& plan, ResearchPoint point) {
    // Computed in a statement of its own, before the point is moved: the braces below are
    // evaluated from left to right, so statistics computed there would read a point already moved
    // from.
    PointStatistics statistics = ComputeStatistics(point, plan.OneLattice());
    return {plan, std::move(point), std::move(statistics)};
}

std::vector<PointReport> ReportPoints(const ResearchPlan& plan, std::vector<ResearchPoint> points) {
    std::vector<PointReport> reports;
    // The list is this function's own, so its points can be moved out; the reports keep their
    // order.
    for (ResearchPoint& point : points) {
        reports.push_back(ReportPoint(plan, std::move(point)));
    }
    return reports;
}

// Empty when no field is asked for or its replica percolates. The fallback to 0 merely gives the
// index a value: the replica is looked up only once fieldReplica is known to be set, and that
// number must then lie within the point's replicas.
std::string FieldWarning(const ResearchPlan& plan, const ResearchPoint& point) {
    const int replica = plan.fieldReplica.value_or(0);
    if (!plan.fieldReplica || point.replicas[static_cast<std::size_t>(replica)].percolates) {
        return {};
    }
    return "la réplique " + std::to_string(replica) +
           " ne percole pas : le champ n'a que la phase, sans occupation ni concentration";
}

// The quantities all start from the axis's one reference coefficient, so they agree with one
// another; a missing coefficient is passed on as it is.
AxisQuantities QuantitiesOf(const AxisOutcome& axis, double porosity, int moves) {
    const double free = FreeDiffusivity(moves);
    return {axis.reference, RelativeDiffusivity(axis.reference, free),
            FormationFactor(axis.reference, free),
            TortuosityFactor(axis.reference, porosity, free)};
}

AxisQuantities QuantitiesOf(const PointReport& report, const AxisOutcome& axis) {
    const std::vector<ReplicaOutcome>& replicas = report.point.replicas;
    // The axes belong to the point and not to a replica, so the first replica's porosity stands
    // for it. A point without replicas, or a missing porosity, counts as 0.
    const double porosity = replicas.empty() ? 0.0 : replicas.front().realisedPorosity.value_or(0);
    return QuantitiesOf(axis, porosity, report.point.settings.moves);
}

// The order must match AxisValueKeys, from which PointsCsv takes the headings of these same texts.
// A missing value is the word null, which PointsCsv turns into an empty field.
std::vector<std::string> AxisValueTexts(const PointReport& report, const AxisOutcome& axis) {
    const AxisQuantities q = QuantitiesOf(report, axis);
    return {axis.percolates ? "true" : "false", JsonNumber(axis.connectedPorosity),
            JsonNumberOrNull(q.coefficient),    JsonNumberOrNull(q.relative),
            JsonNumberOrNull(q.formation),      JsonNumberOrNull(q.tortuosity)};
}

std::optional<double> PointAnisotropy(const ResearchPoint& point) {
    // Axes without a coefficient stay in the list as empty entries, so that Anisotropy sees the
    // gap instead of a ratio over fewer axes. AxesText words an empty result as an axis without D.
    std::vector<std::optional<double>> coefficients;
    for (const AxisOutcome& axis : point.axes) {
        coefficients.push_back(axis.reference);
    }
    return Anisotropy(coefficients);
}

std::string SteadyWarning(const PointReport& report) {
    const PointStatistics& stats = report.statistics;
    if (stats.unsteady == 0) {
        return {};
    }
    // With automatic ticks the plan holds no number, so the length is worked out again from the
    // point's settings and the walk, taking the last of the run lengths.
    const std::string length =
        report.plan.ticks
            ? "--ticks " + std::to_string(*report.plan.ticks)
            : "--ticks auto, " +
                  std::to_string(RunLengths({}, report.point.settings, report.plan.walk).back()) +
                  " pas";
    // The count is set against the percolating replicas, since the blocked ones had nothing to
    // reach: 2 unsteady among 5 percolating out of 8 reads "2 répliques sur 5".
    const bool several = stats.unsteady > 1;
    const std::string replicas = "attention : " + PointLabel(report.plan, report.point.settings) +
                                 " : " + std::to_string(stats.unsteady) +
                                 (several ? " répliques" : " réplique") + " sur " +
                                 std::to_string(stats.percolating);
    if (report.plan.walk == WalkKind::Tracer) {
        // Tracers do not fill a specimen: what they may lack is time to pass its structure.
        return replicas + " : le D des traceurs a changé sur le dernier doublement de la marche " +
               "de plus que son intervalle en " + length + " ; allongez --ticks";
    }
    return replicas + (several ? " n'ont" : " n'a") + " pas atteint le régime permanent en " +
           length +
           (several ? " ; leurs estimations sont sans doute trop basses"
                    : " ; son estimation est sans doute trop basse") +
           ", allongez --ticks";
}

// Compares the two estimates as D/D0, where the time lag has already been multiplied by the
// porosity. The raw timeLagEstimate and fluxEstimate would differ by that factor even when they
// agree.
std::string TimeLagWarning(const PointReport& report) {
    const Summary& timeLag = report.statistics.Of("relativeDiffusivityTimeLag");
    const Summary& flux = report.statistics.Of("relativeDiffusivityFlux");
    // Both sides need two samples to have an interval, and the flux is a divisor below; the
    // negated comparison also turns away NaN.
    if (timeLag.n < 2 || flux.n < 2 || !(flux.mean > 0.0)) {
        return {};
    }
    // Half-widths add in quadrature, as for the difference of two independent means: 0.03 and 0.04
    // give 0.05, so a gap of 0.04 passes and one of 0.06 warns.
    const double halfWidth = std::hypot(timeLag.ciHigh - timeLag.mean, flux.ciHigh - flux.mean);
    // Written as a negation so that a NaN on either side ends without a warning.
    if (!(std::abs(timeLag.mean - flux.mean) > halfWidth)) {
        return {};
    }
    // Relative to the flux: 0.24 against 0.30 gives -20. A negative number brings its own sign, so
    // the text below adds one for positive numbers only.
    const long percent = std::lround(100.0 * (timeLag.mean / flux.mean - 1.0));
    return "attention : " + PointLabel(report.plan, report.point.settings) +
           " : l'estimation par le temps de retard (D/D0 " + FormatFixed6(timeLag.mean) +
           ") s'écarte de " + (percent > 0 ? "+" : "") + std::to_string(percent) +
           " % de celle par le flux (D/D0 " + FormatFixed6(flux.mean) +
           "), au-delà de leurs intervalles de confiance à 95 % réunis (± " +
           FormatFixed6(halfWidth) +
           ") ; retenez l'estimation par le flux (le temps de retard n'est pas utilisable près du "
           "seuil de percolation, ni avant le régime permanent)";
}

std::vector<std::string> PointWarnings(const PointReport& report) {
    std::vector<std::string> warnings;
    // An empty string means that there is nothing to warn of, so it is skipped. The loop variable
    // is a copy because the elements of an initializer list are const and cannot be moved from.
    for (std::string warning : {SteadyWarning(report), TimeLagWarning(report)}) {
        if (!warning.empty()) {
            warnings.push_back(std::move(warning));
        }
    }
    return warnings;
}

// " ; selon x : D référence …, D/D0 …, facteur de formation …, facteur de tortuosité … ;
// selon y : ne percole pas ; anisotropie …", for --direction all.
std::string AxesText(const PointReport& report) {
    std::string text;
    for (const AxisOutcome& axis : report.point.axes) {
        text += " ; selon " + AxisName(axis.axis) + " : ";
        const AxisQuantities q = QuantitiesOf(report, axis);
        // A blocked axis has no coefficient to derive anything from, so it gets this phrase in
        // place of a row of "indisponible".
        if (!axis.percolates) {
            text += "ne percole pas";
            continue;
        }
        const auto shown = [](const std::optional<double>& v) {
            return v ? FormatFixed6(*v) : std::string("indisponible");
        };
        text += "D référence " + shown(q.coefficient) + ", D/D0 " + shown(q.relative) +
                ", facteur de formation " + shown(q.formation) + ", facteur de tortuosité " +
                shown(q.tortuosity) + ", porosité connectée " +
                FormatFixed6(axis.connectedPorosity);
    }
    // Written once after the last axis, because it compares the axes with one another.
    if (!report.point.axes.empty()) {
        const std::optional<double> anisotropy = PointAnisotropy(report.point);
        text += " ; anisotropie " + (anisotropy ? FormatFixed6(*anisotropy)
                                                : std::string("indisponible (un axe sans D)"));
    }
    return text;
}

// " ; traceurs (16000 par réplique) : selon x D 0.017… (IC 95 % …), D/D0 …, facteur de
// formation …, facteur de tortuosité …, écart relatif à la référence … ; selon y …", for a
// tracer walk: D is the specimen's, φ × D_axis.
std::string TracerText(const PointReport& report) {
    if (report.plan.walk != WalkKind::Tracer) {
        return {};
    }
    // A tracer walk may still have nothing to report; the line then says nothing about tracers,
    // while the CSV keeps its columns and leaves them blank.
    const std::optional<TracerReport> tracer = ReportTracer(report.point);
    if (!tracer) {
        return {};
    }
    std::string text = " ; traceurs (" + std::to_string(report.plan.walkers) + " par réplique)";
    for (std::size_t axis = 0; axis < tracer->axes.size(); ++axis) {
        const TracerAxisReport& a = tracer->axes[axis];
        text += std::string(axis == 0 ? " : " : " ; ") + "selon " +
                TracerAxisName(static_cast<int>(axis)) + " " + Described("D", a.coefficient) +
                ", " + Described("D/D0", a.relative) + ", " +
                Described("facteur de formation", a.formation) + ", " +
                Described("facteur de tortuosité", a.tortuosity);
        // The comparison is optional and its phrase vanishes with it. TracerCsvFields writes an
        // empty summary instead, since a column cannot vanish from one row.
        if (a.minusReference) {
            text += ", " + Described("écart relatif à la référence", *a.minusReference);
        }
    }
    return text;
}

// " ; phases : solide 0.300000 (connectée 0.000000), gel …", on a specimen of phases: the
// fraction of the specimen's cells of each phase and of those in the crossing cluster.
std::string PhasesText(const PointReport& report) {
    std::string text;
    const std::vector<PhaseFraction>& fractions = report.point.phaseFractions;
    // The fraction at index k belongs to the phase at index k. Bounding by both lists gives an
    // empty text when either is empty.
    for (std::size_t k = 0; k < report.plan.phases.size() && k < fractions.size(); ++k) {
        text += k == 0 ? " ; phases : " : ", ";
        text += report.plan.phases[k].name;
        text += ' ';
        text += FormatFixed6(fractions[k].fraction);
        text += " (connectée ";
        text += FormatFixed6(fractions[k].connected);
        text += ')';
    }
    return text;
}

// " ; 8 sous-volumes de 24 × 24 × 24 : porosité réalisée … (IC …), D référence … (IC …) sur 8
// blocs qui percolent ; boîtes centrées : 24 × 24 × 24 D …, 48 × 48 × 48 D …".
std::string SubvolumesText(const PointReport& report) {
    if (!report.point.subvolumes) {
        return {};
    }
    const SubvolumeSurvey& survey = *report.point.subvolumes;
    // Writes the width first and then the rows, whereas PointLabel writes rows before columns; the
    // depth appears only above one layer, as it does there.
    const auto size = [](const SpecimenBox& b) {
        return std::to_string(b.width) + " × " + std::to_string(b.rows) +
               (b.layers > 1 ? " × " + std::to_string(b.layers) : std::string());
    };
    // Kept apart because its sample count is printed as well, as the number of blocks that
    // percolate. The call to front() below needs a survey with at least one block.
    const Summary references = BlockReferences(survey);
    std::string text = " ; " + std::to_string(survey.blocks.size()) + " sous-volumes de " +
                       size(survey.blocks.front().box) + " : " +
                       Described("porosité réalisée", BlockPorosities(survey)) + ", " +
                       Described("D référence", references) + " sur " +
                       std::to_string(references.n) + " blocs qui percolent ; boîtes centrées :";
    for (std::size_t k = 0; k < survey.growing.size(); ++k) {
        const SubvolumeOutcome& box = survey.growing[k];
        text += k == 0 ? " " : ", ";
        text += size(box.box) + " D " +
                (box.reference ? FormatFixed6(*box.reference) : std::string("indisponible"));
    }
    return text;
}

std::string PointLine(const PointReport& report) {
    const ResearchPlan& plan = report.plan;
    const PointStatistics& stats = report.statistics;
    const std::string label = PointLabel(plan, report.point.settings);
    const std::string porosity = Described("porosité réalisée", stats.Of("realisedPorosity"));
    // With no crossing replica there is no D to show, so the line ends early, without the tracer
    // and subvolume texts. The axes remain, because the specimen may still cross along another
    // one.
    if (stats.percolating == 0) {
        return label + " : " + DoesNotPercolate(plan, stats) + " ; pas d'estimation ; " + porosity +
               Percolation(stats) + PhasesText(report) + AxesText(report);
    }
    // Without a walk (--walk none) the line gives the lattices, and their reference if asked for;
    // a tracer walk gives its own estimates at the end.
    const bool walked = plan.walk == WalkKind::Breakthrough && report.point.ticks > 0;
    // The derived quantities follow the flux estimate after a breakthrough walk and the reference
    // otherwise. The capitalised key completes names such as "relativeDiffusivityFlux", which must
    // match ReplicaValue::Name.
    const std::string of = walked ? "flux" : "référence";
    const std::string key = walked ? "Flux" : "Reference";
    std::string line = label;
    // True until a part has been added. It selects " : " after the label and ", " later on, and
    // when nothing was added it also gives the percolation phrase below its " : ".
    bool first = true;
    const auto add = [&line, &first](const std::string& part) {
        line += first ? " : " : ", ";
        line += part;
        first = false;
    };
    if (walked) {
        add(Described("D flux", stats.Of("fluxEstimate")));
        add(Described("D retard", stats.Of("timeLagEstimate")));
        add(Described("D courant", stats.Of("runningEstimate")));
    }
    if (plan.reference) {
        add(Described("D référence", stats.Of("referenceCoefficient")));
    }
    if (walked) {
        // The nominal concentration is the setting as a fraction: 25 percent of ions reads
        // 0.250000 beside the measured mean.
        add(Described("concentration mesurée", stats.Of("measuredConcentration")) + ", nominale " +
            FormatFixed6(report.point.settings.ionPercent * 0.01));
    }
    line += (first ? " : " : " ; ") + Percolates(plan, stats) + " ; ";
    // Without a walk or a reference there is no D to derive anything from.
    if (walked || plan.reference) {
        line += Described("D/D0 " + of, stats.Of("relativeDiffusivity" + key)) + ", " +
                Described("facteur de formation " + of, stats.Of("formationFactor" + key)) + ", " +
                Described("facteur de tortuosité " + of, stats.Of("tortuosityFactor" + key)) + ", ";
    }
    line += porosity + ", " + Described("porosité connectée", stats.Of("connectedPorosity")) +
            Percolation(stats);
    return line + PhasesText(report) + AxesText(report) + TracerText(report) +
           SubvolumesText(report);
}

// The lattice's depth and moves close the line, so that the columns before them keep the places
// they had before volumes.
const CsvColumn ShapeColumns[] = {
    {"layers", [](R r) { return std::to_string(r.point.settings.layers); }},
    {"moves", [](R r) { return std::to_string(r.point.settings.moves); }},
};

// A tracer walk's columns close the line: along each axis its summaries, then the ticks of
// D(t) and D(t) / D0 along each axis, each a list of numbers joined by spaces.
constexpr std::string_view TracerCsvQuantities[] = {"Diffusivity",         "Coefficient",
                                                    "RelativeDiffusivity", "FormationFactor",
                                                    "TortuosityFactor",    "MinusReference"};

// "tracerX": the start of the columns of an axis.
std::string TracerColumn(int axis) {
    std::string name = TracerAxisName(axis);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return "tracer" + name;
}

// Must stay in step with TracerCsvFields. Each axis has six quantities of five fields, then come
// one field of ticks and one list per axis: three axes make 3 × 30 + 1 + 3 = 94 columns.
std::string TracerCsvHeadings(int layers) {
    const int axes = LatticeAxes(layers);
    std::string csv;
    for (int axis = 0; axis < axes; ++axis) {
        const std::string name = TracerColumn(axis);
        for (const std::string_view quantity : TracerCsvQuantities) {
            for (const char* part : {"N", "Mean", "Sd", "CiLow", "CiHigh"}) {
                csv += ',' + name + std::string(quantity) + part;
            }
        }
    }
    csv += ",tracerTicks";
    for (int axis = 0; axis < axes; ++axis) {
        csv += "," + TracerColumn(axis) + "RelativeDiffusivityAt";
    }
    return csv;
}

// A list of numbers in one CSV field, joined by spaces.
template <typename Values>
std::string Joined(const Values& values) {
    std::string list;
    for (const auto value : values) {
        list += list.empty() ? "" : " ";
        // Decided at compile time: integers such as ticks are written exactly, anything else goes
        // through CsvNumber, which takes a double or an optional one.
        if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
            list += std::to_string(value);
        } else {
            list += CsvNumber(value);
        }
    }
    return list;
}

std::string TracerCsvFields(const PointReport& report) {
    const int axes = LatticeAxes(report.point.settings.layers);
    const std::optional<TracerReport> tracer = ReportTracer(report.point);
    std::string line;
    for (int axis = 0; axis < axes; ++axis) {
        // Without a tracer report the row still gets one empty summary per quantity, so that the
        // columns after it do not shift.
        if (!tracer) {
            for (std::size_t k = 0; k < std::size(TracerCsvQuantities); ++k) {
                AppendCsvSummary(line, Summary{});
            }
            continue;
        }
        const TracerAxisReport& a = tracer->axes[static_cast<std::size_t>(axis)];
        // The order is that of TracerCsvQuantities, which names the columns; a quantity added to
        // one must be added to the other at the same place.
        for (const Summary& s : {a.diffusivity, a.coefficient, a.relative, a.formation,
                                 a.tortuosity, a.minusReference.value_or(Summary{})}) {
            AppendCsvSummary(line, s);
        }
    }
    line += ',' + (tracer ? Joined(tracer->ticks) : std::string());
    // relativeAt is indexed by axis first, and its inner list runs along the ticks written just
    // before.
    for (int axis = 0; axis < axes; ++axis) {
        line += ',' + (tracer ? Joined(tracer->relativeAt[static_cast<std::size_t>(axis)])
                              : std::string());
    }
    return line;
}

// A survey of --subvolumes closes the line: the blocks' side (EquivalentSide, their mean), how
// many percolate and their summaries, then the growing boxes' sides, realised porosities and
// references, each a list joined by spaces, "nan" for a box that does not percolate.
constexpr const char* SubvolumeCsvHeadings =
    ",subvolumesBlockSide,subvolumesBlocksPercolating"
    ",subvolumesBlockPorosityN,subvolumesBlockPorosityMean,subvolumesBlockPorositySd"
    ",subvolumesBlockPorosityCiLow,subvolumesBlockPorosityCiHigh"
    ",subvolumesBlockReferenceN,subvolumesBlockReferenceMean,subvolumesBlockReferenceSd"
    ",subvolumesBlockReferenceCiLow,subvolumesBlockReferenceCiHigh"
    ",subvolumesGrowingSides,subvolumesGrowingPorosities,subvolumesGrowingReferences";

std::string SubvolumeCsvFields(const SubvolumeSurvey& survey) {
    double blockSide = 0.0;
    int percolating = 0;
    for (const SubvolumeOutcome& block : survey.blocks) {
        // Dividing each term by the count builds the mean within the loop, so a survey without
        // blocks gives 0 and not a division by zero.
        blockSide += EquivalentSide(block.box) / static_cast<double>(survey.blocks.size());
        percolating += block.percolates ? 1 : 0;
    }
    std::vector<double> sides;
    std::vector<double> porosities;
    std::string references;
    for (const SubvolumeOutcome& box : survey.growing) {
        sides.push_back(EquivalentSide(box.box));
        porosities.push_back(box.realisedPorosity);
        references += references.empty() ? "" : " ";
        // A box without a reference holds its place with "nan", so that the lists can be read side
        // by side: sides "24 48 96" with references "nan 0.12 0.14". Joined would leave a gap that
        // disappears when the field is split at spaces.
        references += box.reference ? CsvNumber(box.reference) : "nan";
    }
    // Two numbers, two summaries of five fields and three lists make fifteen fields, in the order
    // of SubvolumeCsvHeadings.
    std::string line = ',' + CsvNumber(blockSide) + ',' + std::to_string(percolating);
    AppendCsvSummary(line, BlockPorosities(survey));
    AppendCsvSummary(line, BlockReferences(survey));
    return line + ',' + Joined(sides) + ',' + Joined(porosities) + ',' + references;
}

// Writes one heading line, then a row per report, each ending in a newline. Headings and rows are
// built by separate code that must visit the same blocks in the same order: fixed columns,
// summaries, shape, later summaries, axes, tracer, phases, subvolumes. A new block has to be added
// to both.
std::string PointsCsv(const std::vector<PointReport>& points) {
    std::string csv;
    for (const CsvColumn& column : CsvColumns) {
        csv += csv.empty() ? "" : ",";
        csv += column.heading;
    }
    // Run twice over the table, before and after the shape columns. The lambda named summaries
    // makes the same two passes for the rows, with the same test.
    const auto headings = [&csv](bool afterShape) {
        for (const ReplicaValue& value : Values) {
            if (AfterShapeInCsv(value) != afterShape) {
                continue;
            }
            const std::string name = value.Name();
            for (const char* part : {"N", "Mean", "Sd", "CiLow", "CiHigh"}) {
                csv += ',';
                csv += name;
                csv += part;
            }
        }
    };
    headings(false);
    for (const CsvColumn& column : ShapeColumns) {
        csv += ',';
        csv += column.heading;
    }
    headings(true);
    // The axes of --direction all close the line, the run's axes only.
    const std::vector<AxisOutcome> noAxes;
    // An empty list of points has no front(), so an empty vector stands in and the result is the
    // heading line without the optional columns. As both operands are lvalues, the reference binds
    // to a vector that outlives it and nothing is copied.
    const std::vector<AxisOutcome>& axes = points.empty() ? noAxes : points.front().point.axes;
    for (const AxisOutcome& axis : axes) {
        for (const std::string_view key : AxisValueKeys) {
            // The axis name is followed by the key with its first letter in upper case, as
            // ReplicaValue::Name joins its parts.
            csv += ',' + AxisName(axis.axis);
            csv += static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
            csv += key.substr(1);
        }
    }
    csv += axes.empty() ? "" : ",anisotropy";
    // Taken from the first report and used again for the rows, so that headings and fields agree
    // on whether the tracer columns exist.
    const bool tracer = !points.empty() && points.front().plan.walk == WalkKind::Tracer;
    if (tracer) {
        csv += TracerCsvHeadings(points.front().point.settings.layers);
    }
    // A specimen's phases close the line, each by its level: a name may hold any character.
    const std::vector<Phase> noPhases;
    const std::vector<Phase>& phases = points.empty() ? noPhases : points.front().plan.phases;
    for (const Phase& phase : phases) {
        // Level 128 gives "phase128Fraction,phase128ConnectedFraction".
        const std::string name = std::to_string(phase.level);
        csv += ",phase";
        csv += name;
        csv += "Fraction,phase";
        csv += name;
        csv += "ConnectedFraction";
    }
    const bool subvolumes = !points.empty() && points.front().plan.subvolumes > 0;
    csv += subvolumes ? SubvolumeCsvHeadings : "";
    csv += "\n";
    for (const PointReport& report : points) {
        std::string line;
        for (const CsvColumn& column : CsvColumns) {
            line += line.empty() ? "" : ",";
            line += column.value(report);
        }
        const auto summaries = [&line, &report](bool afterShape) {
            for (std::size_t k = 0; k < std::size(Values); ++k) {
                if (AfterShapeInCsv(Values[k]) == afterShape) {
                    // Indexed without a bounds check, so the report's statistics must come from
                    // ComputeStatistics, which fills one summary per table entry.
                    AppendCsvSummary(line, report.statistics.summaries[k]);
                }
            }
        };
        summaries(false);
        for (const CsvColumn& column : ShapeColumns) {
            line += ',';
            line += column.value(report);
        }
        summaries(true);
        for (const AxisOutcome& axis : report.point.axes) {
            for (const std::string& text : AxisValueTexts(report, axis)) {
                line += ',';
                // AxisValueTexts marks a missing value with the word null; in the CSV a missing
                // value is an empty field.
                line += text == "null" ? "" : text;
            }
        }
        if (!report.point.axes.empty()) {
            // Left blank when the axes give no anisotropy, so the row keeps the width of the
            // headings.
            line += ',' + CsvNumber(PointAnisotropy(report.point));
        }
        if (tracer) {
            line += TracerCsvFields(report);
        }
        // The headings come from the plan's phases and the fields from the point's fractions, so
        // the two lists must have the same length and order.
        for (const PhaseFraction& fraction : report.point.phaseFractions) {
            line += ',';
            line += CsvNumber(fraction.fraction);
            line += ',';
            line += CsvNumber(fraction.connected);
        }
        if (subvolumes) {
            // A plan that asks for subvolumes must come with a survey on each point, because the
            // optional is read without a test.
            line += SubvolumeCsvFields(*report.point.subvolumes);
        }
        csv += line + "\n";
    }
    return csv;
}

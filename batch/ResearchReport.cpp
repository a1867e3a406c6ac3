/*
 * Turns the points of a research run into statistics, a sentence for each point and a CSV. The
 * Values table drives all three: ComputeStatistics makes one Summary for each entry in table
 * order, PointStatistics::Of finds a summary again by its key, and PointsCsv writes headings and
 * figures in that same order. ReportPoint joins plan, point and statistics into the PointReport
 * that PointLine and PointsCsv read.
 */
#include "batch/ResearchReport.h"

#include <cassert>
#include <cmath>
#include <iterator>

#include "batch/BatchRun.h"
#include "core/FixedFormat.h"

namespace {

// Paired, replica by replica.
std::optional<double> FluxMinusReference(const ReplicaOutcome& r) {
    // A replica lacking either value gives no difference, so this summary may rest on fewer
    // replicas than those of the flux and the reference.
    if (!r.flux || !r.reference) {
        return std::nullopt;
    }
    return *r.flux - *r.reference;
}

// An entry names a field of ReplicaOutcome or, for a derived value, a function. The order fixes
// that of the summaries and of the CSV columns; the keys begin the CSV headings and are what
// PointLine passes to Of, so renaming one means changing it there too.
constexpr ReplicaValue Values[] = {
    {"runningEstimate", &ReplicaOutcome::running},
    {"fluxEstimate", &ReplicaOutcome::flux},
    {"timeLagEstimate", &ReplicaOutcome::timeLag},
    {"measuredConcentration", &ReplicaOutcome::concentration},
    {"referenceCoefficient", &ReplicaOutcome::reference},
    {"fluxMinusReference", nullptr, FluxMinusReference},
};

Summary SummarizeReplicas(const ResearchPoint& point, const ReplicaValue& value) {
    std::vector<double> values;
    for (const ReplicaOutcome& replica : point.replicas) {
        // A replica counts only if it percolates and has this value, so n differs from one summary
        // to another: of 5 replicas, 4 percolating and one of these without a time lag,
        // percolating is 4 and the time lag's n is 3.
        if (const std::optional<double> v = value.Of(replica); replica.percolates && v) {
            values.push_back(*v);
        }
    }
    return Summarize(values);
}

// What a reader calls the swept setting, with its unit.
std::string PointLabel(const ResearchPlan& plan, const SimSettings& s) {
    // Under a sweep the swept setting alone tells the points apart; without one, the label gives
    // the size, the ions and the porosity.
    if (plan.sweep) {
        const SweepVariable& swept = Describe(plan.sweep->variable);
        return swept.pointLabel.With(swept.value(s));
    }
    return std::to_string(s.rows) + " × " + std::to_string(s.columns) + ", " +
           Describe(Sweep::Variable::Ions).fixedLabel.With(s.ionPercent) + ", " +
           Describe(Sweep::Variable::Porosity).fixedLabel.With(100 - s.solidPercent);
}

std::string Described(const std::string& name, const Summary& s) {
    if (s.n == 0) {
        return name + " indisponible";
    }
    std::string text = name + " " + FormatFixed6(s.mean);
    // An interval needs at least two values; with a single one the mean stands alone.
    if (s.n >= 2) {
        text += " (IC 95 % " + FormatFixed6(s.ciLow) + " à " + FormatFixed6(s.ciHigh) + ")";
    }
    return text;
}

std::string CsvNumber(std::optional<double> value) {
    // An absent, infinite or NaN value leaves its cell empty.
    return value && std::isfinite(*value) ? JsonNumber(*value) : std::string();
}

void AppendCsvSummary(std::string& line, const Summary& s) {
    const bool spread = s.n >= 2;
    // Five fields whatever n is, each with its comma before it, to stay under the N, Mean, Sd,
    // CiLow and CiHigh headings. With n = 1 only the first two are filled, and with n = 0 only the
    // first.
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
    // A plain function pointer, to which the lambdas below convert because they capture nothing.
    std::string (*value)(const PointReport&);
};

using R = const PointReport&;

// Heading and value sit in one entry, so a column added or moved here keeps the two aligned.
const CsvColumn CsvColumns[] = {
    {"point", [](R r) { return std::to_string(r.point.index); }},
    {"rows", [](R r) { return std::to_string(r.point.settings.rows); }},
    {"columns", [](R r) { return std::to_string(r.point.settings.columns); }},
    {"ionPercent", [](R r) { return std::to_string(r.point.settings.ionPercent); }},
    {"porosity", [](R r) { return std::to_string(100 - r.point.settings.solidPercent); }},
    {"solidPercent", [](R r) { return std::to_string(r.point.settings.solidPercent); }},
    {"seed", [](R r) { return std::to_string(r.plan.seed); }},
    {"ticks", [](R r) { return std::to_string(r.point.ticks); }},
    {"replicas", [](R r) { return std::to_string(r.point.replicas.size()); }},
    {"percolatingReplicas", [](R r) { return std::to_string(r.statistics.percolating); }},
};

}  // namespace

std::span<const ReplicaValue> ReplicaValues() {
    return Values;
}

const Summary& PointStatistics::Of(std::string_view key) const {
    // Summaries pair with Values by position; the second bound covers statistics whose summaries
    // are not filled.
    for (std::size_t k = 0; k < std::size(Values) && k < summaries.size(); ++k) {
        if (Values[k].key == key) {
            return summaries[k];
        }
    }
    assert(false && "no such summary");
    // Static, so that the reference returned for an unknown key stays valid in a build where
    // assert is disabled.
    static const Summary none;
    return none;
}

PointStatistics ComputeStatistics(const ResearchPoint& point) {
    PointStatistics stats;
    for (const ReplicaOutcome& replica : point.replicas) {
        stats.percolating += replica.percolates ? 1 : 0;
    }
    for (const ReplicaValue& value : Values) {
        stats.summaries.push_back(SummarizeReplicas(point, value));
    }
    return stats;
}

PointReport ReportPoint(const ResearchPlan& plan, ResearchPoint point) {
    // Computed before the point is moved into the report, while its replicas can still be read.
    PointStatistics statistics = ComputeStatistics(point);
    return {plan, std::move(point), std::move(statistics)};
}

std::vector<PointReport> ReportPoints(const ResearchPlan& plan, std::vector<ResearchPoint> points) {
    std::vector<PointReport> reports;
    for (ResearchPoint& point : points) {
        reports.push_back(ReportPoint(plan, std::move(point)));
    }
    return reports;
}

std::string PointLine(const PointReport& report) {
    const ResearchPlan& plan = report.plan;
    const PointStatistics& stats = report.statistics;
    const std::string label = PointLabel(plan, report.point.settings);
    const std::string replicas = std::to_string(plan.replicas);
    // Without a percolating replica every summary is empty, so one sentence replaces a row of
    // "indisponible".
    if (stats.percolating == 0) {
        return label + " : ne percole pas, le réseau poreux ne relie le réservoir à la sortie " +
               (plan.replicas > 1 ? "dans aucune des " + replicas + " répliques"
                                  : std::string("dans aucune réplique")) +
               " ; pas d'estimation";
    }
    std::string line = label + " : " + Described("D flux", stats.Of("fluxEstimate")) + ", " +
                       Described("D retard", stats.Of("timeLagEstimate")) + ", " +
                       Described("D courant", stats.Of("runningEstimate"));
    // Mentioned only when the plan asks for a reference; otherwise it would read as one that
    // failed.
    if (plan.reference) {
        line += ", " + Described("D référence", stats.Of("referenceCoefficient"));
    }
    line += ", " + Described("concentration mesurée", stats.Of("measuredConcentration")) +
            ", nominale " + FormatFixed6(report.point.settings.ionPercent * 0.01) +
            " ; percole dans " + std::to_string(stats.percolating) +
            (stats.percolating > 1 ? " répliques" : " réplique") + " sur " + replicas;
    return line;
}

std::string PointsCsv(const std::vector<PointReport>& points) {
    std::string csv;
    for (const CsvColumn& column : CsvColumns) {
        csv += csv.empty() ? "" : ",";
        csv += column.heading;
    }
    for (const ReplicaValue& value : Values) {
        for (const char* part : {"N", "Mean", "Sd", "CiLow", "CiHigh"}) {
            // Key and part make the heading, such as fluxEstimateMean. With 10 leading columns and
            // 6 values of 5 parts, a row has 40 cells.
            csv += std::string(",") + value.key + part;
        }
    }
    csv += "\n";
    for (const PointReport& report : points) {
        std::string line;
        for (const CsvColumn& column : CsvColumns) {
            // An empty line marks the first column. This holds because these values are numbers
            // written out, never an empty text.
            line += line.empty() ? "" : ",";
            line += column.value(report);
        }
        for (const Summary& summary : report.statistics.summaries) {
            AppendCsvSummary(line, summary);
        }
        csv += line + "\n";
    }
    return csv;
}

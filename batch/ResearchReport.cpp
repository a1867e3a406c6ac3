#include "batch/ResearchReport.h"

#include <cmath>
#include <functional>
#include <optional>

#include "batch/BatchRun.h"
#include "core/FixedFormat.h"

namespace {

using ValueOf = std::function<std::optional<double>(const ReplicaOutcome&)>;

Summary SummarizeReplicas(const ResearchPoint& point, const ValueOf& valueOf) {
    std::vector<double> values;
    for (const ReplicaOutcome& replica : point.replicas) {
        if (const std::optional<double> value = valueOf(replica); replica.percolates && value) {
            values.push_back(*value);
        }
    }
    return Summarize(values);
}

std::string Json(std::optional<double> value) {
    return value && std::isfinite(*value) ? JsonNumber(*value) : std::string("null");
}

std::string Json(bool value) {
    return value ? "true" : "false";
}

std::string Json(const Summary& s) {
    if (s.n == 0) {
        return "null";
    }
    const bool spread = s.n >= 2;
    return "{\"n\":" + std::to_string(s.n) + ",\"mean\":" + Json(std::optional(s.mean)) +
           ",\"sd\":" + Json(spread ? std::optional(s.sd) : std::nullopt) +
           ",\"ciLow\":" + Json(spread ? std::optional(s.ciLow) : std::nullopt) +
           ",\"ciHigh\":" + Json(spread ? std::optional(s.ciHigh) : std::nullopt) + "}";
}

std::string RunJson(int replica, const ReplicaOutcome& r) {
    return "{\"replica\":" + std::to_string(replica) +
           ",\"latticeSeed\":" + std::to_string(r.seeds.lattice) +
           ",\"walkSeed\":" + std::to_string(r.seeds.walk) +
           ",\"percolates\":" + Json(r.percolates) + ",\"ticks\":" + std::to_string(r.ticks) +
           ",\"exits\":" + std::to_string(r.exits) + ",\"runningEstimate\":" + Json(r.running) +
           ",\"fluxEstimate\":" + Json(r.flux) + ",\"timeLagEstimate\":" + Json(r.timeLag) +
           ",\"measuredConcentration\":" + Json(r.concentration) +
           ",\"referenceCoefficient\":" + Json(r.reference) + "}";
}

std::string SweepJson(const std::optional<Sweep>& sweep) {
    if (!sweep) {
        return "null";
    }
    return "{\"variable\":\"" + SweepVariableName(sweep->variable) +
           "\",\"from\":" + std::to_string(sweep->from) + ",\"to\":" + std::to_string(sweep->to) +
           ",\"step\":" + std::to_string(sweep->step) + "}";
}

// What a reader calls the swept setting, with its unit.
std::string PointLabel(const ResearchPlan& plan, const SimSettings& s) {
    const int porosity = 100 - s.solidPercent;
    if (!plan.sweep) {
        return std::to_string(s.rows) + " × " + std::to_string(s.columns) + ", ions " +
               std::to_string(s.ionPercent) + " %, porosité " + std::to_string(porosity) + " %";
    }
    const int value = SweptValue(s, plan.sweep->variable);
    switch (plan.sweep->variable) {
        case Sweep::Variable::Porosity:
            return "porosité " + std::to_string(value) + " %";
        case Sweep::Variable::Ions:
            return "ions " + std::to_string(value) + " %";
        case Sweep::Variable::Rows:
            return "lignes " + std::to_string(value);
        case Sweep::Variable::Columns:
            return "colonnes " + std::to_string(value);
    }
    return {};
}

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

std::string CsvNumber(std::optional<double> value) {
    return value && std::isfinite(*value) ? JsonNumber(*value) : std::string();
}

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

constexpr const char* SummaryNames[] = {"runningEstimate",      "fluxEstimate",
                                        "timeLagEstimate",      "measuredConcentration",
                                        "referenceCoefficient", "fluxMinusReference"};

}  // namespace

PointStatistics ComputeStatistics(const ResearchPoint& point) {
    PointStatistics stats;
    for (const ReplicaOutcome& replica : point.replicas) {
        stats.percolating += replica.percolates ? 1 : 0;
    }
    stats.running = SummarizeReplicas(point, [](const ReplicaOutcome& r) { return r.running; });
    stats.flux = SummarizeReplicas(point, [](const ReplicaOutcome& r) { return r.flux; });
    stats.timeLag = SummarizeReplicas(point, [](const ReplicaOutcome& r) { return r.timeLag; });
    stats.concentration =
        SummarizeReplicas(point, [](const ReplicaOutcome& r) { return r.concentration; });
    stats.reference = SummarizeReplicas(point, [](const ReplicaOutcome& r) { return r.reference; });
    stats.fluxMinusReference =
        SummarizeReplicas(point, [](const ReplicaOutcome& r) -> std::optional<double> {
            if (!r.flux || !r.reference) {
                return std::nullopt;
            }
            return *r.flux - *r.reference;
        });
    return stats;
}

std::string PointJson(const ResearchPlan& plan, const ResearchPoint& point) {
    const SimSettings& s = point.settings;
    const PointStatistics stats = ComputeStatistics(point);
    std::string json = "{\"point\":" + std::to_string(point.index);
    json += ",\"points\":" + std::to_string(plan.PointCount());
    json += ",\"sweep\":" + SweepJson(plan.sweep);
    json +=
        ",\"value\":" + (plan.sweep ? std::to_string(SweptValue(s, plan.sweep->variable)) : "null");
    json += ",\"rows\":" + std::to_string(s.rows);
    json += ",\"columns\":" + std::to_string(s.columns);
    json += ",\"ionPercent\":" + std::to_string(s.ionPercent);
    json += ",\"solidPercent\":" + std::to_string(s.solidPercent);
    json += ",\"porosity\":" + std::to_string(100 - s.solidPercent);
    json += ",\"seed\":" + std::to_string(plan.seed);
    json += ",\"replicas\":" + std::to_string(plan.replicas);
    json += ",\"ticks\":" + std::to_string(point.ticks);
    json += ",\"window\":[" + std::to_string(plan.window.from) + "," +
            std::to_string(plan.window.to) + "]";
    json += ",\"reference\":" + Json(plan.reference);
    json += ",\"percolates\":" + Json(stats.percolating > 0);
    json += ",\"percolatingReplicas\":" + std::to_string(stats.percolating);
    json += ",\"runningEstimate\":" + Json(stats.running);
    json += ",\"fluxEstimate\":" + Json(stats.flux);
    json += ",\"timeLagEstimate\":" + Json(stats.timeLag);
    json += ",\"measuredConcentration\":" + Json(stats.concentration);
    json += ",\"referenceCoefficient\":" + Json(stats.reference);
    json += ",\"fluxMinusReference\":" + Json(stats.fluxMinusReference);
    json += ",\"runs\":[";
    for (std::size_t k = 0; k < point.replicas.size(); ++k) {
        json += k == 0 ? "" : ",";
        json += RunJson(static_cast<int>(k), point.replicas[k]);
    }
    json += "]}";
    return json;
}

std::string PointLine(const ResearchPlan& plan, const ResearchPoint& point) {
    const PointStatistics stats = ComputeStatistics(point);
    const std::string label = PointLabel(plan, point.settings);
    const std::string replicas = std::to_string(plan.replicas);
    if (stats.percolating == 0) {
        return label + " : ne percole pas, le réseau poreux ne relie le réservoir à la sortie " +
               (plan.replicas > 1 ? "dans aucune des " + replicas + " répliques"
                                  : std::string("dans aucune réplique")) +
               " ; pas d'estimation";
    }
    std::string line = label + " : " + Described("D flux", stats.flux) + ", " +
                       Described("D retard", stats.timeLag) + ", " +
                       Described("D courant", stats.running);
    if (plan.reference) {
        line += ", " + Described("D référence", stats.reference);
    }
    line += ", " + Described("concentration mesurée", stats.concentration) + ", nominale " +
            FormatFixed6(point.settings.ionPercent * 0.01) + " ; percole dans " +
            std::to_string(stats.percolating) +
            (stats.percolating > 1 ? " répliques" : " réplique") + " sur " + replicas;
    return line;
}

std::string PointsCsv(const ResearchPlan& plan, const std::vector<ResearchPoint>& points) {
    std::string csv =
        "point,rows,columns,ionPercent,porosity,solidPercent,seed,ticks,replicas,"
        "percolatingReplicas";
    for (const char* name : SummaryNames) {
        for (const char* part : {"N", "Mean", "Sd", "CiLow", "CiHigh"}) {
            csv += std::string(",") + name + part;
        }
    }
    csv += "\n";
    for (const ResearchPoint& point : points) {
        const SimSettings& s = point.settings;
        const PointStatistics stats = ComputeStatistics(point);
        std::string line =
            std::to_string(point.index) + "," + std::to_string(s.rows) + "," +
            std::to_string(s.columns) + "," + std::to_string(s.ionPercent) + "," +
            std::to_string(100 - s.solidPercent) + "," + std::to_string(s.solidPercent) + "," +
            std::to_string(plan.seed) + "," + std::to_string(point.ticks) + "," +
            std::to_string(point.replicas.size()) + "," + std::to_string(stats.percolating);
        for (const Summary* summary :
             {&stats.running, &stats.flux, &stats.timeLag, &stats.concentration, &stats.reference,
              &stats.fluxMinusReference}) {
            AppendCsvSummary(line, *summary);
        }
        csv += line + "\n";
    }
    return csv;
}

#include "batch/Merge.h"

#include <cmath>
#include <map>
#include <optional>

#include "batch/JsonReader.h"
#include "batch/ResearchReport.h"

namespace {

struct Failure {
    std::string message;
};

const JsonValue& Member(const JsonValue& object, const std::string& key) {
    const JsonValue* member = object.Find(key);
    if (member == nullptr) {
        throw Failure{"clé « " + key + " » absente"};
    }
    return *member;
}

// A whole number that the command line would accept in range.
std::int64_t IntegerValue(const JsonValue& value, const std::string& key,
                          const IntegerRange& range) {
    if (value.kind != JsonValue::Kind::Number || value.number != std::floor(value.number) ||
        value.number < static_cast<double>(range.low) ||
        value.number > static_cast<double>(range.high) ||
        !range.Admits(static_cast<std::int64_t>(value.number))) {
        throw Failure{"« " + key + " » n'est pas un entier de " + range.Text() +
                      (range.step > 1 ? ", par pas de " + std::to_string(range.step) : "")};
    }
    return static_cast<std::int64_t>(value.number);
}

std::int64_t Integer(const JsonValue& object, const std::string& key, const IntegerRange& range) {
    return IntegerValue(Member(object, key), key, range);
}

std::int64_t Integer(const JsonValue& object, const std::string& key, std::int64_t low,
                     std::int64_t high) {
    return Integer(object, key, IntegerRange{low, high});
}

int Int(const JsonValue& object, const std::string& key, const IntegerRange& range) {
    return static_cast<int>(Integer(object, key, range));
}

int Int(const JsonValue& object, const std::string& key, int low, int high) {
    return Int(object, key, IntegerRange{low, high});
}

bool Bool(const JsonValue& object, const std::string& key) {
    const JsonValue& value = Member(object, key);
    if (value.kind != JsonValue::Kind::Bool) {
        throw Failure{"« " + key + " » n'est pas true ou false"};
    }
    return value.boolean;
}

std::optional<double> OptionalNumber(const JsonValue& object, const std::string& key) {
    const JsonValue& value = Member(object, key);
    if (value.kind == JsonValue::Kind::Null) {
        return std::nullopt;
    }
    if (value.kind != JsonValue::Kind::Number) {
        throw Failure{"« " + key + " » n'est ni un nombre ni null"};
    }
    return value.number;
}

std::optional<Sweep> ReadSweep(const JsonValue& line) {
    const JsonValue& value = Member(line, "sweep");
    if (value.kind == JsonValue::Kind::Null) {
        return std::nullopt;
    }
    const JsonValue& name = Member(value, "variable");
    const auto variable = SweepVariableNamed(name.text);
    if (name.kind != JsonValue::Kind::String || !variable) {
        throw Failure{"variable balayée inconnue"};
    }
    Sweep sweep;
    sweep.variable = *variable;
    // The values the command line's --sweep accepts: those of the swept option.
    const IntegerRange range = OptionRange("--" + SweepVariableName(sweep.variable));
    sweep.from = Int(value, "from", range);
    sweep.to = Int(value, "to", sweep.from, static_cast<int>(range.high));
    sweep.step = Int(value, "step", {range.step, range.high, range.step});
    return sweep;
}

ReplicaOutcome ReadRun(const JsonValue& run) {
    ReplicaOutcome r;
    r.seeds.lattice = static_cast<std::uint32_t>(Integer(run, "latticeSeed", 0, 4294967295LL));
    r.seeds.walk = static_cast<std::uint32_t>(Integer(run, "walkSeed", 0, 4294967295LL));
    r.percolates = Bool(run, "percolates");
    r.ticks = Integer(run, "ticks", 0, 2147483647LL);
    r.exits = Integer(run, "exits", 0, 9007199254740992LL);
    r.running = OptionalNumber(run, "runningEstimate");
    r.flux = OptionalNumber(run, "fluxEstimate");
    r.timeLag = OptionalNumber(run, "timeLagEstimate");
    r.concentration = OptionalNumber(run, "measuredConcentration");
    r.reference = OptionalNumber(run, "referenceCoefficient");
    return r;
}

bool SameSettings(const SimSettings& a, const SimSettings& b) {
    return a.rows == b.rows && a.columns == b.columns && a.ionPercent == b.ionPercent &&
           a.solidPercent == b.solidPercent;
}

bool SamePlan(const ResearchPlan& a, const ResearchPlan& b) {
    return SameSettings(a.base, b.base) && a.sweep == b.sweep && a.seed == b.seed &&
           a.replicas == b.replicas && a.window == b.window && a.reference == b.reference;
}

// The plan and point of one line. The plan's base takes the swept setting's first value, so
// that the lines of one run all give the same plan.
std::pair<ResearchPlan, ResearchPoint> ReadPoint(const std::string& text) {
    const std::optional<JsonValue> line = ParseJson(text);
    if (!line || line->kind != JsonValue::Kind::Object) {
        throw Failure{"ce n'est pas un objet JSON"};
    }
    ResearchPlan plan;
    ResearchPoint point;
    point.settings.rows = Int(*line, "rows", OptionRange("--rows"));
    point.settings.columns = Int(*line, "columns", OptionRange("--columns"));
    point.settings.ionPercent = Int(*line, "ionPercent", OptionRange("--ions"));
    // 100 − porosity, over the porosity's own range 0 to 100.
    point.settings.solidPercent = Int(*line, "solidPercent", OptionRange("--porosity"));
    plan.sweep = ReadSweep(*line);
    plan.base = plan.sweep ? WithSweptValue(point.settings, plan.sweep->variable, plan.sweep->from)
                           : point.settings;
    plan.seed = static_cast<std::uint32_t>(Integer(*line, "seed", OptionRange("--seed")));
    plan.replicas = Int(*line, "replicas", OptionRange("--replicas"));
    const JsonValue& window = Member(*line, "window");
    if (window.kind != JsonValue::Kind::Array || window.items.size() != 2) {
        throw Failure{"« window » n'est pas [DÉBUT,FIN]"};
    }
    const IntegerRange percent = OptionRange("--window");
    plan.window.from =
        static_cast<int>(IntegerValue(window.items[0], "window", {percent.low, percent.high - 1}));
    plan.window.to = static_cast<int>(
        IntegerValue(window.items[1], "window", {plan.window.from + 1, percent.high}));
    plan.reference = Bool(*line, "reference");

    point.index = Int(*line, "point", 0, 1000000);
    if (Int(*line, "points", 1, 1000000) != plan.PointCount() || point.index >= plan.PointCount() ||
        !SameSettings(plan.Settings(point.index), point.settings)) {
        throw Failure{"le point ne correspond pas à son balayage"};
    }
    point.ticks = Integer(*line, "ticks", OptionRange("--ticks"));
    const JsonValue& runs = Member(*line, "runs");
    if (runs.kind != JsonValue::Kind::Array ||
        runs.items.size() != static_cast<std::size_t>(plan.replicas)) {
        throw Failure{"« runs » n'a pas une entrée par réplique"};
    }
    for (const JsonValue& run : runs.items) {
        point.replicas.push_back(ReadRun(run));
    }
    return {plan, point};
}

// Which --ticks the lines read so far can have come from: each point its own expected length,
// or one count for every point.
class TicksRule {
  public:
    // False when no rule fits this point together with those before it.
    bool Admits(const ResearchPlan& plan, const ResearchPoint& point) {
        ResearchPlan byDefault = plan;
        byDefault.ticks.reset();
        expectedLengths = expectedLengths && point.ticks == byDefault.Ticks(point.index);
        sameCount = sameCount && (!count || *count == point.ticks);
        count = point.ticks;
        return expectedLengths || sameCount;
    }
    // The --ticks of the run: none when every point ran its expected length.
    std::optional<std::int64_t> Ticks() const { return expectedLengths ? std::nullopt : count; }

  private:
    bool expectedLengths = true;
    bool sameCount = true;
    std::optional<std::int64_t> count;
};

}  // namespace

MergedRun MergePointLines(const std::vector<JsonLine>& lines) {
    MergedRun merged;
    std::optional<ResearchPlan> plan;
    std::map<int, ResearchPoint> points;
    TicksRule ticks;
    for (const JsonLine& line : lines) {
        try {
            auto [linePlan, point] = ReadPoint(line.text);
            if (!plan) {
                plan = linePlan;
            } else if (!SamePlan(*plan, linePlan)) {
                throw Failure{
                    "ce point n'appartient pas au même essai que les précédents "
                    "(réglages, balayage, graine, répliques, fenêtre ou référence)"};
            }
            if (!ticks.Admits(*plan, point)) {
                throw Failure{
                    "ce point n'a pas été simulé avec le même --ticks que les précédents"};
            }
            const auto [existing, added] = points.emplace(point.index, point);
            if (!added && existing->second.replicas != point.replicas) {
                throw Failure{"le point " + std::to_string(point.index) +
                              " figure déjà avec d'autres résultats"};
            }
        } catch (const Failure& failure) {
            merged.error = line.where + " : " + failure.message;
            return merged;
        }
    }
    if (!plan) {
        merged.error = "aucun point à fusionner";
        return merged;
    }
    for (int index = 0; index < plan->PointCount(); ++index) {
        const auto found = points.find(index);
        if (found == points.end()) {
            merged.error = "le point " + std::to_string(index) + " manque (points 0 à " +
                           std::to_string(plan->PointCount() - 1) + " attendus)";
            return merged;
        }
        merged.points.push_back(found->second);
    }
    merged.plan = *plan;
    merged.plan.ticks = ticks.Ticks();
    return merged;
}

#include "research/PointJson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/TracerWalk.h"
#include "core/BreakthroughSeries.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"
#include "research/BatchRun.h"
#include "research/Decimal.h"
#include "research/JsonReader.h"
#include "research/Printable.h"
#include "research/ReplicaSeeds.h"
#include "research/RunLength.h"
#include "research/RunOptions.h"
#include "research/TracerReport.h"

namespace {

struct Failure {
    std::string message;
};

// Values as JSON text.

std::string Int(std::int64_t value) {
    return std::to_string(value);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

std::string SummaryJson(const Summary& s) {
    if (s.n == 0) {
        return "null";
    }
    const bool spread = s.n >= 2;
    return "{\"n\":" + Int(s.n) + ",\"mean\":" + JsonNumberOrNull(s.mean) +
           ",\"sd\":" + JsonNumberOrNull(spread ? std::optional(s.sd) : std::nullopt) +
           ",\"ciLow\":" + JsonNumberOrNull(spread ? std::optional(s.ciLow) : std::nullopt) +
           ",\"ciHigh\":" + JsonNumberOrNull(spread ? std::optional(s.ciHigh) : std::nullopt) + "}";
}

// A verdict (one lattice) has no interval.
std::string ProportionJson(const Proportion& p, bool verdict) {
    const auto bound = [verdict](double v) {
        return verdict ? std::string("null") : JsonNumberOrNull(v);
    };
    return "{\"value\":" + JsonNumberOrNull(p.value) + ",\"ciLow\":" + bound(p.ciLow) +
           ",\"ciHigh\":" + bound(p.ciHigh) + "}";
}

std::string SweepJson(const std::optional<Sweep>& sweep) {
    if (!sweep) {
        return "null";
    }
    const auto value = [&sweep](int count) { return DecimalText(count, sweep->decimals); };
    return "{\"variable\":\"" + SweepVariableName(sweep->variable) +
           "\",\"from\":" + value(sweep->from) + ",\"to\":" + value(sweep->to) +
           ",\"step\":" + value(sweep->step) + "}";
}

std::string WindowJson(const EstimateWindow& window) {
    std::string json = "[";
    json += Int(window.from) + "," + Int(window.to) + "]";
    return json;
}

// Adds "key":value to the members of an object begun in json, the first one opening it.
void AppendMember(std::string& json, const char* key, const std::string& value) {
    json += json.empty() ? "{\"" : ",\"";
    json += key;
    json += "\":";
    json += value;
}

// Values read from JSON, each as the command line would accept it.

const JsonValue& Member(const JsonValue& object, const std::string& key) {
    const JsonValue* member = object.Find(key);
    if (member == nullptr) {
        throw Failure{"clé « " + key + " » absente"};
    }
    return *member;
}

// A key as a message shows it: a key of megabytes is cut short.
std::string ShownKey(std::string_view key) {
    constexpr std::size_t Shown = 40;
    return Printable(key.substr(0, Shown)) + (key.size() > Shown ? "…" : "");
}

// An object of the line holds each of its keys at most once, and no other: of a key given
// twice, one reader takes the first value and another (Python's json) the last.
void CheckMembers(const JsonValue& object, std::span<const std::string_view> keys,
                  const std::string& where) {
    std::vector<std::string_view> seen;
    for (const auto& [key, member] : object.members) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            throw Failure{"clé « " + ShownKey(key) + " » inconnue" + where};
        }
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            throw Failure{"clé « " + ShownKey(key) + " » en double" + where};
        }
        seen.push_back(key);
    }
}

std::int64_t ReadInteger(const JsonValue& value, const std::string& key,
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

int ReadInt(const JsonValue& value, const std::string& key, const IntegerRange& range) {
    return static_cast<int>(ReadInteger(value, key, range));
}

// A number of at most decimals decimals whose count is within counts (of the last decimal),
// as the command line reads it; a whole one when decimals is 0.
int ReadCount(const JsonValue& value, const std::string& key, const IntegerRange& counts,
              int decimals) {
    if (decimals == 0) {
        return ReadInt(value, key, counts);
    }
    const std::optional<std::int64_t> count =
        value.kind == JsonValue::Kind::Number ? DecimalCount(value.number, decimals) : std::nullopt;
    if (!count || !counts.Admits(*count)) {
        throw Failure{
            "« " + key + " » n'est pas un nombre de " + DecimalText(counts.low, decimals) + " à " +
            DecimalText(counts.high, decimals) + " à " + DecimalText(1, decimals) + " près"};
    }
    return static_cast<int>(*count);
}

bool ReadBool(const JsonValue& value, const std::string& key) {
    if (value.kind != JsonValue::Kind::Bool) {
        throw Failure{"« " + key + " » n'est pas true ou false"};
    }
    return value.boolean;
}

std::optional<double> ReadNumber(const JsonValue& value, const std::string& key) {
    if (value.kind == JsonValue::Kind::Null) {
        return std::nullopt;
    }
    if (value.kind != JsonValue::Kind::Number) {
        throw Failure{"« " + key + " » n'est ni un nombre ni null"};
    }
    return value.number;
}

std::optional<Sweep> ReadSweep(const JsonValue& value) {
    if (value.kind == JsonValue::Kind::Null) {
        return std::nullopt;
    }
    constexpr std::string_view Keys[] = {"variable", "from", "to", "step"};
    CheckMembers(value, Keys, " dans « sweep »");
    const JsonValue& name = Member(value, "variable");
    const auto variable = SweepVariableNamed(name.text);
    if (name.kind != JsonValue::Kind::String || !variable) {
        throw Failure{"variable balayée inconnue"};
    }
    // The values the command line's --sweep accepts: those of the swept option, to its
    // variable's decimals.
    const int decimals = Describe(*variable).decimals;
    const IntegerRange whole = SettingRange("--" + SweepVariableName(*variable));
    const std::int64_t unit = DecimalUnit(decimals);
    const IntegerRange range = {whole.low * unit, whole.high * unit, whole.step};
    const int from = ReadCount(Member(value, "from"), "sweep.from", range, decimals);
    const int to = ReadCount(Member(value, "to"), "sweep.to", {from, range.high}, decimals);
    const int step = ReadCount(Member(value, "step"), "sweep.step",
                               {range.step, range.high, range.step}, decimals);
    return MakeSweep(*variable, from, to, step);
}

// A version is written back as it is read: letters, digits and . + - only, which need no escape.
std::string ReadVersion(const JsonValue& value, const std::string& key) {
    const bool plain = value.kind == JsonValue::Kind::String && !value.text.empty() &&
                       value.text.size() <= 64 &&
                       value.text.find_first_not_of(
                           "0123456789abcdefghijklmnopqrstuvwxyz"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ.+-") == std::string::npos;
    if (!plain) {
        throw Failure{"« " + key + " » n'est pas un numéro de version"};
    }
    return value.text;
}

EstimateWindow ReadWindow(const JsonValue& value) {
    if (value.kind != JsonValue::Kind::Array || value.items.size() != 2) {
        throw Failure{"« window » n'est pas [DÉBUT,FIN]"};
    }
    const IntegerRange percent = SettingRange("--window");
    EstimateWindow window;
    window.from = ReadInt(value.items[0], "window", {percent.low, percent.high - 1});
    window.to = ReadInt(value.items[1], "window", {window.from + 1, percent.high});
    return window;
}

// A value of the line that follows from the others must be the one they give.
void CheckFollows(const JsonValue& stored, const std::string& expected, const std::string& key,
                  const std::string& where = {}) {
    if (!SameJson(stored, ParseJson(expected).value_or(JsonValue{}))) {
        throw Failure{"« " + key + " »" + where + " ne concorde pas avec le reste de la ligne"};
    }
}

// The fields of a line before its summaries, in order. A field without read follows from the
// others: merge writes it again from what it read and compares.
struct Target {
    ResearchPlan& plan;
    ResearchPoint& point;
};
using R = const PointReport&;
using V = const JsonValue&;
using K = const std::string&;

struct PointField {
    const char* key;
    std::string (*write)(R);
    void (*read)(V, K, const Target&) = nullptr;
    // Null for a field every line has; else whether a run's lines have it. A line without a
    // field that not every line has leaves its read out.
    bool (*present)(const ResearchPlan&) = nullptr;

    bool In(const ResearchPlan& plan) const { return present == nullptr || present(plan); }
};

bool HasUnits(const ResearchPlan& plan) {
    return plan.cellSize.has_value();
}

bool HasPeriodicSides(const ResearchPlan& plan) {
    return plan.sides == Sides::Periodic;
}

bool HasAxes(const ResearchPlan& plan) {
    return !plan.axes.empty();
}

bool HasTracer(const ResearchPlan& plan) {
    return plan.walk == WalkKind::Tracer;
}

bool HasPhases(const ResearchPlan& plan) {
    return !plan.phases.empty();
}

constexpr std::string_view PhaseKeys[] = {"level", "name", "diffusivity", "fraction",
                                          "connectedFraction"};

// "phases": [{"level": 0, "name": "solid", "diffusivity": 0, "fraction": …,
// "connectedFraction": …}, …], in the order of the table.
std::string PhasesJson(R r) {
    std::string json = "[";
    for (std::size_t k = 0; k < r.plan.phases.size(); ++k) {
        const Phase& phase = r.plan.phases[k];
        const PhaseFraction measured =
            k < r.point.phaseFractions.size() ? r.point.phaseFractions[k] : PhaseFraction{};
        std::string members;
        AppendMember(members, "level", Int(phase.level));
        AppendMember(members, "name", JsonString(phase.name));
        AppendMember(members, "diffusivity", JsonNumber(phase.diffusivity));
        AppendMember(members, "fraction", JsonNumber(measured.fraction));
        AppendMember(members, "connectedFraction", JsonNumber(measured.connected));
        json += (k == 0 ? "" : ",") + members + "}";
    }
    return json + "]";
}

// The phases of a specimen: each level once, named, of a diffusivity 0 to 1, and fractions of
// its cells that sum to 1, each phase's connected part at most its fraction and none of a solid
// phase's.
void ReadPhases(V v, K k, const Target& t) {
    if (v.kind != JsonValue::Kind::Array || v.items.empty() ||
        v.items.size() > static_cast<std::size_t>(MaxPhases)) {
        throw Failure{"« " + k + " » n'est pas une liste de 1 à " + std::to_string(MaxPhases) +
                      " phases"};
    }
    double sum = 0.0;
    for (const JsonValue& item : v.items) {
        CheckMembers(item, PhaseKeys, " dans « " + k + " »");
        Phase phase;
        phase.level =
            static_cast<std::uint32_t>(ReadInteger(Member(item, "level"), "level", {0, 65535}));
        const JsonValue& name = Member(item, "name");
        phase.name = name.text;
        const std::optional<double> d = ReadNumber(Member(item, "diffusivity"), "diffusivity");
        const std::optional<double> f = ReadNumber(Member(item, "fraction"), "fraction");
        const std::optional<double> c =
            ReadNumber(Member(item, "connectedFraction"), "connectedFraction");
        const auto same = [&phase](const Phase& p) { return p.level == phase.level; };
        if (name.kind != JsonValue::Kind::String || phase.name.empty() || !d || *d < 0 || *d > 1 ||
            std::any_of(t.plan.phases.begin(), t.plan.phases.end(), same)) {
            throw Failure{"« " + k +
                          " » n'a pas des phases de niveaux distincts, nommées, de "
                          "diffusivité 0 à 1"};
        }
        if (!f || !c || *f < 0 || *f > 1 || *c < 0 || *c > *f || (*d == 0 && *c > 0)) {
            throw Failure{"« fraction » et « connectedFraction » dans « " + k +
                          " » ne sont pas les fractions d'une phase et de sa part connectée"};
        }
        phase.diffusivity = *d;
        sum += *f;
        t.plan.phases.push_back(std::move(phase));
        t.point.phaseFractions.push_back({*f, *c});
    }
    if (std::abs(sum - 1.0) > 1e-9) {
        throw Failure{"les fractions des phases de « " + k + " » ne font pas 1"};
    }
}

template <typename Number>
std::string ListJson(const std::vector<Number>& values) {
    std::string json = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        json += k == 0 ? "" : ",";
        if constexpr (std::is_integral_v<Number>) {
            json += Int(values[k]);
        } else {
            json += JsonNumber(values[k]);
        }
    }
    return json + "]";
}

bool HasGenerator(const ResearchPlan& plan) {
    return plan.generator.has_value();
}

// "generator": {"kind": "boolean", "radius": …, "grainsArePores": …} or {"kind": "field",
// "correlation": …}: what draws each replica's specimen, with its lattice's size and porosity.
std::string GeneratorJson(R r) {
    const GeneratorRequest& g = *r.plan.generator;
    std::string json;
    AppendMember(json, "kind", JsonString(std::string(GeneratorNames[static_cast<int>(g.kind)])));
    if (g.kind == GeneratorKind::Boolean) {
        AppendMember(json, "radius", JsonNumber(g.radius));
        AppendMember(json, "grainsArePores", Bool(g.grainsArePores));
    } else if (g.kind == GeneratorKind::Field) {
        AppendMember(json, "correlation", JsonNumber(g.correlation));
    } else {
        AppendMember(json, "minDiameter", JsonNumber(g.minDiameter));
        AppendMember(json, "maxDiameter", JsonNumber(g.maxDiameter));
        AppendMember(json, "fraction", JsonNumber(g.fraction));
        AppendMember(json, "itz", JsonNumber(g.itz));
    }
    return json + "}";
}

void ReadGenerator(V v, K k, const Target& t) {
    const JsonValue* kind = v.kind == JsonValue::Kind::Object ? v.Find("kind") : nullptr;
    GeneratorRequest g;
    if (kind != nullptr && kind->kind == JsonValue::Kind::String && kind->text == "boolean") {
        CheckMembers(v, std::vector<std::string_view>{"kind", "radius", "grainsArePores"},
                     " dans « " + k + " »");
        g.kind = GeneratorKind::Boolean;
        g.radius = ReadNumber(Member(v, "radius"), "radius").value_or(0.0);
        g.grainsArePores = ReadBool(Member(v, "grainsArePores"), "grainsArePores");
        if (!(g.radius >= GeneratorLimits::MinRadius && g.radius <= GeneratorLimits::MaxRadius)) {
            throw Failure{"« radius » dans « " + k + " » est hors limites"};
        }
    } else if (kind != nullptr && kind->kind == JsonValue::Kind::String && kind->text == "field") {
        CheckMembers(v, std::vector<std::string_view>{"kind", "correlation"},
                     " dans « " + k + " »");
        g.kind = GeneratorKind::Field;
        g.correlation = ReadNumber(Member(v, "correlation"), "correlation").value_or(0.0);
        if (!(g.correlation >= GeneratorLimits::MinCorrelation &&
              g.correlation <= GeneratorLimits::MaxCorrelation)) {
            throw Failure{"« correlation » dans « " + k + " » est hors limites"};
        }
    } else if (kind != nullptr && kind->kind == JsonValue::Kind::String &&
               kind->text == "concrete") {
        CheckMembers(
            v,
            std::vector<std::string_view>{"kind", "minDiameter", "maxDiameter", "fraction", "itz"},
            " dans « " + k + " »");
        g.kind = GeneratorKind::Concrete;
        const auto within = [&v, &k](const char* key, double low, double high) {
            const double value = ReadNumber(Member(v, key), key).value_or(-1.0);
            if (!(value >= low && value <= high)) {
                throw Failure{"« " + std::string(key) + " » dans « " + k + " » est hors limites"};
            }
            return value;
        };
        g.minDiameter =
            within("minDiameter", GeneratorLimits::MinDiameter, GeneratorLimits::MaxDiameter);
        g.maxDiameter = within("maxDiameter", g.minDiameter, GeneratorLimits::MaxDiameter);
        g.fraction = within("fraction", GeneratorLimits::MinFraction, GeneratorLimits::MaxFraction);
        g.itz = within("itz", 0.0, GeneratorLimits::MaxItz);
    } else {
        throw Failure{"« " + k + " » n'est pas un générateur boolean, field ou concrete"};
    }
    t.plan.generator = g;
}

bool HasSubvolumes(const ResearchPlan& plan) {
    return plan.subvolumes > 0;
}

// A box of the survey: {"origin": [x, y, z], "size": [...], "percolates", the porosities and
// "referenceCoefficient"}, x along the flow (the specimen's columns), y its rows, z its layers.
std::string SubvolumeJson(const SubvolumeOutcome& s) {
    const SpecimenBox& b = s.box;
    std::string json;
    AppendMember(json, "origin", ListJson(std::vector<std::int64_t>{b.column, b.row, b.layer}));
    AppendMember(json, "size", ListJson(std::vector<std::int64_t>{b.width, b.rows, b.layers}));
    AppendMember(json, "percolates", Bool(s.percolates));
    AppendMember(json, "realisedPorosity", JsonNumber(s.realisedPorosity));
    AppendMember(json, "connectedPorosity", JsonNumber(s.connectedPorosity));
    AppendMember(json, "referenceCoefficient", JsonNumberOrNull(s.reference));
    return json + "}";
}

std::string SubvolumeListJson(const std::vector<SubvolumeOutcome>& boxes) {
    std::string json = "[";
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        json += k == 0 ? "" : ",";
        json += SubvolumeJson(boxes[k]);
    }
    return json + "]";
}

// "subvolumes": {"blocksPerAxis", "blocks", "blockPorosity", "blockReference", "growing"}: the
// summaries over the blocks follow from them.
std::string SubvolumesJson(R r) {
    if (!r.point.subvolumes) {
        return "null";
    }
    const SubvolumeSurvey& survey = *r.point.subvolumes;
    std::string json;
    AppendMember(json, "blocksPerAxis", Int(survey.perAxis));
    AppendMember(json, "blocks", SubvolumeListJson(survey.blocks));
    AppendMember(json, "blockPorosity", SummaryJson(BlockPorosities(survey)));
    AppendMember(json, "blockReference", SummaryJson(BlockReferences(survey)));
    AppendMember(json, "growing", SubvolumeListJson(survey.growing));
    return json + "}";
}

// The boxes of a survey read back: each where the survey of the point's specimen puts it, and
// what a lattice can give.
std::vector<SubvolumeOutcome> ReadSubvolumeList(V v, const std::string& key,
                                                const std::vector<SpecimenBox>& boxes) {
    if (v.kind != JsonValue::Kind::Array || v.items.size() != boxes.size()) {
        throw Failure{"« subvolumes." + key + " » n'a pas " + std::to_string(boxes.size()) +
                      " boîtes"};
    }
    static constexpr std::string_view Keys[] = {"origin",
                                                "size",
                                                "percolates",
                                                "realisedPorosity",
                                                "connectedPorosity",
                                                "referenceCoefficient"};
    std::vector<SubvolumeOutcome> read;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const JsonValue& item = v.items[k];
        const std::string where = " dans « subvolumes." + key + "[" + std::to_string(k) + "] »";
        CheckMembers(item, Keys, where);
        SubvolumeOutcome s;
        s.box = boxes[k];
        s.percolates = ReadBool(Member(item, "percolates"), "percolates");
        const auto realised = ReadNumber(Member(item, "realisedPorosity"), "realisedPorosity");
        const auto connected = ReadNumber(Member(item, "connectedPorosity"), "connectedPorosity");
        s.reference = ReadNumber(Member(item, "referenceCoefficient"), "referenceCoefficient");
        if (!realised || !connected || *realised < 0 || *realised > 1 || *connected < 0 ||
            *connected > *realised || (*connected > 0) != s.percolates ||
            (s.reference && !s.percolates)) {
            throw Failure{"les porosités, « percolates » et « referenceCoefficient »" + where +
                          " ne sont pas ceux d'un réseau"};
        }
        s.realisedPorosity = *realised;
        s.connectedPorosity = *connected;
        read.push_back(s);
    }
    return read;
}

void ReadSubvolumes(V v, K k, const Target& t) {
    if (v.kind != JsonValue::Kind::Object) {
        throw Failure{"« " + k + " » n'est pas un relevé de sous-volumes"};
    }
    const SimSettings& s = t.point.settings;
    const int perAxis = ReadInt(Member(v, "blocksPerAxis"), "blocksPerAxis", {2, 10});
    t.plan.subvolumes = s.layers > 1 ? perAxis * perAxis * perAxis : perAxis * perAxis;
    const SpecimenBox whole{1, 1, 1, s.rows, SpecimenThickness(s.columns), s.layers};
    SubvolumeSurvey survey;
    survey.perAxis = perAxis;
    survey.blocks =
        ReadSubvolumeList(Member(v, "blocks"), "blocks", SubvolumeBlocks(whole, perAxis));
    survey.growing =
        ReadSubvolumeList(Member(v, "growing"), "growing", GrowingBoxes(whole, perAxis));
    t.point.subvolumes = survey;
}

// "tracer": {"ticks": [...], "x": {...}, ...}: the sample ticks of D(t), then along each axis
// its summaries over the groups of walkers and its D(t) / D0; null when no replica percolates.
std::string TracerJson(R r) {
    const std::optional<TracerReport> tracer = ReportTracer(r.point);
    if (!tracer) {
        return "null";
    }
    std::string json;
    AppendMember(json, "ticks", ListJson(tracer->ticks));
    for (std::size_t axis = 0; axis < tracer->axes.size(); ++axis) {
        const TracerAxisReport& a = tracer->axes[axis];
        std::string members;
        AppendMember(members, "diffusivity", SummaryJson(a.diffusivity));
        AppendMember(members, "coefficient", SummaryJson(a.coefficient));
        AppendMember(members, "relativeDiffusivity", SummaryJson(a.relative));
        AppendMember(members, "formationFactor", SummaryJson(a.formation));
        AppendMember(members, "tortuosityFactor", SummaryJson(a.tortuosity));
        AppendMember(members, "minusReference",
                     a.minusReference ? SummaryJson(*a.minusReference) : std::string("null"));
        AppendMember(members, "relativeDiffusivityAt", ListJson(tracer->relativeAt[axis]));
        AppendMember(json, TracerAxisName(static_cast<int>(axis)).c_str(), members + "}");
    }
    return json + "}";
}

// A run's "tracer": {"groups": {"x": [...], ...}, "meanSquaredShift": {"x": [...], ...}}, null
// for a replica that does not percolate and so was not walked.
std::string RunTracerJson(const ReplicaOutcome& r) {
    if (r.tracerGroups.empty()) {
        return "null";
    }
    std::string groups;
    std::string shifts;
    for (std::size_t axis = 0; axis < r.tracerGroups.size(); ++axis) {
        const std::string name = TracerAxisName(static_cast<int>(axis));
        AppendMember(groups, name.c_str(), ListJson(r.tracerGroups[axis]));
        AppendMember(shifts, name.c_str(), ListJson(r.tracerSquaredShifts[axis]));
    }
    std::string json;
    AppendMember(json, "groups", groups + "}");
    AppendMember(json, "meanSquaredShift", shifts + "}");
    return json + "}";
}

// The numbers of one axis of a run's tracer: count of them, each finite.
std::vector<double> ReadTracerNumbers(const JsonValue& list, std::size_t count, bool signedValues,
                                      const std::string& where) {
    if (list.kind != JsonValue::Kind::Array || list.items.size() != count) {
        throw Failure{"« " + where + " » n'a pas " + std::to_string(count) + " nombres"};
    }
    std::vector<double> numbers;
    for (const JsonValue& item : list.items) {
        if (item.kind != JsonValue::Kind::Number || !std::isfinite(item.number) ||
            (!signedValues && item.number < 0)) {
            throw Failure{"« " + where + " » n'a pas que des nombres" +
                          (signedValues ? "" : " positifs ou nuls")};
        }
        numbers.push_back(item.number);
    }
    return numbers;
}

// Reads back what RunTracerJson wrote, the replica's ticks and percolation read already: a
// group's value and each squared displacement for every axis of its lattice.
void ReadRunTracer(const JsonValue& v, ReplicaOutcome& r, int layers, const std::string& which) {
    if (v.kind == JsonValue::Kind::Null && !r.percolates) {
        return;
    }
    const std::vector<std::string_view> parts = {"groups", "meanSquaredShift"};
    if (v.kind != JsonValue::Kind::Object || !r.percolates) {
        throw Failure{"« tracer »" + which + " n'est pas la marche des traceurs de la réplique"};
    }
    CheckMembers(v, parts, " dans « tracer »" + which);
    const int axes = LatticeAxes(layers);
    const std::size_t samples = TracerSampleTicks(r.ticks).size();
    std::vector<std::string> names;
    for (int axis = 0; axis < axes; ++axis) {
        names.push_back(TracerAxisName(axis));
    }
    const std::vector<std::string_view> keys(names.begin(), names.end());
    for (const auto part : parts) {
        const JsonValue& object = Member(v, std::string(part));
        CheckMembers(object, keys, " dans « tracer." + std::string(part) + " »" + which);
        for (int axis = 0; axis < axes; ++axis) {
            const std::string name = TracerAxisName(axis);
            const std::string where = "tracer." + std::string(part) + "." + name;
            auto& into = part == parts[0] ? r.tracerGroups : r.tracerSquaredShifts;
            // A group's growth over the second half may fall below 0 in closed pores.
            const bool groups = part == parts[0];
            into.push_back(ReadTracerNumbers(Member(object, name), groups ? TracerGroups : samples,
                                             groups, where));
        }
    }
}

// "axes": {"x": {...}, "y": {...}}, one object per axis in the plan's order.
std::string AxesJson(R r) {
    std::string json;
    for (const AxisOutcome& axis : r.point.axes) {
        const std::vector<std::string> texts = AxisValueTexts(r, axis);
        std::string members;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            AppendMember(members, AxisValueKeys[k].data(), texts[k]);
        }
        AppendMember(json, AxisName(axis.axis).c_str(), members + "}");
    }
    return json.empty() ? "{}" : json + "}";
}

// The axes of the specimen's layers, each with what its run measured; what follows from those is
// checked once the line is read.
void ReadAxes(V v, K k, const Target& t) {
    const std::vector<FlowDirection> axes = SpecimenAxes(t.point.settings.layers);
    if (v.kind != JsonValue::Kind::Object || v.members.size() != axes.size()) {
        throw Failure{"« " + k + " » n'a pas un objet par axe de l'éprouvette"};
    }
    for (std::size_t n = 0; n < axes.size(); ++n) {
        const auto& [name, member] = v.members[n];
        if (name != AxisName(axes[n])) {
            throw Failure{"« " + k + " » n'a pas les axes de l'éprouvette dans l'ordre"};
        }
        const std::string where = " dans « " + k + "." + name + " »";
        CheckMembers(member, AxisValueKeys, where);
        AxisOutcome axis;
        axis.axis = axes[n];
        axis.percolates = ReadBool(Member(member, "percolates"), "percolates");
        const std::optional<double> connected =
            ReadNumber(Member(member, "connectedPorosity"), "connectedPorosity");
        axis.reference = ReadNumber(Member(member, "referenceCoefficient"), "referenceCoefficient");
        if (!connected || *connected < 0 || *connected > 1 || (*connected > 0) != axis.percolates ||
            (axis.reference && !axis.percolates)) {
            throw Failure{"« connectedPorosity », « percolates » et « referenceCoefficient »" +
                          where + " ne sont pas ceux d'un réseau"};
        }
        axis.connectedPorosity = *connected;
        t.point.axes.push_back(axis);
        t.plan.axes.push_back({axes[n], nullptr, std::nullopt});
    }
}

// A positive number, as the command line's option of that quantity takes it.
double ReadPositive(V v, K k, double high) {
    if (v.kind != JsonValue::Kind::Number || !AdmitsPositive(v.number, high)) {
        throw Failure{"« " + k + " » n'est pas un nombre au-dessus de 0 et au plus " +
                      JsonNumber(high)};
    }
    return v.number;
}

template <std::int32_t SimSettings::*setting>
std::string Setting(R r) {
    return Int(r.point.settings.*setting);
}

// A setting within the range of its option.
template <std::int32_t SimSettings::*setting, const char* option>
void ReadSetting(V v, K key, const Target& t) {
    t.point.settings.*setting = ReadInt(v, key, SettingRange(option));
}

// --ticks auto starts every point at its expected length; --ticks N runs N ticks.
void ReadTicksAuto(V v, K k, const Target& t) {
    if (!ReadBool(v, k)) {
        t.plan.ticks = t.point.ticks;
    } else if (t.point.ticks != FirstLength(t.point.settings, t.plan.walk)) {
        throw Failure{"« ticks » n'est pas la durée attendue du point, où --ticks auto commence"};
    }
}

constexpr char Rows[] = "--rows";
constexpr char Columns[] = "--columns";
constexpr char Ions[] = "--ions";
constexpr char Layers[] = "--layers";
constexpr char Moves[] = "--moves";
// 100 − porosity, over the porosity's own range 0 to 100.
constexpr char Porosity[] = "--porosity";

const PointField PointFields[] = {
    {"version", [](R r) { return "\"" + r.plan.version + "\""; },
     [](V v, K k, const Target& t) { t.plan.version = ReadVersion(v, k); }},
    {"point", [](R r) { return Int(r.point.index); },
     [](V v, K k, const Target& t) {
         t.point.index = ReadInt(v, k, {0, 1000000});
     }},
    {"points", [](R r) { return Int(r.plan.PointCount()); }},
    {"sweep", [](R r) { return SweepJson(r.plan.sweep); },
     [](V v, K, const Target& t) { t.plan.sweep = ReadSweep(v); }},
    {"value",
     [](R r) {
         if (!r.plan.sweep) {
             return std::string("null");
         }
         const Sweep::Variable variable = r.plan.sweep->variable;
         return SweptValueText(variable, SweptValue(r.point.settings, variable));
     }},
    {"rows", Setting<&SimSettings::rows>, ReadSetting<&SimSettings::rows, Rows>},
    // Any width on a specimen: the step of --columns is checked once "specimen" is read.
    {"columns", Setting<&SimSettings::columns>,
     [](V v, K k, const Target& t) {
         const IntegerRange range = SettingRange(Columns);
         t.point.settings.columns = ReadInt(v, k, {range.low, range.high});
     }},
    {"layers", Setting<&SimSettings::layers>, ReadSetting<&SimSettings::layers, Layers>},
    {"moves", Setting<&SimSettings::moves>,
     [](V v, K k, const Target& t) {
         const int moves = ReadInt(v, k, SettingRange(Moves));
         if (!IsMoveCount(moves, t.point.settings.layers)) {
             throw Failure{"« moves » ne convient pas au nombre de couches du point"};
         }
         t.point.settings.moves = moves;
     }},
    {"ionPercent", Setting<&SimSettings::ionPercent>, ReadSetting<&SimSettings::ionPercent, Ions>},
    {"solidPercent", [](R r) { return SolidPercentText(r.point.settings); },
     [](V v, K k, const Target& t) {
         const IntegerRange whole = SettingRange(Porosity);
         const int solid =
             ReadCount(v, k, {whole.low * HundredthsPerPercent, whole.high * HundredthsPerPercent},
                       PorosityDecimals);
         t.point.settings.SetPorosityHundredths(100 * HundredthsPerPercent - solid);
     }},
    {"porosity", [](R r) { return PorosityText(r.point.settings); }},
    {"seed", [](R r) { return Int(r.plan.seed); },
     [](V v, K k, const Target& t) {
         t.plan.seed = static_cast<std::uint32_t>(ReadInteger(v, k, SettingRange("--seed")));
     }},
    {"replicas", [](R r) { return Int(r.plan.replicas); },
     [](V v, K k, const Target& t) {
         t.plan.replicas = ReadInt(v, k, SettingRange("--replicas"));
     }},
    // Only lines of a tracer walk have them, so that the other lines read as they always have;
    // before "ticksAuto", which reads the walk's first length.
    {"walk", [](R) { return JsonString(std::string(WalkNames[1])); },
     [](V v, K k, const Target& t) {
         if (v.kind != JsonValue::Kind::String || v.text != WalkNames[1]) {
             throw Failure{"« " + k + " » n'est pas \"tracer\""};
         }
         t.plan.walk = WalkKind::Tracer;
     },
     HasTracer},
    {"walkers", [](R r) { return Int(r.plan.walkers); },
     [](V v, K k, const Target& t) {
         t.plan.walkers = ReadInteger(v, k, SettingRange("--walkers"));
     },
     HasTracer},
    {"ticks", [](R r) { return Int(r.point.ticks); },
     [](V v, K k, const Target& t) { t.point.ticks = ReadInteger(v, k, SettingRange("--ticks")); }},
    {"ticksAuto", [](R r) { return Bool(!r.plan.ticks); }, ReadTicksAuto},
    {"window", [](R r) { return WindowJson(r.plan.window); },
     [](V v, K, const Target& t) { t.plan.window = ReadWindow(v); }},
    {"reference", [](R r) { return Bool(r.plan.reference); },
     [](V v, K k, const Target& t) { t.plan.reference = ReadBool(v, k); }},
    {"specimen",
     [](R r) {
         return r.plan.specimenPath.empty() ? std::string("null") : JsonString(r.plan.specimenPath);
     },
     [](V v, K k, const Target& t) {
         if (v.kind != JsonValue::Kind::Null &&
             (v.kind != JsonValue::Kind::String || v.text.empty())) {
             throw Failure{"« " + k + " » n'est ni un nom de fichier ni null"};
         }
         t.plan.specimenPath = v.text;
     }},
    // Only lines of a specimen of phases have it, so that others read as they always have.
    {"phases", PhasesJson, ReadPhases, HasPhases},
    {"percolates", [](R r) { return Bool(r.statistics.percolating > 0); }},
    {"percolatingReplicas", [](R r) { return Int(r.statistics.percolating); }},
    {"steadyReplicas", [](R r) { return Int(r.statistics.steady); }},
    {"percolationProbability",
     [](R r) { return ProportionJson(r.statistics.percolation, r.statistics.verdict); }},
    // Only lines of periodic sides have it, so that lines of walls read as they always have.
    {"sides", [](R) { return std::string("\"periodic\""); },
     [](V v, K k, const Target& t) {
         if (v.kind != JsonValue::Kind::String || v.text != "periodic") {
             throw Failure{"« " + k + " » n'est pas \"periodic\""};
         }
         t.plan.sides = Sides::Periodic;
     },
     HasPeriodicSides},
    {"cellSizeM", [](R r) { return JsonNumberOrNull(r.plan.cellSize); },
     [](V v, K k, const Target& t) {
         t.plan.cellSize = ReadPositive(v, k, RunLimits::MaxCellSize);
     },
     HasUnits},
    {"freeDiffusivityM2PerS", [](R r) { return JsonNumberOrNull(r.plan.freeDiffusivity); },
     [](V v, K k, const Target& t) {
         t.plan.freeDiffusivity = ReadPositive(v, k, RunLimits::MaxFreeDiffusivity);
     },
     HasUnits},
    {"tickSeconds",
     [](R r) {
         return JsonNumberOrNull(
             TickSeconds(r.plan.cellSize.value_or(0), r.plan.freeDiffusivity, r.plan.base.moves));
     },
     nullptr, HasUnits},
    {"axes", AxesJson, ReadAxes, HasAxes},
    {"anisotropy", [](R r) { return JsonNumberOrNull(PointAnisotropy(r.point)); }, nullptr,
     HasAxes},
    {"tracer", TracerJson, nullptr, HasTracer},
    {"generator", GeneratorJson, ReadGenerator, HasGenerator},
    {"subvolumes", SubvolumesJson, ReadSubvolumes, HasSubvolumes},
};

// Summaries given again in physical units when the run has a cell size: each the summary, or
// the group of summaries, named source, times factor.
struct UnitField {
    const char* key;
    const char* source;
    double (*factor)(const ResearchPlan&);
};

const UnitField UnitFields[] = {
    {"effectiveDiffusivityM2PerS", "relativeDiffusivity",
     [](const ResearchPlan& p) { return p.freeDiffusivity; }},
    {"timeLagSeconds", "timeLagTicks",
     [](const ResearchPlan& p) {
         return TickSeconds(p.cellSize.value_or(0), p.freeDiffusivity, p.base.moves);
     }},
};

Summary Scaled(Summary s, double factor) {
    s.mean *= factor;
    s.sd *= factor;
    s.ciLow *= factor;
    s.ciHigh *= factor;
    return s;
}

// The fields of a run before its values, in order; as above, one without read follows from
// the others.
using O = const ReplicaOutcome&;

struct RunField {
    const char* key;
    std::string (*write)(O, int replica);
    void (*read)(V, K, ReplicaOutcome&) = nullptr;
};

const RunField RunFields[] = {
    {"replica", [](O, int replica) { return Int(replica); }},
    {"latticeSeed", [](O r, int) { return Int(r.seeds.lattice); }},
    {"walkSeed", [](O r, int) { return Int(r.seeds.walk); }},
    {"percolates", [](O r, int) { return Bool(r.percolates); },
     [](V v, K k, ReplicaOutcome& r) { r.percolates = ReadBool(v, k); }},
    {"ticks", [](O r, int) { return Int(r.ticks); },
     [](V v, K k, ReplicaOutcome& r) { r.ticks = ReadInteger(v, k, SettingRange("--ticks")); }},
    {"exits", [](O r, int) { return Int(r.exits); },
     [](V v, K k, ReplicaOutcome& r) {
         r.exits = ReadInteger(v, k, {0, 9007199254740992LL});
     }},
    {"steady", [](O r, int) { return Bool(r.steady); },
     [](V v, K k, ReplicaOutcome& r) { r.steady = ReadBool(v, k); }},
};

// The summaries of the values that pass keep, times factor, as members of the line, key and
// value, each group of values one object.
template <typename Keep>
std::vector<std::pair<std::string, std::string>> SummaryMembers(const PointReport& report,
                                                                Keep keep, double factor) {
    std::vector<std::pair<std::string, std::string>> members;
    const std::span<const ReplicaValue> values = ReplicaValues();
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!keep(values[k])) {
            continue;
        }
        const std::string summary = SummaryJson(Scaled(report.statistics.summaries[k], factor));
        if (values[k].group == nullptr) {
            members.emplace_back(values[k].key, summary);
            continue;
        }
        const bool opens = members.empty() || members.back().first != values[k].group;
        if (opens) {
            members.emplace_back(values[k].group, "");
        }
        std::string& object = members.back().second;
        if (!object.empty()) {
            object.pop_back();  // the closing brace
        }
        AppendMember(object, values[k].key, summary);
        object += "}";
    }
    return members;
}

// The summaries of the line as its members, key and value, each group of values one object,
// then those given again in physical units.
std::vector<std::pair<std::string, std::string>> SummaryMembers(const PointReport& report) {
    std::vector<std::pair<std::string, std::string>> members = SummaryMembers(
        report, [](const ReplicaValue&) { return true; }, 1.0);
    if (HasUnits(report.plan)) {
        for (const UnitField& unit : UnitFields) {
            const std::string_view source = unit.source;
            auto scaled = SummaryMembers(
                report,
                [source](const ReplicaValue& v) {
                    return (v.group != nullptr ? v.group : v.key) == source;
                },
                unit.factor(report.plan));
            members.emplace_back(unit.key, scaled.at(0).second);
        }
    }
    return members;
}

std::string RunJson(const ReplicaOutcome& r, int replica, const ResearchPlan& plan) {
    std::string json;
    for (const RunField& field : RunFields) {
        AppendMember(json, field.key, field.write(r, replica));
    }
    for (const ReplicaValue& value : ReplicaValues()) {
        if (value.stored != nullptr) {
            AppendMember(json, value.key, JsonNumberOrNull(r.*value.stored));
        }
    }
    if (HasTracer(plan)) {
        AppendMember(json, "tracer", RunTracerJson(r));
    }
    return json + "}";
}

// Fractions of the specimen, the connected part of the pore space, which has cells exactly
// when the replica percolates.
void CheckPorosities(const ReplicaOutcome& r, const std::string& which) {
    const auto fraction = [](const std::optional<double>& v) { return v && *v >= 0 && *v <= 1; };
    if (!fraction(r.realisedPorosity) || !fraction(r.connectedPorosity) ||
        *r.connectedPorosity > *r.realisedPorosity || (*r.connectedPorosity > 0) != r.percolates) {
        throw Failure{
            "« realisedPorosity » et « connectedPorosity » ne sont pas les fractions poreuse et "
            "connectée d'un réseau" +
            which};
    }
}

// The keys of a run: its fields, then its values.
std::vector<std::string_view> RunKeys() {
    std::vector<std::string_view> keys;
    for (const RunField& field : RunFields) {
        keys.emplace_back(field.key);
    }
    for (const ReplicaValue& value : ReplicaValues()) {
        if (value.stored != nullptr) {
            keys.emplace_back(value.key);
        }
    }
    return keys;
}

// The exits of a replica's ticks, at most what the walk can give in them (MaxExits).
void CheckExits(const ReplicaOutcome& r, const SimSettings& settings, const std::string& which) {
    const std::int64_t most = MaxExits(settings, r.ticks);
    if (r.exits > most) {
        throw Failure{"« exits »" + which + " dépasse les " + std::to_string(most) +
                      " sorties possibles en " + std::to_string(r.ticks) + " ticks"};
    }
}

// The pore fractions and the percolation of a replica are those of the lattice its seed gives,
// seeded again here as the run seeded it (one lattice at a time, far less work than the run's
// ticks on it). A plan read back has no specimen image: on a specimen they are only checked to
// be fractions.
void CheckSeededLattice(const ReplicaOutcome& r, const ResearchPlan& plan,
                        const SimSettings& settings, const std::string& which) {
    if (!plan.specimenPath.empty()) {
        return;
    }
    const ReplicaLattice seeded = SeedReplicaLattice(plan, settings, 0, r.seeds.lattice);
    if (seeded.percolates != r.percolates || seeded.porosities.realised != r.realisedPorosity ||
        seeded.porosities.connected != r.connectedPorosity) {
        throw Failure{"« realisedPorosity », « connectedPorosity » et « percolates »" + which +
                      " ne sont pas ceux du réseau de sa graine « latticeSeed »"};
    }
}

// A replica runs one of the lengths its plan allows, none when it does not percolate; under auto
// it stops short of the longest only once steady.
void CheckRunLength(const ReplicaOutcome& r, const ResearchPlan& plan, const ResearchPoint& point,
                    const std::string& which) {
    const std::vector<std::int64_t> lengths = RunLengths(plan.ticks, point.settings, plan.walk);
    const bool allowed = r.percolates
                             ? std::find(lengths.begin(), lengths.end(), r.ticks) != lengths.end()
                             : r.ticks == 0;
    if (!allowed) {
        throw Failure{"« ticks »" + which + " n'est pas une durée que --ticks donne à ce point"};
    }
    if ((r.steady && !r.percolates) ||
        (!plan.ticks && r.percolates && !r.steady && r.ticks != lengths.back())) {
        throw Failure{"« steady »" + which + " ne concorde pas avec la durée de la réplique"};
    }
}

// One run of the line: what it stores, checked against what follows from its point. A replica
// that does not percolate is not ticked: it has no exit and no value.
ReplicaOutcome ReadRun(const JsonValue& run, const ResearchPlan& plan, const ResearchPoint& point,
                       int replica) {
    const std::string which = " (réplique " + std::to_string(replica) + ")";
    std::vector<std::string_view> keys = RunKeys();
    if (HasTracer(plan)) {
        keys.emplace_back("tracer");
    }
    CheckMembers(run, keys, which);
    ReplicaOutcome r;
    for (const RunField& field : RunFields) {
        if (field.read != nullptr) {
            field.read(Member(run, field.key), field.key, r);
        }
    }
    bool anyEstimate = false;
    for (const ReplicaValue& value : ReplicaValues()) {
        if (value.stored != nullptr) {
            r.*value.stored = ReadNumber(Member(run, value.key), value.key);
            anyEstimate = anyEstimate || (value.over == Over::Percolating && r.*value.stored);
        }
    }
    if (!r.percolates && (r.exits != 0 || anyEstimate)) {
        throw Failure{"une réplique qui ne percole pas n'a ni sortie ni estimation" + which};
    }
    CheckPorosities(r, which);
    r.seeds = plan.Seeds(point.settings, replica);
    CheckRunLength(r, plan, point, which);
    for (const RunField& field : RunFields) {
        if (field.read == nullptr) {
            CheckFollows(Member(run, field.key), field.write(r, replica), field.key, which);
        }
    }
    CheckExits(r, point.settings, which);
    if (HasTracer(plan)) {
        // Tracers leave nothing through an exit and have none of the breakthrough's estimates.
        if (r.exits != 0 || r.running || r.flux || r.timeLag || r.concentration) {
            throw Failure{"une réplique de traceurs n'a ni sortie ni estimation de percée" + which};
        }
        ReadRunTracer(Member(run, "tracer"), r, point.settings.layers, which);
    }
    CheckSeededLattice(r, plan, point.settings, which);
    return r;
}

// On one lattice every replica has its lattice's values: those of replica 0.
void CheckOneLattice(const ResearchPoint& point) {
    const ReplicaOutcome& first = point.replicas.front();
    for (std::size_t k = 1; k < point.replicas.size(); ++k) {
        const ReplicaOutcome& r = point.replicas[k];
        const std::string which = " (réplique " + std::to_string(k) + ")";
        if (r.percolates != first.percolates) {
            throw Failure{"« percolates »" + which +
                          " n'est pas celui de la réplique 0, sur le même réseau"};
        }
        for (const ReplicaValue& value : ReplicaValues()) {
            if (value.ofLattice && value.stored != nullptr &&
                r.*value.stored != first.*value.stored) {
                throw Failure{"« " + std::string(value.key) + " »" + which +
                              " n'est pas celle de la réplique 0, sur le même réseau"};
            }
        }
    }
}

// Every axis is the reference of a run without a walk, its x that of the replicas.
void CheckAxes(const ResearchPlan& plan, const ResearchPoint& point) {
    if (point.axes.empty()) {
        return;
    }
    // A line without a walk reads back as a breakthrough walk of 0 ticks.
    const bool walks = plan.walk == WalkKind::Breakthrough && point.ticks != 0;
    if (!plan.reference || walks || !plan.OneLattice()) {
        throw Failure{
            "« axes » demande une référence sans marche ou avec traceurs sur une éprouvette"};
    }
    const AxisOutcome& x = point.axes.front();
    const ReplicaOutcome& first = point.replicas.front();
    if (x.percolates != first.percolates || x.reference != first.reference ||
        x.connectedPorosity != first.connectedPorosity) {
        throw Failure{"« axes.x » n'est pas le réseau des répliques"};
    }
}

// Each axis's quantities follow from its coefficient, the moves and the realised porosity.
void CheckAxesFollow(const JsonValue& line, const PointReport& report) {
    for (const AxisOutcome& axis : report.point.axes) {
        const std::string name = AxisName(axis.axis);
        const JsonValue& stored = *line.Find("axes")->Find(name);
        const std::vector<std::string> texts = AxisValueTexts(report, axis);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::string key(AxisValueKeys[k]);
            CheckFollows(Member(stored, key), texts[k], key, " dans « axes." + name + " »");
        }
    }
}

ReadPoint Read(const JsonValue& line) {
    ReadPoint read;
    ResearchPlan& plan = read.plan;
    ResearchPoint& point = read.point;
    for (const PointField& field : PointFields) {
        if (field.read != nullptr &&
            (field.present == nullptr || line.Find(field.key) != nullptr)) {
            field.read(Member(line, field.key), field.key, Target{plan, point});
        }
    }
    if (plan.specimenPath.empty()) {
        ReadInt(Member(line, "columns"), "columns", SettingRange(Columns));
    }
    plan.base = PointSettings(point.settings, plan.sweep, 0);
    if (point.index >= plan.PointCount() || plan.Settings(point.index) != point.settings) {
        throw Failure{"le point ne correspond pas à son balayage"};
    }
    const JsonValue& runs = Member(line, "runs");
    if (runs.kind != JsonValue::Kind::Array ||
        runs.items.size() != static_cast<std::size_t>(plan.replicas)) {
        throw Failure{"« runs » n'a pas une entrée par réplique"};
    }
    for (std::size_t k = 0; k < runs.items.size(); ++k) {
        point.replicas.push_back(ReadRun(runs.items[k], plan, point, static_cast<int>(k)));
    }
    if (plan.OneLattice()) {
        CheckOneLattice(point);
    }
    CheckAxes(plan, point);

    const PointReport report = ReportPoint(plan, point);
    CheckAxesFollow(line, report);
    // What follows from the rest, and the fields not every line has, which this one must have.
    std::vector<std::string_view> keys = {"runs"};
    for (const PointField& field : PointFields) {
        if (field.In(plan)) {
            keys.emplace_back(field.key);
        }
        if (field.In(plan) && (field.read == nullptr || field.present != nullptr)) {
            CheckFollows(Member(line, field.key), field.write(report), field.key);
        }
    }
    const auto summaries = SummaryMembers(report);
    for (const auto& [key, summary] : summaries) {
        keys.emplace_back(key);
        CheckFollows(Member(line, key), summary, key);
    }
    CheckMembers(line, keys, "");
    return read;
}

}  // namespace

std::string PointJson(const PointReport& report) {
    std::string json;
    for (const PointField& field : PointFields) {
        if (field.In(report.plan)) {
            AppendMember(json, field.key, field.write(report));
        }
    }
    for (const auto& [key, summary] : SummaryMembers(report)) {
        AppendMember(json, key.c_str(), summary);
    }
    json += ",\"runs\":[";
    for (std::size_t k = 0; k < report.point.replicas.size(); ++k) {
        json += k == 0 ? "" : ",";
        json += RunJson(report.point.replicas[k], static_cast<int>(k), report.plan);
    }
    return json + "]}";
}

ReadPoint ReadPointJson(std::string_view text) {
    // The runs of the most replicas, each an object of its members; beside them a line holds
    // some 140 values (the plan, the point and its summaries, with the units).
    constexpr std::size_t BesideRuns = 1024;
    const std::size_t most =
        std::size_t{RunLimits::MaxReplicas} * (1 + RunKeys().size()) + BesideRuns;
    try {
        const std::optional<JsonValue> line = ParseJson(text, most);
        if (!line || line->kind != JsonValue::Kind::Object) {
            throw Failure{"ce n'est pas un objet JSON d'au plus " + std::to_string(most) +
                          " valeurs"};
        }
        return Read(*line);
    } catch (const Failure& failure) {
        ReadPoint read;
        read.error = failure.message;
        return read;
    }
}

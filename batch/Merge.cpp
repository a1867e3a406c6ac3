/*
 * Rebuilds one run from point lines given in any order. Each line is parsed, compared with the
 * first line's plan, put to the ticks rule, then filed by index in a map. The points come out in
 * index order, and the first line at fault, or else the first missing index, ends the merge with a
 * message in error.
 */
#include "batch/Merge.h"

#include <map>
#include <optional>

#include "batch/PointJson.h"
#include "core/BreakthroughSeries.h"

namespace {

// Thrown and caught inside the loop of MergePointLines, so that line.where is put before the
// message in one place.
struct Failure {
    std::string message;
};

// Leaves ticks out of the comparison: TicksRule settles it from all the points.
bool SamePlan(const ResearchPlan& a, const ResearchPlan& b) {
    return a.base == b.base && a.sweep == b.sweep && a.seed == b.seed && a.replicas == b.replicas &&
           a.window == b.window && a.reference == b.reference && a.specimenPath == b.specimenPath &&
           a.version == b.version;
}

// Which --ticks the lines read so far can have come from: each point its own expected length,
// or one count for every point.
class TicksRule {
  public:
    // False when no rule fits this point together with those before it.
    bool Admits(const ResearchPoint& point) {
        // A rule that has failed stays failed. Expected lengths 100 and 200 run as such keep the
        // first rule and end the second; 50 and 50 do the reverse.
        expectedLengths = expectedLengths && point.ticks == ExpectedTicks(point.settings);
        sameCount = sameCount && (!count || *count == point.ticks);
        count = point.ticks;
        return expectedLengths || sameCount;
    }
    // The --ticks of the run: none when every point ran its expected length.
    std::optional<std::int64_t> Ticks() const { return expectedLengths ? std::nullopt : count; }

  private:
    bool expectedLengths = true;
    bool sameCount = true;
    // Ticks of the latest point, which is the count common to all once only sameCount still holds.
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
            auto [linePlan, point, error] = ReadPointJson(line.text);
            if (!error.empty()) {
                throw Failure{error};
            }
            if (!plan) {
                plan = linePlan;
            } else if (!SamePlan(*plan, linePlan)) {
                throw Failure{
                    "ce point n'appartient pas au même essai que les précédents "
                    "(réglages, balayage, graine, répliques, fenêtre, référence, éprouvette ou "
                    "version)"};
            }
            if (!ticks.Admits(point)) {
                throw Failure{
                    "ce point n'a pas été simulé avec le même --ticks que les précédents"};
            }
            // emplace keeps the first point of an index, so a repeated line with equal replicas
            // passes and changes nothing.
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

#include "research/Merge.h"

#include <map>
#include <optional>

#include "research/PointJson.h"

namespace {

struct Failure {
    std::string message;
};

bool SamePlan(const ResearchPlan& a, const ResearchPlan& b) {
    return a.base == b.base && a.sweep == b.sweep && a.seed == b.seed && a.replicas == b.replicas &&
           a.window == b.window && a.reference == b.reference && a.specimenPath == b.specimenPath &&
           a.version == b.version && a.cellSize == b.cellSize &&
           a.freeDiffusivity == b.freeDiffusivity;
}

}  // namespace

MergedRun MergePointLines(const std::vector<JsonLine>& lines) {
    MergedRun merged;
    std::optional<ResearchPlan> plan;
    std::map<int, ResearchPoint> points;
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
            if (linePlan.ticks != plan->ticks) {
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
    return merged;
}

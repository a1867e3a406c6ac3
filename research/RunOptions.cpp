#include "research/RunOptions.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>

#include "core/WalkMoves.h"

namespace {

using L = RunLimits;

struct NamedRange {
    std::string_view option;
    IntegerRange range;
};

// The whole-number settings and what each accepts, by the option that sets it.
constexpr NamedRange SettingRanges[] = {
    {"--rows", {L::MinRows, L::MaxRows}},
    {"--columns", {L::MinColumns, L::MaxColumns, L::ColumnStep}},
    {"--layers", {L::MinLayers, L::MaxLayers}},
    {"--moves", {L::MinMoves, L::MaxMoves}},
    {"--ions", {L::MinIons, L::MaxPercent}},
    {"--porosity", {0, L::MaxPercent}},
    {"--ticks", {0, L::MaxTicks}},
    {"--seed", {0, L::MaxSeed}},
    {"--walk-seed", {0, L::MaxSeed}},
    {"--raw-size", {1, L::MaxLayers}},
    {"--threshold", {0, L::MaxThreshold}},
    {"--replicas", {L::MinReplicas, L::MaxReplicas}},
    {"--jobs", {L::MinJobs, L::MaxJobs}},
    {"--window", {0, L::MaxPercent}},
    {"--field-replica", {0, L::MaxReplicas - 1}},
};

}  // namespace

bool AdmitsPositive(double value, double high) {
    return std::isfinite(value) && value > 0.0 && value <= high;
}

std::string IntegerRange::Text() const {
    return std::to_string(low) + " à " + std::to_string(high);
}

IntegerRange SettingRange(std::string_view option) {
    const auto* found = std::find_if(std::begin(SettingRanges), std::end(SettingRanges),
                                     [option](const NamedRange& r) { return r.option == option; });
    return found != std::end(SettingRanges) ? found->range : IntegerRange{};
}

std::string LatticeRefusal(const RunOptions& o) {
    const int lastPoint = PointCount(o.sweep) - 1;
    if (const int first = PointSettings(o.settings, o.sweep, 0).layers,
        last = PointSettings(o.settings, o.sweep, lastPoint).layers;
        first == 1 && last > 1) {
        return "--sweep layers : de 1 couche à " + std::to_string(last) +
               ", aucun voisinage ne convient aux deux (" + std::string(MoveCountsText) +
               ") ; balayez à partir de 2 couches";
    }
    for (int point = 0; point <= lastPoint; ++point) {
        const SimSettings p = PointSettings(o.settings, o.sweep, point);
        if (!IsMoveCount(p.moves, p.layers)) {
            return "--moves : " + std::to_string(p.moves) +
                   (p.layers == 1 ? " ne s'applique pas à un réseau d'une couche (4 ou 8)"
                                  : " ne s'applique pas à un réseau de plusieurs couches "
                                    "(6 ou 26)");
        }
        if (std::int64_t{p.rows} * p.columns * p.layers > L::MaxCells) {
            return "le réseau de " + std::to_string(p.rows) + " × " + std::to_string(p.columns) +
                   " × " + std::to_string(p.layers) + " cellules dépasse la limite de " +
                   std::to_string(L::MaxCells) + " cellules (256³)";
        }
    }
    if (o.settings.layers > 1 && !o.bmpPath.empty()) {
        return "--bmp ne s'applique qu'à un réseau d'une couche : l'image est celle du "
               "réseau plan du programme de bureau";
    }
    return "";
}

SpecimenLimits LatticeSpecimenLimits() {
    const IntegerRange rows = SettingRange("--rows");
    const IntegerRange columns = SettingRange("--columns");
    const IntegerRange layers = SettingRange("--layers");
    return {static_cast<int>(rows.low),
            static_cast<int>(rows.high),
            static_cast<int>(columns.low) - FirstSpecimenColumn,
            static_cast<int>(columns.high) - FirstSpecimenColumn,
            static_cast<int>(layers.high),
            L::MaxCells};
}

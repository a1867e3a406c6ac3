#include "batch/Sweep.h"

namespace {

constexpr int MaxPercent = 100;

}  // namespace

std::string SweepVariableName(Sweep::Variable variable) {
    switch (variable) {
        case Sweep::Variable::Porosity:
            return "porosity";
        case Sweep::Variable::Ions:
            return "ions";
        case Sweep::Variable::Rows:
            return "rows";
        case Sweep::Variable::Columns:
            return "columns";
    }
    return "porosity";
}

std::optional<Sweep::Variable> SweepVariableNamed(const std::string& name) {
    for (const auto variable : {Sweep::Variable::Porosity, Sweep::Variable::Ions,
                                Sweep::Variable::Rows, Sweep::Variable::Columns}) {
        if (SweepVariableName(variable) == name) {
            return variable;
        }
    }
    return std::nullopt;
}

int SweptValue(const SimSettings& settings, Sweep::Variable variable) {
    switch (variable) {
        case Sweep::Variable::Porosity:
            return MaxPercent - settings.solidPercent;
        case Sweep::Variable::Ions:
            return settings.ionPercent;
        case Sweep::Variable::Rows:
            return settings.rows;
        case Sweep::Variable::Columns:
            return settings.columns;
    }
    return 0;
}

SimSettings WithSweptValue(SimSettings settings, Sweep::Variable variable, int value) {
    switch (variable) {
        case Sweep::Variable::Porosity:
            settings.solidPercent = MaxPercent - value;
            break;
        case Sweep::Variable::Ions:
            settings.ionPercent = value;
            break;
        case Sweep::Variable::Rows:
            settings.rows = value;
            break;
        case Sweep::Variable::Columns:
            settings.columns = value;
            break;
    }
    return settings;
}

int PointCount(const std::optional<Sweep>& sweep) {
    return sweep ? sweep->PointCount() : 1;
}

SimSettings PointSettings(const SimSettings& base, const std::optional<Sweep>& sweep, int point) {
    return sweep ? WithSweptValue(base, sweep->variable, sweep->Value(point)) : base;
}

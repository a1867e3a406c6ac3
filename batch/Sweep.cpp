#include "batch/Sweep.h"

namespace {

constexpr int MaxPercent = 100;

}  // namespace

std::string SweepVariableName(SweepSpec::Variable variable) {
    switch (variable) {
        case SweepSpec::Variable::Porosity:
            return "porosity";
        case SweepSpec::Variable::Ions:
            return "ions";
        case SweepSpec::Variable::Rows:
            return "rows";
        case SweepSpec::Variable::Columns:
            return "columns";
    }
    return "porosity";
}

std::optional<SweepSpec::Variable> SweepVariableNamed(const std::string& name) {
    for (const auto variable : {SweepSpec::Variable::Porosity, SweepSpec::Variable::Ions,
                                SweepSpec::Variable::Rows, SweepSpec::Variable::Columns}) {
        if (SweepVariableName(variable) == name) {
            return variable;
        }
    }
    return std::nullopt;
}

int SweptValue(const SimSettings& settings, SweepSpec::Variable variable) {
    switch (variable) {
        case SweepSpec::Variable::Porosity:
            return MaxPercent - settings.solidPercent;
        case SweepSpec::Variable::Ions:
            return settings.ionPercent;
        case SweepSpec::Variable::Rows:
            return settings.rows;
        case SweepSpec::Variable::Columns:
            return settings.columns;
    }
    return 0;
}

SimSettings WithSweptValue(SimSettings settings, SweepSpec::Variable variable, int value) {
    switch (variable) {
        case SweepSpec::Variable::Porosity:
            settings.solidPercent = MaxPercent - value;
            break;
        case SweepSpec::Variable::Ions:
            settings.ionPercent = value;
            break;
        case SweepSpec::Variable::Rows:
            settings.rows = value;
            break;
        case SweepSpec::Variable::Columns:
            settings.columns = value;
            break;
    }
    return settings;
}

int PointCount(const std::optional<SweepSpec>& sweep) {
    return sweep ? sweep->PointCount() : 1;
}

SimSettings PointSettings(const SimSettings& base, const std::optional<SweepSpec>& sweep,
                          int point) {
    return sweep ? WithSweptValue(base, sweep->variable, sweep->Value(point)) : base;
}

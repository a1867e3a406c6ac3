#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/SimSettings.h"

// One swept setting and its values FROM, FROM + STEP, ... up to TO.
struct Sweep {
    enum class Variable { Porosity, Ions, Rows, Columns, Layers };
    Variable variable = Variable::Porosity;
    int from = 0;
    int to = 0;
    int step = 1;

    int PointCount() const { return (to - from) / step + 1; }
    int Value(int point) const { return from + point * step; }
    bool operator==(const Sweep&) const = default;
};

// French words around a value: before + value + after.
struct Phrase {
    const char* before;
    const char* after;
    std::string With(int value) const { return before + std::to_string(value) + after; }
};

// Everything the program knows of one variable that can be swept.
struct SweepVariable {
    Sweep::Variable variable;
    const char* name;                  // on the command line and in the JSON
    int (*value)(const SimSettings&);  // as the user gives it (porosity, not solid percentage)
    void (*set)(SimSettings&, int value);
    Phrase pointLabel;         // a point of a sweep of it, in the result lines: "porosité 40 %"
    Phrase fixedLabel;         // its value where another variable is swept: "40 lignes"
    const char* axisTitle;     // the plot's horizontal axis
    const char* titleSubject;  // the plot's title: "Coefficient de diffusion en fonction de …"
};

// Every variable that can be swept, in the order the reports list the settings: the lattice,
// then what fills it.
std::span<const SweepVariable> SweepVariables();
// The description of variable.
const SweepVariable& Describe(Sweep::Variable variable);

// The name used on the command line and in the JSON: porosity, ions, rows, columns, layers.
std::string SweepVariableName(Sweep::Variable variable);
// The variable named so on the command line, if any.
std::optional<Sweep::Variable> SweepVariableNamed(const std::string& name);

// The swept setting's value in settings, as the user gives it (porosity, not solid percentage).
int SweptValue(const SimSettings& settings, Sweep::Variable variable);
// settings with the swept setting set to value.
SimSettings WithSweptValue(SimSettings settings, Sweep::Variable variable, int value);

// Number of points of a run: one without a sweep.
int PointCount(const std::optional<Sweep>& sweep);
// The settings of point `point`: base, with the sweep's value when there is a sweep.
SimSettings PointSettings(const SimSettings& base, const std::optional<Sweep>& sweep, int point);

#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/SimSettings.h"

// One swept setting and its values FROM, FROM + STEP, ... up to TO. They are counts of their
// last decimal, so that the points are exact however many there are: whole values when
// decimals is 0, else hundredths (a porosity's fractional sweep, 4025 for 40.25 %).
struct Sweep {
    enum class Variable { Porosity, Ions, Rows, Columns, Layers };
    Variable variable = Variable::Porosity;
    int from = 0;
    int to = 0;
    int step = 1;
    int decimals = 0;  // 0 whenever from, to and step are whole, as MakeSweep writes them

    int PointCount() const { return (to - from) / step + 1; }
    // The value of point, a count of the sweep's last decimal.
    int Value(int point) const { return from + point * step; }
    bool operator==(const Sweep&) const = default;
};

// French words around a value: before + value + after.
struct Phrase {
    const char* before;
    const char* after;
    std::string With(const std::string& value) const { return before + value + after; }
};

// Everything the program knows of one variable that can be swept.
struct SweepVariable {
    Sweep::Variable variable;
    const char* name;  // on the command line and in the JSON
    int decimals;      // of its values: a porosity has PorosityDecimals, the others none
    // Its value as the user gives it (porosity, not solid percentage), as a count of its last
    // decimal.
    int (*value)(const SimSettings&);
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

// The swept setting's value in settings, as the user gives it (porosity, not solid percentage),
// as a count of its last decimal.
int SweptValue(const SimSettings& settings, Sweep::Variable variable);
// A value of variable (a count of its last decimal) as text, "." as the decimal point: "40",
// "40.25".
std::string SweptValueText(Sweep::Variable variable, int value);
// The same as a number: 40.25.
double SweptNumber(Sweep::Variable variable, int value);
// The porosity and the solid percentage as the reports write them: "40.25" and "59.75", a whole
// percent as ever ("40", "60").
std::string PorosityText(const SimSettings& settings);
std::string SolidPercentText(const SimSettings& settings);
// settings with the swept setting set to value.
SimSettings WithSweptValue(SimSettings settings, Sweep::Variable variable, int value);

// The sweep of variable over from, to and step, counts of the variable's last decimal (see
// SweepVariable::decimals), with decimals 0 when all three are whole.
Sweep MakeSweep(Sweep::Variable variable, int from, int to, int step);
// The value of point as a count of the variable's last decimal, as SweepVariable::value gives it.
int SweptCount(const Sweep& sweep, int point);

// Number of points of a run: one without a sweep.
int PointCount(const std::optional<Sweep>& sweep);
// The settings of point `point`: base, with the sweep's value when there is a sweep.
SimSettings PointSettings(const SimSettings& base, const std::optional<Sweep>& sweep, int point);

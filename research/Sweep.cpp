/*
 * Answers each question about a swept variable from one table, whose rows hold its name, decimals,
 * accessors and French labels. Values travel as integer counts of the variable's last decimal.
 * MakeSweep may reduce them to whole units, and SweptCount scales them back before PointSettings
 * writes them into a copy of the base settings.
 */
#include "research/Sweep.h"

#include <iterator>

#include "research/Decimal.h"

namespace {

using V = Sweep::Variable;

// Row order matters twice: SweepVariables exposes it to callers, and the last row is the one
// Describe falls back on. The lambdas must capture nothing, or they would not convert to the plain
// function pointers of SweepVariable.
const SweepVariable Variables[] = {
    {V::Rows,
     "rows",
     0,
     [](const SimSettings& s) { return s.rows; },
     [](SimSettings& s, int v) { s.rows = v; },
     {"lignes ", ""},
     {"", " lignes"},
     "Hauteur du réseau (lignes)",
     "de la hauteur du réseau"},
    {V::Columns,
     "columns",
     0,
     [](const SimSettings& s) { return s.columns; },
     [](SimSettings& s, int v) { s.columns = v; },
     {"colonnes ", ""},
     {"", " colonnes"},
     "Largeur du réseau (colonnes, réservoir et sortie compris)",
     "de la largeur du réseau"},
    {V::Layers,
     "layers",
     0,
     [](const SimSettings& s) { return s.layers; },
     [](SimSettings& s, int v) { s.layers = v; },
     {"couches ", ""},
     {"", " couches"},
     "Profondeur du réseau (couches)",
     "de la profondeur du réseau"},
    {V::Ions,
     "ions",
     0,
     [](const SimSettings& s) { return s.ionPercent; },
     [](SimSettings& s, int v) { s.ionPercent = v; },
     {"ions ", " %"},
     {"ions ", " %"},
     "Concentration des ions du réservoir (%)",
     "de la concentration des ions"},
    {V::Porosity,
     "porosity",
     PorosityDecimals,
     [](const SimSettings& s) { return s.PorosityHundredths(); },
     [](SimSettings& s, int v) { s.SetPorosityHundredths(v); },
     {"porosité ", " %"},
     {"porosité ", " %"},
     "Porosité du béton (%)",
     "de la porosité"},
};

}  // namespace

std::span<const SweepVariable> SweepVariables() {
    return Variables;
}

const SweepVariable& Describe(Sweep::Variable variable) {
    for (const SweepVariable& described : Variables) {
        if (described.variable == variable) {
            return described;
        }
    }
    // Each enumerator has a row, so only a value outside the enumeration gets here. A new
    // enumerator needs its own row, or it would be described as the porosity.
    return Variables[std::size(Variables) - 1];
}

std::string SweepVariableName(Sweep::Variable variable) {
    return Describe(variable).name;
}

std::optional<Sweep::Variable> SweepVariableNamed(const std::string& name) {
    for (const SweepVariable& described : Variables) {
        // name is a std::string, so this compares characters and not pointers; the match is exact,
        // case included.
        if (described.name == name) {
            return described.variable;
        }
    }
    return std::nullopt;
}

int SweptValue(const SimSettings& settings, Sweep::Variable variable) {
    return Describe(variable).value(settings);
}

std::string SweptValueText(Sweep::Variable variable, int value) {
    return DecimalText(value, Describe(variable).decimals);
}

double SweptNumber(Sweep::Variable variable, int value) {
    // Both sides are cast so that the division keeps the fraction: 4025 hundredths give 40.25, not
    // 40.
    return static_cast<double>(value) /
           static_cast<double>(DecimalUnit(Describe(variable).decimals));
}

std::string PorosityText(const SimSettings& settings) {
    return DecimalText(settings.PorosityHundredths(), PorosityDecimals);
}

std::string SolidPercentText(const SimSettings& settings) {
    // Subtracting in integer hundredths makes both percentages add up to exactly 100: 10000 − 4025
    // = 5975, written "59.75".
    return DecimalText(100 * HundredthsPerPercent - settings.PorosityHundredths(),
                       PorosityDecimals);
}

// settings is taken by value, so the caller's copy keeps its own setting and points do not build
// on one another.
SimSettings WithSweptValue(SimSettings settings, Sweep::Variable variable, int value) {
    Describe(variable).set(settings, value);
    return settings;
}

Sweep MakeSweep(Sweep::Variable variable, int from, int to, int step) {
    const int decimals = Describe(variable).decimals;
    const auto unit = static_cast<int>(DecimalUnit(decimals));
    // One decimals field serves all three numbers, so a single fractional one keeps them all in
    // hundredths: 4000, 5000, 500 become 40, 50, 5 with 0 decimals, while a step of 250 leaves
    // them as given.
    if (from % unit == 0 && to % unit == 0 && step % unit == 0) {
        return {variable, from / unit, to / unit, step / unit, 0};
    }
    return {variable, from, to, step, decimals};
}

int SweptCount(const Sweep& sweep, int point) {
    // These are the decimals the sweep dropped: a porosity sweep from 40 by 5 has 45 at point 1,
    // scaled by 100 to 4500, while one already in hundredths is scaled by 1.
    const int decimals = Describe(sweep.variable).decimals - sweep.decimals;
    return sweep.Value(point) * static_cast<int>(DecimalUnit(decimals));
}

int PointCount(const std::optional<Sweep>& sweep) {
    return sweep ? sweep->PointCount() : 1;
}

SimSettings PointSettings(const SimSettings& base, const std::optional<Sweep>& sweep, int point) {
    // Without a sweep, point is ignored and base is returned as it is, matching the single point
    // PointCount reports.
    return sweep ? WithSweptValue(base, sweep->variable, SweptCount(*sweep, point)) : base;
}

/*
 * Holds one table row per setting that can be swept, and answers questions about a sweep from it.
 * The other functions find their row through Describe or by name, then use its accessors and
 * words, so the conversion between porosity and solid percentage stays in one place.
 */
#include "batch/Sweep.h"

#include <iterator>

namespace {

constexpr int MaxPercent = 100;

using V = Sweep::Variable;

// The order of the rows is the order in which reports list the settings. A new Variable needs a
// row here, or Describe would answer with the last one.
const SweepVariable Variables[] = {
    {V::Rows,
     "rows",
     [](const SimSettings& s) { return s.rows; },
     [](SimSettings& s, int v) { s.rows = v; },
     {"lignes ", ""},
     {"", " lignes"},
     "Hauteur du réseau (lignes)",
     "de la hauteur du réseau"},
    {V::Columns,
     "columns",
     [](const SimSettings& s) { return s.columns; },
     [](SimSettings& s, int v) { s.columns = v; },
     {"colonnes ", ""},
     {"", " colonnes"},
     "Largeur du réseau (colonnes, réservoir et sortie compris)",
     "de la largeur du réseau"},
    {V::Layers,
     "layers",
     [](const SimSettings& s) { return s.layers; },
     [](SimSettings& s, int v) { s.layers = v; },
     {"couches ", ""},
     {"", " couches"},
     "Profondeur du réseau (couches)",
     "de la profondeur du réseau"},
    {V::Ions,
     "ions",
     [](const SimSettings& s) { return s.ionPercent; },
     [](SimSettings& s, int v) { s.ionPercent = v; },
     {"ions ", " %"},
     {"ions ", " %"},
     "Concentration des ions du réservoir (%)",
     "de la concentration des ions"},
    {V::Porosity,
     "porosity",
     [](const SimSettings& s) { return MaxPercent - s.solidPercent; },
     [](SimSettings& s, int v) { s.solidPercent = MaxPercent - v; },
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
    // Reached only by a value that has no row.
    return Variables[std::size(Variables) - 1];
}

std::string SweepVariableName(Sweep::Variable variable) {
    return Describe(variable).name;
}

// The match is exact, case included; an unknown name gives nullopt.
std::optional<Sweep::Variable> SweepVariableNamed(const std::string& name) {
    for (const SweepVariable& described : Variables) {
        if (described.name == name) {
            return described.variable;
        }
    }
    return std::nullopt;
}

int SweptValue(const SimSettings& settings, Sweep::Variable variable) {
    return Describe(variable).value(settings);
}

// settings is a copy, so the caller's own stay unchanged.
SimSettings WithSweptValue(SimSettings settings, Sweep::Variable variable, int value) {
    Describe(variable).set(settings, value);
    return settings;
}

int PointCount(const std::optional<Sweep>& sweep) {
    return sweep ? sweep->PointCount() : 1;
}

// For a porosity sweep from 20 to 60 by 10, point 2 has the value 40, which sets solidPercent to
// 60.
SimSettings PointSettings(const SimSettings& base, const std::optional<Sweep>& sweep, int point) {
    return sweep ? WithSweptValue(base, sweep->variable, sweep->Value(point)) : base;
}

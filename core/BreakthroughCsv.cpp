/*
 * Builds the breakthrough file's text in one string, taking sizes and counts from the lattice and
 * percentages from the settings.
 */
#include "core/BreakthroughCsv.h"

#include "core/FixedFormat.h"
#include "core/Lattice.h"
#include "core/SimSettings.h"

std::string FormatBreakthroughCsv(const CLattice& lattice, const SimSettings& settings) {
    std::string out;
    out += "Largeur;" + std::to_string(SpecimenThickness(lattice.columns)) + "\r\n";
    out += "Hauteur;" + std::to_string(lattice.rows) + "\r\n";
    out += "Concentration des ions;" + FormatFixed6(settings.ionPercent * 0.01) + "\r\n";
    out += "Porosit\xE9 du b\xE9ton;" + FormatFixed6(1.0 - settings.SolidFraction()) + "\r\n";
    out += "\r\n";
    out += "Temps;Cumul d'ions ayant travers\xE9\r\n";
    // The signed bound covers an empty series: sampleCount 0 gives -1 and no line.
    for (int i = 0; i < lattice.series.sampleCount - 1; ++i) {
        // A sample is timed at its end: sample 0, ticks 0 to 29, is written as 30.
        out += std::to_string(TicksPerSample * (i + 1)) + ";" +
               std::to_string(lattice.series.samples[static_cast<std::size_t>(i)]) + "\r\n";
    }
    return out;
}

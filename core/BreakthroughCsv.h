#pragma once

#include <string>

class CLattice;
struct SimSettings;

// The breakthrough file of a run, byte for byte: Windows-1252, CR LF line ends, ";" between
// fields. Four header lines (specimen width C - 9, height R, concentration and porosity as
// fractions with six decimals), an empty line, the headings, then one line "time;count" for
// each complete sample: sampleCount - 1 lines, the sample in progress left out.
std::string FormatBreakthroughCsv(const CLattice& lattice, const SimSettings& settings);

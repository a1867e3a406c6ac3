#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One phase of a labelled specimen: the grey level (or label) of its cells, its name, and its
// diffusivity relative to the free liquid's, 0 (solid) to 1 (pore).
struct Phase {
    std::uint32_t level = 0;
    std::string name;
    double diffusivity = 0.0;
    bool operator==(const Phase&) const = default;
};

// A specimen's cells name their phase with one byte; the tracer walk's grid gives each cell one
// byte of kind too, four of whose values stand for solid, free pore and the border's two kinds,
// which leaves 251 for the phases.
inline constexpr int MaxPhases = 251;

// A phase table, or why its text is refused (one line of French).
struct PhaseTableRead {
    std::vector<Phase> phases;
    std::string error;
};

// The table of text: entries LEVEL=NAME:DIFFUSIVITY separated by commas or line ends, as in
// "0=solid:0,128=gel:0.0025,255=pore:1"; blanks around each part and lines starting with # are
// left out, so that a small file can hold one phase a line. Refused: an entry of another form, a
// level given twice, a diffusivity outside 0 to 1, a missing name, no entry, more than
// MaxPhases. The phases keep the order given.
PhaseTableRead ParsePhaseTable(std::string_view text);

// Whether a phase lets ions through at a rate between the solid's and the free liquid's: the
// breakthrough walk then keeps each cell's phase, which it needs only for such a phase.
bool HasPartialPhase(const std::vector<Phase>& phases);

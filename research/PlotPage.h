#pragma once

#include <string>

#include "research/ResearchRun.h"
#include "research/Sweep.h"

class SvgWriter;

// The page every figure of a research run is drawn on, and the French text they share: its
// numbers, its titles and the caption of the run's settings.
namespace PlotPage {
inline constexpr double Width = 980;
inline constexpr double Height = 600;
inline constexpr double PlotLeft = 90;
inline constexpr double PlotRight = 610;
inline constexpr double PlotTop = 80;
inline constexpr double PlotBottom = 530;
inline constexpr double LegendLeft = 700;
inline constexpr const char* Font = "DejaVu Sans, Verdana, sans-serif";
}  // namespace PlotPage

// Beyond this in magnitude a scale's arithmetic could overflow; why a figure is refused then.
inline constexpr double MaxPlotted = 1e300;
inline constexpr const char* BeyondMaxPlotted =
    "le tracé ne montre pas de valeur au-delà de 1e300 en valeur absolue";

// A tick label in French notation: decimal comma, no trailing zeros beyond the tick step.
std::string FrenchNumber(double value, int decimals);
// A value of a swept variable in French notation, with the decimals it has: "40,25".
std::string FrenchValue(Sweep::Variable variable, int value);
// Round tick steps (1, 2, 2.5 or 5 times a power of ten) giving about `wanted` intervals.
double NiceStep(double span, int wanted);
// The decimals that write every multiple of step exactly.
int DecimalsOf(double step);
// D0 of the moves as the fraction its table gives (FreeDiffusivity): "3/8".
std::string FreeDiffusivityFraction(int moves);

// The settings that the sweep leaves as they are, each followed by ", ": the lattice's two sides
// read "réseau R × C" together. A tracer walk has walkers in place of ions: it leaves them out.
std::string FixedSettingsCaption(const ResearchPlan& plan);
// The title in bold above the plot, and the caption below it (on two lines, broken after the
// last comma that fits, when one would run off the page, so that its end stays on it).
void DrawTitles(SvgWriter& svg, const std::string& title, const std::string& caption);

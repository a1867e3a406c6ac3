#pragma once

#include <string>
#include <utility>
#include <vector>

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
// An axis of values: linear, from low to high with a tick every step; or logarithmic, low and
// high powers of ten, with a tick at each power of ten between, and 2 and 5 times it as well
// over two decades or fewer.
struct ValueAxis {
    double low = 0.0;
    double high = 1.0;
    double step = 0.2;  // unused on a log axis
    bool log = false;

    // Where value lands from start (at low) to end (at high), in page units; on a log axis a
    // value at or below low lands on start.
    double Position(double value, double start, double end) const;
    // Whether a value can be drawn where it is: anything on a linear axis, only from low up on a
    // log one.
    bool Shows(double value) const { return !log || value >= low; }
    // Each tick's value and its label in French notation.
    std::vector<std::pair<double, std::string>> Ticks() const;
};
// A linear axis of ticks step apart, rounded out to hold low and high.
ValueAxis LinearAxis(double low, double high, double step);
// A log axis from the power of ten at or below smallest to the one at or above largest, one
// decade at least; 0.1 to 1 unless both are above 0.
ValueAxis LogAxis(double smallest, double largest);

// D0 of the moves as the fraction its table gives (FreeDiffusivity): "3/8".
std::string FreeDiffusivityFraction(int moves);

// The settings that the sweep leaves as they are, each followed by ", ": the lattice's two sides
// read "réseau R × C" together. A tracer walk has walkers in place of ions: it leaves them out.
std::string FixedSettingsCaption(const ResearchPlan& plan);
// The title in bold above the plot, and the caption below it (on two lines, broken after the
// last comma that fits, when one would run off the page, so that its end stays on it).
void DrawTitles(SvgWriter& svg, const std::string& title, const std::string& caption);

/*
 * Supplies the number formatting, axis arithmetic and captions for SVG plots. LinearAxis and
 * LogAxis widen the data's range to round bounds, and the resulting ValueAxis uses the same bounds
 * to place values in Position and to label them in Ticks. NiceStep and DecimalsOf choose a tick
 * spacing and the decimals it needs. The captions join settings with ", ", which is also where
 * DrawTitles may break a long line.
 */
#include "research/PlotPage.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <string_view>

#include "core/WalkMoves.h"
#include "research/SvgWriter.h"

using namespace PlotPage;

namespace {

// Characters of UTF-8 text, counting each code point once.
std::size_t CodePoints(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é", stored as 0xC3
        // 0xA9, counts once.
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    }));
}

}  // namespace

std::string FrenchNumber(double value, int decimals) {
    std::string out = FixedNumber(value, decimals);
    std::replace(out.begin(), out.end(), '.', ',');
    // A sum of tick steps that should be 0 may land just below it.
    if (out.find_first_not_of("-0,") == std::string::npos) {
        // Drops the sign from a number whose digits are all zero: "-0,00" becomes "0,00".
        out.erase(0, out.find_first_not_of('-'));
    }
    return out;
}

std::string FrenchValue(Sweep::Variable variable, int value) {
    std::string out = SweptValueText(variable, value);
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

// Rounds the raw step up to 1, 2, 2.5, 5 or 10 times a power of ten. A span of 90 with 4 wanted
// gives 22.5, magnitude 10, and so 25. Both arguments must be positive for the logarithm to make
// sense.
double NiceStep(double span, int wanted) {
    const double raw = span / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (raw <= factor * magnitude) {
            return factor * magnitude;
        }
    }
    return 10.0 * magnitude;
}

int DecimalsOf(double step) {
    int decimals = 0;
    // Multiplies by ten until the value is whole within a relative tolerance that absorbs binary
    // rounding: 0.25, 2.5, 25 gives 2 decimals. The limit of 12 ends the search for a step that
    // never becomes whole.
    for (double scaled = step;
         decimals < 12 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10) {
        ++decimals;
    }
    return decimals;
}

double ValueAxis::Position(double value, double start, double end) const {
    // On a log axis a value below low, zero included, is raised to low and lands on start. From
    // 0.01 to 1, the value 0.1 falls halfway. A linear axis does not clamp, and start may exceed
    // end, as for a vertical axis in SVG.
    const double fraction = log ? (std::log10(std::max(value, low)) - std::log10(low)) /
                                      (std::log10(high) - std::log10(low))
                                : (value - low) / (high - low);
    return start + fraction * (end - start);
}

std::vector<std::pair<double, std::string>> ValueAxis::Ticks() const {
    std::vector<std::pair<double, std::string>> ticks;
    if (!log) {
        // The half step of margin keeps the last tick when the repeated additions end slightly
        // above high.
        for (double y = low; y <= high + step / 2; y += step) {
            ticks.emplace_back(y, FrenchNumber(y, DecimalsOf(step)));
        }
        return ticks;
    }
    const int first = static_cast<int>(std::lround(std::log10(low)));
    const int last = static_cast<int>(std::lround(std::log10(high)));
    for (int decade = first; decade <= last; ++decade) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            // The ticks at 2 and 5 are left out when the axis spans more than two decades, and in
            // the last decade, where they would pass high. From 0.01 to 1 the ticks are 0.01,
            // 0.02, 0.05, 0.1, 0.2, 0.5 and 1.
            if (factor > 1.0 && (last - first > 2 || decade == last)) {
                continue;
            }
            const double y = factor * std::pow(10.0, decade);
            ticks.emplace_back(y, FrenchNumber(y, std::max(0, -decade)));
        }
    }
    return ticks;
}

ValueAxis LinearAxis(double low, double high, double step) {
    // The small margins keep a bound already on a step from moving out a whole step: 0.3 / 0.1
    // comes out just below 3 in doubles, and floor alone would give 2.
    return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, step,
            false};
}

ValueAxis LogAxis(double smallest, double largest) {
    // Written as negations so that NaN is caught too. The axis then runs from 0.1 to 1, as the
    // equal bounds are spread to one decade below.
    if (!(smallest > 0.0) || !(largest > 0.0)) {
        smallest = largest = 0.1;
    }
    ValueAxis axis;
    axis.log = true;
    axis.low = std::pow(10.0, std::floor(std::log10(smallest) + 1e-9));
    axis.high = std::pow(10.0, std::ceil(std::log10(largest) - 1e-9));
    if (axis.high <= axis.low) {
        axis.high = axis.low * 10;
    }
    return axis;
}

std::string FreeDiffusivityFraction(int moves) {
    // Σ Δcolumn² / (2 M), reduced.
    const std::span<const Move> table = MoveTable(moves);
    const int squares = ColumnChangeSquares(table);
    const int twice = 2 * static_cast<int>(table.size());
    // Reduces the fraction: a sum of 2 over 6 moves is 2/12, shown as "1/6".
    const int common = std::gcd(squares, twice);
    return std::to_string(squares / common) + "/" + std::to_string(twice / common);
}

std::string FixedSettingsCaption(const ResearchPlan& plan) {
    const SimSettings& s = plan.base;
    const auto swept = [&plan](Sweep::Variable v) {
        return plan.sweep && plan.sweep->variable == v;
    };
    const auto side = [](Sweep::Variable v) {
        return v == Sweep::Variable::Rows || v == Sweep::Variable::Columns;
    };
    // When one side is swept, the "rows × columns" text would give it a fixed value, so it is
    // dropped and the loop handles the sides singly.
    const bool wholeLattice = !swept(Sweep::Variable::Rows) && !swept(Sweep::Variable::Columns);
    std::string text =
        wholeLattice ? "réseau " + std::to_string(s.rows) + " × " + std::to_string(s.columns) + ", "
                     : "";
    for (const SweepVariable& fixed : SweepVariables()) {
        // A plane lattice says nothing of its one layer.
        const bool plane = fixed.variable == Sweep::Variable::Layers && s.layers == 1;
        const bool ions = fixed.variable == Sweep::Variable::Ions && plan.walk == WalkKind::Tracer;
        if (!swept(fixed.variable) && !(wholeLattice && side(fixed.variable)) && !plane && !ions) {
            // A separator follows each setting, so a text that is not empty ends in ", " and can
            // be continued directly.
            text += fixed.fixedLabel.With(FrenchValue(fixed.variable, fixed.value(s))) + ", ";
        }
    }
    return text;
}

void DrawTitles(SvgWriter& svg, const std::string& title, const std::string& caption) {
    svg.Text(PlotLeft, 32, title, "font-size=\"20\" font-weight=\"bold\"");
    // About 6.6 px a character at 13 px.
    constexpr std::size_t LineCharacters = 125;
    const char* const style = "font-size=\"13\" fill=\"#444\"";
    std::size_t cut = std::string::npos;
    for (std::size_t at = caption.find(", "); at != std::string::npos;
         at = caption.find(", ", at + 1)) {
        // The comma stays on the first line and so counts towards its length. The loop leaves cut
        // at the last separator that fits.
        if (CodePoints(std::string_view(caption).substr(0, at + 1)) > LineCharacters) {
            break;
        }
        cut = at;
    }
    // A long caption with no separator early enough is drawn on one line rather than split inside
    // a setting.
    if (CodePoints(caption) <= LineCharacters || cut == std::string::npos) {
        svg.Text(PlotLeft, 56, caption, style);
        return;
    }
    // cut + 1 keeps the comma and cut + 2 skips the space after it: "a, b" cut at 1 gives "a," and
    // "b". The second line's length is not checked.
    svg.Text(PlotLeft, 52, caption.substr(0, cut + 1), style);
    svg.Text(PlotLeft, 68, caption.substr(cut + 2), style);
}

/*
 * Draws the estimates of a research run against the swept setting, as the text of one SVG image.
 * SweepPlotSvg gathers the statistics and the horizontal position of the points, derives both
 * scales from them, then appends the elements one after the other. SVG paints in document order,
 * so the order of these steps decides what covers what: grey bands lie under the grid, and the
 * grid under the curves and markers. The helpers before it format numbers, escape text, choose
 * tick steps and put the French titles together from the sweep's description.
 */
#include "batch/SweepPlot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "batch/ResearchReport.h"

namespace {

constexpr double Width = 980;
constexpr double Height = 600;
// The plot's frame, 560 wide and 450 high. In SVG y grows downwards, hence a bottom greater than
// the top.
constexpr double PlotLeft = 90;
constexpr double PlotRight = 650;
constexpr double PlotTop = 80;
constexpr double PlotBottom = 530;
constexpr double LegendLeft = 675;
constexpr const char* Font = "DejaVu Sans, Verdana, sans-serif";

// Coordinates with two decimals, whatever the locale.
std::string N(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return std::string(text, result.ptr);
}

// Makes text fit between two tags. Quotes are left alone, so this does not suit attribute values.
// The bytes of accented letters pass through unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Escapes text but copies attributes as they are: these must already be valid SVG. y is the
// baseline of the letters unless an attribute says otherwise.
std::string Text(double x, double y, const std::string& text, const std::string& attributes) {
    return "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" " + attributes + ">" + Escape(text) +
           "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    return "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) +
           "\" " + attributes + "/>\n";
}

// A tick label in French notation: decimal comma, no trailing zeros beyond the tick step.
std::string FrenchNumber(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, result.ptr);
    std::replace(out.begin(), out.end(), '.', ',');
    // A sum of tick steps that should be 0 may land just below it.
    if (out.find_first_not_of("-0,") == std::string::npos) {
        out.erase(0, out.find_first_not_of('-'));
    }
    return out;
}

// Round tick steps (1, 2, 2.5 or 5 times a power of ten) giving about `wanted` intervals.
double NiceStep(double span, int wanted) {
    const double raw = span / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (raw <= factor * magnitude) {
            return factor * magnitude;
        }
    }
    // Between 5 and 10 times the magnitude the next power of ten serves: 0.07 gives 0.1.
    return 10.0 * magnitude;
}

// The decimals that write every multiple of step exactly.
int DecimalsOf(double step) {
    int decimals = 0;
    // Multiplies by ten until the step is whole: 0.025, 0.25, 2.5, 25 makes three decimals. The
    // tolerance is relative because such steps have no exact binary form, and the limit of 12 ends
    // the loop in any case.
    for (double scaled = step;
         decimals < 12 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10) {
        ++decimals;
    }
    return decimals;
}

struct Series {
    const char* label;
    const char* colour;
    const char* marker;   // circle, square, triangle
    double offset;        // fraction of the point spacing, to keep the error bars apart
    const char* summary;  // the key of the estimate's summary
};

// x and y are the middle of the symbol. A marker name other than square or triangle draws a
// circle.
std::string Marker(const Series& series, double x, double y) {
    const std::string style = "fill=\"" + std::string(series.colour) + "\" stroke=\"white\"";
    // Compared as std::string, since == on two char pointers would compare addresses.
    if (std::string(series.marker) == "square") {
        return "<rect x=\"" + N(x - 4.5) + "\" y=\"" + N(y - 4.5) + "\" width=\"9\" height=\"9\" " +
               style + "/>\n";
    }
    if (std::string(series.marker) == "triangle") {
        return "<polygon points=\"" + N(x) + "," + N(y - 6) + " " + N(x - 5.5) + "," + N(y + 4) +
               " " + N(x + 5.5) + "," + N(y + 4) + "\" " + style + "/>\n";
    }
    return "<circle cx=\"" + N(x) + "\" cy=\"" + N(y) + "\" r=\"5\" " + style + "/>\n";
}

std::string AxisTitle(const std::optional<Sweep>& sweep) {
    return sweep ? Describe(sweep->variable).axisTitle : "Essai";
}

std::string Title(const std::optional<Sweep>& sweep) {
    const std::string title = "Coefficient de diffusion";
    return sweep ? title + " en fonction " + Describe(sweep->variable).titleSubject : title;
}

// The settings that the sweep leaves as they are, then how the run was made. The lattice's two
// sides read "réseau R × C" together.
std::string Subtitle(const ResearchPlan& plan) {
    const SimSettings& s = plan.base;
    const auto swept = [&plan](Sweep::Variable v) {
        return plan.sweep && plan.sweep->variable == v;
    };
    const auto side = [](Sweep::Variable v) {
        return v == Sweep::Variable::Rows || v == Sweep::Variable::Columns;
    };
    const bool wholeLattice = !swept(Sweep::Variable::Rows) && !swept(Sweep::Variable::Columns);
    std::string text =
        wholeLattice ? "réseau " + std::to_string(s.rows) + " × " + std::to_string(s.columns) + ", "
                     : "";
    for (const SweepVariable& fixed : SweepVariables()) {
        if (!swept(fixed.variable) && !(wholeLattice && side(fixed.variable))) {
            text += fixed.fixedLabel.With(fixed.value(s)) + ", ";
        }
    }
    text += std::to_string(plan.replicas) + (plan.replicas > 1 ? " répliques" : " réplique") +
            " par point, graine " + std::to_string(plan.seed) + ", fenêtre " +
            std::to_string(plan.window.from) + "–" + std::to_string(plan.window.to) +
            " % de chaque essai";
    return text;
}

}  // namespace

// points, stats and xs share one index. The points must come in ascending order of the swept
// value, since the grey bands run from one neighbour in the list to the next.
std::string SweepPlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points) {
    // The offsets are fractions of the sweep's step: at porosity 40 with a step of 10, the three
    // markers stand at 38.5, 40 and 41.5.
    const Series series[] = {
        {"estimation par le flux", "#1f5fbf", "circle", -0.15, "fluxEstimate"},
        {"estimation par le temps de retard*", "#d9730d", "square", 0.0, "timeLagEstimate"},
        {"estimation courante du programme", "#5a9e3a", "triangle", 0.15, "runningEstimate"},
    };
    std::vector<PointStatistics> stats;
    std::vector<double> xs;
    for (const PointReport& report : points) {
        stats.push_back(report.statistics);
        // Taken from the point's settings and not from its place in the list, so a list that skips
        // points still puts them at their true values.
        xs.push_back(plan.sweep ? SweptValue(report.point.settings, plan.sweep->variable) : 0.0);
    }

    // Horizontal scale: half a step of room on either side of the first and last points.
    const double spacing = plan.sweep ? plan.sweep->step : 1.0;
    const double xLow = (xs.empty() ? 0.0 : *std::min_element(xs.begin(), xs.end())) - spacing / 2;
    const double xHigh = (xs.empty() ? 0.0 : *std::max_element(xs.begin(), xs.end())) + spacing / 2;
    // Porosities 20 to 60 by 10 span 15 to 65, so 40 lands at 90 + 25 / 50 * 560 = 370.
    const auto px = [&](double x) {
        return PlotLeft + (x - xLow) / (xHigh - xLow) * (PlotRight - PlotLeft);
    };

    // Vertical scale: from 0 to the highest interval end or mean, rounded up to a tick.
    double yMax = 0.0;
    for (const PointStatistics& st : stats) {
        for (const Series& s : series) {
            const Summary& v = st.Of(s.summary);
            // An interval is used from two replicas on. One replica counts by its mean, and none
            // leaves the scale as it is.
            yMax = std::max(yMax, v.n >= 2 ? v.ciHigh : v.n == 1 ? v.mean : 0.0);
        }
        yMax = std::max(
            yMax, st.Of("referenceCoefficient").n > 0 ? st.Of("referenceCoefficient").mean : 0.0);
    }
    // Leaves 5 % of room above, or takes 0.1 when no value is positive, because NiceStep needs a
    // span above zero.
    yMax = yMax > 0.0 ? yMax * 1.05 : 0.1;
    const double yStep = NiceStep(yMax, 6);
    // A highest value of 1.0 becomes 1.05, the step 0.2, and the top 6 * 0.2 = 1.2. The 1e-9 keeps
    // a quotient that rounding put just above a whole number from adding an empty interval.
    yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    // The axis goes below 0 only for a negative interval end or lone mean. It then starts at a
    // multiple of the step, so 0 stays on a grid line: -0.03 with a step of 0.2 starts it at -0.2.
    double yMin = 0.0;
    for (const PointStatistics& st : stats) {
        for (const Series& s : series) {
            const Summary& v = st.Of(s.summary);
            yMin = std::min(yMin, v.n >= 2 ? v.ciLow : v.n == 1 ? v.mean : 0.0);
        }
    }
    yMin = std::floor(yMin / yStep + 1e-9) * yStep;
    // Subtracts from the bottom because y grows downwards: on an axis from 0 to 1.2, 0.6 lands at
    // 530 - 225 = 305.
    const auto py = [&](double y) {
        return PlotBottom - (y - yMin) / (yMax - yMin) * (PlotBottom - PlotTop);
    };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + N(Width) + "\" height=\"" +
           N(Height) + "\" viewBox=\"0 0 " + N(Width) + " " + N(Height) + "\" font-family=\"" +
           Font + "\">\n";
    // An SVG has no background of its own, so without this the page behind would show through.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += Text(PlotLeft, 32, Title(plan.sweep), "font-size=\"20\" font-weight=\"bold\"");
    svg += Text(PlotLeft, 56, Subtitle(plan), "font-size=\"13\" fill=\"#444\"");

    // Points where no replica percolates: a shaded band over each run of them.
    for (std::size_t i = 0; i < points.size();) {
        if (stats[i].percolating > 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        // Extends the band over the neighbours that do not percolate either, so that they share
        // one rectangle and one label.
        while (j + 1 < points.size() && stats[j + 1].percolating == 0) {
            ++j;
        }
        const double left = px(xs[i] - spacing / 2);
        const double right = px(xs[j] + spacing / 2);
        svg += "<rect x=\"" + N(left) + "\" y=\"" + N(PlotTop) + "\" width=\"" + N(right - left) +
               "\" height=\"" + N(PlotBottom - PlotTop) + "\" fill=\"#e6e6e6\"/>\n";
        const double middle = (left + right) / 2;
        const double centre = (PlotTop + PlotBottom) / 2;
        // The words lie flat only in a band at least 120 wide. With five points one point takes
        // 560 / 5 = 112 and its label is turned upright; two neighbours take 224.
        if (right - left >= 120) {
            svg += Text(middle, centre, "ne percole pas",
                        "font-size=\"15\" fill=\"#555\" text-anchor=\"middle\"");
        } else {
            svg += Text(middle, centre, "ne percole pas",
                        "font-size=\"15\" fill=\"#555\" text-anchor=\"middle\" "
                        "dominant-baseline=\"middle\" transform=\"rotate(-90 " +
                            N(middle) + " " + N(centre) + ")\"");
        }
        i = j + 1;
    }

    // Grid, ticks and their labels.
    for (double y = yMin; y <= yMax + yStep / 2; y += yStep) {
        svg += Line(PlotLeft, py(y), PlotRight, py(y), "stroke=\"#d0d0d0\" stroke-width=\"1\"");
        svg += Text(PlotLeft - 8, py(y) + 4, FrenchNumber(y, DecimalsOf(yStep)),
                    "font-size=\"12\" text-anchor=\"end\"");
    }
    // Keeps about 15 labels at most, at a whole multiple of the sweep's step: 81 points one apart
    // give 81 / 15 = 5.4, rounded up to a label every 6.
    const double xStep = plan.sweep ? spacing * std::ceil((xHigh - xLow) / spacing / 15) : 1.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // The values and the step are whole numbers held in doubles, so fmod is exact and can be
        // compared with 0. Labels count from the first point.
        if (plan.sweep && std::fmod(xs[i] - xs.front(), xStep) != 0.0) {
            continue;
        }
        svg += Line(px(xs[i]), PlotBottom, px(xs[i]), PlotBottom + 5, "stroke=\"black\"");
        svg +=
            Text(px(xs[i]), PlotBottom + 20, plan.sweep ? FrenchNumber(xs[i], 0) : std::string("—"),
                 "font-size=\"12\" text-anchor=\"middle\"");
    }
    // The frame comes after the grid, so that it covers the ends of the grid lines.
    svg += "<rect x=\"" + N(PlotLeft) + "\" y=\"" + N(PlotTop) + "\" width=\"" +
           N(PlotRight - PlotLeft) + "\" height=\"" + N(PlotBottom - PlotTop) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += Text((PlotLeft + PlotRight) / 2, PlotBottom + 48, AxisTitle(plan.sweep),
                "font-size=\"14\" text-anchor=\"middle\"");
    const double yTitle = (PlotTop + PlotBottom) / 2;
    svg += Text(
        28, yTitle, "Coefficient de diffusion (cellules² par pas)",
        "font-size=\"14\" text-anchor=\"middle\" transform=\"rotate(-90 28 " + N(yTitle) + ")\"");

    // The reference: a curve through the mean reference of each point that has one, or a dash
    // like the legend's when only one point has one, since a path through one point shows nothing.
    if (plan.reference) {
        std::string path;
        int through = 0;
        double x = 0.0;
        double y = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A point without a reference is passed over, and the curve then joins its neighbours
            // directly. x and y keep the last point found, which the dash below needs.
            if (const Summary& reference = stats[i].Of("referenceCoefficient"); reference.n > 0) {
                x = px(xs[i]);
                y = py(reference.mean);
                // The first point moves the pen and the next ones draw to it, as in
                // "M370.00,305.00 L482.00,290.00".
                path += (path.empty() ? "M" : " L") + N(x) + "," + N(y);
                ++through;
            }
        }
        if (through > 1) {
            svg += "<path d=\"" + path +
                   "\" fill=\"none\" stroke=\"black\" stroke-width=\"2\" "
                   "stroke-linejoin=\"round\"/>\n";
        } else if (through == 1) {
            svg += Line(x - 8, y, x + 8, y, "stroke=\"black\" stroke-width=\"2\"");
        }
    }

    // Each estimate: error bar, then marker.
    for (const Series& s : series) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Summary& v = stats[i].Of(s.summary);
            if (v.n == 0) {
                continue;
            }
            const double x = px(xs[i] + s.offset * spacing);
            // A single replica gives no interval, so its marker stands alone.
            if (v.n >= 2) {
                const std::string stroke =
                    "stroke=\"" + std::string(s.colour) + "\" stroke-width=\"1.5\"";
                svg += Line(x, py(v.ciLow), x, py(v.ciHigh), stroke);
                svg += Line(x - 4, py(v.ciLow), x + 4, py(v.ciLow), stroke);
                svg += Line(x - 4, py(v.ciHigh), x + 4, py(v.ciHigh), stroke);
            }
            // Drawn after the bar, so that the symbol stays whole on top of it.
            svg += Marker(s, x, py(v.mean));
        }
    }

    // Points where only some replicas percolate: how many, above the point.
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Points with no percolating replica already have their grey band, and those where all
        // percolate need no remark.
        if (stats[i].percolating > 0 && stats[i].percolating < plan.replicas) {
            svg += Text(px(xs[i]), PlotTop + 16,
                        std::to_string(stats[i].percolating) + "/" + std::to_string(plan.replicas),
                        "font-size=\"12\" fill=\"#555\" text-anchor=\"middle\"");
        }
    }

    // Legend.
    double y = PlotTop + 10;
    svg += Text(LegendLeft, y, "Légende", "font-size=\"14\" font-weight=\"bold\"");
    y += 26;
    for (const Series& s : series) {
        // Raised by 4 from the baseline, to stand level with the middle of the letters.
        svg += Marker(s, LegendLeft + 8, y - 4);
        svg += Text(LegendLeft + 22, y, s.label, "font-size=\"13\"");
        y += 24;
    }
    if (plan.reference) {
        svg +=
            Line(LegendLeft, y - 4, LegendLeft + 16, y - 4, "stroke=\"black\" stroke-width=\"2\"");
        svg += Text(LegendLeft + 22, y, "référence exacte (champ moyen)", "font-size=\"13\"");
        y += 24;
    }
    y += 8;
    // One string per printed line: SVG text does not wrap, so a longer note has to be cut by hand
    // to fit the column at the right.
    std::vector<const char*> notes = {"Symbole : moyenne des répliques.",
                                      "Barre : intervalle de confiance", "à 95 % de la moyenne."};
    const auto any = [&stats](auto predicate) {
        return std::any_of(stats.begin(), stats.end(), predicate);
    };
    // The grey band and the n/K counts are explained only when the plot shows them; these tests
    // must match the conditions that draw them.
    if (any([](const PointStatistics& st) { return st.percolating == 0; })) {
        notes.insert(notes.end(), {"Zone grise : le réseau poreux",
                                   "ne relie pas le réservoir à la", "sortie (ne percole pas)."});
    }
    if (any([&plan](const PointStatistics& st) {
            return st.percolating > 0 && st.percolating < plan.replicas;
        })) {
        notes.insert(notes.end(), {"n/K : répliques qui percolent,", "seules retenues au point."});
    }
    notes.insert(notes.end(), {"", "* Le temps de retard mesure la",
                               "diffusivité apparente, proche de", "D / porosité."});
    for (const std::string note : notes) {
        if (!note.empty()) {
            svg += Text(LegendLeft, y, note, "font-size=\"12\" fill=\"#444\"");
        }
        // Moves on even when nothing was drawn, which leaves a gap between two groups of notes.
        y += 18;
    }
    svg += "</svg>\n";
    return svg;
}

/*
 * Draws the tracer walk's D(t)/D0 against time as an SVG page, with a logarithmic time axis and a
 * linear vertical one from 0. A style the figure cannot honour is turned down first. The points
 * that yield a tracer report are then thinned to a limited number, their values are checked
 * against the plotting limit, and the scales are computed from the chosen curves alone. Each
 * drawing step reads the same figure record, so that record must be filled, scales last, before
 * drawing starts. Elements written later cover earlier ones: grid, then curves, then legend.
 */
#include "research/TracerPlot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TracerWalk.h"
#include "research/PlotPage.h"
#include "research/SvgWriter.h"
#include "research/TracerReport.h"

using namespace PlotPage;

namespace {

// How each axis's curve is drawn: its colour without a sweep, its dash always.
struct AxisLine {
    const char* colour;
    const char* dash;  // "" for a solid line
    const char* label;
};

// Indexed by the position of a curve in the report's relativeAt, so the rows must stay in the
// order x, y, z. The dash tells the axes apart even when the colour is taken by the swept point.
const AxisLine AxisLines[TracerWalk::MaxAxes] = {
    {"#1f5fbf", "", "selon x (sens du flux)"},
    {"#d9730d", "8,4", "selon y"},
    {"#5a9e3a", "2,3", "selon z"},
};

// The points' colours with a sweep, dark to light, all of them clear on white.
const char* const PointColours[TracerPlotPoints] = {"#0d0887", "#41049d", "#6a00a8", "#8f0da4",
                                                    "#b12a90", "#cc4778", "#e16462", "#f2844b"};

// One point drawn: its report and its curves' colour with a sweep.
struct Drawn {
    // Index into the full list of points, not into the chosen ones; the legend uses it to find the
    // point's settings again.
    std::size_t point;
    TracerReport report;
    const char* colour;
};

// Where values land on the page: the time from 1 to tMax on a log scale, D(t)/D0 from 0 to
// yMax.
struct Scales {
    // Starting at 10 keeps log10(tMax) at 1 or more, so X never divides by zero, even for a walk
    // of one tick.
    double tMax = 10.0;
    double yMax = 1.0;
    double yStep = 0.2;

    // Needs t above 0. Time 1 lands on the left edge and tMax on the right: with tMax = 1000, t =
    // 10 falls a third of the way across.
    double X(double t) const {
        return PlotLeft + std::log10(t) / std::log10(tMax) * (PlotRight - PlotLeft);
    }
    double Y(double y) const { return PlotBottom - y / yMax * (PlotBottom - PlotTop); }
};

// What every part of the figure reads.
struct Figure {
    // Both references are borrowed from the caller, so a Figure must not outlive the call that
    // builds it. It is initialised by position, so the order of the fields matters.
    const ResearchPlan& plan;
    const std::vector<PointReport>& points;
    std::vector<Drawn> drawn;
    std::size_t percolating = 0;  // points with curves to draw, drawn or not
    Scales scale;

    bool Swept() const { return plan.sweep.has_value(); }
    // How a curve along axis is stroked.
    std::string Stroke(const Drawn& d, int axis) const {
        const AxisLine& line = AxisLines[axis];
        // With a sweep the colour names the point and the dash names the axis; without one, both
        // name the axis.
        std::string stroke =
            "stroke=\"" + std::string(Swept() ? d.colour : line.colour) + "\" stroke-width=\"2\"";
        return *line.dash == '\0' ? stroke
                                  : stroke + " stroke-dasharray=\"" + std::string(line.dash) + "\"";
    }
    // The largest number of curves that a drawn point has, or 0 when nothing is drawn, which
    // leaves the legend without axis entries.
    int Axes() const {
        std::size_t axes = 0;
        for (const Drawn& d : drawn) {
            axes = std::max(axes, d.report.relativeAt.size());
        }
        return static_cast<int>(axes);
    }
};

// The points that percolate, or TracerPlotPoints of them from the first to the last, evenly.
std::vector<Drawn> ChoosePoints(const std::vector<PointReport>& points, std::size_t& percolating) {
    std::vector<Drawn> all;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A point without a report is skipped here and counted in the legend as one that does not
        // percolate.
        if (std::optional<TracerReport> report = ReportTracer(points[i].point)) {
            all.push_back({i, std::move(*report), nullptr});
        }
    }
    // Taken before thinning, so that the legend can tell how many curves were left out.
    percolating = all.size();
    std::vector<Drawn> chosen;
    const std::size_t count = std::min(all.size(), static_cast<std::size_t>(TracerPlotPoints));
    for (std::size_t k = 0; k < count; ++k) {
        // Integer division spreads the picks and keeps both ends: 12 points thinned to 8 give
        // indices 0, 1, 3, 4, 6, 7, 9, 11. As there are at least count points, the index grows at
        // each step, so no report is moved from twice. A single point would divide by zero, hence
        // the separate case.
        const std::size_t from = count > 1 ? k * (all.size() - 1) / (count - 1) : 0;
        chosen.push_back(std::move(all[from]));
        // A few points take colours far apart, the first and last the ends of the ramp.
        const std::size_t last = TracerPlotPoints - 1;
        // Rounds k * last / (count - 1) to the nearest whole number. With 8 colours and 3 points,
        // the indices are 0, 4 and 7.
        const std::size_t colour = count > 1 ? (2 * k * last + count - 1) / (2 * (count - 1)) : 0;
        chosen.back().colour = PointColours[colour];
    }
    return chosen;
}

bool Drawable(const std::vector<Drawn>& drawn) {
    for (const Drawn& d : drawn) {
        for (const std::vector<double>& values : d.report.relativeAt) {
            for (const double v : values) {
                // Written as a negated comparison so that NaN, for which every comparison is
                // false, is rejected along with values that are too large.
                if (!(std::abs(v) <= MaxPlotted)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Horizontally, from 1 to the longest walk, one decade at least; vertically, from 0 to the
// highest value drawn, rounded out to a tick.
Scales ComputeScales(const std::vector<Drawn>& drawn) {
    Scales scale;
    double highest = 0.0;
    for (const Drawn& d : drawn) {
        // Takes the last tick as the longest time, so ticks must be in ascending order and not
        // empty. The longest walk sets the axis for all the curves.
        scale.tMax = std::max(scale.tMax, static_cast<double>(d.report.ticks.back()));
        for (const std::vector<double>& values : d.report.relativeAt) {
            highest = std::max(highest, *std::max_element(values.begin(), values.end()));
        }
    }
    // Leaves 5 % of room above the highest value. With no curves, or none above 0, the axis falls
    // back to a top of 1 so that Y still has a height to divide by.
    const double top = highest > 0.0 ? highest * 1.05 : 1.0;
    scale.yStep = NiceStep(top, 6);
    // A top of 0.945 with a step of 0.2 gives 4.725 steps, rounded up to 5, so the axis ends at 1.
    // The small subtraction stops a quotient that rounding left just above a whole number from
    // adding an empty step.
    scale.yMax = std::ceil(top / scale.yStep - 1e-9) * scale.yStep;
    return scale;
}

// 10 to the power decade, the exponent in superscript digits: "10³".
std::string PowerOfTen(int decade) {
    // Strings rather than characters, since each superscript takes several bytes in UTF-8. The
    // lookup accepts digits only, so decade must not be negative: a minus sign would index outside
    // the table.
    static const char* const Superscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string exponent;
    for (const char digit : std::to_string(decade)) {
        exponent += Superscripts[digit - '0'];
    }
    return "10" + exponent;
}

std::string Caption(const ResearchPlan& plan) {
    return FixedSettingsCaption(plan) +
           (plan.sides == Sides::Periodic ? "faces périodiques, " : "faces en miroir, ") +
           std::to_string(plan.replicas) + (plan.replicas > 1 ? " répliques" : " réplique") +
           " par point, " + std::to_string(plan.walkers) + " traceurs par réplique, graine " +
           std::to_string(plan.seed) + ", quellane-batch " + plan.version;
}

// Grid, ticks and their labels, the frame and the axis titles. The time axis is marked at each
// power of ten, with a short tick at each of its multiples between.
void DrawGrid(SvgWriter& svg, const Figure& figure) {
    const Scales& scale = figure.scale;
    // Adding the step repeatedly gathers rounding error; the half step of margin keeps the top
    // line from being lost to it without letting in another.
    for (double y = 0.0; y <= scale.yMax + scale.yStep / 2; y += scale.yStep) {
        svg.Line(PlotLeft, scale.Y(y), PlotRight, scale.Y(y),
                 "stroke=\"#d0d0d0\" stroke-width=\"1\"");
        svg.Text(PlotLeft - 8, scale.Y(y) + 4, FrenchNumber(y, DecimalsOf(scale.yStep)),
                 "font-size=\"12\" text-anchor=\"end\"");
    }
    // The tolerance keeps the last power of ten when log or power rounding puts it a hair past
    // tMax. With tMax = 250 the labels are at 1, 10 and 100, and the last short tick is at 200.
    for (int decade = 0; std::pow(10.0, decade) <= scale.tMax * (1 + 1e-12); ++decade) {
        const double x = scale.X(std::pow(10.0, decade));
        svg.Line(x, PlotTop, x, PlotBottom, "stroke=\"#d0d0d0\" stroke-width=\"1\"");
        svg.Line(x, PlotBottom, x, PlotBottom + 6, "stroke=\"black\"");
        svg.Text(x, PlotBottom + 22, PowerOfTen(decade), "font-size=\"12\" text-anchor=\"middle\"");
        for (int multiple = 2; multiple <= 9; ++multiple) {
            if (const double t = multiple * std::pow(10.0, decade); t <= scale.tMax) {
                svg.Line(scale.X(t), PlotBottom, scale.X(t), PlotBottom + 3, "stroke=\"black\"");
            }
        }
    }
    svg.Rect(PlotLeft, PlotTop, PlotRight - PlotLeft, PlotBottom - PlotTop,
             "fill=\"none\" stroke=\"black\"");
    svg.Text((PlotLeft + PlotRight) / 2, PlotBottom + 48, "temps (pas)",
             "font-size=\"14\" text-anchor=\"middle\"");
    const double yTitle = (PlotTop + PlotBottom) / 2;
    svg.Text(
        28, yTitle,
        "D(t)/D0 (D0 = " + FreeDiffusivityFraction(figure.plan.base.moves) + " cellule² par pas)",
        "font-size=\"14\" text-anchor=\"middle\" transform=\"rotate(-90 28 " + SvgNumber(yTitle) +
            ")\"");
}

// Each point's curves, one an axis; a walk of one tick has one sample, drawn as a dot.
void DrawCurves(SvgWriter& svg, const Figure& figure) {
    const Scales& scale = figure.scale;
    // The grid is still drawn around this message, on the default scales.
    if (figure.drawn.empty()) {
        svg.Text((PlotLeft + PlotRight) / 2, (PlotTop + PlotBottom) / 2, "ne percole pas",
                 "font-size=\"15\" fill=\"#555\" text-anchor=\"middle\"");
    }
    for (const Drawn& d : figure.drawn) {
        const std::vector<std::int64_t>& ticks = d.report.ticks;
        for (std::size_t axis = 0; axis < d.report.relativeAt.size(); ++axis) {
            const std::vector<double>& values = d.report.relativeAt[axis];
            const int a = static_cast<int>(axis);
            // A path with a single move draws nothing, hence the dot. It sits at time 1, the left
            // edge of the plot, and has no dash to show its axis.
            if (ticks.size() == 1) {
                svg.Element("circle", "cx=\"" + SvgNumber(scale.X(1.0)) + "\" cy=\"" +
                                          SvgNumber(scale.Y(values[0])) + "\" r=\"3\" fill=\"" +
                                          (figure.Swept() ? d.colour : AxisLines[a].colour) + "\"");
                continue;
            }
            std::string path;
            // Ticks and values are read in parallel, so each axis needs one value for each tick.
            for (std::size_t k = 0; k < ticks.size(); ++k) {
                path += (path.empty() ? "M" : " L") +
                        SvgNumber(scale.X(static_cast<double>(ticks[k]))) + "," +
                        SvgNumber(scale.Y(values[k]));
            }
            svg.Element("path", "d=\"" + path + "\" fill=\"none\" " + figure.Stroke(d, a) +
                                    " stroke-linejoin=\"round\"");
        }
    }
}

void DrawLegend(SvgWriter& svg, const Figure& figure) {
    // The baseline of the next line of text, moved down after each entry; samples are drawn 4
    // above it to sit level with the middle of the letters.
    double y = PlotTop + 10;
    svg.Text(LegendLeft, y, "Légende", "font-size=\"14\" font-weight=\"bold\"");
    y += 26;
    for (int axis = 0; axis < figure.Axes(); ++axis) {
        const AxisLine& line = AxisLines[axis];
        // With a sweep, a neutral grey shows that this entry explains only the dash, as colours
        // then belong to the points listed below.
        const std::string colour = figure.Swept() ? "#333" : line.colour;
        svg.Line(
            LegendLeft, y - 4, LegendLeft + 24, y - 4,
            "stroke=\"" + colour + "\" stroke-width=\"2\"" +
                (*line.dash == '\0' ? "" : " stroke-dasharray=\"" + std::string(line.dash) + "\""));
        svg.Text(LegendLeft + 32, y, line.label, "font-size=\"13\"");
        y += 24;
    }
    if (figure.Swept()) {
        const SweepVariable& swept = Describe(figure.plan.sweep->variable);
        for (const Drawn& d : figure.drawn) {
            const int value = SweptValue(figure.points[d.point].point.settings, swept.variable);
            svg.Line(LegendLeft, y - 4, LegendLeft + 24, y - 4,
                     "stroke=\"" + std::string(d.colour) + "\" stroke-width=\"4\"");
            svg.Text(LegendLeft + 32, y, swept.pointLabel.With(FrenchValue(swept.variable, value)),
                     "font-size=\"13\"");
            y += 22;
        }
    }
    y += 8;
    std::vector<std::string> notes = {
        "D(t)/D0 = MSD / (2 t D0), sur tous", "les traceurs des répliques qui", "percolent.",
        "À t = 1 : 1 − la part bloquée", "des mouvements selon l'axe."};
    if (figure.drawn.size() < figure.percolating) {
        notes.insert(notes.end(), {std::to_string(figure.drawn.size()) + " des " +
                                       std::to_string(figure.percolating) + " points tracés,",
                                   "répartis du premier au dernier."});
    }
    // The subtraction is unsigned but cannot wrap, because percolating counts a subset of the
    // points.
    if (const std::size_t without = figure.points.size() - figure.percolating; without > 0) {
        notes.insert(notes.end(), {std::to_string(without) + (without > 1 ? " points sans courbe :"
                                                                          : " point sans courbe :"),
                                   "le réseau poreux ne percole pas."});
    }
    for (const std::string& note : notes) {
        svg.Text(LegendLeft, y, note, "font-size=\"12\" fill=\"#444\"");
        y += 18;
    }
}

}  // namespace

// Returns an empty string when the style is acceptable. An unset quantity passes, as does the
// relative one; if both options are unsuitable, only the scale is reported.
std::string TracerPlotRefusal(const PlotStyle& style) {
    if (style.scale == PlotStyle::Scale::Log) {
        return "--plot-scale log ne s'applique pas au tracé des traceurs (--walk tracer) : "
               "D(t)/D0 y est linéaire depuis 0, le temps en échelle logarithmique";
    }
    if (style.quantity && style.quantity != PlotStyle::Quantity::Relative) {
        return "--plot-quantity : le tracé des traceurs (--walk tracer) ne montre que D(t)/D0 "
               "(relative)";
    }
    return {};
}

SweepPlot TracerPlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                        const PlotStyle& style) {
    if (std::string refusal = TracerPlotRefusal(style); !refusal.empty()) {
        return {{}, std::move(refusal)};
    }
    Figure figure{plan, points, {}, 0, {}};
    // Fills figure.percolating as well, through its reference parameter.
    figure.drawn = ChoosePoints(points, figure.percolating);
    // Checked before the scales, so that no infinite or NaN value reaches them. Only the chosen
    // points count: an oversized value in a point left out does not stop the figure.
    if (!Drawable(figure.drawn)) {
        return {{}, BeyondMaxPlotted};
    }
    figure.scale = ComputeScales(figure.drawn);

    SvgWriter svg(Width, Height, Font);
    svg.Element("rect", "width=\"100%\" height=\"100%\" fill=\"white\"");
    DrawTitles(svg, "Diffusivité relative D(t)/D0 en fonction du temps", Caption(plan));
    DrawGrid(svg, figure);
    DrawCurves(svg, figure);
    DrawLegend(svg, figure);
    return {svg.Finish(), {}};
}

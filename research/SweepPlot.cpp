#include "research/SweepPlot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "research/Decimal.h"
#include "research/PlotPage.h"
#include "research/SvgWriter.h"

using namespace PlotPage;

namespace {

// One estimate drawn against the swept value.
struct Series {
    const char* label;
    const char* colour;
    const char* marker;  // circle, square, triangle
    double offset;       // fraction of the point spacing, to keep the error bars apart
    int estimate;        // index into Quantity::summaries
};

// What the vertical axis shows, and the summaries of the four estimates it shows then: flux,
// time lag, running, reference.
struct Quantity {
    PlotStyle::Quantity quantity;
    const char* title;
    const char* axisTitle;
    const char* summaries[4];
    const char* timeLagNote[3];
};

const Quantity Quantities[] = {
    {PlotStyle::Quantity::Diffusivity,
     "Coefficient de diffusion",
     "Coefficient de diffusion (cellules² par pas)",
     {"fluxEstimate", "timeLagEstimate", "runningEstimate", "referenceCoefficient"},
     {"* Le temps de retard mesure la", "diffusivité apparente, proche de", "D / porosité."}},
    {PlotStyle::Quantity::Relative,
     "Diffusivité relative D/D0",
     "Diffusivité relative D/D0 (D0 = {D0} cellule² par pas)",
     {"relativeDiffusivityFlux", "relativeDiffusivityTimeLag", "relativeDiffusivityRunning",
      "relativeDiffusivityReference"},
     {"* Temps de retard : porosité ×", "diffusivité apparente.", ""}},
    {PlotStyle::Quantity::Formation,
     "Facteur de formation D0/D",
     "Facteur de formation D0/D",
     {"formationFactorFlux", "formationFactorTimeLag", "formationFactorRunning",
      "formationFactorReference"},
     {"* Temps de retard : porosité ×", "diffusivité apparente.", ""}},
};

const Quantity& QuantityOf(PlotStyle::Quantity quantity) {
    for (const Quantity& q : Quantities) {
        if (q.quantity == quantity) {
            return q;
        }
    }
    return Quantities[0];
}

void Marker(SvgWriter& svg, const Series& series, double x, double y) {
    const std::string style = "fill=\"" + std::string(series.colour) + "\" stroke=\"white\"";
    const auto N = SvgNumber;
    if (std::string(series.marker) == "square") {
        svg.Element("rect", "x=\"" + N(x - 4.5) + "\" y=\"" + N(y - 4.5) +
                                "\" width=\"9\" height=\"9\" " + style);
    } else if (std::string(series.marker) == "triangle") {
        svg.Element("polygon", "points=\"" + N(x) + "," + N(y - 6) + " " + N(x - 5.5) + "," +
                                   N(y + 4) + " " + N(x + 5.5) + "," + N(y + 4) + "\" " + style);
    } else {
        svg.Element("circle", "cx=\"" + N(x) + "\" cy=\"" + N(y) + "\" r=\"5\" " + style);
    }
}

void PercolationMarker(SvgWriter& svg, double x, double y) {
    const auto N = SvgNumber;
    svg.Element("polygon", "points=\"" + N(x) + "," + N(y - 4) + " " + N(x + 4) + "," + N(y) + " " +
                               N(x) + "," + N(y + 4) + " " + N(x - 4) + "," + N(y) +
                               "\" fill=\"#999\"");
}

std::string AxisTitle(const std::optional<Sweep>& sweep) {
    return sweep ? Describe(sweep->variable).axisTitle : "Essai";
}

// The vertical axis's title, with the D0 of the plan's moves where it names one.
std::string QuantityAxisTitle(const Quantity& quantity, int moves) {
    std::string title = quantity.axisTitle;
    if (const std::size_t at = title.find("{D0}"); at != std::string::npos) {
        title.replace(at, 4, FreeDiffusivityFraction(moves));
    }
    return title;
}

std::string Title(const std::optional<Sweep>& sweep, const Quantity& quantity) {
    const std::string title = quantity.title;
    return sweep ? title + " en fonction " + Describe(sweep->variable).titleSubject : title;
}

// The settings that the sweep leaves as they are, then how the run was made.
std::string Subtitle(const ResearchPlan& plan) {
    return FixedSettingsCaption(plan) + std::to_string(plan.replicas) +
           (plan.replicas > 1 ? " répliques" : " réplique") + " par point, graine " +
           std::to_string(plan.seed) + ", fenêtre " + std::to_string(plan.window.from) + "–" +
           std::to_string(plan.window.to) + " % de chaque essai, quellane-batch " + plan.version;
}

const Series Estimates[] = {
    {"estimation par le flux", "#1f5fbf", "circle", -0.15, 0},
    {"estimation par le temps de retard*", "#d9730d", "square", 0.0, 1},
    {"estimation courante du programme", "#5a9e3a", "triangle", 0.15, 2},
};

constexpr int Reference = 3;

// Where values land on the page.
struct Scales {
    double spacing = 1.0;  // between two points, in the swept value's unit
    double xLow = 0.0;
    double xHigh = 0.0;
    ValueAxis y;

    double X(double x) const {
        return PlotLeft + (x - xLow) / (xHigh - xLow) * (PlotRight - PlotLeft);
    }
    double Y(double value) const { return y.Position(value, PlotBottom, PlotTop); }
    bool Shows(double value) const { return y.Shows(value); }
    // The percolation probability, 0 to 1 over the plot's height, on the right-hand axis.
    static double P(double p) { return PlotBottom - p * (PlotBottom - PlotTop); }
};

// What every part of the figure reads.
struct Figure {
    const ResearchPlan& plan;
    const std::vector<PointReport>& points;
    const Quantity& quantity;
    std::vector<double> xs;  // each point's swept value; 0 without a sweep
    Scales scale;

    const PointStatistics& Stats(std::size_t point) const { return points[point].statistics; }
    const Summary& Of(std::size_t point, int estimate) const {
        return Stats(point).Of(quantity.summaries[estimate]);
    }
    // Whether an estimate has a mean the figure can draw at some point.
    bool Draws(int estimate) const {
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (const Summary& v = Of(i, estimate); v.n > 0 && scale.Shows(v.mean)) {
                return true;
            }
        }
        return false;
    }
};

// The lowest and highest values an estimate draws at a point: its interval, or its mean alone.
double Lowest(const Summary& v) {
    return v.n >= 2 ? v.ciLow : v.n == 1 ? v.mean : 0.0;
}
double Highest(const Summary& v) {
    return v.n >= 2 ? v.ciHigh : v.n == 1 ? v.mean : 0.0;
}

// Horizontally, half a step of room on either side of the first and last points; vertically,
// from 0 or the lowest interval end to the highest interval end, mean or reference, rounded out
// to ticks spaced for the larger of the two sides; or on a log scale, decades around the
// positive means, interval ends and references.
Scales ComputeScales(const Figure& figure, const PlotStyle& style) {
    const std::vector<double>& xs = figure.xs;
    Scales scale;
    const std::optional<Sweep>& sweep = figure.plan.sweep;
    scale.spacing =
        sweep ? static_cast<double>(sweep->step) / static_cast<double>(DecimalUnit(sweep->decimals))
              : 1.0;
    scale.xLow = (xs.empty() ? 0.0 : *std::min_element(xs.begin(), xs.end())) - scale.spacing / 2;
    scale.xHigh = (xs.empty() ? 0.0 : *std::max_element(xs.begin(), xs.end())) + scale.spacing / 2;

    double yMax = 0.0;
    double yMin = 0.0;
    double smallestPositive = HUGE_VAL;
    const auto positive = [&smallestPositive](double v) {
        smallestPositive = v > 0.0 ? std::min(smallestPositive, v) : smallestPositive;
    };
    for (std::size_t i = 0; i < figure.points.size(); ++i) {
        for (const Series& s : Estimates) {
            const Summary& v = figure.Of(i, s.estimate);
            yMax = std::max(yMax, Highest(v));
            yMin = std::min(yMin, Lowest(v));
            if (v.n > 0) {
                positive(v.mean);
                positive(Lowest(v));
            }
        }
        const Summary& reference = figure.Of(i, Reference);
        yMax = std::max(yMax, reference.n > 0 ? reference.mean : 0.0);
        if (reference.n > 0) {
            positive(reference.mean);
        }
    }
    if (style.scale == PlotStyle::Scale::Log) {
        scale.y = LogAxis(smallestPositive, yMax);
        return scale;
    }
    yMax = yMax > 0.0 ? yMax * 1.05 : 0.1;
    // Spaced for the positive side alone, ticks could be countless below 0.
    scale.y = LinearAxis(yMin, yMax, NiceStep(std::max(yMax, -yMin), 6));
    return scale;
}

// True when every value the figure draws is within what its scales can hold.
bool Drawable(const std::vector<PointReport>& points, const Quantity& quantity) {
    const auto within = [](const Summary& v) {
        return std::abs(Lowest(v)) <= MaxPlotted && std::abs(Highest(v)) <= MaxPlotted;
    };
    for (const PointReport& point : points) {
        for (const char* summary : quantity.summaries) {
            if (!within(point.statistics.Of(summary))) {
                return false;
            }
        }
    }
    return true;
}

// Points where no replica percolates: a shaded band over each run of them.
void DrawBands(SvgWriter& svg, const Figure& figure) {
    const Scales& scale = figure.scale;
    const std::size_t count = figure.points.size();
    for (std::size_t i = 0; i < count;) {
        if (figure.Stats(i).percolating > 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < count && figure.Stats(j + 1).percolating == 0) {
            ++j;
        }
        const double left = scale.X(figure.xs[i] - scale.spacing / 2);
        const double right = scale.X(figure.xs[j] + scale.spacing / 2);
        svg.Rect(left, PlotTop, right - left, PlotBottom - PlotTop, "fill=\"#e6e6e6\"");
        const double middle = (left + right) / 2;
        const double centre = (PlotTop + PlotBottom) / 2;
        const std::string label = "font-size=\"15\" fill=\"#555\" text-anchor=\"middle\"";
        if (right - left >= 120) {
            svg.Text(middle, centre, "ne percole pas", label);
        } else {
            svg.Text(middle, centre, "ne percole pas",
                     label + " dominant-baseline=\"middle\" transform=\"rotate(-90 " +
                         SvgNumber(middle) + " " + SvgNumber(centre) + ")\"");
        }
        i = j + 1;
    }
}

// Grid, ticks and their labels, the frame and the axis titles.
void DrawGrid(SvgWriter& svg, const Figure& figure) {
    const Scales& scale = figure.scale;
    const std::vector<double>& xs = figure.xs;
    const bool swept = figure.plan.sweep.has_value();
    for (const auto& [y, label] : scale.y.Ticks()) {
        svg.Line(PlotLeft, scale.Y(y), PlotRight, scale.Y(y),
                 "stroke=\"#d0d0d0\" stroke-width=\"1\"");
        svg.Text(PlotLeft - 8, scale.Y(y) + 4, label, "font-size=\"12\" text-anchor=\"end\"");
    }
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const double p = quarter / 4.0;
        svg.Line(PlotRight, Scales::P(p), PlotRight + 5, Scales::P(p), "stroke=\"#777\"");
        svg.Text(PlotRight + 8, Scales::P(p) + 4, FrenchNumber(p, quarter % 2 == 0 ? 1 : 2),
                 "font-size=\"12\" fill=\"#777\"");
    }
    // A label every few points, counted in steps from the first, so that fractional values
    // land on them exactly; all with the decimals of the most precise one.
    const long every =
        swept ? std::lround(std::ceil((scale.xHigh - scale.xLow) / scale.spacing / 15)) : 1;
    const auto labelled = [&](double x) {
        return !swept || std::lround((x - xs.front()) / scale.spacing) % every == 0;
    };
    int decimals = 0;
    for (const double x : xs) {
        decimals = labelled(x) ? std::max(decimals, DecimalsOf(x)) : decimals;
    }
    for (const double x : xs) {
        if (!labelled(x)) {
            continue;
        }
        svg.Line(scale.X(x), PlotBottom, scale.X(x), PlotBottom + 5, "stroke=\"black\"");
        svg.Text(scale.X(x), PlotBottom + 20, swept ? FrenchNumber(x, decimals) : std::string("—"),
                 "font-size=\"12\" text-anchor=\"middle\"");
    }
    svg.Rect(PlotLeft, PlotTop, PlotRight - PlotLeft, PlotBottom - PlotTop,
             "fill=\"none\" stroke=\"black\"");
    svg.Text((PlotLeft + PlotRight) / 2, PlotBottom + 48, AxisTitle(figure.plan.sweep),
             "font-size=\"14\" text-anchor=\"middle\"");
    const double yTitle = (PlotTop + PlotBottom) / 2;
    svg.Text(28, yTitle, QuantityAxisTitle(figure.quantity, figure.plan.base.moves),
             "font-size=\"14\" text-anchor=\"middle\" transform=\"rotate(-90 28 " +
                 SvgNumber(yTitle) + ")\"");
    const double right = PlotRight + 60;
    svg.Text(right, yTitle, "Probabilité de percolation",
             "font-size=\"14\" fill=\"#777\" text-anchor=\"middle\" transform=\"rotate(90 " +
                 SvgNumber(right) + " " + SvgNumber(yTitle) + ")\"");
}

// The reference: a curve through the mean reference of each point that has one, or a dash like
// the legend's when only one point has one, since a path through one point shows nothing.
void DrawReference(SvgWriter& svg, const Figure& figure) {
    if (!figure.plan.reference) {
        return;
    }
    std::string path;
    int through = 0;
    double x = 0.0;
    double y = 0.0;
    for (std::size_t i = 0; i < figure.points.size(); ++i) {
        if (const Summary& reference = figure.Of(i, Reference);
            reference.n > 0 && figure.scale.Shows(reference.mean)) {
            x = figure.scale.X(figure.xs[i]);
            y = figure.scale.Y(reference.mean);
            path += (path.empty() ? "M" : " L") + SvgNumber(x) + "," + SvgNumber(y);
            ++through;
        }
    }
    if (through > 1) {
        svg.Element("path", "d=\"" + path +
                                "\" fill=\"none\" stroke=\"black\" stroke-width=\"2\" "
                                "stroke-linejoin=\"round\"");
    } else if (through == 1) {
        svg.Line(x - 8, y, x + 8, y, "stroke=\"black\" stroke-width=\"2\"");
    }
}

// Each estimate: error bar, then marker.
void DrawSeries(SvgWriter& svg, const Figure& figure) {
    const Scales& scale = figure.scale;
    for (const Series& s : Estimates) {
        for (std::size_t i = 0; i < figure.points.size(); ++i) {
            const Summary& v = figure.Of(i, s.estimate);
            if (v.n == 0 || !scale.Shows(v.mean)) {
                continue;
            }
            const double x = scale.X(figure.xs[i] + s.offset * scale.spacing);
            if (v.n >= 2) {
                const std::string stroke =
                    "stroke=\"" + std::string(s.colour) + "\" stroke-width=\"1.5\"";
                svg.Line(x, scale.Y(v.ciLow), x, scale.Y(v.ciHigh), stroke);
                // An interval that reaches below a log axis stops there, open, without a cap.
                if (scale.Shows(v.ciLow)) {
                    svg.Line(x - 4, scale.Y(v.ciLow), x + 4, scale.Y(v.ciLow), stroke);
                }
                svg.Line(x - 4, scale.Y(v.ciHigh), x + 4, scale.Y(v.ciHigh), stroke);
            }
            Marker(svg, s, x, scale.Y(v.mean));
        }
    }
}

bool SomePercolate(const PointStatistics& st, const ResearchPlan& plan) {
    return st.percolating > 0 && st.percolating < plan.replicas;
}

// Points where only some replicas percolate: how many, above the point, each label on the
// first row down where it clears the labels already there.
void DrawShares(SvgWriter& svg, const Figure& figure) {
    constexpr double CharacterWidth = 7.0;  // a digit or "/" at 12 px, with room to spare
    constexpr double RowHeight = 14.0;
    const int replicas = figure.plan.replicas;
    std::vector<double> rowEnds;  // the right end of each row's last label
    for (std::size_t i = 0; i < figure.points.size(); ++i) {
        if (!SomePercolate(figure.Stats(i), figure.plan)) {
            continue;
        }
        const std::string label =
            std::to_string(figure.Stats(i).percolating) + "/" + std::to_string(replicas);
        const double x = figure.scale.X(figure.xs[i]);
        const double half = CharacterWidth * static_cast<double>(label.size()) / 2;
        std::size_t row = 0;
        while (row < rowEnds.size() && rowEnds[row] > x - half) {
            ++row;
        }
        if (row == rowEnds.size()) {
            rowEnds.push_back(0.0);
        }
        rowEnds[row] = x + half;
        svg.Text(x, PlotTop + 16 + RowHeight * static_cast<double>(row), label,
                 "font-size=\"12\" fill=\"#555\" text-anchor=\"middle\"");
    }
}

// The fraction of replicas that percolate, with its Wilson interval (none for one lattice's
// verdict), against the right axis.
void DrawPercolation(SvgWriter& svg, const Figure& figure) {
    std::string path;
    for (std::size_t i = 0; i < figure.points.size(); ++i) {
        const Proportion& p = figure.Stats(i).percolation;
        const double x = figure.scale.X(figure.xs[i]);
        path += (path.empty() ? "M" : " L") + SvgNumber(x) + "," + SvgNumber(Scales::P(p.value));
        if (!figure.Stats(i).verdict) {
            svg.Line(x, Scales::P(p.ciLow), x, Scales::P(p.ciHigh),
                     "stroke=\"#999\" stroke-width=\"1\" stroke-dasharray=\"2,2\"");
        }
    }
    if (figure.points.size() > 1) {
        svg.Element("path", "d=\"" + path +
                                "\" fill=\"none\" stroke=\"#999\" stroke-width=\"1.5\" "
                                "stroke-dasharray=\"6,3\"");
    }
    for (std::size_t i = 0; i < figure.points.size(); ++i) {
        PercolationMarker(svg, figure.scale.X(figure.xs[i]),
                          Scales::P(figure.Stats(i).percolation.value));
    }
}

void DrawLegend(SvgWriter& svg, const Figure& figure) {
    double y = PlotTop + 10;
    svg.Text(LegendLeft, y, "Légende", "font-size=\"14\" font-weight=\"bold\"");
    y += 26;
    for (const Series& s : Estimates) {
        if (!figure.Draws(s.estimate)) {
            continue;
        }
        Marker(svg, s, LegendLeft + 8, y - 4);
        svg.Text(LegendLeft + 22, y, s.label, "font-size=\"13\"");
        y += 24;
    }
    if (figure.plan.reference && figure.Draws(Reference)) {
        svg.Line(LegendLeft, y - 4, LegendLeft + 16, y - 4, "stroke=\"black\" stroke-width=\"2\"");
        svg.Text(LegendLeft + 22, y, "référence exacte (champ moyen)", "font-size=\"13\"");
        y += 24;
    }
    if (!figure.points.empty()) {
        PercolationMarker(svg, LegendLeft + 8, y - 4);
        svg.Text(LegendLeft + 22, y, "probabilité de percolation", "font-size=\"13\"");
        y += 18;
        svg.Text(LegendLeft + 22, y, "(axe de droite, IC de Wilson)",
                 "font-size=\"12\" fill=\"#444\"");
        y += 24;
    }
    y += 8;
    std::vector<const char*> notes = {"Symbole : moyenne des répliques.",
                                      "Barre : intervalle de confiance", "à 95 % de la moyenne."};
    const auto any = [&figure](auto predicate) {
        return std::any_of(figure.points.begin(), figure.points.end(),
                           [&predicate](const PointReport& p) { return predicate(p.statistics); });
    };
    if (any([](const PointStatistics& st) { return st.percolating == 0; })) {
        notes.insert(notes.end(), {"Zone grise : le réseau poreux",
                                   "ne relie pas le réservoir à la", "sortie (ne percole pas)."});
    }
    if (any([&figure](const PointStatistics& st) { return SomePercolate(st, figure.plan); })) {
        notes.insert(notes.end(), {"n/K : répliques qui percolent,", "seules retenues au point."});
    }
    if (figure.Draws(1)) {
        notes.push_back("");
        for (const char* line : figure.quantity.timeLagNote) {
            if (*line != '\0') {
                notes.push_back(line);
            }
        }
    }
    if (figure.scale.y.log) {
        notes.insert(notes.end(), {"Échelle logarithmique : une barre",
                                   "sans trait au bas descend sous l'axe."});
    }
    for (const std::string note : notes) {
        if (!note.empty()) {
            svg.Text(LegendLeft, y, note, "font-size=\"12\" fill=\"#444\"");
        }
        y += 18;
    }
}

}  // namespace

SweepPlot SweepPlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                       const PlotStyle& style) {
    const Quantity& quantity =
        QuantityOf(style.quantity.value_or(PlotStyle::Quantity::Diffusivity));
    if (!Drawable(points, quantity)) {
        return {{}, BeyondMaxPlotted};
    }
    Figure figure{plan, points, quantity, {}, {}};
    for (const PointReport& point : points) {
        figure.xs.push_back(
            plan.sweep ? SweptNumber(plan.sweep->variable,
                                     SweptValue(point.point.settings, plan.sweep->variable))
                       : 0.0);
    }
    figure.scale = ComputeScales(figure, style);

    SvgWriter svg(Width, Height, Font);
    svg.Element("rect", "width=\"100%\" height=\"100%\" fill=\"white\"");
    DrawTitles(svg, Title(plan.sweep, quantity), Subtitle(plan));
    DrawBands(svg, figure);
    DrawGrid(svg, figure);
    DrawReference(svg, figure);
    DrawPercolation(svg, figure);
    DrawSeries(svg, figure);
    DrawShares(svg, figure);
    DrawLegend(svg, figure);
    return {svg.Finish(), {}};
}

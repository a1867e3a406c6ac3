/*
 * Draws the subvolume survey of a run's first point as an SVG figure with two panels, the
 * reference above the porosity, both against box side. Figure first gathers the boxes, the block
 * means and their intervals. SubvolumePlotSvg then rejects values that cannot be plotted, sets the
 * three axes from what remains, and draws grid, boxes and legend in that order. The drawing
 * functions get their positions through those axes, so none may run before the axes are set.
 */
#include "research/SubvolumePlot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/WalkMoves.h"
#include "research/FieldQuantities.h"
#include "research/PlotPage.h"
#include "research/Subvolumes.h"
#include "research/SvgWriter.h"

using namespace PlotPage;
using namespace SubvolumePanels;

namespace {

constexpr const char* GrowingColour = "#1f5fbf";
constexpr const char* BlockColour = "#777";
constexpr const char* MeanColour = "black";

// What the reference panel shows: its title's subject and axis, and the value of a box's D.
struct Quantity {
    // The key QuantityOf searches by, so the order of the table's rows does not matter.
    PlotStyle::Quantity quantity;
    const char* subject;
    const char* axisTitle;  // "{D0}" stands for the D0 of the moves
};

const Quantity Quantities[] = {
    {PlotStyle::Quantity::Diffusivity, "Coefficient de diffusion",
     "D référence (cellules² par pas)"},
    {PlotStyle::Quantity::Relative, "Diffusivité relative D/D0", "D/D0 référence (D0 = {D0})"},
    {PlotStyle::Quantity::Formation, "Facteur de formation D0/D", "Facteur de formation D0/D"},
};

const Quantity& QuantityOf(PlotStyle::Quantity quantity) {
    // The result is dereferenced directly, so each quantity a style can ask for needs its row in
    // the table.
    return *std::find_if(std::begin(Quantities), std::end(Quantities),
                         [quantity](const Quantity& q) { return q.quantity == quantity; });
}

// A box drawn: its side, its porosity and its reference as the panel shows it.
struct Drawn {
    double side;
    double porosity;
    std::optional<double> value;
};

std::optional<double> ValueOf(const Quantity& quantity, std::optional<double> reference,
                              int moves) {
    // D0 depends on the number of moves, so the two ratios need it. The plain coefficient is
    // returned as it came, empty for a box without a reference.
    switch (quantity.quantity) {
        case PlotStyle::Quantity::Relative:
            return RelativeDiffusivity(reference, FreeDiffusivity(moves));
        case PlotStyle::Quantity::Formation:
            return FormationFactor(reference, FreeDiffusivity(moves));
        case PlotStyle::Quantity::Diffusivity:
            break;
    }
    return reference;
}

std::vector<Drawn> DrawnBoxes(const std::vector<SubvolumeOutcome>& boxes, const Quantity& quantity,
                              int moves) {
    std::vector<Drawn> drawn;
    // The order of the survey is kept: the growing boxes are joined in this order, and the last
    // one sets the length of the side axis.
    for (const SubvolumeOutcome& box : boxes) {
        drawn.push_back({EquivalentSide(box.box), box.realisedPorosity,
                         ValueOf(quantity, box.reference, moves)});
    }
    return drawn;
}

Summary SummaryOf(const std::vector<Drawn>& boxes, std::optional<double> Drawn::*member) {
    std::vector<double> values;
    for (const Drawn& box : boxes) {
        // Boxes without a value are left out rather than counted as 0, so n may be below the
        // number of boxes; the legend reports the difference.
        if (box.*member) {
            values.push_back(*(box.*member));
        }
    }
    return Summarize(values);
}

// What every part of the figure reads: the first point's survey.
struct Figure {
    // Needs at least one report, whose first point has a survey. The plan, reports, survey and
    // quantity are held by reference and must outlive the figure.
    Figure(const ResearchPlan& p, const std::vector<PointReport>& reports, const Quantity& q)
        : plan(p), points(reports), survey(*reports.front().point.subvolumes), quantity(q) {
        const int moves = reports.front().point.settings.moves;
        growing = DrawnBoxes(survey.growing, quantity, moves);
        blocks = DrawnBoxes(survey.blocks, quantity, moves);
        for (const Drawn& block : blocks) {
            // The blocks may differ slightly in size, so they are all drawn at their mean side:
            // sides 10 and 12 add 5 and 6, giving 11.
            blockSide += block.side / static_cast<double>(blocks.size());
        }
        blockPorosity = BlockPorosities(survey);
        blockValue = SummaryOf(blocks, &Drawn::value);
    }

    const ResearchPlan& plan;
    const std::vector<PointReport>& points;
    const SubvolumeSurvey& survey;
    const Quantity& quantity;
    std::vector<Drawn> growing;
    std::vector<Drawn> blocks;
    double blockSide = 0.0;  // the mean of the blocks' sides
    Summary blockPorosity;
    Summary blockValue;  // over the blocks that have one
    // These three axes are left at their defaults by the constructor, because their limits come
    // from the values it gathers. X, R and P mean nothing until they are set.
    ValueAxis x;
    ValueAxis reference;
    ValueAxis porosity;

    double X(double side) const { return x.Position(side, PlotLeft, PlotRight); }
    // The bottom is given first because SVG's y grows downwards, so larger values land higher on
    // the page. P does the same.
    double R(double value) const {
        return reference.Position(value, ReferenceBottom, ReferenceTop);
    }
    double P(double value) const { return porosity.Position(value, PorosityBottom, PorosityTop); }
    // Read from the first block, so the survey needs at least one. It chooses between cube root
    // and square root in the texts.
    bool Volume() const { return survey.blocks.front().box.layers > 1; }
};

// The lowest and highest values a summary draws: its interval, or its mean alone.
double Lowest(const Summary& s) {
    // An interval needs two values or more; with a single one the mean stands for both ends.
    return s.n >= 2 ? s.ciLow : s.mean;
}
double Highest(const Summary& s) {
    return s.n >= 2 ? s.ciHigh : s.mean;
}

// Every value the figure draws on the reference panel (first) or the porosity panel.
std::vector<double> PanelValues(const Figure& figure, bool reference) {
    std::vector<double> values;
    for (const std::vector<Drawn>* boxes : {&figure.growing, &figure.blocks}) {
        for (const Drawn& box : *boxes) {
            if (!reference) {
                values.push_back(box.porosity);
            } else if (box.value) {
                values.push_back(*box.value);
            }
        }
    }
    const Summary& summary = reference ? figure.blockValue : figure.blockPorosity;
    // The interval can reach beyond the points themselves, so its ends count towards the axis
    // limits, or the bar could leave the panel.
    if (summary.n > 0) {
        values.insert(values.end(), {Lowest(summary), Highest(summary)});
    }
    return values;
}

bool Drawable(const Figure& figure) {
    for (const bool reference : {true, false}) {
        for (const double v : PanelValues(figure, reference)) {
            // Written as a negated comparison so that NaN, which fails any comparison, is refused
            // along with infinite and too large values.
            if (!(std::abs(v) <= MaxPlotted)) {
                return false;
            }
        }
    }
    return true;
}

// The reference from 0 (or the lowest interval end below it) to the highest value, rounded out
// to a tick; or in decades around the positive values.
ValueAxis ReferenceAxis(const std::vector<double>& values, const PlotStyle& style) {
    double low = 0.0;
    double high = 0.0;
    double smallestPositive = HUGE_VAL;
    for (const double v : values) {
        // Both limits start from 0, so a linear axis contains 0 even when all the values lie far
        // above it.
        low = std::min(low, v);
        high = std::max(high, v);
        // Zero and negative values have no logarithm, so they do not set the lower end of the log
        // axis.
        smallestPositive = v > 0.0 ? std::min(smallestPositive, v) : smallestPositive;
    }
    if (style.scale == PlotStyle::Scale::Log) {
        return LogAxis(smallestPositive, high);
    }
    // Leaves 5 % above the highest value, so 0.2 asks for 0.21. With nothing positive, 0.1 still
    // gives the axis a length.
    high = high > 0.0 ? high * 1.05 : 0.1;
    return LinearAxis(low, high, NiceStep(std::max(high, -low), 5));
}

// The porosity around the values drawn, with a little room above and below.
ValueAxis PorosityAxis(const std::vector<double>& values) {
    // These are iterators into the values, which must not be empty; each box has a porosity, so
    // one box is enough.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The floor of 0.02 keeps the step above zero when all porosities are equal. For 0.28 to 0.32
    // the span is 0.04, and the axis is asked for 0.278 to 0.322.
    const double span = std::max(*high - *low, 0.02);
    const double step = NiceStep(span * 1.1, 4);
    return LinearAxis(*low - span * 0.05, *high + span * 0.05, step);
}

std::string Caption(const Figure& figure) {
    // The first block's size stands for them all, which is why the text says "environ".
    const SpecimenBox& block = figure.survey.blocks.front().box;
    const std::string size = std::to_string(block.width) + " × " + std::to_string(block.rows) +
                             (block.layers > 1 ? " × " + std::to_string(block.layers) : "");
    const ResearchPlan& plan = figure.plan;
    return FixedSettingsCaption(plan) + std::to_string(figure.survey.blocks.size()) +
           " blocs d'environ " + size + ", " + std::to_string(figure.survey.growing.size()) +
           " boîtes centrées, graine " + std::to_string(plan.seed) + ", quellane-batch " +
           plan.version;
}

void RotatedTitle(SvgWriter& svg, double x, double y, const std::string& title) {
    // The rotation is centred on the text's own anchor; without that centre it would turn about
    // the page's origin and carry the title away.
    svg.Text(x, y, title,
             "font-size=\"14\" text-anchor=\"middle\" transform=\"rotate(-90 " + SvgNumber(x) +
                 " " + SvgNumber(y) + ")\"");
}

// One panel's horizontal grid lines, tick labels and frame.
void DrawPanel(SvgWriter& svg, const ValueAxis& axis, double top, double bottom) {
    for (const auto& [value, label] : axis.Ticks()) {
        const double y = axis.Position(value, bottom, top);
        svg.Line(PlotLeft, y, PlotRight, y, "stroke=\"#d0d0d0\" stroke-width=\"1\"");
        // The 4 added to y lowers the baseline so that the label looks centred on its grid line.
        svg.Text(PlotLeft - 8, y + 4, label, "font-size=\"12\" text-anchor=\"end\"");
    }
    // Drawn after the grid lines, whose ends it covers.
    svg.Rect(PlotLeft, top, PlotRight - PlotLeft, bottom - top, "fill=\"none\" stroke=\"black\"");
}

void DrawGrid(SvgWriter& svg, const Figure& figure) {
    for (const auto& [side, label] : figure.x.Ticks()) {
        const double x = figure.X(side);
        // Both panels share the side axis, so each tick crosses both, but its label is written
        // once, under the lower panel.
        for (const auto& [top, bottom] :
             {std::pair{ReferenceTop, ReferenceBottom}, std::pair{PorosityTop, PorosityBottom}}) {
            svg.Line(x, top, x, bottom, "stroke=\"#ececec\" stroke-width=\"1\"");
            svg.Line(x, bottom, x, bottom + 5, "stroke=\"black\"");
        }
        svg.Text(x, PorosityBottom + 20, label, "font-size=\"12\" text-anchor=\"middle\"");
    }
    DrawPanel(svg, figure.reference, ReferenceTop, ReferenceBottom);
    DrawPanel(svg, figure.porosity, PorosityTop, PorosityBottom);
    svg.Text((PlotLeft + PlotRight) / 2, PorosityBottom + 48,
             std::string("Côté de la boîte (cellules, ") +
                 (figure.Volume() ? "racine cubique" : "racine carrée") + " de leur nombre)",
             "font-size=\"14\" text-anchor=\"middle\"");
    std::string title = figure.quantity.axisTitle;
    // A title without the mark is left as it is. The 4 is the length of "{D0}".
    if (const std::size_t at = title.find("{D0}"); at != std::string::npos) {
        title.replace(at, 4, FreeDiffusivityFraction(figure.points.front().point.settings.moves));
    }
    RotatedTitle(svg, 28, (ReferenceTop + ReferenceBottom) / 2, title);
    RotatedTitle(svg, 28, (PorosityTop + PorosityBottom) / 2, "Porosité réalisée");
}

void Circle(SvgWriter& svg, double x, double y, double radius, const std::string& style) {
    svg.Element("circle", "cx=\"" + SvgNumber(x) + "\" cy=\"" + SvgNumber(y) + "\" r=\"" +
                              SvgNumber(radius) + "\" " + style);
}

void Diamond(SvgWriter& svg, double x, double y) {
    const auto N = SvgNumber;
    svg.Element("polygon", "points=\"" + N(x) + "," + N(y - 6) + " " + N(x + 6) + "," + N(y) + " " +
                               N(x) + "," + N(y + 6) + " " + N(x - 6) + "," + N(y) + "\" fill=\"" +
                               MeanColour + "\"");
}

// A box without a reference: a hollow triangle standing on y.
void Unpercolated(SvgWriter& svg, double x, double y) {
    const auto N = SvgNumber;
    svg.Element("polygon", "points=\"" + N(x) + "," + N(y - 10) + " " + N(x + 5) + "," + N(y) +
                               " " + N(x - 5) + "," + N(y) +
                               "\" fill=\"white\" stroke=\"#999\" stroke-width=\"1.5\"");
}

// The growing boxes on one panel: a line through those with a value, broken where one has none.
template <typename Y>
void DrawGrowing(SvgWriter& svg, const Figure& figure, std::optional<double> (*value)(const Drawn&),
                 Y y) {
    // One path holds all the stretches of the line; the value function chooses which panel's
    // quantity is drawn.
    std::string path;
    bool broken = true;
    for (const Drawn& box : figure.growing) {
        const std::optional<double> v = value(box);
        if (!v) {
            broken = true;
            continue;
        }
        // A gap starts a new stretch with M instead of joining across it: with values for boxes 1,
        // 2 and 4 but not 3, the path reads M, L, M, and box 4 stands alone.
        path += (path.empty() ? "M"
                 : broken     ? " M"
                              : " L") +
                SvgNumber(figure.X(box.side)) + "," + SvgNumber(y(*v));
        broken = false;
    }
    if (!path.empty()) {
        svg.Element("path", "d=\"" + path + "\" fill=\"none\" stroke=\"" + GrowingColour +
                                "\" stroke-width=\"2\" stroke-linejoin=\"round\"");
    }
    // A second pass, so that the marks lie over the line.
    for (const Drawn& box : figure.growing) {
        if (const std::optional<double> v = value(box)) {
            Circle(svg, figure.X(box.side), y(*v), 5,
                   "fill=\"" + std::string(GrowingColour) + "\" stroke=\"white\"");
        } else {
            // Reached on the reference panel alone, since PorosityOf has a value for each box;
            // hence the fixed ReferenceBottom.
            Unpercolated(svg, figure.X(box.side), ReferenceBottom);
        }
    }
}

// The blocks on one panel: each, then their mean with its interval.
template <typename Y>
void DrawBlocks(SvgWriter& svg, const Figure& figure, std::optional<double> (*value)(const Drawn&),
                const Summary& mean, Y y) {
    // The single blocks go left of the mean side and their summary right of it, so that the two do
    // not cover each other.
    const double x = figure.X(figure.blockSide);
    for (const Drawn& box : figure.blocks) {
        if (const std::optional<double> v = value(box)) {
            Circle(
                svg, x - SubvolumeBlockOffset, y(*v), 3.5,
                "fill=\"none\" stroke=\"" + std::string(BlockColour) + "\" stroke-width=\"1.5\"");
        }
    }
    // With no block value there is no mean to place; the legend's note tells how many blocks lack
    // one.
    if (mean.n == 0) {
        return;
    }
    const double right = x + SubvolumeBlockOffset;
    if (mean.n >= 2) {
        const std::string stroke =
            "stroke=\"" + std::string(MeanColour) + "\" stroke-width=\"1.5\"";
        svg.Line(right, y(mean.ciLow), right, y(mean.ciHigh), stroke);
        svg.Line(right - 4, y(mean.ciLow), right + 4, y(mean.ciLow), stroke);
        svg.Line(right - 4, y(mean.ciHigh), right + 4, y(mean.ciHigh), stroke);
    }
    // Comes after the bar so that the diamond covers its middle.
    Diamond(svg, right, y(mean.mean));
}

std::optional<double> ReferenceOf(const Drawn& box) {
    return box.value;
}
std::optional<double> PorosityOf(const Drawn& box) {
    // Wrapped in an optional, though never empty, to have the same function type as ReferenceOf.
    return box.porosity;
}

void DrawBoxes(SvgWriter& svg, const Figure& figure) {
    const auto r = [&figure](double v) { return figure.R(v); };
    const auto p = [&figure](double v) { return figure.P(v); };
    // Blocks come first on each panel, so the growing boxes and their line stay on top where they
    // meet.
    DrawBlocks(svg, figure, ReferenceOf, figure.blockValue, r);
    DrawGrowing(svg, figure, ReferenceOf, r);
    DrawBlocks(svg, figure, PorosityOf, figure.blockPorosity, p);
    DrawGrowing(svg, figure, PorosityOf, p);
}

// Whether every point of the run has the first one's survey.
bool OneSurvey(const std::vector<PointReport>& points) {
    return std::all_of(points.begin(), points.end(), [&points](const PointReport& p) {
        return p.point.subvolumes == points.front().point.subvolumes;
    });
}

void DrawLegend(SvgWriter& svg, const Figure& figure) {
    // The running baseline: each entry moves it down by its own height, so optional entries leave
    // no hole. Symbols sit 4 above it, at mid-height of the text.
    double y = PlotTop + 10;
    svg.Text(LegendLeft, y, "Légende", "font-size=\"14\" font-weight=\"bold\"");
    y += 26;
    svg.Line(LegendLeft - 4, y - 4, LegendLeft + 20, y - 4,
             "stroke=\"" + std::string(GrowingColour) + "\" stroke-width=\"2\"");
    Circle(svg, LegendLeft + 8, y - 4, 5,
           "fill=\"" + std::string(GrowingColour) + "\" stroke=\"white\"");
    svg.Text(LegendLeft + 28, y, "boîtes centrées croissantes", "font-size=\"13\"");
    y += 24;
    Circle(svg, LegendLeft + 8, y - 4, 3.5,
           "fill=\"none\" stroke=\"" + std::string(BlockColour) + "\" stroke-width=\"1.5\"");
    svg.Text(LegendLeft + 28, y, "les " + std::to_string(figure.blocks.size()) + " blocs",
             "font-size=\"13\"");
    y += 24;
    Diamond(svg, LegendLeft + 8, y - 4);
    svg.Text(LegendLeft + 28, y, "moyenne des blocs, barre :", "font-size=\"13\"");
    y += 18;
    svg.Text(LegendLeft + 28, y, "IC à 95 % sur les blocs", "font-size=\"12\" fill=\"#444\"");
    y += 24;
    // Looks at the growing boxes alone, since blocks without a value are not drawn; the notes
    // count those instead.
    const bool unpercolated = std::any_of(figure.growing.begin(), figure.growing.end(),
                                          [](const Drawn& box) { return !box.value; });
    if (unpercolated) {
        Unpercolated(svg, LegendLeft + 8, y + 1);
        svg.Text(LegendLeft + 28, y, "boîte qui ne percole pas", "font-size=\"13\"");
        y += 24;
    }
    y += 8;
    std::vector<std::string> notes = {
        std::string("Côté : racine ") + (figure.Volume() ? "cubique" : "carrée") + " du nombre",
        "de cellules de la boîte. La plus", "grande boîte est l'éprouvette."};
    // With 8 blocks of which 5 have a value, the note says that 3 of 8 have none. It is left out
    // when there are none to report.
    if (const int without = static_cast<int>(figure.blocks.size()) - figure.blockValue.n;
        without > 0) {
        notes.insert(notes.end(), {std::to_string(without) + " des " +
                                       std::to_string(figure.blocks.size()) + " blocs sans D :",
                                   "ils ne percolent pas."});
    }
    // The figure shows the first point's survey alone, which needs saying only when a sweep has
    // others.
    if (figure.plan.sweep && figure.points.size() > 1) {
        const SweepVariable& swept = Describe(figure.plan.sweep->variable);
        const int value = SweptValue(figure.points.front().point.settings, swept.variable);
        // The bracket opened here is closed by each of the two notes below.
        const std::string first = "(" + swept.pointLabel.With(FrenchValue(swept.variable, value));
        if (OneSurvey(figure.points)) {
            notes.insert(notes.end(), {"", "Sous-volumes du premier point",
                                       first + ") : les " + std::to_string(figure.points.size()),
                                       "points ont les mêmes."});
        } else {
            notes.insert(notes.end(), {"", "Sous-volumes du premier point",
                                       first + ") ; les autres", "ont les leurs (JSON, CSV)."});
        }
    }
    for (const std::string& note : notes) {
        // An empty note draws nothing but still moves down a line, which separates the groups.
        if (!note.empty()) {
            svg.Text(LegendLeft, y, note, "font-size=\"12\" fill=\"#444\"");
        }
        y += 18;
    }
}

}  // namespace

SweepPlot SubvolumePlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                           const PlotStyle& style) {
    // Without a quantity in the style, the diffusion coefficient is shown.
    Figure figure(plan, points,
                  QuantityOf(style.quantity.value_or(PlotStyle::Quantity::Diffusivity)));
    // Comes before the axes, whose steps and ticks could not be computed from infinite or NaN
    // values. The caller gets an empty drawing and the reason.
    if (!Drawable(figure)) {
        return {{}, BeyondMaxPlotted};
    }
    // The last growing box is the whole specimen and sets the scale: for a side of 100 the axis is
    // asked to reach 104, leaving room for its mark, with a step chosen for 100.
    const double whole = figure.growing.back().side;
    figure.x = LinearAxis(0.0, whole * 1.04, NiceStep(whole, 6));
    figure.reference = ReferenceAxis(PanelValues(figure, true), style);
    figure.porosity = PorosityAxis(PanelValues(figure, false));

    SvgWriter svg(Width, Height, Font);
    // SVG paints in document order, so the background has to be the first element, then the grid,
    // then the marks over it.
    svg.Element("rect", "width=\"100%\" height=\"100%\" fill=\"white\"");
    DrawTitles(svg, std::string(figure.quantity.subject) + " et porosité selon la taille",
               Caption(figure));
    DrawGrid(svg, figure);
    DrawBoxes(svg, figure);
    DrawLegend(svg, figure);
    return {svg.Finish(), {}};
}

// The SVG plot of a research run, in-process, on points made up for the purpose.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "research/SweepPlot.h"
#include "tests/batch/SvgElements.h"

namespace {

using namespace svg_test;

// A point whose replicas all percolate, with these flux estimates and references.
ResearchPoint MadeUpPoint(const ResearchPlan& plan, int index, const std::vector<double>& fluxes,
                          double reference) {
    // The settings come from the plan for this index, so a point cannot disagree with the sweep it
    // belongs to. All replicas share one reference, which therefore has no spread; estimates other
    // than the flux are left unset.
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    for (const double flux : fluxes) {
        ReplicaOutcome replica;
        replica.percolates = true;
        replica.flux = flux;
        replica.reference = reference;
        point.replicas.push_back(replica);
    }
    return point;
}

// One replica's estimates, or a replica that does not percolate.
struct Estimates {
    // The tests fill these fields by position, so their order matters: {true, 0.02, -0.01, 0.05,
    // 0.03} means running 0.02, flux -0.01, time lag 0.05, reference 0.03. An empty {} leaves that
    // estimate out.
    bool percolates = true;
    std::optional<double> running;
    std::optional<double> flux;
    std::optional<double> timeLag;
    std::optional<double> reference;
};

// Unlike MadeUpPoint, this sets the ticks and every estimate, so single estimates can be absent or
// differ from one replica to the next.
ResearchPoint PointOf(const ResearchPlan& plan, int index, const std::vector<Estimates>& replicas) {
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    point.ticks = plan.Ticks(index);
    for (const Estimates& e : replicas) {
        ReplicaOutcome replica;
        replica.percolates = e.percolates;
        replica.running = e.running;
        replica.flux = e.flux;
        replica.timeLag = e.timeLag;
        replica.reference = e.reference;
        point.replicas.push_back(replica);
    }
    return point;
}

std::size_t CodePointCount(const std::string& text) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx; counting the
    // others counts characters. An é is C3 A9: C3 counts, A9 does not, giving one.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    }));
}

std::string Expected(const std::string& name) {
    // Read in binary for a byte-for-byte comparison. A file that cannot be read gives an empty
    // string, which no drawn figure equals.
    std::ifstream in(std::string(QUELLANE_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every part of the figure at once: a band of two points and a lone one that do not
// percolate, a point where some replicas do not, intervals below 0, the reference curve.
TEST(SweepPlot, DrawsASweepAsPinned) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    // From 0 to 100 in steps of 20: six points, matching the indices 0 to 5 below.
    plan.sweep = Sweep{Sweep::Variable::Porosity, 0, 100, 20};
    plan.seed = 5;
    plan.replicas = 3;
    plan.reference = true;
    const Estimates none{false, {}, {}, {}, {}};
    // Points 0 and 1 form the band and 3 is the lone one. At point 2 two replicas of three
    // percolate, with fluxes of -0.01 and 0.03: a mean of 0.01 and a spread wide enough to carry
    // the interval below 0.
    const std::vector<ResearchPoint> points = {
        PointOf(plan, 0, {none, none, none}),
        PointOf(plan, 1, {none, none, none}),
        PointOf(plan, 2, {{true, 0.02, -0.01, 0.05, 0.03}, none, {true, 0.04, 0.03, 0.09, 0.035}}),
        PointOf(plan, 3, {none, none, none}),
        PointOf(plan, 4,
                {{true, 0.11, 0.12, 0.2, 0.13},
                 {true, 0.1, 0.13, 0.25, 0.125},
                 {true, 0.12, 0.115, 0.22, 0.13}}),
        PointOf(plan, 5,
                {{true, 0.21, 0.2, 0.23, 0.205},
                 {true, 0.2, 0.21, 0.22, 0.205},
                 {true, 0.22, 0.205, 0.24, 0.205}}),
    };
    // The whole document is compared, so any change to the drawing, even in spacing, requires the
    // pinned file to be renewed.
    EXPECT_EQ(SweepPlotSvg(plan, ReportPoints(plan, points)).svg, Expected("sweep-plot.svg"));
}

// One point without a sweep and one replica: no interval, no reference.
TEST(SweepPlot, DrawsALonePointAsPinned) {
    ResearchPlan plan;
    plan.base = SimSettings{70, 80, 40, 50};
    plan.seed = 7;
    plan.window = EstimateWindow{30, 90};
    // With a single replica there is no spread to compute an interval from, and the empty last
    // field leaves the reference out.
    const std::vector<ResearchPoint> points = {PointOf(plan, 0, {{true, 0.25, 0.24, 0.4, {}}})};
    EXPECT_EQ(SweepPlotSvg(plan, ReportPoints(plan, points)).svg, Expected("lone-point-plot.svg"));
}

TEST(SweepPlot, DrawsTheReferenceOfALonePoint) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.replicas = 2;
    plan.reference = true;
    const auto elements = Elements(
        SweepPlotSvg(plan, ReportPoints(plan, {MadeUpPoint(plan, 0, {0.10, 0.12}, 0.2)})).svg);
    ASSERT_TRUE(elements);
    // A path through one point draws nothing: a dash shows the reference, centred on the point
    // inside the plot, beside the legend's sample.
    EXPECT_TRUE(Named(*elements, "path").empty());
    std::vector<Element> dashes;
    for (const Element& line : Named(*elements, "line")) {
        // Black at width 2 is what tells the reference strokes from the other lines.
        if (line.Attribute("stroke") == "black" && line.Attribute("stroke-width") == "2") {
            dashes.push_back(line);
        }
    }
    // One dash in the plot and one in the legend. The checks below take the first as the plot's,
    // so the drawing order matters.
    ASSERT_EQ(dashes.size(), 2u);
    const std::vector<Element> frame = Named(*elements, "rect");
    ASSERT_GE(frame.size(), 2u);
    // The second rectangle of the document is taken as the frame of the plot.
    const Element& plot = frame[1];
    const double middle = plot.Number("x") + plot.Number("width") / 2;
    EXPECT_DOUBLE_EQ((dashes[0].Number("x1") + dashes[0].Number("x2")) / 2, middle);
    // Equal heights at both ends make the dash level.
    EXPECT_EQ(dashes[0].Number("y1"), dashes[0].Number("y2"));
    EXPECT_GT(dashes[1].Number("x1"), plot.Number("x") + plot.Number("width"));
}

TEST(SweepPlot, TickLabelsNeverReadMinusZero) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.replicas = 2;
    // The spreads vary the range of the axis and with it the tick step, so the zero tick is
    // reached by several different sums and roundings.
    for (const double spread : {0.05, 0.1, 0.2, 0.3, 0.35, 0.45, 0.7, 1.3}) {
        const auto elements = Elements(
            SweepPlotSvg(plan,
                         ReportPoints(plan, {MadeUpPoint(plan, 0, {0.1, 0.1 + spread}, 0.1),
                                             MadeUpPoint(plan, 1, {0.3, 0.3 + spread / 3}, 0.3)}))
                .svg);
        ASSERT_TRUE(elements);
        for (const std::string& label : TickLabels(*elements)) {
            // A label fails when it starts with a minus and has nothing but minus, zeros and
            // commas: "-0,0" fails, while "-0,05" has a 5 and passes.
            EXPECT_FALSE(label[0] == '-' && label.find_first_not_of("-0,") == std::string::npos)
                << spread << ": " << label;
        }
    }
}

// On a log axis an interval that reaches 0 or below stops at the axis; the n/K labels of a dense
// sweep never overlap; the legend lists what is drawn and the caption names version and seed.
TEST(SweepPlot, LogScaleSharesLegendAndCaption) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    // 30 to 50 in steps of 1 makes 21 points, close enough together for their labels to collide on
    // a single line.
    plan.sweep = Sweep{Sweep::Variable::Porosity, 30, 50, 1};
    plan.seed = 77;
    plan.replicas = 23;
    plan.version = "9.8.7";
    std::vector<ResearchPoint> points;
    for (int i = 0; i < plan.PointCount(); ++i) {
        // All 23 replicas start as not percolating; the loop then turns the first i + 1 into
        // percolating ones.
        std::vector<Estimates> replicas(23, Estimates{false, {}, {}, {}, {}});
        for (int k = 0; k <= i; ++k) {  // 1 to 21 of 23 percolate, a flux around 0.001
            // The fluxes cycle through 0, 0.001 and 0.002. Point 0 has only the 0, which a log
            // axis cannot place, and the low points have intervals that reach down to 0 or beyond.
            // No other estimate is set, which decides what the legend may list.
            replicas[static_cast<std::size_t>(k)] = {true, {}, 0.001 * (k % 3), {}, {}};
        }
        points.push_back(PointOf(plan, i, replicas));
    }
    PlotStyle style;
    style.scale = PlotStyle::Scale::Log;
    const std::string svg = SweepPlotSvg(plan, ReportPoints(plan, points), style).svg;
    const auto elements = Elements(svg);
    ASSERT_TRUE(elements);

    const std::vector<Element> frame = Named(*elements, "rect");
    ASSERT_GE(frame.size(), 2u);
    const double bottom = frame[1].Number("y") + frame[1].Number("height");
    struct Box {
        double left, right, y;
    };
    std::vector<Box> shares;
    for (const Element& line : Named(*elements, "line")) {
        // SVG heights grow downwards, so the larger y is the lower end. Lines may pass the bottom
        // of the frame by 5 px, with 0.01 for rounding.
        EXPECT_LE(std::max(line.Number("y1"), line.Number("y2")), bottom + 5.01);
    }
    for (const Element& text : Named(*elements, "text")) {
        if (text.text.find('/') != std::string::npos &&
            text.text.find("/23") != std::string::npos) {
            // Allows 7 px a character around the centre: "21/23" has five characters and so takes
            // 35 px.
            const double half = 3.5 * static_cast<double>(text.text.size());
            shares.push_back({text.Number("x") - half, text.Number("x") + half, text.Number("y")});
        }
    }
    // One label per point; without this count, missing labels would pass the overlap check.
    ASSERT_EQ(shares.size(), 21u);
    for (std::size_t a = 0; a < shares.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
            // Two labels are apart when they stand at different heights or when one ends before
            // the other begins.
            const bool apart = shares[a].y != shares[b].y || shares[a].left >= shares[b].right ||
                               shares[b].left >= shares[a].right;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
    EXPECT_NE(svg.find("estimation par le flux"), std::string::npos);
    // The replicas carry neither a time lag, a running estimate nor a reference, so none of the
    // three may appear in the legend.
    EXPECT_EQ(svg.find("temps de retard"), std::string::npos);
    EXPECT_EQ(svg.find("estimation courante"), std::string::npos);
    EXPECT_EQ(svg.find("référence exacte"), std::string::npos);
    EXPECT_NE(svg.find("probabilité de percolation"), std::string::npos);
    EXPECT_NE(svg.find("graine 77"), std::string::npos);
    EXPECT_NE(svg.find("quellane-batch 9.8.7"), std::string::npos);
}

// D/D0 is plotted against the D0 of the moves the points walked with.
TEST(SweepPlot, RelativeAxisNamesTheMovesFreeDiffusivity) {
    struct Case {
        int layers;
        int moves;
        const char* axis;
    };
    // Each value is half the mean squared step along one axis. Of 8 plane moves 6 change the
    // column, giving 6/8/2 = 3/8; of 26 moves 18 do, giving 18/26/2 = 9/26. With 4 and 6 moves 2
    // do, giving 1/4 and 1/6.
    const Case cases[] = {{1, 8, "D0 = 3/8 cellule²"},
                          {1, 4, "D0 = 1/4 cellule²"},
                          {4, 6, "D0 = 1/6 cellule²"},
                          {4, 26, "D0 = 9/26 cellule²"}};
    for (const Case& c : cases) {
        ResearchPlan plan;
        plan.base = SimSettings{12, 24, 40, 50};
        plan.base.layers = c.layers;
        plan.base.moves = c.moves;
        plan.replicas = 2;
        PlotStyle style;
        style.quantity = PlotStyle::Quantity::Relative;
        const std::string svg =
            SweepPlotSvg(plan, ReportPoints(plan, {MadeUpPoint(plan, 0, {0.01, 0.012}, 0.011)}),
                         style)
                .svg;
        EXPECT_NE(svg.find(c.axis), std::string::npos) << c.moves;
    }
}

// A caption too long for one line is broken after a comma, and its end, the version, stays on
// the page.
TEST(SweepPlot, LongCaptionKeepsItsVersionOnThePage) {
    ResearchPlan plan;
    plan.base = SimSettings{24, 32, 40, 50};
    plan.base.layers = 24;
    plan.base.moves = 6;
    plan.base.SetPorosityHundredths(6025);
    plan.sweep = Sweep{Sweep::Variable::Ions, 10, 50, 20};
    // The largest 32-bit value; like the porosity in hundredths and the four-part version, it
    // lengthens the caption.
    plan.seed = 4294967295;
    plan.replicas = 100;
    plan.window = {25, 100};
    plan.version = "1.0.0.1";
    std::vector<ResearchPoint> points;
    for (int i = 0; i < plan.PointCount(); ++i) {
        points.push_back(MadeUpPoint(plan, i, {0.01, 0.012}, 0.011));
    }
    const auto elements = Elements(SweepPlotSvg(plan, ReportPoints(plan, points)).svg);
    ASSERT_TRUE(elements);
    std::string caption;
    for (const Element& text : Named(*elements, "text")) {
        // The caption lines are recognised by their fill colour.
        if (text.Attribute("fill") == "#444") {
            // At most about 6.6 px a character from x = 90 within the page's 980 px.
            EXPECT_LE(CodePointCount(text.text), 125u) << text.text;
            // The lines are joined with nothing between them, so a phrase is found only if the
            // break dropped no part of it.
            caption += text.text;
        }
    }
    EXPECT_NE(caption.find("graine 4294967295,"), std::string::npos) << caption;
    EXPECT_NE(caption.find("quellane-batch 1.0.0.1"), std::string::npos) << caption;
}

// Any value formats on the axis, or the figure is refused; never a label of stray bytes, and
// never a scale of countless ticks.
TEST(SweepPlot, DrawsAnyValueOrRefusesIt) {
    struct Case {
        std::vector<double> fluxes;
        bool drawn;
    };
    // The first three are huge but drawable, among them a lone negative value without an interval.
    // The last two exceed 1e300 in size, one upwards and one downwards, and must be refused.
    for (const Case& c : {Case{{1e62, 2e62}, true}, Case{{-1e62, 1e-3}, true}, Case{{-1e62}, true},
                          Case{{0.1, 1.7e308}, false}, Case{{-1e301, 0.0}, false}}) {
        ResearchPlan plan;
        plan.base = SimSettings{12, 24, 40, 50};
        // The number of replicas follows the number of fluxes, so plan and point agree.
        plan.replicas = static_cast<int>(c.fluxes.size());
        const SweepPlot plot =
            SweepPlotSvg(plan, ReportPoints(plan, {MadeUpPoint(plan, 0, c.fluxes, 0.2)}));
        const std::string which = std::to_string(c.fluxes[0]);
        if (!c.drawn) {
            // A refusal leaves the drawing empty and names the limit in the error; a drawn figure
            // leaves the error empty.
            EXPECT_TRUE(plot.svg.empty()) << which;
            EXPECT_NE(plot.error.find("1e300"), std::string::npos) << plot.error;
            continue;
        }
        EXPECT_EQ(plot.error, "") << which;
        const auto elements = Elements(plot.svg);
        ASSERT_TRUE(elements) << which;
        const std::vector<std::string> labels = TickLabels(*elements);
        // At least two labels are needed to read a scale, and the upper bound catches a tick step
        // far too small for the range.
        EXPECT_GE(labels.size(), 2u) << which;
        EXPECT_LE(labels.size(), 20u) << which;
        for (const std::string& label : labels) {
            // Only digits, minus and the decimal comma may occur, which rules out exponents, "inf"
            // and "nan" as well as stray bytes.
            EXPECT_EQ(label.find_first_not_of("-0123456789,"), std::string::npos) << label;
        }
    }
}

}  // namespace

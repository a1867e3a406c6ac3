// The SVG plot of a tracer run: in-process on walks made up for the purpose, and merged from a
// run split point by point.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/TracerWalk.h"
#include "core/WalkMoves.h"
#include "research/PlotPage.h"
#include "research/TracerPlot.h"
#include "tests/batch/DriverFixture.h"
#include "tests/batch/SvgElements.h"

namespace {

using namespace svg_test;

// The D(t)/D0 the made-up walks give along axis, falling from 0.7, 0.8 or 0.9 at t = 1.
double MadeUpRelative(int axis, double t) {
    return 0.3 + 0.1 * axis + 0.4 / std::sqrt(t);
}

// A point of ticks ticks whose replicas walk as MadeUpRelative says, or do not percolate.
ResearchPoint TracerPoint(const ResearchPlan& plan, int index, std::int64_t ticks,
                          bool percolates = true, double factor = 1.0) {
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    point.ticks = ticks;
    const std::size_t axes = point.settings.layers > 1 ? 3 : 2;
    const double free = FreeDiffusivity(point.settings.moves);
    for (int r = 0; r < plan.replicas; ++r) {
        ReplicaOutcome replica;
        replica.percolates = percolates;
        replica.ticks = percolates ? ticks : 0;
        replica.realisedPorosity = 0.5;
        if (percolates) {
            replica.tracerGroups.assign(axes, std::vector<double>(TracerGroups, 0.1));
            for (std::size_t axis = 0; axis < axes; ++axis) {
                std::vector<double> shifts;
                for (const std::int64_t t : TracerSampleTicks(ticks)) {
                    const double time = static_cast<double>(t);
                    shifts.push_back(2 * time * free *
                                     MadeUpRelative(static_cast<int>(axis), time) * factor);
                }
                replica.tracerSquaredShifts.push_back(shifts);
            }
        }
        point.replicas.push_back(replica);
    }
    return point;
}

ResearchPlan TracerPlan(int layers, int moves) {
    ResearchPlan plan;
    plan.base = SimSettings{24, 32, 40, 50};
    plan.base.layers = layers;
    plan.base.moves = moves;
    plan.walk = WalkKind::Tracer;
    plan.walkers = 1600;
    plan.replicas = 2;
    plan.seed = 31;
    plan.version = "9.8.7";
    return plan;
}

// The vertices of a path's "M x,y L x,y …".
std::vector<std::pair<double, double>> Vertices(const Element& path) {
    std::vector<std::pair<double, double>> vertices;
    std::istringstream in(path.Attribute("d"));
    std::string step;
    while (in >> step) {
        const std::size_t comma = step.find(',');
        vertices.emplace_back(std::stod(step.substr(1, comma - 1)),
                              std::stod(step.substr(comma + 1)));
    }
    return vertices;
}

// Where the figure's axes put a time and a value, read from its labels: the powers of ten
// under the plot, the values left of it.
struct Axes {
    std::map<std::string, double> decades;          // label to x
    std::vector<std::pair<double, double>> values;  // value to y, bottom first

    double X(double t) const {
        const double one = decades.at("10⁰");
        return one + std::log10(t) * (decades.at("10¹") - one);
    }
    double Y(double v) const {
        const auto& [low, lowY] = values.front();
        const auto& [high, highY] = values.back();
        return lowY + (v - low) / (high - low) * (highY - lowY);
    }
};

Axes AxesOf(const std::vector<Element>& elements) {
    Axes axes;
    for (const Element& text : Named(elements, "text")) {
        if (text.Attribute("text-anchor") == "end") {
            std::string value = text.text;
            std::replace(value.begin(), value.end(), ',', '.');
            axes.values.emplace_back(std::stod(value), text.Number("y") - 4);
        } else if (text.text.rfind("10", 0) == 0 && text.Attribute("text-anchor") == "middle") {
            axes.decades[text.text] = text.Number("x");
        }
    }
    return axes;
}

std::string AllText(const std::vector<Element>& elements) {
    std::string all;
    for (const Element& text : Named(elements, "text")) {
        all += text.text + "\n";
    }
    return all;
}

// A lone point on a plane and in a volume: the time on a log axis marked at each decade, D(t)/D0
// linear from 0, one curve an axis through its values, each axis its colour and dash, named in
// the legend; the caption names the walkers, not the ions they replace.
TEST(TracerPlot, DrawsEachAxisAgainstTheTimeOnALogAxis) {
    struct Case {
        int layers;
        int moves;
        const char* free;
    };
    for (const Case& c : {Case{1, 8, "D0 = 3/8 cellule² par pas"}, Case{4, 6, "D0 = 1/6 cellule²"},
                          Case{4, 26, "D0 = 9/26 cellule²"}}) {
        const ResearchPlan plan = TracerPlan(c.layers, c.moves);
        const SweepPlot plot =
            TracerPlotSvg(plan, ReportPoints(plan, {TracerPoint(plan, 0, 1000)}));
        ASSERT_EQ(plot.error, "");
        const auto elements = Elements(plot.svg);
        ASSERT_TRUE(elements) << c.moves;
        const Axes axes = AxesOf(*elements);
        ASSERT_EQ(axes.decades.size(), 4u) << c.moves;  // 1 to 1000
        const double decade = axes.decades.at("10¹") - axes.decades.at("10⁰");
        EXPECT_GT(decade, 100.0);
        EXPECT_NEAR(axes.decades.at("10³") - axes.decades.at("10²"), decade, 0.02);
        ASSERT_GE(axes.values.size(), 2u);
        EXPECT_EQ(axes.values.front().first, 0.0);

        const int count = c.layers > 1 ? 3 : 2;
        const std::vector<Element> paths = Named(*elements, "path");
        ASSERT_EQ(paths.size(), static_cast<std::size_t>(count)) << c.moves;
        const std::vector<std::int64_t> ticks = TracerSampleTicks(1000);
        std::set<std::string> strokes;
        for (int axis = 0; axis < count; ++axis) {
            const Element& path = paths[static_cast<std::size_t>(axis)];
            strokes.insert(path.Attribute("stroke") + " " + path.Attribute("stroke-dasharray"));
            const auto vertices = Vertices(path);
            ASSERT_EQ(vertices.size(), ticks.size());
            for (std::size_t k = 0; k < ticks.size(); ++k) {
                const double t = static_cast<double>(ticks[k]);
                EXPECT_NEAR(vertices[k].first, axes.X(t), 0.05) << axis << " at " << t;
                EXPECT_NEAR(vertices[k].second, axes.Y(MadeUpRelative(axis, t)), 0.05)
                    << axis << " at " << t;
            }
        }
        EXPECT_EQ(strokes.size(), static_cast<std::size_t>(count));

        const std::string text = AllText(*elements);
        EXPECT_NE(text.find("temps (pas)"), std::string::npos);
        EXPECT_NE(text.find("D(t)/D0 (" + std::string(c.free)), std::string::npos) << text;
        EXPECT_NE(text.find("selon x (sens du flux)"), std::string::npos);
        EXPECT_NE(text.find("selon y"), std::string::npos);
        EXPECT_EQ(text.find("selon z") != std::string::npos, count == 3);
        EXPECT_NE(text.find("1600 traceurs par réplique, graine 31"), std::string::npos) << text;
        EXPECT_NE(text.find("quellane-batch 9.8.7"), std::string::npos);
        EXPECT_EQ(text.find("ions"), std::string::npos) << text;
    }
}

// A sweep: a set of curves per point that percolates, its colour the point's and its dash the
// axis's, the legend naming each by its value; the time axis runs to the longest walk, and the
// point without curves is said to be so.
TEST(TracerPlot, ASweepDrawsASetOfCurvesPerPoint) {
    ResearchPlan plan = TracerPlan(1, 8);
    plan.sweep = Sweep{Sweep::Variable::Porosity, 40, 80, 20};
    const std::vector<ResearchPoint> points = {
        TracerPoint(plan, 0, 0, false), TracerPoint(plan, 1, 100), TracerPoint(plan, 2, 1000)};
    const auto elements = Elements(TracerPlotSvg(plan, ReportPoints(plan, points)).svg);
    ASSERT_TRUE(elements);
    const std::vector<Element> paths = Named(*elements, "path");
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].Attribute("stroke"), paths[1].Attribute("stroke"));
    EXPECT_EQ(paths[2].Attribute("stroke"), paths[3].Attribute("stroke"));
    EXPECT_NE(paths[0].Attribute("stroke"), paths[2].Attribute("stroke"));
    EXPECT_EQ(paths[0].Attribute("stroke-dasharray"), paths[2].Attribute("stroke-dasharray"));
    EXPECT_NE(paths[0].Attribute("stroke-dasharray"), paths[1].Attribute("stroke-dasharray"));

    const Axes axes = AxesOf(*elements);
    EXPECT_EQ(axes.decades.size(), 4u);
    EXPECT_NEAR(Vertices(paths[0]).back().first, axes.decades.at("10²"), 0.02);
    EXPECT_NEAR(Vertices(paths[2]).back().first, axes.decades.at("10³"), 0.02);

    const std::string text = AllText(*elements);
    EXPECT_EQ(text.find("porosité 40 %"), std::string::npos) << text;
    EXPECT_NE(text.find("porosité 60 %"), std::string::npos) << text;
    EXPECT_NE(text.find("porosité 80 %"), std::string::npos) << text;
    EXPECT_NE(text.find("1 point sans courbe"), std::string::npos) << text;
    EXPECT_EQ(text.find("points tracés"), std::string::npos) << text;
}

// A long sweep: TracerPlotPoints points from the first to the last, each its own colour, and the
// legend says so.
TEST(TracerPlot, ALongSweepDrawsSomePointsFromTheFirstToTheLast) {
    ResearchPlan plan = TracerPlan(1, 4);
    plan.sweep = Sweep{Sweep::Variable::Porosity, 5, 100, 5};
    std::vector<ResearchPoint> points;
    for (int i = 0; i < plan.PointCount(); ++i) {
        points.push_back(TracerPoint(plan, i, 64));
    }
    const auto elements = Elements(TracerPlotSvg(plan, ReportPoints(plan, points)).svg);
    ASSERT_TRUE(elements);
    const std::vector<Element> paths = Named(*elements, "path");
    ASSERT_EQ(paths.size(), 2u * TracerPlotPoints);
    std::set<std::string> colours;
    for (const Element& path : paths) {
        colours.insert(path.Attribute("stroke"));
    }
    EXPECT_EQ(colours.size(), static_cast<std::size_t>(TracerPlotPoints));
    const std::string text = AllText(*elements);
    EXPECT_NE(text.find("porosité 5 %\n"), std::string::npos) << text;
    EXPECT_NE(text.find("porosité 100 %\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(TracerPlotPoints) + " des 20 points tracés"),
              std::string::npos)
        << text;
}

// The figure draws D(t)/D0 linear from 0 alone, and refuses a style that asks for another, or a
// value it cannot scale.
TEST(TracerPlot, RefusesWhatItCannotDraw) {
    struct Case {
        PlotStyle style;
        double factor;
        std::string refusal;  // a part of it, "" when drawn
    };
    using S = PlotStyle::Scale;
    using Q = PlotStyle::Quantity;
    const Case cases[] = {
        {{}, 1.0, ""},
        {{S::Linear, Q::Relative}, 1.0, ""},
        {{S::Log, {}}, 1.0, "--plot-scale log ne s'applique pas au tracé des traceurs"},
        {{{}, Q::Diffusivity}, 1.0, "--plot-quantity : le tracé des traceurs"},
        {{{}, Q::Formation}, 1.0, "ne montre que D(t)/D0"},
        {{}, 1e301, BeyondMaxPlotted},
    };
    const ResearchPlan plan = TracerPlan(1, 8);
    for (const Case& c : cases) {
        const std::vector<PointReport> points =
            ReportPoints(plan, {TracerPoint(plan, 0, 32, true, c.factor)});
        const SweepPlot plot = TracerPlotSvg(plan, points, c.style);
        // What the options check refuses before a run: the style, never the values.
        const bool styleRefused = !c.refusal.empty() && c.factor == 1.0;
        EXPECT_EQ(!TracerPlotRefusal(c.style).empty(), styleRefused);
        if (c.refusal.empty()) {
            EXPECT_EQ(plot.error, "");
            EXPECT_TRUE(Elements(plot.svg)) << plot.svg;
        } else {
            EXPECT_TRUE(plot.svg.empty());
            EXPECT_NE(plot.error.find(c.refusal), std::string::npos) << plot.error;
        }
    }
}

using TracerPlotDriver = batch_test::BatchDriver;

// A tracer sweep split point by point and merged draws the whole run's figure; merge refuses a
// style the figure cannot draw before writing it.
TEST_F(TracerPlotDriver, MergeOfASplitTracerSweepDrawsTheWholeRunsFigure) {
    const std::vector<std::string> sweep = {
        "--rows",     "24",     "--columns", "32",
        "--walk",     "tracer", "--walkers", "160",
        "--ticks",    "200",    "--seed",    "9",
        "--replicas", "2",      "--sweep",   "porosity=50:70:10"};
    auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const batch_test::Outcome whole = Run(with(sweep, {"--plot", (dir / "whole.svg").string()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> parts;
    for (const char* point : {"2", "0", "1"}) {
        const batch_test::fs::path part = dir / (std::string("part-") + point + ".jsonl");
        std::ofstream(part, std::ios::binary) << Run(with(sweep, {"--json", "--point", point})).out;
        parts.push_back(part.string());
    }
    const batch_test::Outcome merged =
        Run(with({"merge", "--plot", (dir / "merged.svg").string()}, parts));
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string svg = batch_test::ReadFile(dir / "whole.svg");
    EXPECT_EQ(batch_test::ReadFile(dir / "merged.svg"), svg);
    EXPECT_NE(svg.find("porosité 70 %"), std::string::npos);

    const batch_test::Outcome log =
        Run(with({"merge", "--plot", (dir / "log.svg").string(), "--plot-scale", "log"}, parts));
    EXPECT_EQ(log.status, 1);
    EXPECT_NE(log.err.find("--plot-scale log ne s'applique pas"), std::string::npos) << log.err;
    EXPECT_FALSE(batch_test::fs::exists(dir / "log.svg"));
}

}  // namespace

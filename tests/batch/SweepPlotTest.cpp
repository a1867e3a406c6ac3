// The SVG plot of a research run, in-process, on points made up for the purpose.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/SweepPlot.h"

namespace {

// A point whose replicas all percolate, with these flux estimates and references.
ResearchPoint MadeUpPoint(const ResearchPlan& plan, int index, const std::vector<double>& fluxes,
                          double reference) {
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
    bool percolates = true;
    std::optional<double> running;
    std::optional<double> flux;
    std::optional<double> timeLag;
    std::optional<double> reference;
};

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

std::string Expected(const std::string& name) {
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
    plan.sweep = Sweep{Sweep::Variable::Porosity, 0, 100, 20};
    plan.seed = 5;
    plan.replicas = 3;
    plan.reference = true;
    const Estimates none{false, {}, {}, {}, {}};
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
    EXPECT_EQ(SweepPlotSvg(plan, ReportPoints(plan, points)), Expected("sweep-plot.svg"));
}

// One point without a sweep and one replica: no interval, no reference.
TEST(SweepPlot, DrawsALonePointAsPinned) {
    ResearchPlan plan;
    plan.base = SimSettings{70, 80, 40, 50};
    plan.seed = 7;
    plan.window = EstimateWindow{30, 90};
    const std::vector<ResearchPoint> points = {PointOf(plan, 0, {{true, 0.25, 0.24, 0.4, {}}})};
    EXPECT_EQ(SweepPlotSvg(plan, ReportPoints(plan, points)), Expected("lone-point-plot.svg"));
}

// True when some text element reads "-0", "-0,0", "-0,00" and so on.
bool ShowsMinusZero(const std::string& svg) {
    for (auto at = svg.find(">-0"); at != std::string::npos; at = svg.find(">-0", at + 1)) {
        const auto end = svg.find('<', at);
        if (svg.find_first_not_of("0,", at + 3) == end) {
            return true;
        }
    }
    return false;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(SweepPlot, DrawsTheReferenceOfALonePoint) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.replicas = 2;
    plan.reference = true;
    const std::string svg =
        SweepPlotSvg(plan, ReportPoints(plan, {MadeUpPoint(plan, 0, {0.10, 0.12}, 0.2)}));
    // A path through one point draws nothing: beside the legend's sample, a line shows it.
    EXPECT_EQ(Count(svg, "\" stroke=\"black\" stroke-width=\"2\"/>"), 2) << svg;
}

TEST(SweepPlot, TickLabelsNeverReadMinusZero) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.replicas = 2;
    for (const double spread : {0.05, 0.1, 0.2, 0.3, 0.35, 0.45, 0.7, 1.3}) {
        const std::string svg = SweepPlotSvg(
            plan, ReportPoints(plan, {MadeUpPoint(plan, 0, {0.1, 0.1 + spread}, 0.1),
                                      MadeUpPoint(plan, 1, {0.3, 0.3 + spread / 3}, 0.3)}));
        EXPECT_FALSE(ShowsMinusZero(svg)) << spread;
    }
}

}  // namespace

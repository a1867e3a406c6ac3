// The SVG plot of a research run, in-process, on points made up for the purpose.

#include <gtest/gtest.h>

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
    const std::string svg = SweepPlotSvg(plan, {MadeUpPoint(plan, 0, {0.10, 0.12}, 0.2)});
    // A path through one point draws nothing: beside the legend's sample, a line shows it.
    EXPECT_EQ(Count(svg, "\" stroke=\"black\" stroke-width=\"2\"/>"), 2) << svg;
}

TEST(SweepPlot, TickLabelsNeverReadMinusZero) {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.replicas = 2;
    for (const double spread : {0.05, 0.1, 0.2, 0.3, 0.35, 0.45, 0.7, 1.3}) {
        const std::string svg =
            SweepPlotSvg(plan, {MadeUpPoint(plan, 0, {0.1, 0.1 + spread}, 0.1),
                                MadeUpPoint(plan, 1, {0.3, 0.3 + spread / 3}, 0.3)});
        EXPECT_FALSE(ShowsMinusZero(svg)) << spread;
    }
}

}  // namespace

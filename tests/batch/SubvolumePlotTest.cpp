// The SVG plot and the CSV columns of a survey of subvolumes: in-process on a survey made up for
// the purpose, and through the program, whole and merged from a run split point by point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/WalkMoves.h"
#include "research/PlotPage.h"
#include "research/SubvolumePlot.h"
#include "research/Subvolumes.h"
#include "tests/batch/DriverFixture.h"
#include "tests/batch/SvgElements.h"

namespace {

using namespace svg_test;
using namespace SubvolumePanels;

// The references of the nine blocks (one does not percolate) and of the three growing boxes
// (the smallest does not), and their porosities.
const std::optional<double> BlockReferences[] = {0.02,  0.04,  std::nullopt, 0.03, 0.05,
                                                 0.025, 0.035, 0.045,        0.03};
const double BlockPorosities[] = {0.40, 0.50, 0.20, 0.45, 0.60, 0.42, 0.48, 0.55, 0.47};
const std::optional<double> GrowingReferences[] = {std::nullopt, 0.03, 0.05};
const double GrowingPorosities[] = {0.30, 0.44, 0.47};

ResearchPlan SurveyPlan() {
    ResearchPlan plan;
    plan.base = SimSettings{30, 32, 40, 50};
    plan.base.moves = 4;
    plan.reference = true;
    plan.specimenPath = "specimen.png";
    plan.subvolumes = 9;
    plan.seed = 5;
    plan.version = "9.8.7";
    return plan;
}

std::vector<SubvolumeOutcome> Outcomes(const std::vector<SpecimenBox>& boxes,
                                       const std::optional<double>* references,
                                       const double* porosities) {
    std::vector<SubvolumeOutcome> outcomes;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        outcomes.push_back(
            {boxes[k], references[k].has_value(), porosities[k], porosities[k], references[k]});
    }
    return outcomes;
}

// A point on a 30 × 30 specimen: blocks of 10 × 10, growing boxes of 10, 20 and 30 cells a side.
PointReport SurveyPoint(const ResearchPlan& plan) {
    ResearchPoint point;
    point.settings = plan.Settings(0);
    ReplicaOutcome replica;
    replica.percolates = true;
    replica.realisedPorosity = 0.47;
    replica.reference = 0.05;
    point.replicas.push_back(replica);
    const SpecimenBox whole{1, 1, 1, 30, 30, 1};
    SubvolumeSurvey survey;
    survey.perAxis = 3;
    survey.blocks = Outcomes(SubvolumeBlocks(whole, 3), BlockReferences, BlockPorosities);
    survey.growing = Outcomes(GrowingBoxes(whole, 3), GrowingReferences, GrowingPorosities);
    point.subvolumes = survey;
    return ReportPoint(plan, point);
}

// Where the figure's axes put a side and a value of each panel, read from its tick labels.
struct Axes {
    std::vector<std::pair<double, double>> sides;      // side to x
    std::vector<std::pair<double, double>> reference;  // value to y, bottom first
    std::vector<std::pair<double, double>> porosity;

    static double Along(const std::vector<std::pair<double, double>>& ticks, double v) {
        const auto& [low, lowAt] = ticks.front();
        const auto& [high, highAt] = ticks.back();
        return lowAt + (v - low) / (high - low) * (highAt - lowAt);
    }
    double X(double side) const { return Along(sides, side); }
    double R(double v) const { return Along(reference, v); }
    double P(double v) const { return Along(porosity, v); }
};

double FrenchLabel(std::string label) {
    std::replace(label.begin(), label.end(), ',', '.');
    return std::stod(label);
}

Axes AxesOf(const std::vector<Element>& elements) {
    Axes axes;
    for (const Element& text : Named(elements, "text")) {
        const double y = text.Number("y");
        if (text.Attribute("text-anchor") == "end") {
            (y < PorosityTop ? axes.reference : axes.porosity)
                .emplace_back(FrenchLabel(text.text), y - 4);
        } else if (text.Attribute("text-anchor") == "middle" && y == PorosityBottom + 20) {
            axes.sides.emplace_back(FrenchLabel(text.text), text.Number("x"));
        }
    }
    return axes;
}

// The circles inside the plot of radius r, as (x, y).
std::vector<std::pair<double, double>> Circles(const std::vector<Element>& elements, double r) {
    std::vector<std::pair<double, double>> circles;
    for (const Element& c : Named(elements, "circle")) {
        if (c.Number("r") == r && c.Number("cx") < PlotPage::PlotRight) {
            circles.emplace_back(c.Number("cx"), c.Number("cy"));
        }
    }
    return circles;
}

bool Near(const std::pair<double, double>& a, const std::pair<double, double>& b) {
    return std::abs(a.first - b.first) < 0.02 && std::abs(a.second - b.second) < 0.02;
}

void ExpectHolds(const std::vector<std::pair<double, double>>& drawn,
                 const std::vector<std::pair<double, double>>& expected, const std::string& what) {
    EXPECT_EQ(drawn.size(), expected.size()) << what;
    for (const auto& point : expected) {
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                [&point](const auto& d) { return Near(d, point); }))
            << what << " : pas de point en (" << point.first << ", " << point.second << ")";
    }
}

// For D, D/D0 and the formation factor: each growing box and each block lands where the axes
// put its side and its value, in the reference panel and in the porosity panel; the box that
// does not percolate is marked on the reference panel's bottom edge; the blocks' mean and its
// 95 % interval over the blocks that percolate (of the quantity drawn, not of D transformed)
// stand as an error bar to the right of their side.
TEST(SubvolumePlot, DrawsEachBoxWhereItsAxesPutIt) {
    using Q = PlotStyle::Quantity;
    const double free = FreeDiffusivity(4);
    const struct Case {
        Q quantity;
        std::function<double(double)> value;
        const char* title;
    } cases[] = {
        {Q::Diffusivity, [](double d) { return d; }, "Coefficient de diffusion et porosité"},
        {Q::Relative, [free](double d) { return d / free; }, "Diffusivité relative D/D0 et"},
        {Q::Formation, [free](double d) { return free / d; }, "Facteur de formation D0/D et"},
    };
    const ResearchPlan plan = SurveyPlan();
    const std::vector<PointReport> points = {SurveyPoint(plan)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const SweepPlot plot = SubvolumePlotSvg(plan, points, {std::nullopt, c.quantity});
        ASSERT_EQ(plot.error, "");
        const std::optional<std::vector<Element>> elements = Elements(plot.svg);
        ASSERT_TRUE(elements) << plot.svg;
        EXPECT_NE(plot.svg.find(c.title), std::string::npos);
        const Axes axes = AxesOf(*elements);
        ASSERT_GE(axes.sides.size(), 2U);
        ASSERT_GE(axes.reference.size(), 2U);
        ASSERT_GE(axes.porosity.size(), 2U);

        std::vector<std::pair<double, double>> growing;
        for (int j = 0; j < 3; ++j) {
            const double side = 10.0 * (j + 1);
            growing.emplace_back(axes.X(side), axes.P(GrowingPorosities[j]));
            if (GrowingReferences[j]) {
                growing.emplace_back(axes.X(side), axes.R(c.value(*GrowingReferences[j])));
            }
        }
        ExpectHolds(Circles(*elements, 5), growing, "boîtes croissantes");

        const double left = axes.X(10) - SubvolumeBlockOffset;
        std::vector<std::pair<double, double>> blocks;
        std::vector<double> values;
        for (std::size_t k = 0; k < std::size(BlockPorosities); ++k) {
            blocks.emplace_back(left, axes.P(BlockPorosities[k]));
            if (BlockReferences[k]) {
                values.push_back(c.value(*BlockReferences[k]));
                blocks.emplace_back(left, axes.R(values.back()));
            }
        }
        ExpectHolds(Circles(*elements, 3.5), blocks, "blocs");

        // The triangle's apex stands 10 above the edge, over the box's side.
        const std::vector<Element> polygons = Named(*elements, "polygon");
        const bool unpercolated =
            std::any_of(polygons.begin(), polygons.end(), [&axes](const Element& p) {
                double x = 0.0;
                double y = 0.0;
                char comma = 0;
                std::istringstream(p.Attribute("points")) >> x >> comma >> y;
                return Near({x, y}, {axes.X(10), ReferenceBottom - 10});
            });
        EXPECT_TRUE(unpercolated) << "la boîte qui ne percole pas";

        const Summary mean = Summarize(values);
        const double right = axes.X(10) + SubvolumeBlockOffset;
        bool bar = false;
        for (const Element& line : Named(*elements, "line")) {
            bar = bar || (std::abs(line.Number("x1") - right) < 0.02 &&
                          std::abs(line.Number("x2") - right) < 0.02 &&
                          std::abs(line.Number("y1") - axes.R(mean.ciLow)) < 0.02 &&
                          std::abs(line.Number("y2") - axes.R(mean.ciHigh)) < 0.02);
        }
        EXPECT_TRUE(bar) << "la barre de l'intervalle des blocs";
        EXPECT_NE(plot.svg.find("1 des 9 blocs sans D"), std::string::npos);
    }
}

// A formation factor beyond what a figure can hold is refused, not drawn.
TEST(SubvolumePlot, RefusesAValueBeyondWhatItCanDraw) {
    const ResearchPlan plan = SurveyPlan();
    PointReport point = SurveyPoint(plan);
    point.point.subvolumes->growing.back().reference = 1e-302;
    const SweepPlot plot =
        SubvolumePlotSvg(plan, {point}, {std::nullopt, PlotStyle::Quantity::Formation});
    EXPECT_EQ(plot.error, BeyondMaxPlotted);
    EXPECT_TRUE(plot.svg.empty());
}

using SubvolumeDriver = batch_test::BatchDriver;

// The fields of the CSV's line under heading.
std::map<std::string, std::string> CsvLine(const std::string& csv, int line) {
    std::istringstream in(csv);
    std::string headings;
    std::getline(in, headings);
    std::string values;
    for (int k = 0; k <= line; ++k) {
        std::getline(in, values);
    }
    std::map<std::string, std::string> fields;
    std::istringstream h(headings);
    std::istringstream v(values);
    for (std::string name, value; std::getline(h, name, ',');) {
        std::getline(v, value, ',');
        fields[name] = value;
    }
    return fields;
}

// A sweep on a specimen with --subvolumes, split point by point and merged, gives the whole
// run's figure and CSV; the CSV closes each line with the survey, the blocks' side and
// summaries and the growing boxes' lists; a tracer run's figure is the survey's, in any style.
TEST_F(SubvolumeDriver, MergeOfASplitSurveyGivesTheWholeRunsFigureAndCsv) {
    const std::string specimen = (dir / "field.tif").string();
    ASSERT_EQ(Run({"generate", "field", "--size", "16x16x16", "--porosity", "60", "--correlation",
                   "2", "--seed", "3", "--out", specimen})
                  .status,
              0);
    const std::vector<std::string> run = {
        "--specimen", specimen,       "--walk", "none",    "--reference",  "--seed",
        "2",          "--subvolumes", "8",      "--sweep", "ions=20:40:20"};
    auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const batch_test::Outcome whole =
        Run(with(run, {"--plot", (dir / "whole.svg").string(), "--out",
                       (dir / "whole.csv").string(), "--plot-quantity", "relative"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> parts;
    for (const char* point : {"1", "0"}) {
        const batch_test::fs::path part = dir / (std::string("part-") + point + ".jsonl");
        std::ofstream(part, std::ios::binary) << Run(with(run, {"--json", "--point", point})).out;
        parts.push_back(part.string());
    }
    const batch_test::Outcome merged =
        Run(with({"merge", "--plot", (dir / "merged.svg").string(), "--out",
                  (dir / "merged.csv").string(), "--plot-quantity", "relative"},
                 parts));
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string svg = batch_test::ReadFile(dir / "whole.svg");
    const std::string csv = batch_test::ReadFile(dir / "whole.csv");
    EXPECT_EQ(batch_test::ReadFile(dir / "merged.svg"), svg);
    EXPECT_EQ(batch_test::ReadFile(dir / "merged.csv"), csv);
    EXPECT_NE(svg.find("Diffusivité relative D/D0 et porosité selon la taille"), std::string::npos);
    EXPECT_NE(svg.find("les 2"), std::string::npos) << "les deux points ont les mêmes blocs";

    for (int line = 0; line < 2; ++line) {
        std::map<std::string, std::string> fields = CsvLine(csv, line);
        EXPECT_EQ(fields["subvolumesBlockSide"], "8");
        EXPECT_EQ(fields["subvolumesBlockPorosityN"], "8");
        EXPECT_EQ(fields["subvolumesGrowingSides"], "8 16");
        // The largest box is the specimen: its porosity and reference are the point's.
        const std::string references = fields["subvolumesGrowingReferences"];
        EXPECT_EQ(references.substr(references.find(' ') + 1), fields["referenceCoefficientMean"]);
        const std::string porosities = fields["subvolumesGrowingPorosities"];
        EXPECT_EQ(porosities.substr(porosities.find(' ') + 1), fields["realisedPorosityMean"]);
        EXPECT_EQ(fields["subvolumesBlocksPercolating"], fields["subvolumesBlockReferenceN"]);
    }

    const batch_test::Outcome tracer =
        Run({"--specimen", specimen, "--walk", "tracer", "--walkers", "160", "--ticks", "50",
             "--reference", "--seed", "2", "--subvolumes", "8", "--plot-quantity", "formation",
             "--plot", (dir / "tracer.svg").string()});
    ASSERT_EQ(tracer.status, 0) << tracer.err;
    EXPECT_NE(batch_test::ReadFile(dir / "tracer.svg").find("Facteur de formation D0/D et"),
              std::string::npos);
}

}  // namespace

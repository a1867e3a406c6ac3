// The replica scheduler in-process: what it reports while it runs, and the bar that shows it.

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "batch/ProgressBar.h"
#include "core/WalkMoves.h"
#include "research/BatchRun.h"
#include "research/Command.h"
#include "research/ResearchReport.h"
#include "research/ResearchRun.h"
#include "research/RunLength.h"

namespace {

TEST(ResearchRun, ProgressLeavesOutTheTicksOfReplicasThatDoNotPercolate) {
    // Porosity 0 never percolates and is never ticked; porosity 100 always runs its 300 ticks.
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 0, 100, 100};
    plan.seed = 1;
    plan.replicas = 3;
    plan.ticks = 300;
    std::vector<ResearchProgress> reports;
    const std::vector<ResearchPoint> points = RunResearch(
        plan, {0, 1}, 2, [&reports](const ResearchProgress& p) { reports.push_back(p); });
    ASSERT_EQ(points.size(), 2u);
    ASSERT_FALSE(reports.empty());
    for (const ResearchProgress& report : reports) {
        EXPECT_LE(report.ticksDone, report.ticksTotal);
        EXPECT_GE(report.ticksTotal, 3 * 300);
    }
    const ResearchProgress& last = reports.back();
    EXPECT_EQ(last.ticksTotal, 3 * 300);
    EXPECT_EQ(last.ticksDone, 3 * 300);
    EXPECT_EQ(last.pointsDone, 2);
    EXPECT_EQ(last.replicasDone, 6);
}

TEST(ResearchRun, AnExceptionFromProgressStopsTheWorkersAndLeavesTheRun) {
    // Runs far too long to finish: only the stop ends them, each worker at its next report.
    ResearchPlan plan;
    plan.base = SimSettings{40, 60, 40, 30};
    plan.seed = 1;
    plan.replicas = 4;
    plan.ticks = 2000000000;
    struct Interrupted {};
    int calls = 0;
    EXPECT_THROW(RunResearch(plan, {0}, 2,
                             [&calls](const ResearchProgress&) {
                                 if (++calls == 3) {
                                     throw Interrupted{};
                                 }
                             }),
                 Interrupted);
    EXPECT_EQ(calls, 3);
}

TEST(ResearchRun, SampleArraysHoldOnlyWhatTheTicksCanRecord) {
    // At porosity 1 and 1000 columns the expected run is 32.5 million samples (130 MB). A
    // replica there does not percolate and gets no sample array at all; one that percolates,
    // and a plain run, get room for the samples their ticks start.
    const SimSettings lowPorosity{40, 1000, 40, 99};
    const std::int64_t expectedTicks =
        std::int64_t{ComputeRunScale(lowPorosity).expectedSamples} * TicksPerSample;
    ASSERT_GT(expectedTicks, 900'000'000);
    const ReplicaLattice closed = SeedReplicaLattice(ResearchPlan{}, lowPorosity, expectedTicks, 1);
    EXPECT_FALSE(closed.percolates);
    EXPECT_EQ(closed.lattice.series.samples.capacity(), 0u);

    struct Case {
        SimSettings settings;
        std::int64_t ticks;
        std::size_t room;
    };
    const Case cases[] = {
        {{40, 52, 40, 0}, 100, 4},     // the starts at ticks 0, 30, 60 and 90
        {{40, 52, 40, 0}, 90, 3},      // tick 90 is not run
        {{40, 52, 40, 0}, 0, 0},       // nothing is run
        {{40, 52, 40, 0}, 6000, 162},  // never more than the expected samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks");
        const ReplicaLattice open = SeedReplicaLattice(ResearchPlan{}, c.settings, c.ticks, 1);
        EXPECT_TRUE(open.percolates);
        EXPECT_EQ(open.lattice.series.samples.capacity(), c.room);

        RunOptions options;
        options.settings = c.settings;
        options.ticks = c.ticks;
        const BatchResult plain = RunBatch(options, 1, nullptr);
        EXPECT_EQ(plain.lattice->series.samples.capacity(), c.room);
        EXPECT_EQ(static_cast<std::size_t>(plain.lattice->series.sampleCount), c.room);
    }
}

// Pore channels of height period - 1 along the flow, each under a solid row: rows period,
// 2 period, ... are solid.
Specimen Stripes(int rows, int width, int period) {
    Specimen specimen(rows, width);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= width; ++column) {
            specimen.SetPore(row, column, row % period != 0);
        }
    }
    return specimen;
}

TEST(FieldQuantities, FollowFromTheReferenceOnStripesAndOnAnOpenLattice) {
    // Ten channels of height 3 in 40 rows: the reference tends to k (3w - 2) / (8R) = 0.21875
    // as the specimen lengthens, a little higher on a short one, where ions enter and leave the
    // channels diagonally (values from an independent solver). The open lattice's reference is
    // (3R - 2) / (8R), its relative diffusivity (3R - 2) / (3R).
    struct Case {
        const char* name;
        SimSettings settings;
        bool stripes;
        double reference;
        double porosity;
    };
    const Case cases[] = {
        {"stripes, 60 columns", {40, 60, 40, 25}, true, 0.220455638, 0.75},
        {"stripes, 1000 columns", {40, 1000, 40, 25}, true, 0.218838738, 0.75},
        {"open, 70 rows", {70, 80, 40, 0}, false, 208.0 / 560.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResearchPlan plan;
        plan.base = c.settings;
        plan.seed = 5;
        plan.ticks = 0;
        plan.reference = true;
        if (c.stripes) {
            plan.specimen = std::make_shared<const Specimen>(
                Stripes(c.settings.rows, SpecimenThickness(c.settings.columns), 4));
        }
        const PointStatistics stats =
            ReportPoint(plan, RunResearch(plan, {0}, 1, nullptr)[0]).statistics;
        const double d = stats.Of("referenceCoefficient").mean;
        EXPECT_NEAR(d, c.reference, 1e-9);
        EXPECT_EQ(stats.Of("realisedPorosity").mean, c.porosity);
        EXPECT_EQ(stats.Of("connectedPorosity").mean, c.porosity);
        EXPECT_DOUBLE_EQ(stats.Of("relativeDiffusivityReference").mean, d / 0.375);
        EXPECT_DOUBLE_EQ(stats.Of("formationFactorReference").mean, 0.375 / d);
        EXPECT_DOUBLE_EQ(stats.Of("tortuosityFactorReference").mean, c.porosity * 0.375 / d);
        EXPECT_DOUBLE_EQ(stats.Of("referenceCoefficientAll").mean, d);
        EXPECT_EQ(stats.Of("relativeDiffusivityFlux").n, 0);  // not ticked
    }
    EXPECT_NEAR(RelativeDiffusivity(208.0 / 560.0, 0.375).value(), 208.0 / 210.0, 1e-15);
}

TEST(ResearchRun, OnASpecimenTheReferenceIsSolvedOnceAndPercolationIsAVerdict) {
    // Four walks on one lattice of stripes: one reference, the lattice's own, for every replica
    // and the field; the lattice's values summarised once; the walk's over the four.
    ResearchPlan plan;
    plan.base = SimSettings{40, 24, 40, 25};
    plan.seed = 5;
    plan.replicas = 4;
    plan.ticks = 2000;
    plan.reference = true;
    plan.fieldReplica = 2;
    plan.specimenPath = "stripes";
    plan.specimen = std::make_shared<const Specimen>(Stripes(40, SpecimenThickness(24), 4));
    const ReplicaLattice lattice = SeedReplicaLattice(plan, plan.base, 0, plan.seed);
    MeanFieldOptions options;
    options.concentration = true;
    const auto solved = SolveMeanFieldReference(lattice.lattice, options);
    ASSERT_TRUE(solved);
    const PointReport report = ReportPoint(plan, RunResearch(plan, {0}, 3, nullptr)[0]);
    for (const ReplicaOutcome& r : report.point.replicas) {
        EXPECT_EQ(r.reference, solved->coefficient);
    }
    ASSERT_TRUE(report.point.field);
    EXPECT_EQ(report.point.field->concentration.size(), solved->concentration.size());
    const PointStatistics& stats = report.statistics;
    EXPECT_TRUE(stats.verdict);
    EXPECT_EQ(stats.percolation.value, 1.0);
    for (const char* once : {"referenceCoefficient", "realisedPorosity", "connectedPorosity",
                             "referenceCoefficientAll", "tortuosityFactorConnectedReference"}) {
        EXPECT_EQ(stats.Of(once).n, 1) << once;
    }
    EXPECT_EQ(stats.Of("fluxEstimate").n, 4);
    EXPECT_EQ(stats.Of("fluxMinusReference").n, 4);
    EXPECT_GT(stats.Of("fluxEstimate").sd, 0.0);

    const std::string line = PointLine(report);
    EXPECT_NE(line.find(" ; le réseau poreux percole (un seul réseau pour les 4 répliques) ; "),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("probabilité"), std::string::npos) << line;
    const std::string csv = PointsCsv({report});
    EXPECT_NE(csv.find(",4,4,0,1,,,"), std::string::npos) << csv;  // replicas to the interval

    // A specimen that does not cross: no reference solved, a verdict of 0.
    plan.specimen = std::make_shared<const Specimen>(Stripes(40, SpecimenThickness(24), 1));
    const PointReport closed = ReportPoint(plan, RunResearch(plan, {0}, 3, nullptr)[0]);
    EXPECT_TRUE(closed.statistics.verdict);
    EXPECT_EQ(closed.statistics.percolation.value, 0.0);
    EXPECT_FALSE(closed.point.replicas[0].reference);
    EXPECT_EQ(PointLine(closed).find("probabilité"), std::string::npos) << PointLine(closed);
}

// The flux estimate of rows along the flow, one of diffusivity 1, 0.5 or 0.2 in turn (or all
// free), each between solid rows, with 4 moves and 5 % ions, over replicas walking one lattice.
Summary StripesFlux(bool phased, std::uint32_t seed, double& exact) {
    constexpr int Rows = 47;
    constexpr int Width = 8;
    Specimen specimen(Rows, Width);
    specimen.GivePhases({{0, "solid", 0.0}, {1, "pore", 1.0}, {2, "half", 0.5}, {3, "fifth", 0.2}});
    exact = 0.0;
    for (int row = 1; row <= Rows; ++row) {
        const int phase = row % 2 == 0 ? 0 : phased ? 1 + (row / 2) % 3 : 1;
        for (int column = 1; column <= Width; ++column) {
            specimen.SetPhase(row, column, 1, phase);
        }
        const double d = specimen.Phases()[static_cast<std::size_t>(phase)].diffusivity;
        exact += d * (Width + 1) / (Width + d) / Rows;
    }
    ResearchPlan plan;
    plan.base = SimSettings{Rows, Width + FirstSpecimenColumn, 5, 0};
    plan.base.moves = 4;
    plan.seed = seed;
    plan.replicas = 96;
    plan.ticks = 40000;
    plan.specimen = std::make_shared<const Specimen>(std::move(specimen));
    plan.phases = plan.specimen->Phases();
    return ReportPoint(plan, RunResearch(plan, {0}, AvailableCores(), nullptr)[0])
        .statistics.Of("relativeDiffusivityFlux");
}

TEST(ResearchRun, TheWalkThroughPhasesCrossesStripesAsTheirSeriesOfLinksSays) {
    // A row of n cells between the free reservoir and the exit has the links 2d / (1 + d),
    // d (n - 1 times), 2d / (1 + d) in series, so D_row / D0 = d (n + 1) / (n + d), and D is the
    // mean of that over all the rows, the solid ones at 0. The walk's flux estimate has biases of
    // its own: its ions, not quite dilute at 5 %, and the reservoir's thinning at the mouths of
    // the rows, which depends on each row's flux, put it 1 to 2 % low, and the same rows all free
    // take out the part they share. That leaves the estimate within 3 % of the exact value, as
    // checked here; the end links' own share, 1.6 % on these rows, is below what this estimator
    // resolves, and the reference and the tracers, which have neither bias, check it exactly. A
    // walk that took every open move, its phases aside, would give 1 here, not 0.58.
    double exact = 0.0;
    double free = 0.0;
    const Summary phased = StripesFlux(true, 1, exact);
    const Summary open = StripesFlux(false, 2, free);
    ASSERT_EQ(phased.n, 96);
    EXPECT_NEAR(phased.mean / open.mean, exact / free, 0.03 * exact / free);
}

TEST(FieldQuantities, TimeLagMeasuresDOverThePorosityAndAllCountsNoCrossingAsZero) {
    ResearchPoint point;
    point.replicas.resize(2);
    ReplicaOutcome& crossing = point.replicas[0];
    crossing.percolates = true;
    crossing.realisedPorosity = 0.5;
    crossing.connectedPorosity = 0.4;
    crossing.flux = 0.03;
    crossing.timeLag = 0.1;
    point.replicas[1].realisedPorosity = 0.3;
    point.replicas[1].connectedPorosity = 0.0;
    const PointStatistics stats = ComputeStatistics(point);
    EXPECT_DOUBLE_EQ(stats.Of("relativeDiffusivityTimeLag").mean, 0.5 * 0.1 / 0.375);
    EXPECT_DOUBLE_EQ(stats.Of("tortuosityFactorTimeLag").mean, 0.375 / 0.1);
    EXPECT_DOUBLE_EQ(stats.Of("tortuosityFactorFlux").mean, 0.5 * 0.375 / 0.03);
    // The connected one divides the pore space that carries the flux, not the total.
    EXPECT_DOUBLE_EQ(stats.Of("tortuosityFactorConnectedFlux").mean, 0.4 * 0.375 / 0.03);
    EXPECT_DOUBLE_EQ(stats.Of("tortuosityFactorConnectedTimeLag").mean, 0.4 * 0.375 / 0.05);
    EXPECT_EQ(stats.Of("fluxEstimate").n, 1);
    EXPECT_EQ(stats.Of("fluxEstimateAll").n, 2);
    EXPECT_DOUBLE_EQ(stats.Of("fluxEstimateAll").mean, 0.015);
    EXPECT_DOUBLE_EQ(stats.Of("realisedPorosity").mean, 0.4);
    // A replica that crosses without a reference leaves the summary over all with none.
    EXPECT_EQ(stats.Of("referenceCoefficientAll").n, 0);
    EXPECT_EQ(stats.percolation.value, 0.5);
}

TEST(ResearchReport, WarnsWhenTheTimeLagDisagreesWithTheFluxBeyondTheirJointInterval) {
    // Porosity 42 %, realised 0.5, so a replica's time-lag D is half its timeLagEstimate. The
    // flux estimates 0.010, 0.012, 0.014 have a 95 % half-width of 4.3027 x 0.002 / √3 =
    // 0.004968; time-lag D spread alike has the same, and together √2 times that, 0.007026.
    struct Case {
        const char* name;
        std::vector<double> timeLagD;
        std::vector<double> flux;
        const char* warned;  // null: no warning
    };
    const std::vector<double> flux = {0.010, 0.012, 0.014};
    const Case cases[] = {
        {"agree", {0.011, 0.012, 0.013}, flux, nullptr},
        {"apart by more than either interval, less than both together",
         {0.017, 0.019, 0.021},
         flux,
         nullptr},
        {"apart by more than both together", {0.0175, 0.0195, 0.0215}, flux, "+63 %"},
        {"far above, as near the threshold", {0.030, 0.040, 0.050}, flux, "+233 %"},
        {"far below", {0.002, 0.003, 0.004}, flux, "-75 %"},
        {"one replica has no interval", {0.040}, {0.012}, nullptr},
    };
    ResearchPlan plan;
    plan.base = SimSettings{70, 80, 40, 58};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResearchPoint point;
        point.settings = plan.base;
        point.ticks = 1000;
        for (std::size_t k = 0; k < c.flux.size(); ++k) {
            ReplicaOutcome& r = point.replicas.emplace_back();
            r.percolates = true;
            r.steady = true;
            r.ticks = 1000;
            r.realisedPorosity = 0.5;
            r.connectedPorosity = 0.5;
            r.flux = c.flux[k];
            r.timeLag = c.timeLagD[k] / 0.5;
        }
        const PointReport report = ReportPoint(plan, point);
        const std::string warning = TimeLagWarning(report);
        // What both fronts print: the command core's warnings.
        CommandOutputs outputs{MergeOptions{}};
        EXPECT_EQ(ReportCommand(plan, {point}, false, PlotStyle{}, outputs).warnings,
                  warning.empty() ? std::vector<std::string>{} : std::vector{warning});
        if (c.warned == nullptr) {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning.rfind("attention : 70 × 80, ions 40 %, porosité 42 % : l'estimation par "
                                "le temps de retard (D/D0 ",
                                0),
                  0u)
            << warning;
        EXPECT_NE(warning.find(std::string("s'écarte de ") + c.warned + " de celle par le flux"),
                  std::string::npos)
            << warning;
        EXPECT_NE(warning.find("retenez l'estimation par le flux"), std::string::npos) << warning;
    }
}

TEST(FieldQuantities, FreeDiffusivityIsHalfTheMeanSquareStepOfTheMoveSet) {
    const Move fourNeighbours[] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    EXPECT_EQ(FreeDiffusivity(fourNeighbours), 0.25);
    EXPECT_EQ(WalkFreeDiffusivity, 0.375);
}

TEST(RunLength, AutoDoublesTheExpectedLengthFourTimesAndFixedTicksStayExact) {
    const SimSettings settings{12, 24, 40, 0};  // expected length 570 ticks
    EXPECT_EQ(RunLengths(std::nullopt, settings),
              (std::vector<std::int64_t>{570, 1140, 2280, 4560, 9120}));
    EXPECT_EQ(RunLengths(600, settings), std::vector<std::int64_t>{600});
}

TEST(RunLength, SteadyOnceEnoughExitsThreeLagsInShowAFluxNoLongerRising) {
    // Cumulative exits made up tick by tick over a 2000-tick run, window 50:100 (1000 to 2000).
    struct Case {
        const char* name;
        double (*exits)(double t);
        bool steady;
    };
    const Case cases[] = {
        {"steady flux from the start", [](double t) { return 0.5 * t; }, true},
        {"lag of 300 ticks, a third of the window's start",
         [](double t) { return std::max(0.0, 0.5 * (t - 300)); }, true},
        {"lag of 400 ticks", [](double t) { return std::max(0.0, 0.5 * (t - 400)); }, false},
        {"flux still rising", [](double t) { return 0.0005 * t * t / 2; }, false},
        {"nothing crosses", [](double) { return 0.0; }, false},
        {"too few exits to tell, 300 over the window", [](double t) { return 0.3 * t; }, false},
    };
    const CLattice lattice(SimSettings{12, 24, 40, 0}, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LengthWindow window(2000, EstimateWindow{});
        for (std::int64_t t = 1; t <= 2000; ++t) {
            window.Observe(t, static_cast<std::int64_t>(c.exits(static_cast<double>(t))), lattice);
        }
        EXPECT_EQ(window.Steady(), c.steady);
    }
}

TEST(RunLength, AutoRemovesTheLowBiasOfTheExpectedLengthNearTheThreshold) {
    // Porosity 45 on 40 x 52: the expected length leaves the second half still filling on
    // some lattices. The full measurement, on the default specimen, is in docs/research.md.
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ResearchPlan plan;
        plan.base = SimSettings{40, 52, 40, 55};
        plan.seed = seed;
        plan.replicas = 12;
        plan.reference = true;
        const auto bias = [&plan] {
            const PointStatistics stats =
                ReportPoint(plan, RunResearch(plan, {0}, AvailableCores(), nullptr)[0]).statistics;
            return std::tuple(
                stats.Of("fluxMinusReference").mean / stats.Of("referenceCoefficient").mean,
                stats.steady, stats.percolating);
        };
        const auto [automatic, steady, percolating] = bias();
        plan.ticks = plan.Ticks(0);
        const auto [expected, steadyAtExpected, unused] = bias();
        EXPECT_EQ(steady, percolating);
        EXPECT_LT(steadyAtExpected, percolating);
        EXPECT_GT(automatic, expected);
        EXPECT_GT(automatic, -0.03);
        EXPECT_LT(automatic, 0.08);
    }
}

TEST(ProgressBar, IsFullWhenNoTickIsLeftToRun) {
    // Every replica turned out not to percolate: the total fell from 900 ticks to none.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ProgressBar bar(stream, true, 900);
    bar.Update(0, 0, "points 1/1");
    bar.Finish();
    std::rewind(stream);
    std::string shown;
    for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream)) {
        shown += static_cast<char>(ch);
    }
    std::fclose(stream);
    EXPECT_NE(shown.find("] 100 %  points 1/1"), std::string::npos) << shown;
}

}  // namespace

// The replica scheduler in-process: what it reports while it runs, and the bar that shows it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "batch/ProgressBar.h"
#include "batch/ResearchRun.h"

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

        BatchOptions options;
        options.settings = c.settings;
        options.ticks = c.ticks;
        const BatchResult plain = RunBatch(options, 1, nullptr);
        EXPECT_EQ(plain.lattice->series.samples.capacity(), c.room);
        EXPECT_EQ(static_cast<std::size_t>(plain.lattice->series.sampleCount), c.room);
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

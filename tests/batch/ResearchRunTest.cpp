// The replica scheduler in-process: what it reports while it runs, and the bar that shows it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

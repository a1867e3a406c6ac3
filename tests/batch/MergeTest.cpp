// Merging the JSON lines of split runs, in-process, on points made up for the purpose.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/JsonReader.h"
#include "batch/Merge.h"
#include "batch/PointJson.h"
#include "batch/ReplicaSeeds.h"

namespace {

// Two points, porosity 60 and 100 % on 12 x 24, whose expected lengths are 2070 and 570 ticks.
ResearchPlan TwoPointPlan() {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.seed = 3;
    return plan;
}

// The JSON line of a point that ran `ticks` ticks; its one replica did not percolate.
JsonLine PointLine(const ResearchPlan& plan, int index, std::int64_t ticks) {
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    point.ticks = ticks;
    point.replicas.resize(1);
    point.replicas[0].seeds = DeriveReplicaSeeds(plan.seed, point.settings, 0);
    return {"part-" + std::to_string(index) + ":1", PointJson(ReportPoint(plan, point))};
}

TEST(Merge, EveryPointRanTheSameTicksOrEachItsExpectedLength) {
    const ResearchPlan plan = TwoPointPlan();
    ASSERT_EQ(plan.Ticks(0), 2070);
    ASSERT_EQ(plan.Ticks(1), 570);

    const MergedRun expected = MergePointLines({PointLine(plan, 1, 570), PointLine(plan, 0, 2070)});
    ASSERT_EQ(expected.error, "");
    EXPECT_EQ(expected.plan.ticks, std::nullopt);
    ASSERT_EQ(expected.points.size(), 2u);
    EXPECT_EQ(expected.points[0].ticks, 2070);

    const MergedRun fixed = MergePointLines({PointLine(plan, 0, 600), PointLine(plan, 1, 600)});
    ASSERT_EQ(fixed.error, "");
    EXPECT_EQ(fixed.plan.ticks, 600);

    struct Case {
        std::int64_t first;
        std::int64_t second;
    };
    for (const Case c : {Case{2070, 600}, Case{600, 570}, Case{600, 900}}) {
        const MergedRun mixed =
            MergePointLines({PointLine(plan, 0, c.first), PointLine(plan, 1, c.second)});
        EXPECT_NE(mixed.error.find("part-1:1"), std::string::npos) << mixed.error;
        EXPECT_NE(mixed.error.find("--ticks"), std::string::npos) << mixed.error;
    }
}

TEST(Merge, RefusesSettingsTheCommandLineRefuses) {
    struct Case {
        const char* key;
        void (*change)(ResearchPlan& plan);
    };
    for (const Case& c : {Case{"rows", [](ResearchPlan& p) { p.base.rows = 1001; }},
                          Case{"columns", [](ResearchPlan& p) { p.base.columns = 22; }},
                          Case{"columns", [](ResearchPlan& p) { p.base.columns = 16; }},
                          Case{"ionPercent", [](ResearchPlan& p) { p.base.ionPercent = 0; }},
                          Case{"replicas", [](ResearchPlan& p) { p.replicas = 0; }},
                          Case{"window",
                               [](ResearchPlan& p) {
                                   p.window = {50, 50};
                               }},
                          Case{"sweep.from",
                               [](ResearchPlan& p) {
                                   p.sweep = Sweep{Sweep::Variable::Ions, 0, 10, 5};
                               }},
                          Case{"sweep.from",
                               [](ResearchPlan& p) {
                                   p.sweep = Sweep{Sweep::Variable::Columns, 22, 30, 4};
                               }},
                          Case{"sweep.step", [](ResearchPlan& p) {
                                   p.sweep = Sweep{Sweep::Variable::Columns, 20, 30, 2};
                               }}}) {
        ResearchPlan plan = TwoPointPlan();
        c.change(plan);
        const MergedRun merged = MergePointLines({PointLine(plan, 0, 600)});
        EXPECT_NE(merged.error.find(std::string("« ") + c.key + " »"), std::string::npos)
            << c.key << ": " << merged.error;
    }
}

TEST(JsonReader, ReadsNumbersAsJsonWritesThem) {
    EXPECT_EQ(ParseJson("[-0.5,2e-3,7]")->items.at(1).number, 0.002);
    for (const char* text : {"inf", "-inf", "[infinity]", "-nan", "{\"a\":-nan(1)}", "1e999"}) {
        EXPECT_FALSE(ParseJson(text)) << text;
    }
}

}  // namespace

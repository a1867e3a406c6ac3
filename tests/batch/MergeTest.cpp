// Merging the JSON lines of split runs, in-process, on points made up for the purpose.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "research/JsonReader.h"
#include "research/Merge.h"
#include "research/PointJson.h"
#include "research/ReplicaSeeds.h"

namespace {

// Two points, porosity 60 and 100 % on 12 x 24, whose expected lengths are 2070 and 570 ticks.
ResearchPlan TwoPointPlan() {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.seed = 3;
    plan.version = ProgramVersion();
    return plan;
}

// The JSON line of a point that ran `ticks` ticks, under --ticks auto when that is its expected
// length, else under --ticks; its one replica did not percolate.
JsonLine PointLine(ResearchPlan plan, int index, std::int64_t ticks) {
    if (ticks != ExpectedTicks(plan.Settings(index))) {
        plan.ticks = ticks;
    }
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    point.ticks = ticks;
    point.replicas.resize(1);
    point.replicas[0].seeds = DeriveReplicaSeeds(plan.seed, point.settings, 0);
    point.replicas[0].realisedPorosity = 0.25;
    point.replicas[0].connectedPorosity = 0.0;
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

// A point of three replicas on 12 x 24 at porosity 100 %: two percolate, one does not.
ResearchPoint ThreeReplicaPoint(const ResearchPlan& plan) {
    ResearchPoint point;
    point.index = 1;
    point.settings = plan.Settings(1);
    point.ticks = 570;
    point.replicas.resize(3);
    const double values[2][5] = {{0.125, 0.25, 0.5, 0.375, 0.1875}, {0.1, 0.2, 0.4, 0.35, 0.15}};
    for (int k = 0; k < 3; ++k) {
        ReplicaOutcome& r = point.replicas[static_cast<std::size_t>(k)];
        r.seeds = DeriveReplicaSeeds(plan.seed, point.settings, k);
        r.realisedPorosity = 1.0;
        r.connectedPorosity = k < 2 ? 0.5 : 0.0;
        if (k < 2) {
            r.percolates = true;
            r.ticks = point.ticks;
            r.exits = 40 + k;
            r.steady = true;
            std::tie(r.running, r.flux, r.timeLag, r.concentration, r.reference) =
                std::tuple(values[k][0], values[k][1], values[k][2], values[k][3], values[k][4]);
        }
    }
    return point;
}

TEST(Merge, ReadsBackExactlyWhatItWrote) {
    ResearchPlan plan = TwoPointPlan();
    plan.replicas = 3;
    plan.reference = true;
    for (const std::optional<double> cellSize : {std::optional<double>(), std::optional(1e-6)}) {
        plan.cellSize = cellSize;
        plan.freeDiffusivity = cellSize ? 1e-9 : ChlorideFreeDiffusivity;
        const std::string line = PointJson(ReportPoint(plan, ThreeReplicaPoint(plan)));
        EXPECT_EQ(line.find("M2PerS") != std::string::npos, cellSize.has_value()) << line;
        const ReadPoint read = ReadPointJson(line);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.plan.cellSize, cellSize);
        EXPECT_EQ(read.plan.freeDiffusivity, plan.freeDiffusivity);
        EXPECT_EQ(PointJson(ReportPoint(read.plan, read.point)), line);
    }
}

// A line edited by hand, or by a tool that does not know what follows from what, is refused
// with the key it got wrong.
TEST(Merge, RefusesValuesThatDoNotFollowFromTheOthers) {
    ResearchPlan plan = TwoPointPlan();
    plan.replicas = 3;
    plan.reference = true;
    const ResearchPoint point = ThreeReplicaPoint(plan);
    const std::string line = PointJson(ReportPoint(plan, point));
    const auto seed = [&point](int k, bool walk) {
        const ReplicaSeeds& s = point.replicas[static_cast<std::size_t>(k)].seeds;
        return std::to_string(walk ? s.walk : s.lattice);
    };
    const std::string notTicked = "\"percolates\":false,\"ticks\":0,\"exits\":0";
    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    for (const Case& c : {
             Case{"\"latticeSeed\":" + seed(0, false), "\"latticeSeed\":1",
                  "« latticeSeed » (réplique 0)"},
             Case{"\"walkSeed\":" + seed(1, true), "\"walkSeed\":2", "« walkSeed » (réplique 1)"},
             Case{"\"replica\":1", "\"replica\":7", "« replica » (réplique 1)"},
             Case{"\"ticks\":570,\"exits\":41", "\"ticks\":560,\"exits\":41",
                  "« ticks » (réplique 1)"},
             Case{"\"connectedPorosity\":0,\"runningEstimate\":null",
                  "\"connectedPorosity\":0,\"runningEstimate\":0.3", "ne percole pas"},
             Case{"\"version\":\"" + plan.version + "\"", "\"version\":\"1.0 b\"", "« version »"},
             Case{"\"version\":\"" + plan.version + "\"", "\"version\":7", "« version »"},
             Case{"\"connectedPorosity\":0,", "\"connectedPorosity\":0.5,",
                  "connectedPorosity » ne sont pas les fractions poreuse et connectée d'un réseau "
                  "(réplique 2)"},
             Case{"\"realisedPorosity\":1,", "\"realisedPorosity\":1.5,", "« realisedPorosity »"},
             Case{"\"realisedPorosity\":1,", "\"realisedPorosity\":null,", "« realisedPorosity »"},
             Case{notTicked, "\"percolates\":false,\"ticks\":0,\"exits\":5", "ne percole pas"},
             Case{"\"fluxEstimate\":0.25", "\"fluxEstimate\":0.5", "« fluxEstimate »"},
             Case{"\"runningEstimate\":{\"n\":2", "\"runningEstimate\":{\"n\":3",
                  "« runningEstimate »"},
             Case{"\"percolatingReplicas\":2", "\"percolatingReplicas\":3",
                  "« percolatingReplicas »"},
             Case{"\"tortuosityFactorConnected\":{\"running\":{\"n\":2",
                  "\"tortuosityFactorConnected\":{\"running\":{\"n\":3",
                  "« tortuosityFactorConnected »"},
             Case{"\"percolates\":true,\"percolatingReplicas\"",
                  "\"percolates\":false,\"percolatingReplicas\"", "« percolates »"},
             Case{"\"porosity\":100", "\"porosity\":90", "« porosity »"},
             Case{"\"value\":100", "\"value\":60", "« value »"},
             Case{"\"points\":2", "\"points\":3", "« points »"},
         }) {
        std::string tampered = line;
        const auto at = tampered.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        tampered.replace(at, c.from.size(), c.to);
        const MergedRun merged = MergePointLines({{"part-1.jsonl:4", tampered}});
        EXPECT_NE(merged.error.find("part-1.jsonl:4 : "), std::string::npos) << merged.error;
        EXPECT_NE(merged.error.find(c.mentioned), std::string::npos)
            << c.to << ": " << merged.error;
    }
}

// On a specimen the replicas share one lattice: merge reads the line back, the lattice's values
// summarised once and the percolation a verdict, and refuses a replica whose lattice values
// are not replica 0's.
TEST(Merge, OnASpecimenEveryReplicaHasTheLatticesValues) {
    ResearchPlan plan = TwoPointPlan();
    plan.replicas = 3;
    plan.reference = true;
    plan.specimenPath = "s.png";
    ResearchPoint point = ThreeReplicaPoint(plan);
    for (int k = 0; k < 3; ++k) {
        ReplicaOutcome& r = point.replicas[static_cast<std::size_t>(k)];
        const ReplicaOutcome& first = point.replicas[0];
        r.seeds = plan.Seeds(point.settings, k);
        std::tie(r.percolates, r.ticks, r.steady, r.exits) =
            std::tuple(true, point.ticks, true, 40);
        std::tie(r.connectedPorosity, r.reference, r.flux) =
            std::tuple(first.connectedPorosity, first.reference, 0.25 + 0.01 * k);
    }
    const std::string line = PointJson(ReportPoint(plan, point));
    EXPECT_NE(line.find("\"percolationProbability\":{\"value\":1,\"ciLow\":null,\"ciHigh\":null}"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"referenceCoefficient\":{\"n\":1,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"fluxEstimate\":{\"n\":3,"), std::string::npos) << line;
    const ReadPoint read = ReadPointJson(line);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(PointJson(ReportPoint(read.plan, read.point)), line);

    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    const std::string second = line.substr(line.find("{\"replica\":1,"));
    for (const Case& c : {
             Case{"\"referenceCoefficient\":0.1875", "\"referenceCoefficient\":0.2",
                  "« referenceCoefficient » (réplique 1)"},
             Case{"\"connectedPorosity\":0.5", "\"connectedPorosity\":0.4",
                  "« connectedPorosity » (réplique 1)"},
             Case{"\"percolationProbability\":{\"value\":1,\"ciLow\":null",
                  "\"percolationProbability\":{\"value\":1,\"ciLow\":0.4",
                  "« percolationProbability »"},
         }) {
        std::string tampered = line;
        // The first occurrence after replica 1's start, or the point's own key.
        const std::size_t from =
            c.mentioned.find("réplique") != std::string::npos ? line.size() - second.size() : 0;
        const auto at = tampered.find(c.from, from);
        ASSERT_NE(at, std::string::npos) << c.from;
        tampered.replace(at, c.from.size(), c.to);
        const ReadPoint bad = ReadPointJson(tampered);
        EXPECT_NE(bad.error.find(c.mentioned), std::string::npos) << c.to << ": " << bad.error;
    }
}

// The shards of a sweep of quarter percents, one line each, in any order: grouped by point,
// their values exact, and read back as written; a value off the hundredths is refused.
TEST(Merge, MergesTheShardsOfAFractionalSweep) {
    ResearchPlan plan = TwoPointPlan();
    plan.sweep = MakeSweep(Sweep::Variable::Porosity, 4000, 4100, 25);
    ASSERT_EQ(plan.PointCount(), 5);
    std::vector<JsonLine> lines;
    for (const int index : {3, 0, 4, 1, 2, 3}) {  // point 3 twice, as a rerun shard gives it
        lines.push_back(PointLine(plan, index, 600));
    }
    const MergedRun merged = MergePointLines(lines);
    ASSERT_EQ(merged.error, "");
    EXPECT_EQ(merged.plan.sweep, plan.sweep);
    ASSERT_EQ(merged.points.size(), 5u);
    for (int index = 0; index < 5; ++index) {
        const ResearchPoint& point = merged.points[static_cast<std::size_t>(index)];
        EXPECT_EQ(point.settings.PorosityHundredths(), 4000 + 25 * index);
        EXPECT_EQ(point.replicas.at(0).seeds, DeriveReplicaSeeds(3, point.settings, 0));
    }
    const std::string line = lines[3].text;  // point 1: 40.25 %
    EXPECT_NE(line.find("\"sweep\":{\"variable\":\"porosity\",\"from\":40,\"to\":41,"
                        "\"step\":0.25},\"value\":40.25"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"solidPercent\":59.75,\"porosity\":40.25,"), std::string::npos) << line;
    const ReadPoint read = ReadPointJson(line);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(PointJson(ReportPoint(read.plan, read.point)), line);

    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    for (const Case& c : {
             Case{"\"solidPercent\":59.75", "\"solidPercent\":59.755", "« solidPercent »"},
             Case{"\"solidPercent\":59.75", "\"solidPercent\":59.5", "son balayage"},
             Case{"\"step\":0.25", "\"step\":0.001", "« sweep.step »"},
             Case{"\"to\":41", "\"to\":39.5", "« sweep.to »"},
             Case{"\"value\":40.25", "\"value\":40.2", "« value »"},
             Case{"\"porosity\":40.25", "\"porosity\":40", "« porosity »"},
         }) {
        std::string tampered = line;
        const auto at = tampered.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        tampered.replace(at, c.from.size(), c.to);
        const MergedRun refused = MergePointLines({{"part-1.jsonl:1", tampered}});
        EXPECT_NE(refused.error.find(c.mentioned), std::string::npos)
            << c.to << ": " << refused.error;
    }
}

TEST(Merge, RefusesLinesOfAnotherVersion) {
    const ResearchPlan plan = TwoPointPlan();
    ResearchPlan other = plan;
    other.version = "0.9";
    const MergedRun mixed = MergePointLines({PointLine(plan, 0, 600), PointLine(other, 1, 600)});
    EXPECT_NE(mixed.error.find("version"), std::string::npos) << mixed.error;
}

TEST(JsonReader, ReadsNumbersAsJsonWritesThem) {
    EXPECT_EQ(ParseJson("[-0.5,2e-3,7]")->items.at(1).number, 0.002);
    for (const char* text : {"inf", "-inf", "[infinity]", "-nan", "{\"a\":-nan(1)}", "1e999"}) {
        EXPECT_FALSE(ParseJson(text)) << text;
    }
}

TEST(JsonReader, SameValuesHaveTheSameMembersInAnyOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c :
         {Case{"{\"a\":1,\"b\":[1,null]}", "{\"b\":[1,null],\"a\":1.0}", true},
          Case{"[1,2]", "[2,1]", false}, Case{"{\"a\":1}", "{\"a\":1,\"b\":1}", false},
          Case{"{\"a\":1,\"a\":1}", "{\"a\":1,\"b\":1}", false}, Case{"null", "false", false},
          Case{"\"1\"", "1", false}}) {
        EXPECT_EQ(SameJson(*ParseJson(c.a), *ParseJson(c.b)), c.same) << c.a << " " << c.b;
    }
}

}  // namespace

// Merging the JSON lines of split runs, in-process, on points made up for the purpose.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "research/BatchRun.h"
#include "research/JsonReader.h"
#include "research/Merge.h"
#include "research/PointJson.h"
#include "research/ReplicaSeeds.h"
#include "research/RunOptions.h"

namespace {

// Two points, porosity 60 and 100 % on 12 x 24, whose expected lengths are 2070 and 570 ticks.
ResearchPlan TwoPointPlan() {
    ResearchPlan plan;
    plan.base = SimSettings{12, 24, 40, 50};
    // From 60 to 100 in steps of 40 gives exactly two points, index 0 and index 1.
    plan.sweep = Sweep{Sweep::Variable::Porosity, 60, 100, 40};
    plan.seed = 3;
    plan.version = ProgramVersion();
    return plan;
}

// Replica k of the point as its lattice seed makes it: its seeds, pore fractions and
// percolation. One that percolates ran the point's ticks and was steady, with no estimate yet.
ReplicaOutcome SeededReplica(const ResearchPlan& plan, const ResearchPoint& point, int k) {
    ReplicaOutcome r;
    r.seeds = plan.Seeds(point.settings, k);
    const ReplicaLattice seeded = SeedReplicaLattice(plan, point.settings, 0, r.seeds.lattice);
    r.percolates = seeded.percolates;
    r.realisedPorosity = seeded.porosities.realised;
    r.connectedPorosity = seeded.porosities.connected;
    if (r.percolates) {
        r.ticks = point.ticks;
        r.steady = true;
    }
    return r;
}

// The JSON line of a point of one replica that ran `ticks` ticks, under --ticks auto when that
// is its expected length, else under --ticks.
JsonLine PointLine(ResearchPlan plan, int index, std::int64_t ticks) {
    if (ticks != ExpectedTicks(plan.Settings(index))) {
        plan.ticks = ticks;
    }
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    point.ticks = ticks;
    point.replicas = {SeededReplica(plan, point, 0)};
    return {"part-" + std::to_string(index) + ":1", PointJson(ReportPoint(plan, point))};
}

TEST(Merge, EveryPointRanTheSameTicksOrEachItsExpectedLength) {
    const ResearchPlan plan = TwoPointPlan();
    ASSERT_EQ(plan.Ticks(0), 2070);
    ASSERT_EQ(plan.Ticks(1), 570);

    // The lines are handed over in reverse, so the checks below also show that merged points are
    // put back in index order.
    const MergedRun expected = MergePointLines({PointLine(plan, 1, 570), PointLine(plan, 0, 2070)});
    ASSERT_EQ(expected.error, "");
    // Each point ran its own expected length, so the merged plan has no fixed number and stays
    // automatic.
    EXPECT_EQ(expected.plan.ticks, std::nullopt);
    ASSERT_EQ(expected.points.size(), 2u);
    EXPECT_EQ(expected.points[0].ticks, 2070);

    const MergedRun fixed = MergePointLines({PointLine(plan, 0, 600), PointLine(plan, 1, 600)});
    ASSERT_EQ(fixed.error, "");
    // 600 is the expected length of neither point, so it can only have been fixed.
    EXPECT_EQ(fixed.plan.ticks, 600);

    struct Case {
        std::int64_t first;
        std::int64_t second;
    };
    // The three ways to disagree: only the first point at its expected length, only the second,
    // and two different fixed lengths. The error names the second line, as that is where the
    // disagreement shows.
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
    for (const Case& c : {Case{"rows", [](ResearchPlan& p) { p.base.rows = 2049; }},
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

// The plan of ThreeReplicaPoint: three replicas with the mean-field reference, point 0 at 41 %.
ResearchPlan ThreeReplicaPlan() {
    ResearchPlan plan = TwoPointPlan();
    plan.sweep = Sweep{Sweep::Variable::Porosity, 41, 81, 40};
    plan.seed = 5;
    plan.replicas = 3;
    plan.reference = true;
    return plan;
}

// Point 0 on 12 x 24 at porosity 41 %, where of the three replicas seed 5 gives, the first two
// percolate and the third does not.
ResearchPoint ThreeReplicaPoint(const ResearchPlan& plan) {
    ResearchPoint point;
    point.index = 0;
    point.settings = plan.Settings(0);
    point.ticks = ExpectedTicks(point.settings);
    const double values[2][5] = {{0.125, 0.25, 0.5, 0.375, 0.1875}, {0.1, 0.2, 0.4, 0.35, 0.15}};
    for (int k = 0; k < 3; ++k) {
        ReplicaOutcome& r = point.replicas.emplace_back(SeededReplica(plan, point, k));
        EXPECT_EQ(r.percolates, k < 2) << "replica " << k;
        if (r.percolates) {
            r.exits = 40 + k;
            std::tie(r.running, r.flux, r.timeLag, r.concentration, r.reference) =
                std::tuple(values[k][0], values[k][1], values[k][2], values[k][3], values[k][4]);
        }
    }
    return point;
}

TEST(Merge, ReadsBackExactlyWhatItWrote) {
    ResearchPlan plan = ThreeReplicaPlan();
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
    const ResearchPlan plan = ThreeReplicaPlan();
    const ResearchPoint point = ThreeReplicaPoint(plan);
    const std::string line = PointJson(ReportPoint(plan, point));
    const auto seed = [&point](int k, bool walk) {
        const ReplicaSeeds& s = point.replicas[static_cast<std::size_t>(k)].seeds;
        return std::to_string(walk ? s.walk : s.lattice);
    };
    const std::string notTicked = "\"percolates\":false,\"ticks\":0,\"exits\":0";
    const std::string ticked = "\"ticks\":" + std::to_string(point.ticks) + ",\"exits\":41";
    const std::string realised =
        "\"realisedPorosity\":" + JsonNumber(*point.replicas[0].realisedPorosity) + ",";
    // At most a cross-section of 12 cells each tick, once the 15 columns of the specimen are
    // crossed.
    const std::int64_t mostExits = (point.ticks - 15) * 12;
    const std::string longKey(100, 'k');
    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    const Case cases[] = {
        {"\"latticeSeed\":" + seed(0, false), "\"latticeSeed\":1", "« latticeSeed » (réplique 0)"},
        {"\"walkSeed\":" + seed(1, true), "\"walkSeed\":2", "« walkSeed » (réplique 1)"},
        {"\"replica\":1", "\"replica\":7", "« replica » (réplique 1)"},
        {ticked, "\"ticks\":560,\"exits\":41", "« ticks » (réplique 1)"},
        {"\"exits\":41", "\"exits\":" + std::to_string(mostExits + 1), "« exits » (réplique 1)"},
        {"\"connectedPorosity\":0,\"runningEstimate\":null",
         "\"connectedPorosity\":0,\"runningEstimate\":0.3", "ne percole pas"},
        {"\"version\":\"" + plan.version + "\"", "\"version\":\"1.0 b\"", "« version »"},
        {"\"version\":\"" + plan.version + "\"", "\"version\":7", "« version »"},
        {"\"connectedPorosity\":0,", "\"connectedPorosity\":0.5,",
         "connectedPorosity » ne sont pas les fractions poreuse et connectée d'un réseau "
         "(réplique 2)"},
        {realised, "\"realisedPorosity\":1.5,", "« realisedPorosity »"},
        {realised, "\"realisedPorosity\":null,", "« realisedPorosity »"},
        // A fraction, but not the one of the replica's lattice.
        {realised, "\"realisedPorosity\":0.5,",
         "« realisedPorosity », « connectedPorosity » et "
         "« percolates » (réplique 0) ne sont pas ceux du "
         "réseau de sa graine"},
        {notTicked, "\"percolates\":false,\"ticks\":0,\"exits\":5", "ne percole pas"},
        {"\"fluxEstimate\":0.25", "\"fluxEstimate\":0.5", "« fluxEstimate »"},
        {"\"runningEstimate\":{\"n\":2", "\"runningEstimate\":{\"n\":3", "« runningEstimate »"},
        {"\"percolatingReplicas\":2", "\"percolatingReplicas\":3", "« percolatingReplicas »"},
        {"\"tortuosityFactorConnected\":{\"running\":{\"n\":2",
         "\"tortuosityFactorConnected\":{\"running\":{\"n\":3", "« tortuosityFactorConnected »"},
        {"\"percolates\":true,\"percolatingReplicas\"",
         "\"percolates\":false,\"percolatingReplicas\"", "« percolates »"},
        {"\"porosity\":41", "\"porosity\":90", "« porosity »"},
        {"\"value\":41", "\"value\":60", "« value »"},
        {"\"points\":2", "\"points\":3", "« points »"},
        // Keys given twice, which one reader takes from the first and another from the last,
        // and keys this program does not write, at every level of the line.
        {"\"seed\":5,", "\"seed\":5,\"seed\":6,", "clé « seed » en double"},
        {"\"exits\":41", "\"exits\":41,\"exits\":7", "clé « exits » en double (réplique 1)"},
        {"\"seed\":5,", "\"seed\":5,\"seeds\":5,", "clé « seeds » inconnue"},
        {"\"replica\":1,", "\"replica\":1,\"note\":\"\",", "clé « note » inconnue (réplique 1)"},
        {"\"step\":40}", "\"step\":40,\"by\":1}", "clé « by » inconnue dans « sweep »"},
        {"\"seed\":5,", "\"" + longKey + "\":0,\"seed\":5,",
         "clé « " + longKey.substr(0, 40) + "… » inconnue"},
    };
    for (const Case& c : cases) {
        std::string tampered = line;
        const auto at = tampered.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        tampered.replace(at, c.from.size(), c.to);
        const MergedRun merged = MergePointLines({{"part-1.jsonl:4", tampered}});
        EXPECT_NE(merged.error.find("part-1.jsonl:4 : "), std::string::npos) << merged.error;
        EXPECT_NE(merged.error.find(c.mentioned), std::string::npos)
            << c.to << ": " << merged.error;
    }

    std::string most = line;
    most.replace(most.find("\"exits\":41"), 10, "\"exits\":" + std::to_string(mostExits));
    EXPECT_EQ(ReadPointJson(most).error, "");
}

// Two replicas' measured values swapped, their seeds kept: the summaries agree with the runs
// still, but each replica's pore fractions are no longer those of its own lattice.
TEST(Merge, RefusesPorositiesThatAreNotThoseOfTheReplicasSeed) {
    const ResearchPlan plan = ThreeReplicaPlan();
    ResearchPoint point = ThreeReplicaPoint(plan);
    ReplicaOutcome& first = point.replicas[0];
    ReplicaOutcome& second = point.replicas[1];
    ASSERT_NE(first.connectedPorosity, second.connectedPorosity);
    std::swap(first.realisedPorosity, second.realisedPorosity);
    std::swap(first.connectedPorosity, second.connectedPorosity);
    const MergedRun merged =
        MergePointLines({{"part-1.jsonl:1", PointJson(ReportPoint(plan, point))}});
    EXPECT_NE(merged.error.find("(réplique 0) ne sont pas ceux du réseau de sa graine"),
              std::string::npos)
        << merged.error;
}

// On a specimen the replicas share one lattice: merge reads the line back, the lattice's values
// summarised once and the percolation a verdict, and refuses a replica whose lattice values
// are not replica 0's.
TEST(Merge, OnASpecimenEveryReplicaHasTheLatticesValues) {
    ResearchPlan plan = ThreeReplicaPlan();
    ResearchPoint point = ThreeReplicaPoint(plan);
    plan.specimenPath = "s.png";
    const ReplicaOutcome& first = point.replicas[0];
    for (int k = 0; k < 3; ++k) {
        ReplicaOutcome& r = point.replicas[static_cast<std::size_t>(k)];
        r.seeds = plan.Seeds(point.settings, k);
        std::tie(r.percolates, r.ticks, r.steady, r.exits) =
            std::tuple(true, point.ticks, true, 40);
        std::tie(r.realisedPorosity, r.connectedPorosity, r.reference, r.flux) = std::tuple(
            first.realisedPorosity, first.connectedPorosity, first.reference, 0.25 + 0.01 * k);
    }
    const std::string connected = "\"connectedPorosity\":" + JsonNumber(*first.connectedPorosity);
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
             Case{connected, "\"connectedPorosity\":0.4", "« connectedPorosity » (réplique 1)"},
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

// --direction all on a volume of 3 layers: two shared-lattice replicas without a walk, and the
// reference along x (the replicas'), y and z, the anisotropy 0.125 / 0.0625 = 2.
ResearchPlan AxesPlan() {
    ResearchPlan plan = TwoPointPlan();
    plan.base.layers = 3;
    plan.base.moves = 6;
    plan.sweep = Sweep{Sweep::Variable::Ions, 20, 40, 20};
    plan.replicas = 2;
    plan.ticks = 0;
    plan.reference = true;
    plan.specimenPath = "v.tif";
    for (const FlowDirection axis : {FlowDirection::X, FlowDirection::Y, FlowDirection::Z}) {
        plan.axes.push_back({axis, nullptr, std::nullopt});
    }
    return plan;
}

ResearchPoint AxesPoint(const ResearchPlan& plan, int index) {
    ResearchPoint point;
    point.index = index;
    point.settings = plan.Settings(index);
    for (int k = 0; k < plan.replicas; ++k) {
        ReplicaOutcome& r = point.replicas.emplace_back();
        r.seeds = plan.Seeds(point.settings, k);
        std::tie(r.percolates, r.realisedPorosity, r.connectedPorosity, r.reference) =
            std::tuple(true, 0.5, 0.375, 0.125);
    }
    point.axes = {{FlowDirection::X, true, 0.375, 0.125},
                  {FlowDirection::Y, true, 0.25, 0.0625},
                  {FlowDirection::Z, true, 0.3125, 0.09375}};
    return point;
}

// The axes of a line read back as written, a sweep's points merged with them; a line whose
// axes were edited is refused with the key, and the axis, it got wrong.
TEST(Merge, EveryAxisReadsBackAndAnEditedOneIsRefused) {
    const ResearchPlan plan = AxesPlan();
    const std::string line = PointJson(ReportPoint(plan, AxesPoint(plan, 0)));
    const std::string y = line.substr(line.find("\"y\":"));
    const std::string z = line.substr(line.find("\"z\":"));
    const std::string yAxis = y.substr(0, y.size() - z.size() - 1);
    const std::string zAxis = z.substr(0, z.find("},\"anisotropy\""));
    EXPECT_EQ(zAxis.rfind("\"z\":{\"percolates\":true,\"connectedPorosity\":0.3125,"
                          "\"referenceCoefficient\":0.09375,",
                          0),
              0u)
        << zAxis;
    EXPECT_NE(line.find("},\"anisotropy\":2,"), std::string::npos) << line;
    const ReadPoint read = ReadPointJson(line);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.point.axes, AxesPoint(plan, 0).axes);
    EXPECT_EQ(PointJson(ReportPoint(read.plan, read.point)), line);
    const MergedRun merged =
        MergePointLines({{"b:1", PointJson(ReportPoint(plan, AxesPoint(plan, 1)))}, {"a:1", line}});
    ASSERT_EQ(merged.error, "");
    ASSERT_EQ(merged.points.size(), 2u);
    EXPECT_EQ(merged.points[1].axes, AxesPoint(plan, 1).axes);

    // A point of the same run along x only is of another run.
    ResearchPlan alongX = plan;
    alongX.axes.clear();
    ResearchPoint pointAlongX = AxesPoint(alongX, 1);
    pointAlongX.axes.clear();
    const MergedRun mixed =
        MergePointLines({{"a:1", line}, {"b:1", PointJson(ReportPoint(alongX, pointAlongX))}});
    EXPECT_NE(mixed.error.find("b:1 : ce point n'appartient pas au même essai"), std::string::npos)
        << mixed.error;

    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    const Case cases[] = {
        {"\"x\":{\"percolates\":true,\"connectedPorosity\":0.375,\"referenceCoefficient\":0.125",
         "\"x\":{\"percolates\":true,\"connectedPorosity\":0.375,\"referenceCoefficient\":0.25",
         "« axes.x » n'est pas le réseau des répliques"},
        {"\"referenceCoefficient\":0.0625", "\"referenceCoefficient\":0.07",
         "« relativeDiffusivity » dans « axes.y » ne concorde pas"},
        {"\"anisotropy\":2", "\"anisotropy\":1.5", "« anisotropy » ne concorde pas"},
        {yAxis + "," + zAxis, zAxis + "," + yAxis,
         "« axes » n'a pas les axes de l'éprouvette dans l'ordre"},
        {"," + zAxis, "", "« axes » n'a pas un objet par axe de l'éprouvette"},
        {"\"y\":{\"percolates\":true", "\"y\":{\"percolates\":false",
         "« connectedPorosity », « percolates » et « referenceCoefficient » dans « axes.y » "
         "ne sont pas ceux d'un réseau"},
        {"\"z\":{", "\"z\":{\"note\":1,", "clé « note » inconnue dans « axes.z »"},
        {"\"axes\":{\"x\":", "\"axis\":{\"x\":", "clé « axis » inconnue"},
    };
    for (const Case& c : cases) {
        std::string tampered = line;
        const auto at = tampered.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        tampered.replace(at, c.from.size(), c.to);
        const MergedRun refused = MergePointLines({{"part-1.jsonl:1", tampered}});
        EXPECT_NE(refused.error.find("part-1.jsonl:1 : " + c.mentioned), std::string::npos)
            << c.to << ": " << refused.error;
    }
}

// The shards of a sweep of quarter percents, one line each, in any order: grouped by point,
// their values exact, and read back as written; a value off the hundredths is refused.
TEST(Merge, MergesTheShardsOfAFractionalSweep) {
    ResearchPlan plan = TwoPointPlan();
    // The bounds and step are in hundredths: 40 to 41 % by 0.25, which is 100 / 25 + 1 = 5 points.
    plan.sweep = MakeSweep(Sweep::Variable::Porosity, 4000, 4100, 25);
    ASSERT_EQ(plan.PointCount(), 5);
    std::vector<JsonLine> lines;
    // The repeated line is identical to the first, so it is accepted and point 3 still appears
    // once in the result.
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
        // Seeds follow from the plan's seed, the point's settings and the replica number, so
        // shards run separately agree with one full run.
        EXPECT_EQ(point.replicas.at(0).seeds, DeriveReplicaSeeds(3, point.settings, 0));
    }
    // The fourth index in the list above is 1, hence 40 + 0.25 = 40.25 %.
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
    // 59.755 is finer than a hundredth and is refused by itself. 59.5 is a valid share, but it
    // means porosity 40.5 where the sweep puts 40.25 at point 1, so the message speaks of the
    // sweep instead.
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
    // Both points ran 600 ticks, so the version is all that sets the two plans apart.
    const MergedRun mixed = MergePointLines({PointLine(plan, 0, 600), PointLine(other, 1, 600)});
    EXPECT_NE(mixed.error.find("version"), std::string::npos) << mixed.error;
}

// A line of MaxMergeLineBytes is read, one byte more is refused with its file and line; blank
// lines are left out but counted. The file is sparse: its zeros take no room on the disk.
TEST(MergeInputs, ReadLinesUpToTheLongestWithTheirFileAndLine) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() /
                          ("quellane-merge-inputs-" + std::to_string(::getpid()) + ".jsonl");
    std::ofstream(path, std::ios::binary) << "\n";
    fs::resize_file(path, 1 + MaxMergeLineBytes);
    std::ofstream(path, std::ios::binary | std::ios::app) << "\n";

    std::vector<JsonLine> lines;
    EXPECT_EQ(ReadMergeInputs({path.string()}, lines), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].where, path.string() + ":2");
    EXPECT_EQ(lines[0].text.size(), MaxMergeLineBytes);

    fs::resize_file(path, 2 + 2 * MaxMergeLineBytes + 1);
    lines.clear();
    const std::string error = ReadMergeInputs({path.string()}, lines);
    EXPECT_EQ(error, path.string() +
                         ":3 : ligne de plus de 64 Mio, plus longue que toute ligne de "
                         "point");
    fs::remove(path);
}

// The longest line a run can write fits under MaxMergeLineBytes: the most replicas, each with
// every value at its longest.
TEST(MergeInputs, TheLongestLineOfARunFitsUnderTheLimit) {
    ResearchPlan plan = ThreeReplicaPlan();
    plan.replicas = RunLimits::MaxReplicas;
    plan.cellSize = 1e-6;
    ResearchPoint point = ThreeReplicaPoint(plan);
    ReplicaOutcome longest = point.replicas[0];
    longest.seeds = {4294967295u, 4294967295u};
    longest.ticks = RunLimits::MaxTicks;
    longest.exits = 9007199254740991;
    for (const ReplicaValue& value : ReplicaValues()) {
        if (value.stored != nullptr) {
            longest.*value.stored = -1.2345678901234567e-300;
        }
    }
    point.replicas.assign(static_cast<std::size_t>(plan.replicas), longest);
    const std::string line = PointJson(ReportPoint(plan, point));
    EXPECT_LT(line.size(), MaxMergeLineBytes) << line.size();
    // Read as a whole: what refuses it is the first replica's made-up values.
    EXPECT_NE(ReadPointJson(line).error.find("(réplique 0)"), std::string::npos);
}

// A line of the longest length holds no more values than the longest line of a run: beyond
// them the tree would take some hundred bytes a value, gigabytes for "[0,0,...".
TEST(MergeInputs, ALineOfMoreValuesThanARunWritesIsRefused) {
    std::string line = "{\"runs\":[0";
    for (int k = 1; k < 2000000; ++k) {
        line += ",0";
    }
    line += "]}";
    EXPECT_NE(ReadPointJson(line).error.find("ce n'est pas un objet JSON d'au plus "),
              std::string::npos)
        << ReadPointJson(line).error;
}

TEST(JsonReader, ReadsNumbersAsJsonWritesThem) {
    EXPECT_EQ(ParseJson("[-0.5,2e-3,7]")->items.at(1).number, 0.002);
    // The C conversion functions accept the words for infinity and NaN, but JSON has no such
    // numbers. 1e999 is written correctly but is too large for a double, and it is refused rather
    // than turned into infinity.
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
    // Member order in an object is ignored, order in an array is not, and 1 equals 1.0 as a
    // number. In the pair with "a" twice, both objects have two members and each one on the left
    // is found on the right, so a comparison in one direction only would wrongly call them the
    // same.
    for (const Case& c :
         {Case{"{\"a\":1,\"b\":[1,null]}", "{\"b\":[1,null],\"a\":1.0}", true},
          Case{"[1,2]", "[2,1]", false}, Case{"{\"a\":1}", "{\"a\":1,\"b\":1}", false},
          Case{"{\"a\":1,\"a\":1}", "{\"a\":1,\"b\":1}", false}, Case{"null", "false", false},
          Case{"\"1\"", "1", false}}) {
        EXPECT_EQ(SameJson(*ParseJson(c.a), *ParseJson(c.b)), c.same) << c.a << " " << c.b;
    }
}

}  // namespace

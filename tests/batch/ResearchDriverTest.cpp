// Research runs of the real program: replicas, sweeps, their files, and merging split runs.

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "research/BatchRun.h"
#include "research/JsonReader.h"
#include "research/ReplicaSeeds.h"
#include "tests/batch/DriverFixture.h"
#include "tests/specimen/ImageFixtures.h"

namespace {

using namespace batch_test;

// A small lattice, a short run: porosity 0 never percolates, 100 always does.
const std::vector<std::string> SmallSweep = {
    "--rows",     "12", "--columns",   "24",      "--ticks",          "600", "--seed", "20261222",
    "--replicas", "4",  "--reference", "--sweep", "porosity=0:100:50"};

// Takes the base list by value, so shared constants such as SmallSweep stay as they are and each
// caller gets its own copy with the extra options at the end. Tests add one option at a time this
// way, which keeps two runs equal except for the option under test.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Only '\n' closes a line, so "a\nb\n" gives {"a", "b"} and an empty text gives an empty list, on
// which the callers' `.at(0)` throws. A tail without a line end is left out of the result and
// recorded as a failure, since the program's output is expected to be whole lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    EXPECT_TRUE(line.empty()) << "text does not end with a line end";
    return lines;
}

// The failure is recorded without stopping the test, because a function that returns a value
// cannot use a fatal gtest assertion. The caller then goes on with a default JsonValue, so later
// lookups in it may fail too: the first reported failure, which prints the line, is the one to
// read.
JsonValue ParsedLine(const std::string& line) {
    const std::optional<JsonValue> value = ParseJson(line);
    EXPECT_TRUE(value) << line;
    return value.value_or(JsonValue{});
}

// A missing key and a key of another kind both record a failure that names the key. Only the
// missing key returns -1.0. With a wrong kind the value's `number` member is returned as it
// stands, so an equality between two such results means nothing once this check has failed.
double Number(const JsonValue& object, const std::string& key) {
    const JsonValue* value = object.Find(key);
    EXPECT_TRUE(value != nullptr && value->kind == JsonValue::Kind::Number) << key;
    return value != nullptr ? value->number : -1.0;
}

TEST(ReplicaSeeds, FollowTheDocumentedRule) {
    // Computed from the rule as the README states it, outside this program.
    const ReplicaSeeds seeds = DeriveReplicaSeeds(20261222, SimSettings{12, 24, 40, 30}, 3);
    // These are fixed values, not ones recomputed here: any change to how the seeds are derived
    // breaks them, and would also change the results of every run repeated from its seed. Two
    // different settings and replica indices, 3 and 0, are checked so that a constant or an
    // ignored input cannot pass.
    EXPECT_EQ(seeds.lattice, 2210929521u);
    EXPECT_EQ(seeds.walk, 1502670419u);
    const ReplicaSeeds first = DeriveReplicaSeeds(1, SimSettings{70, 80, 40, 70}, 0);
    EXPECT_EQ(first.lattice, 1440623179u);
    EXPECT_EQ(first.walk, 3602121209u);
}

// A whole porosity keeps its seeds however it is reached; each hundredth has seeds of its own.
TEST(ReplicaSeeds, AFractionalPorosityHasSeedsOfItsOwn) {
    // The fourth member is the solid percentage, so this starts at porosity 100. 7000 hundredths
    // is porosity 70, hence 30 % solid, and must give the same seeds as settings built directly
    // with 30.
    SimSettings whole = {70, 80, 40, 0};
    whole.SetPorosityHundredths(7000);
    EXPECT_EQ(DeriveReplicaSeeds(1, whole, 0),
              DeriveReplicaSeeds(1, SimSettings{70, 80, 40, 30}, 0));
    // Gathers both seeds of six porosities, twelve numbers in all. Two of the porosities, 6999 and
    // 7001, lie one hundredth either side of 7000, where a derivation that rounded to whole
    // percents would give repeated seeds.
    std::vector<std::uint32_t> seeds;
    for (const int porosity : {7000, 6999, 7001, 7025, 7050, 7100}) {
        SimSettings s = whole;
        s.SetPorosityHundredths(porosity);
        const ReplicaSeeds derived = DeriveReplicaSeeds(1, s, 0);
        seeds.insert(seeds.end(), {derived.lattice, derived.walk});
    }
    // adjacent_find sees only neighbours, so the sort is what brings equal seeds together. The
    // check covers all twelve at once: a lattice seed equal to a walk seed fails it as well as two
    // equal lattice seeds.
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

TEST_F(BatchDriver, ReplicasGiveTheSameResultsWhateverTheJobs) {
    // The run with one job is the reference for the others. The sweep 0:100:50 has the points 0,
    // 50 and 100, hence three JSON lines, with 4 replicas each.
    const Outcome one = Run(With(SmallSweep, {"--json", "--jobs", "1"}));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.out).size(), 3u);
    // The outputs are compared as whole strings, so the order of the points and of the replicas
    // within them must not depend on which job ends first. Two jobs divide the 4 replicas of a
    // point evenly and seven do not.
    for (const char* jobs : {"2", "7"}) {
        const Outcome many = Run(With(SmallSweep, {"--json", "--jobs", jobs}));
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.out, one.out) << jobs << " jobs";
    }
}

TEST_F(BatchDriver, EachReplicaIsThePlainRunOfItsTwoSeeds) {
    // Wide and long enough for the program's own estimate, which needs 31 samples.
    const Outcome research = Run({"--rows", "12", "--columns", "40", "--porosity", "100", "--ticks",
                                  "1000", "--seed", "20261222", "--replicas", "4", "--json"});
    ASSERT_EQ(research.status, 0) << research.err;
    const JsonValue point = ParsedLine(Lines(research.out).at(0));
    // The pointer leads into `point`, which must stay alive and unchanged while the runs are read.
    // The size is checked first with a fatal assertion, so the loop cannot pass by going over too
    // few runs.
    const JsonValue* runs = point.Find("runs");
    ASSERT_TRUE(runs != nullptr && runs->items.size() == 4u);
    for (const JsonValue& run : runs->items) {
        // The reader holds numbers as double, which is exact for 32-bit seeds. The cast to an
        // integer is needed because std::to_string of a double would add six decimals, as in
        // 2210929521.000000, and that is not the seed as the option was written.
        const auto lattice = static_cast<long long>(Number(run, "latticeSeed"));
        const auto walk = static_cast<long long>(Number(run, "walkSeed"));
        // The same settings without --replicas, with the two seeds of the replica given
        // explicitly. The walk seed has to be passed as well: with --seed alone the run would have
        // no reason to repeat this replica's walk.
        const Outcome plain =
            Run({"--rows", "12", "--columns", "40", "--porosity", "100", "--ticks", "1000",
                 "--seed", std::to_string(lattice), "--walk-seed", std::to_string(walk), "--json"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const JsonValue single = ParsedLine(Lines(plain.out).at(0));
        // Exact equality is meant: both runs do the same arithmetic from the same seeds, so a
        // tolerance would only hide a difference between the two paths. The replica's value is
        // named runningEstimate, while the plain run calls the same number coefficient.
        EXPECT_EQ(Number(single, "exits"), Number(run, "exits"));
        EXPECT_EQ(Number(single, "coefficient"), Number(run, "runningEstimate"));
    }
}

// A sweep of half percents, whole and split point by point: the same bytes once merged, its
// values with their decimals in the CSV, the JSON and the plot, and each replica the plain run
// of its seeds at its fractional porosity.
TEST_F(BatchDriver, AFractionalSweepSplitAndMergedIsTheWholeRun) {
    // From 60 to 61 in steps of 0.5 there are three points, 60, 60.5 and 61. The middle one is the
    // fractional case, between two whole ones that must still be written without decimals.
    const std::vector<std::string> sweep = {"--rows",     "12",  "--columns", "24",
                                            "--ticks",    "600", "--seed",    "5",
                                            "--replicas", "2",   "--sweep",   "porosity=60:61:0.5"};
    const Outcome whole = Run(With(sweep, {"--json", "--out", (dir / "whole.csv").string(),
                                           "--plot", (dir / "whole.svg").string()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> merge = {"merge",  "--json",
                                      "--out",  (dir / "merged.csv").string(),
                                      "--plot", (dir / "merged.svg").string()};
    // The parts are made and passed to merge in the order 1, 2, 0, so merge has to order them by
    // the point index they carry and not by the order of its arguments.
    for (const char* point : {"1", "2", "0"}) {
        const fs::path part = dir / (std::string("part-") + point + ".jsonl");
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before merge opens it. Binary mode keeps the bytes as they are, as the
        // merged output is compared byte for byte.
        std::ofstream(part, std::ios::binary) << Run(With(sweep, {"--json", "--point", point})).out;
        merge.push_back(part.string());
    }
    const Outcome merged = Run(merge);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(ReadFile(dir / "merged.csv"), ReadFile(dir / "whole.csv"));
    EXPECT_EQ(ReadFile(dir / "merged.svg"), ReadFile(dir / "whole.svg"));

    const std::vector<std::string> csv = Lines(ReadFile(dir / "whole.csv"));
    ASSERT_EQ(csv.size(), 4u);
    // The prefix reads point 1, 12 rows, 24 columns, 40 % ions, porosity 60.5, solid 39.5, seed 5
    // and 600 ticks. The comma that ends it matters: without it a ticks value such as 6000 would
    // match too.
    EXPECT_EQ(csv[2].rfind("1,12,24,40,60.5,39.5,5,600,", 0), 0u) << csv[2];
    EXPECT_EQ(csv[3].rfind("2,12,24,40,61,39,5,600,", 0), 0u) << csv[3];
    // The plot writes the decimal with a comma, the result line below with a point. Both forms are
    // pinned, so a shared formatter cannot change one through the other.
    EXPECT_NE(ReadFile(dir / "whole.svg").find(">60,5</text>"), std::string::npos);
    EXPECT_NE(Run(sweep).out.find("porosité 60.5 % : "), std::string::npos);

    const JsonValue half = ParsedLine(Lines(whole.out).at(1));
    EXPECT_EQ(Number(half, "value"), 60.5);
    EXPECT_EQ(Number(half, "solidPercent"), 39.5);
    // `half` is a named value, so the members reached through Find stay valid for the whole loop.
    // Each replica is then run alone at porosity 60.5 with its two seeds, and must agree on the
    // realised porosity as well as on the exits.
    for (const JsonValue& run : half.Find("runs")->items) {
        const Outcome plain = Run(
            {"--rows", "12", "--columns", "24", "--porosity", "60.5", "--ticks", "600", "--json",
             "--seed", std::to_string(static_cast<long long>(Number(run, "latticeSeed"))),
             "--walk-seed", std::to_string(static_cast<long long>(Number(run, "walkSeed")))});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const JsonValue single = ParsedLine(Lines(plain.out).at(0));
        EXPECT_EQ(Number(single, "solidPercent"), 39.5);
        EXPECT_EQ(Number(single, "realisedPorosity"), Number(run, "realisedPorosity"));
        EXPECT_EQ(Number(single, "exits"), Number(run, "exits"));
    }
}

TEST_F(BatchDriver, SweepWritesOneCsvLineAndOneJsonObjectPerPoint) {
    const fs::path csv = dir / "sweep.csv";
    const fs::path svg = dir / "sweep.svg";
    const Outcome outcome =
        Run(With(SmallSweep, {"--json", "--out", csv.string(), "--plot", svg.string()}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const std::vector<std::string> csvLines = Lines(ReadFile(csv));
    ASSERT_EQ(csvLines.size(), 4u);
    EXPECT_EQ(csvLines[0].rfind("point,rows,columns,ionPercent,porosity,", 0), 0u);
    // Counting commas is enough because the fields hold none: a line with n commas has n + 1
    // fields. A value that is absent must still keep its comma, or its line would come out shorter
    // than the heading.
    const auto fields = [](const std::string& line) {
        return std::count(line.begin(), line.end(), ',') + 1;
    };
    // Comparing each line with the heading matters most for the point at porosity 0, where many
    // columns are empty: a skipped column would shift all those after it, and the file would still
    // look well formed.
    for (const std::string& line : csvLines) {
        EXPECT_EQ(fields(line), fields(csvLines[0])) << line;
    }
    // No replica percolates at porosity 0: probability 0, Wilson interval 0 to 0.4899 for 0 of 4.
    EXPECT_EQ(
        csvLines[1].rfind("0,12,24,40,0,100,20261222,600,false,4,0,0,0,0,0.4898908364545973," +
                              std::string(QUELLANE_VERSION) + ",4,0,0,0,0,4,0,0,0,0,0,,,,,",
                          0),
        0u)
        << csvLines[1];

    // Lines are numbered from 0 in point order, and the porosity follows from the index: 50 × 0,
    // 50 × 1, 50 × 2. The keys looked up below must be present on all three lines, also where
    // their value is null.
    const std::vector<std::string> jsonLines = Lines(outcome.out);
    ASSERT_EQ(jsonLines.size(), 3u);
    for (std::size_t i = 0; i < jsonLines.size(); ++i) {
        const JsonValue point = ParsedLine(jsonLines[i]);
        EXPECT_EQ(Number(point, "point"), static_cast<double>(i));
        EXPECT_EQ(Number(point, "points"), 3.0);
        EXPECT_EQ(Number(point, "porosity"), 50.0 * static_cast<double>(i));
        for (const char* key : {"sweep", "percolates", "percolatingReplicas", "runningEstimate",
                                "fluxEstimate", "timeLagEstimate", "measuredConcentration",
                                "referenceCoefficient", "fluxMinusReference", "runs"}) {
            EXPECT_NE(point.Find(key), nullptr) << key;
        }
    }
    // At porosity 0 the estimates are null and not 0, so a reader can tell a lattice that does not
    // percolate from a measured diffusivity of zero. The keys stay present, which is why Find can
    // be dereferenced here.
    const JsonValue blocked = ParsedLine(jsonLines[0]);
    EXPECT_FALSE(blocked.Find("percolates")->boolean);
    EXPECT_EQ(blocked.Find("fluxEstimate")->kind, JsonValue::Kind::Null);
    EXPECT_EQ(blocked.Find("referenceCoefficient")->kind, JsonValue::Kind::Null);
    const JsonValue open = ParsedLine(jsonLines[2]);
    EXPECT_TRUE(open.Find("percolates")->boolean);
    const JsonValue* flux = open.Find("fluxEstimate");
    ASSERT_EQ(flux->kind, JsonValue::Kind::Object);
    EXPECT_EQ(Number(*flux, "n"), 4.0);
    // Both comparisons are strict, so the interval must have a width: the four replicas have to
    // differ. Replicas that all shared one walk seed would give the same estimate, a zero spread
    // and an interval reduced to its mean.
    EXPECT_LT(Number(*flux, "ciLow"), Number(*flux, "mean"));
    EXPECT_GT(Number(*flux, "ciHigh"), Number(*flux, "mean"));
    // On an open lattice every replica's reference is (3R - 2) / (8R).
    EXPECT_NEAR(Number(*open.Find("referenceCoefficient"), "mean"), 34.0 / 96.0, 1e-9);

    // Reading the file back shows that it was written to its end: it must open with the XML
    // declaration and close with the seven characters of "</svg>" and its line end. The two texts
    // between are those a reader needs, the axis title and the mark for points that do not
    // percolate.
    const std::string plot = ReadFile(svg);
    EXPECT_EQ(plot.rfind("<?xml", 0), 0u);
    EXPECT_NE(plot.find("ne percole pas"), std::string::npos);
    EXPECT_NE(plot.find("Porosité du béton (%)"), std::string::npos);
    EXPECT_EQ(plot.substr(plot.size() - 7), "</svg>\n");
}

TEST_F(BatchDriver, ResultLinesSayWhereThePoreSpaceDoesNotPercolate) {
    // Without --json the same sweep gives one line of text per point, in point order, so lines[0]
    // is porosity 0 and lines[2] is porosity 100.
    const Outcome outcome = Run(SmallSweep);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("porosité 0 % : ne percole pas", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2].rfind("porosité 100 % : D flux ", 0), 0u) << lines[2];
    // With R = 12 rows the open lattice's reference is (3 × 12 − 2) / (8 × 12) = 34 / 96, which is
    // 0.354167 to six decimals. It is the same for the 4 replicas, so their mean has no spread to
    // allow for.
    EXPECT_NE(lines[2].find("D référence 0.354167"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("percole dans 4 répliques sur 4"), std::string::npos) << lines[2];
}

TEST_F(BatchDriver, FluxEstimateOfAnOpenLatticeMeetsTheReference) {
    // Long enough for a steady state: the second half of 6000 ticks on a 16-column specimen.
    const Outcome outcome =
        Run({"--rows", "12", "--columns", "24", "--porosity", "100", "--ticks", "6000", "--seed",
             "5", "--replicas", "8", "--reference", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const JsonValue point = ParsedLine(Lines(outcome.out).at(0));
    const JsonValue& flux = *point.Find("fluxEstimate");
    const double reference = 34.0 / 96.0;
    // The tolerance has two parts: half the confidence interval for the noise between the 8
    // replicas, and 5 % of the reference, about 0.018, for what is left of the bias of a finite
    // run. The seed is fixed, so the outcome is the same from one test run to the next.
    const double halfWidth = Number(flux, "ciHigh") - Number(flux, "mean");
    EXPECT_NEAR(Number(flux, "mean"), reference, halfWidth + 0.05 * reference);
}

TEST_F(BatchDriver, WalkNoneGivesTheLatticesAndTheirReferencesOnlyWhenAskedFor) {
    // 70 x 80 at porosity 45, where most replicas percolate: none ticked, no warning of an
    // unsteady run, and a reference for each one that percolates only with --reference.
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "--reference" : "no reference");
        // Rows, columns and ticks are left to the program's defaults. No --ticks is given, yet the
        // point must report 0 of them, since nothing walks.
        std::vector<std::string> arguments = {
            "--walk", "none", "--porosity", "45", "--seed", "3", "--replicas", "20", "--json"};
        if (reference) {
            arguments.push_back("--reference");
        }
        const Outcome outcome = Run(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const JsonValue point = ParsedLine(Lines(outcome.out).at(0));
        const double percolating = Number(point, "percolatingReplicas");
        // Guards the rest of the test: if few replicas percolated, the counts compared below would
        // say little. Above 10 of 20 there are enough of them for the statistics to be worth
        // checking.
        EXPECT_GT(percolating, 10);
        EXPECT_EQ(point.Find("reference")->boolean, reference);
        if (reference) {
            // Two averages are told apart by their n. The first counts the replicas that
            // percolate, the second all 20, those that do not percolate included. Without
            // --reference both are null.
            EXPECT_EQ(Number(*point.Find("referenceCoefficient"), "n"), percolating);
            EXPECT_EQ(Number(*point.Find("referenceCoefficientAll"), "n"), 20);
        } else {
            EXPECT_EQ(point.Find("referenceCoefficient")->kind, JsonValue::Kind::Null);
            EXPECT_EQ(point.Find("referenceCoefficientAll")->kind, JsonValue::Kind::Null);
        }
        EXPECT_EQ(Number(point, "ticks"), 0);
        EXPECT_EQ(point.Find("fluxEstimate")->kind, JsonValue::Kind::Null);
        // The probability must be the plain ratio, for example 15 / 20 = 0.75 with 15 replicas
        // percolating. Both sides are the same division of doubles, so exact equality holds.
        EXPECT_EQ(Number(*point.Find("percolationProbability"), "value"), percolating / 20);
        EXPECT_EQ(Number(*point.Find("connectedPorosity"), "n"), 20);
    }
}

TEST_F(BatchDriver, CellSizeGivesEachDiffusivityInSquareMetresPerSecond) {
    // A tick of 0.375 x (1e-6 m)² / 2.03e-9 m²/s: chloride's free diffusivity is D0.
    const Outcome outcome =
        Run({"--rows", "12", "--columns", "24", "--porosity", "100", "--ticks", "3000", "--seed",
             "5", "--replicas", "3", "--reference", "--json", "--cell-size", "1e-6"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const JsonValue point = ParsedLine(Lines(outcome.out).at(0));
    // Worked out, this is 0.375 × 1e-12 / 2.03e-9, about 1.85e-4 s. The factor 0.375 is what the
    // open lattice's (3R − 2) / (8R) tends to as R grows, so the diffusivity of a free walk turns
    // into 2.03e-9 m²/s.
    const double tick = 0.375e-12 / 2.03e-9;
    EXPECT_DOUBLE_EQ(Number(point, "tickSeconds"), tick);
    EXPECT_EQ(Number(point, "freeDiffusivityM2PerS"), 2.03e-9);
    for (const char* estimate : {"flux", "reference", "timeLag"}) {
        SCOPED_TRACE(estimate);
        // For each estimator the value in m²/s must be its own relative diffusivity times the free
        // one. Checking the ratio and not a fixed number keeps this independent of what the walk
        // happened to give with this seed.
        const double relative = Number(*point.Find("relativeDiffusivity")->Find(estimate), "mean");
        EXPECT_DOUBLE_EQ(Number(*point.Find("effectiveDiffusivityM2PerS")->Find(estimate), "mean"),
                         relative * 2.03e-9);
    }
    // The bounds of the interval must be converted along with the mean, so the upper one is taken
    // here: ticks times the duration of one tick.
    EXPECT_DOUBLE_EQ(Number(*point.Find("timeLagSeconds"), "ciHigh"),
                     Number(*point.Find("timeLagTicks"), "ciHigh") * tick);
    // Without --cell-size a tick has no duration, so no key may mention seconds. The search for
    // the bare word covers tickSeconds and timeLagSeconds alike.
    const Outcome without = Run({"--rows", "12", "--columns", "24", "--ticks", "30", "--seed", "5",
                                 "--replicas", "1", "--json"});
    EXPECT_EQ(without.out.find("Seconds"), std::string::npos) << without.out;
}

TEST_F(BatchDriver, BadResearchArgumentExitsTwoAndWritesNothing) {
    const fs::path csv = dir / "out.csv";
    const fs::path svg = dir / "out.svg";
    // Four kinds of refusal: a sweep whose bounds are reversed, a window of zero length, a point
    // chosen with no sweep, and --csv together with replicas. The base arguments are valid in each
    // case, so the last pair is what causes the refusal.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--sweep", "porosity=30:20:5"},
             {"--window", "60:60"},
             {"--point", "3"},
             {"--replicas", "2", "--csv", (dir / "run.csv").string()}}) {
        const Outcome outcome = Run(With(
            {"--ticks", "10", "--seed", "1", "--out", csv.string(), "--plot", svg.string()}, bad));
        EXPECT_EQ(outcome.status, 2) << bad[0];
        EXPECT_TRUE(outcome.out.empty()) << bad[0];
        // One line end means one message per refused run. The directory must also stay empty
        // although --out and --plot are both given, which requires the arguments to be checked
        // before any output file is created.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_TRUE(FilesInDir().empty()) << bad[0];
    }
}

TEST_F(BatchDriver, ResearchFileThatCannotBeWrittenExitsOneBeforeRunning) {
    for (const char* option : {"--out", "--plot"}) {
        // The parent directory "missing" is never created, so the file cannot be opened. The
        // status is 1, that of a run that fails, and not the 2 of a bad argument: the command line
        // itself is well formed. The empty output shows that the failure comes before any result.
        const Outcome outcome =
            Run({option, (dir / "missing" / "f").string(), "--ticks", "10", "--seed", "1"});
        EXPECT_EQ(outcome.status, 1) << option;
        EXPECT_TRUE(outcome.out.empty()) << option;
    }
}

TEST_F(BatchDriver, StandardOutputThatCannotBeWrittenExitsOne) {
    // /dev/full accepts being opened and fails each write for lack of space, so it stands for a
    // full disk. It does not exist on all systems, hence the skip.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const fs::path lines = dir / "lines.jsonl";
    // Run takes the files for standard input and standard output after the arguments. This first
    // run goes to a real file, because the merge case below needs good input for its only failure
    // to be that of its output.
    ASSERT_EQ(Run(With(SmallSweep, {"--json"}), {}, lines).status, 0);
    const std::vector<std::string> plain = {"--seed", "1", "--ticks", "10", "--quiet"};
    // The list goes through the ways of reaching standard output: JSON, result lines, CSV and BMP
    // sent there by "-", and merge. A buffered write may fail only when it is flushed, so the
    // program has to check at the end as well. The plain runs are --quiet and must still report
    // the error.
    for (const std::vector<std::string>& arguments : {With(SmallSweep, {"--json"}),
                                                      SmallSweep,
                                                      With(SmallSweep, {"--out", "-"}),
                                                      {"merge", lines.string()},
                                                      plain,
                                                      With(plain, {"--json"}),
                                                      With(plain, {"--csv", "-"}),
                                                      With(plain, {"--bmp", "-"})}) {
        const Outcome outcome = Run(arguments, {}, "/dev/full");
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
        EXPECT_NE(outcome.err.find("sortie standard"), std::string::npos) << outcome.err;
    }
}

TEST_F(BatchDriver, OutputDashGoesToStandardOutputInPlaceOfTheLines) {
    const fs::path file = dir / "file";
    const std::vector<std::string> plain = {"--seed", "1", "--ticks", "1000"};
    const std::vector<std::string> merge = {"merge", (dir / "lines.jsonl").string()};
    // merge reads this file in two of the cases below, so it is made before the loop. The path is
    // already in the `merge` arguments, but nothing opens it until then.
    ASSERT_EQ(Run(With(SmallSweep, {"--json"}), {}, dir / "lines.jsonl").status, 0);
    struct Case {
        std::vector<std::string> arguments;
        const char* option;
    };
    // Each case is run twice, to a file and to "-", and the two must match byte for byte. Any
    // result line left on standard output would corrupt the CSV, the BMP or the plot. The same
    // file serves all cases: it is read back before the next case overwrites it.
    for (const Case& c :
         {Case{plain, "--csv"}, Case{plain, "--bmp"}, Case{SmallSweep, "--out"},
          Case{SmallSweep, "--plot"}, Case{merge, "--out"}, Case{merge, "--plot"}}) {
        const Outcome toFile = Run(With(c.arguments, {c.option, file.string()}));
        const Outcome toStandardOutput = Run(With(c.arguments, {c.option, "-"}));
        ASSERT_EQ(toFile.status, 0) << c.option << toFile.err;
        EXPECT_EQ(toStandardOutput.status, 0) << c.option << toStandardOutput.err;
        EXPECT_EQ(toStandardOutput.out, ReadFile(file)) << c.option;
        // A program that took "-" as an ordinary name would create such a file in the working
        // directory, and the comparison above would not say why it failed.
        EXPECT_FALSE(fs::exists("-"));
    }
}

TEST_F(BatchDriver, OutOfMemoryNamesWhatItWasAllocating) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // 100000 replicas of 1000 points: results far beyond the limit, on the smallest lattices.
    Outcome outcome;
    {
        // The limit lasts for the inner block only, so it covers the run and is gone before the
        // messages below are built. `outcome` is declared outside for that reason. 512u << 20 is
        // 512 MiB, while 100000 × 1000 results would need 800 MB even at 8 bytes each.
        const AddressSpaceLimit limit(512u << 20);
        outcome = Run({"--replicas", "100000", "--sweep", "rows=1:1000:1", "--ticks", "0", "--seed",
                       "1", "--jobs", "2", "--quiet"});
    }
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // The message must give the two factors and not just the failure, so that the user knows which
    // option to lower.
    EXPECT_NE(outcome.err.find("mémoire insuffisante pour les résultats de 100000 répliques × "
                               "1000 points"),
              std::string::npos)
        << outcome.err;
}

// merge reads regular files and standard input only, none of their lines beyond 64 MiB: neither
// a device nor a FIFO is opened, and a stream without a line feed is read no further than that,
// well within the memory the limit leaves.
TEST_F(BatchDriver, MergeReadsOnlyWhatCanHoldItsLines) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    const fs::path fifo = dir / "fifo";
    // Nothing ever writes to this FIFO. Opening it for reading would block until a writer came, so
    // a program that opened it before checking its type would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        fs::path standardInput;
        std::string mentioned;
    };
    for (const Case& c :
         {Case{{"merge", "/dev/zero"}, {}, "« /dev/zero » n'est pas un fichier"},
          Case{{"merge", fifo.string()}, {}, "fifo » n'est pas un fichier"},
          Case{{"merge", dir.string()}, {}, "n'est pas un fichier ordinaire"},
          Case{{"merge"}, "/dev/zero", "merge : entrée standard:1 : ligne de plus de 64 Mio"}}) {
        Outcome outcome;
        {
            const AddressSpaceLimit limit(512u << 20);
            outcome = Run(c.arguments, c.standardInput);
        }
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << outcome.err;
    }
}

// Ctrl+C at any stage of a reference solve of a large volume, which takes seconds whole,
// ends the program at once with SIGINT's own status, as it ends a walk, and writes nothing.
TEST_F(BatchDriver, CtrlCEndsAReferenceSolveAtOnce) {
    const fs::path out = dir / "points.csv";
    std::vector<std::string> arguments = {QUELLANE_BATCH_PATH, "--walk", "none",      "--reference",
                                          "--layers",          "224",    "--rows",    "224",
                                          "--columns",         "224",    "--seed",    "1",
                                          "--quiet",           "--out",  out.string()};
    // posix_spawn wants an array of writable char pointers closed by a null. These point into the
    // strings of `arguments`, so that vector must not be changed or destroyed while argv is in
    // use.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The program takes SIGINT at its default, whatever whoever started the tests left it at.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // The signal set takes effect only together with the flag set on the next line. Without them
    // an ignored SIGINT would be inherited by the child, for example when the tests run in the
    // background of a script, and the signal sent below would do nothing.
    posix_spawnattr_setsigdefault(&attributes, &interrupt);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // Two delays, so that the signal falls at different stages of the work. A program that looked
    // for the signal only between two stages could pass with one delay and fail with the other.
    for (const auto delay : {std::chrono::milliseconds(200), std::chrono::milliseconds(1500)}) {
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ), 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGINT);
        int status = 0;
        pid_t ended = 0;
        // WNOHANG makes waitpid return 0 while the child still runs and its pid once it has ended,
        // so the loop looks every 10 ms for up to 2 s. steady_clock is used because a change of
        // the system time must not move the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child that outlives the deadline is killed and waited for, so it neither keeps running
        // nor remains as a zombie. `ended` stays 0 on purpose, which makes the check below report
        // the delay that failed.
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_EQ(ended, pid) << "still running 2 s after SIGINT, sent after " << delay.count()
                              << " ms";
        // The status must say that the signal ended the process. An exit with a code such as 130
        // would not satisfy it: a calling shell tells the two apart when it decides whether to
        // stop its script.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_TRUE(FilesInDir().empty());
    }
    posix_spawnattr_destroy(&attributes);
}

// width x height pixels, pore (white) where pore(x, y) is, solid (black) elsewhere.
template <typename Pore>
specimen_test::Picture Picture(int width, int height, Pore pore) {
    specimen_test::Picture picture{width, height, {}};
    // y is the outer loop, so the pixels are stored row by row with x varying fastest. Swapping
    // the loops would transpose the image, which the square or striped patterns of these tests
    // would not always reveal. 65535 is full white on 16 bits, whatever depth the file is later
    // written with.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(specimen_test::Grey(pore(x, y) ? 65535 : 0));
        }
    }
    return picture;
}

// Each replica draws its own microstructure from its lattice seed: the one `generate` draws
// from that seed, so its reference is that of the generated file read as a specimen.
TEST_F(BatchDriver, GeneratedLatticesAreEachReplicasOwnMicrostructure) {
    const std::vector<std::string> study = {"--rows",
                                            "20",
                                            "--columns",
                                            "32",
                                            "--layers",
                                            "20",
                                            "--generate",
                                            "field",
                                            "--correlation",
                                            "2",
                                            "--walk",
                                            "none",
                                            "--reference",
                                            "--replicas",
                                            "3",
                                            "--seed",
                                            "20270103",
                                            "--sweep",
                                            "porosity=40:50:10"};
    // One job gives the reference, five must give the same bytes. As nothing walks here, this is a
    // check on the drawing of the microstructures and on their reference solves, for 2 points of 3
    // replicas.
    const Outcome whole = Run(With(study, {"--json", "--jobs", "1"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Run(With(study, {"--json", "--jobs", "5"})).out, whole.out);
    const fs::path line = dir / "generated.jsonl";
    std::ofstream(line, std::ios::binary) << whole.out;
    EXPECT_EQ(Run({"merge", "--json", line.string()}).out, whole.out);
    std::string edited = whole.out;
    // The pattern is 15 characters long, as is its replacement. find returns the first match, so
    // only the line of point 0 is changed: it now says correlation 3 where point 1 still says 2,
    // and merge must refuse the pair.
    edited.replace(edited.find("\"correlation\":2"), 15, "\"correlation\":3");
    std::ofstream(line, std::ios::binary) << edited;
    EXPECT_EQ(Run({"merge", line.string()}).status, 1);

    const JsonValue point = ParsedLine(Lines(whole.out).at(0));
    std::vector<double> references;
    for (const JsonValue& run : point.Find("runs")->items) {
        // The field is thresholded to the porosity to a cell.
        EXPECT_EQ(Number(run, "realisedPorosity"), 0.4);
        references.push_back(Number(run, "referenceCoefficient"));
    }
    // Two replicas of one point must differ. If they shared one microstructure their references
    // would be equal, and the spread between replicas would measure nothing.
    EXPECT_NE(references[0], references[1]);
    const JsonValue& first = point.Find("runs")->items.front();
    const fs::path image = dir / "replica-0.tif";
    // Draws the file from the first replica's lattice seed with the same porosity and correlation.
    // The size has 23 where the lattice has 32 columns, since the lattice is longer than the
    // specimen it holds.
    const Outcome generated =
        Run({"generate", "field", "--size", "20x23x20", "--porosity", "40", "--correlation", "2",
             "--seed", std::to_string(static_cast<long long>(Number(first, "latticeSeed"))),
             "--out", image.string()});
    ASSERT_EQ(generated.status, 0) << generated.err;
    // The seed given here does not matter: the microstructure comes from the file and nothing
    // walks. There is a single run, so the mean read below is that run's own reference, and it
    // must equal the replica's to the last bit.
    const Outcome specimen = Run(
        {"--specimen", image.string(), "--walk", "none", "--reference", "--seed", "1", "--json"});
    ASSERT_EQ(specimen.status, 0) << specimen.err;
    EXPECT_EQ(Number(*ParsedLine(Lines(specimen.out).at(0)).Find("referenceCoefficient"), "mean"),
              references[0]);
}

// The points of one run share its generator and its survey: a point drawn otherwise, or
// surveyed otherwise, is refused by merge.
TEST_F(BatchDriver, MergeRefusesPointsOfAnotherGeneratorOrSurvey) {
    const std::vector<std::string> drawn = {
        "--rows",     "24",          "--columns", "32", "--layers", "24",      "--walk",
        "none",       "--reference", "--seed",    "3",  "--json",   "--sweep", "ions=20:40:20",
        "--generate", "field"};
    const fs::path image = dir / "field.tif";
    ASSERT_EQ(
        Run({"generate", "field", "--size", "24x23x24", "--seed", "3", "--out", image.string()})
            .status,
        0);
    const std::vector<std::string> surveyed = {"--specimen",  image.string(), "--walk", "none",
                                               "--reference", "--seed",       "3",      "--json",
                                               "--sweep",     "ions=20:40:20"};
    struct Case {
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // In each pair the two files hold points 0 and 1 of a sweep of two, so nothing is missing and
    // no point comes twice. The pairs differ only in the correlation length or in the presence of
    // --subvolumes, which leaves that as the one reason to refuse.
    for (const Case& c : {Case{With(drawn, {"--correlation", "2", "--point", "0"}),
                               With(drawn, {"--correlation", "3", "--point", "1"})},
                          Case{With(surveyed, {"--subvolumes", "8", "--point", "0"}),
                               With(surveyed, {"--point", "1"})}}) {
        const fs::path one = dir / "one.jsonl";
        const fs::path two = dir / "two.jsonl";
        ASSERT_EQ(Run(c.first, {}, one).status, 0);
        ASSERT_EQ(Run(c.second, {}, two).status, 0);
        const Outcome outcome = Run({"merge", one.string(), two.string()});
        EXPECT_EQ(outcome.status, 1) << c.first.back();
        // The wording is checked and not only the status, since merge also exits with 1 for other
        // reasons, such as a missing point or a file it cannot read.
        EXPECT_NE(outcome.err.find("même essai"), std::string::npos) << outcome.err;
    }
}

// A concrete through its phases likewise: each replica's own aggregates, its phase fractions
// averaged over the replicas, and the reference of the concrete `generate` draws from its seed.
TEST_F(BatchDriver, GeneratedConcretesAreEachReplicasOwnThroughTheirPhases) {
    // The same table goes to the study and to the specimen run below. The references can only
    // agree if the generated image and the replica translate their phases in the same way.
    const std::string table = "0=aggregate:0,128=itz:0.05,255=paste:0.01";
    const std::vector<std::string> study = {
        "--rows",      "24",         "--columns", "32",     "--layers", "24",
        "--generate",  "concrete",   "--dmin",    "4",      "--dmax",   "8",
        "--fraction",  "15",         "--phases",  table,    "--walk",   "none",
        "--reference", "--replicas", "2",         "--seed", "7",        "--json"};
    const Outcome whole = Run(study);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const fs::path line = dir / "concrete.jsonl";
    std::ofstream(line, std::ios::binary) << whole.out;
    // A merge of one complete file must give back its bytes. This covers the parts of the line
    // that only a run with phases has, which have to survive being read and written again.
    EXPECT_EQ(Run({"merge", "--json", line.string()}).out, whole.out);
    const JsonValue point = ParsedLine(Lines(whole.out).at(0));
    const JsonValue& first = point.Find("runs")->items.front();
    const fs::path image = dir / "replica-0.tif";
    ASSERT_EQ(Run({"generate", "concrete", "--size", "24x23x24", "--dmin", "4", "--dmax", "8",
                   "--fraction", "15", "--seed",
                   std::to_string(static_cast<long long>(Number(first, "latticeSeed"))), "--out",
                   image.string()})
                  .status,
              0);
    const Outcome specimen = Run({"--specimen", image.string(), "--phases", table, "--walk", "none",
                                  "--reference", "--seed", "1", "--json"});
    ASSERT_EQ(specimen.status, 0) << specimen.err;
    EXPECT_EQ(Number(*ParsedLine(Lines(specimen.out).at(0)).Find("referenceCoefficient"), "mean"),
              Number(first, "referenceCoefficient"));
    // The first and last replicas are the two of this study. Their references must differ, which
    // shows that each has aggregates of its own and that the equality above is not true of just
    // any concrete.
    EXPECT_NE(Number(point.Find("runs")->items.back(), "referenceCoefficient"),
              Number(first, "referenceCoefficient"));
}

// Four blocks of 12 × 10 cells, one of them solid: the other three are open lattices, whose
// reference is exactly (3R − 2) / (8R); the largest centred box is the whole specimen.
TEST_F(BatchDriver, SubvolumesGiveEachBlocksReferenceAndTheGrowingBoxes) {
    const fs::path image = dir / "quadrant.png";
    // The solid quadrant is where x ≥ 12 and y ≥ 10; the rest is pore. Its edges fall on those of
    // the four 12 × 10 blocks, so each block is either wholly open or wholly solid.
    std::ofstream(image, std::ios::binary)
        << specimen_test::Png(Picture(24, 20, [](int x, int y) { return x < 12 || y < 10; }),
                              specimen_test::PngKind::Grey, 8);
    const std::vector<std::string> survey = {"--specimen",  image.string(), "--walk", "none",
                                             "--reference", "--seed",       "1"};
    const Outcome whole = Run(With(survey, {"--subvolumes", "4", "--json"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const JsonValue point = ParsedLine(Lines(whole.out).at(0));
    const JsonValue& subvolumes = *point.Find("subvolumes");
    const JsonValue& blocks = *subvolumes.Find("blocks");
    ASSERT_EQ(blocks.items.size(), 4u);
    int solid = 0;
    // For an open block R = 10, so the reference is 28 / 80 = 0.35. The block that does not
    // percolate has porosity 0 and a null reference. Counting it matters: with no solid block the
    // branch above would go untested, hence the check after the loop that there is exactly one.
    for (const JsonValue& block : blocks.items) {
        if (!block.Find("percolates")->boolean) {
            ++solid;
            EXPECT_EQ(Number(block, "realisedPorosity"), 0.0);
            EXPECT_EQ(block.Find("referenceCoefficient")->kind, JsonValue::Kind::Null);
            continue;
        }
        EXPECT_NEAR(Number(block, "referenceCoefficient"), 28.0 / 80.0, 1e-9);
    }
    EXPECT_EQ(solid, 1);
    // The mean over the blocks is taken on the three that have a reference. Counting the solid
    // block as 0 would give n = 4 and pull the mean down.
    EXPECT_EQ(Number(*subvolumes.Find("blockReference"), "n"), 3);
    const JsonValue& largest = subvolumes.Find("growing")->items.back();
    EXPECT_EQ(Number(largest, "referenceCoefficient"),
              Number(*point.Find("referenceCoefficient"), "mean"));

    const fs::path line = dir / "survey.jsonl";
    std::ofstream(line, std::ios::binary) << whole.out;
    EXPECT_EQ(Run({"merge", "--json", line.string()}).out, whole.out);
    std::string edited = whole.out;
    const std::string null = "\"referenceCoefficient\":null";
    // Gives a value to a block that does not percolate. 0.35 is the right value for the other
    // blocks, so it is plausible by itself and can only be refused by comparing it with the
    // block's own percolation. The message must lead to the entry at fault.
    edited.replace(edited.find(null), null.size(), "\"referenceCoefficient\":0.35");
    std::ofstream(line, std::ios::binary) << edited;
    const Outcome refused = Run({"merge", line.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("subvolumes.blocks["), std::string::npos) << refused.err;

    struct Case {
        std::vector<std::string> arguments;
        std::string mentioned;
    };
    // 8 is not the square of a whole number, so it does not divide a plane evenly. 144 is 12 × 12,
    // but 20 rows over 12 leave blocks one row high, under the minimum of 2. The last case asks
    // for subvolumes without --reference, whose results they report. All are argument errors,
    // hence status 2.
    for (const Case& c :
         {Case{With(survey, {"--subvolumes", "8"}), "n'est pas un carré"},
          Case{With(survey, {"--subvolumes", "144"}), "au moins 2"},
          Case{{"--specimen", image.string(), "--subvolumes", "4"}, "--subvolumes demande"}}) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.mentioned;
        EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << outcome.err;
    }
}

// --direction all on a specimen whose solid rows are crossed every sixth column, split by point
// and merged: the whole run's lines and CSV. The CSV is that of --direction x, which the axes'
// columns and the anisotropy close, each axis's values those of its JSON object.
TEST_F(BatchDriver, EveryAxisOfASpecimenSplitAndMergedIsTheWholeRun) {
    const fs::path image = dir / "rows.png";
    // Even rows are pore throughout; odd rows are solid except at x = 0, 6, 12 and 18. Both axes
    // percolate, but the way along y goes through those few gaps, which makes the two
    // diffusivities differ.
    std::ofstream(image, std::ios::binary) << specimen_test::Png(
        Picture(24, 20, [](int x, int y) { return y % 2 == 0 || x % 6 == 0; }),
        specimen_test::PngKind::Grey, 8);
    const std::vector<std::string> study = {"--specimen", image.string(), "--walk",
                                            "none",       "--reference",  "--seed",
                                            "1",          "--sweep",      "ions=20:40:20"};
    const std::vector<std::string> all = With(study, {"--direction", "all", "--json"});
    const Outcome whole = Run(With(all, {"--out", (dir / "all.csv").string()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> merge = {"merge", "--json", "--out", (dir / "merged.csv").string()};
    for (const char* point : {"1", "0"}) {
        const fs::path part = dir / (std::string("part-") + point + ".jsonl");
        ASSERT_EQ(Run(With(all, {"--point", point}), {}, part).status, 0);
        merge.push_back(part.string());
    }
    const Outcome merged = Run(merge);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(ReadFile(dir / "merged.csv"), ReadFile(dir / "all.csv"));

    ASSERT_EQ(Run(With(study, {"--out", (dir / "x.csv").string()})).status, 0);
    const std::vector<std::string> alongX = Lines(ReadFile(dir / "x.csv"));
    const std::vector<std::string> csv = Lines(ReadFile(dir / "all.csv"));
    ASSERT_EQ(csv.size(), 3u);
    ASSERT_EQ(alongX.size(), 3u);
    // Along x alone the columns end where they always did.
    const std::string last = ",tortuosityFactorConnectedReferenceCiHigh";
    EXPECT_EQ(alongX[0].substr(alongX[0].size() - last.size()), last);
    // Builds the expected heading from that of the run along x: six columns for x, six for y, then
    // the anisotropy. An image of one plane has no z axis, so no column may mention it.
    std::string heading = alongX[0];
    for (const char* axis : {"x", "y"}) {
        for (const char* key : {"Percolates", "ConnectedPorosity", "ReferenceCoefficient",
                                "RelativeDiffusivity", "FormationFactor", "TortuosityFactor"}) {
            heading += std::string(",") + axis + key;
        }
    }
    EXPECT_EQ(csv[0], heading + ",anisotropy");
    const std::vector<std::string> lines = Lines(whole.out);
    ASSERT_EQ(lines.size(), 2u);
    // Row k + 1 of the CSV belongs to JSON line k, as row 0 is the heading. The expected row
    // starts from the one of the run along x and is extended with values taken from the JSON.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const JsonValue point = ParsedLine(lines[k]);
        std::string values = alongX[k + 1];
        std::vector<double> coefficients;
        for (const char* axis : {"x", "y"}) {
            const JsonValue& along = *point.Find("axes")->Find(axis);
            EXPECT_TRUE(along.Find("percolates")->boolean) << axis;
            values += ",true";
            for (const char* key : {"connectedPorosity", "referenceCoefficient",
                                    "relativeDiffusivity", "formationFactor", "tortuosityFactor"}) {
                values += ',';
                // JsonNumber writes the number the way the program does. Formatting it otherwise,
                // with std::to_string for instance, would lose digits and the comparison of the
                // two texts would fail on equal values.
                values += JsonNumber(Number(along, key));
            }
            coefficients.push_back(Number(along, "referenceCoefficient"));
        }
        EXPECT_EQ(Number(*point.Find("axes")->Find("x"), "referenceCoefficient"),
                  Number(*point.Find("referenceCoefficient"), "mean"));
        // Across the rows only through the gaps: y is the slower.
        EXPECT_GT(coefficients[0], coefficients[1]);
        // The anisotropy is the largest coefficient over the smallest. x is the faster axis here,
        // as just checked, so the division is in this order and the result is above 1.
        EXPECT_EQ(Number(point, "anisotropy"), coefficients[0] / coefficients[1]);
        EXPECT_EQ(csv[k + 1], values + "," + JsonNumber(Number(point, "anisotropy")));
    }
}

// The result line of --direction all is that of --direction x, each axis's part closing it: a
// striped plane crosses along its stripes only; on an open lattice of 4 or 6 moves every axis
// has D0. An axis too thin for a lattice refuses the run, naming it.
TEST_F(BatchDriver, TheResultLineGivesEachAxisAndTheAnisotropy) {
    const auto stripes = Picture(24, 20, [](int, int y) { return y % 2 == 0; });
    const auto open = Picture(16, 12, [](int, int) { return true; });
    // As many pages as rows: a lattice along z needs 11 specimen columns, as along x and y.
    specimen_test::TiffLayout twelvePages;
    twelvePages.pages = 12;
    // With 4 moves the free diffusivity is 1/4, with 6 it is 1/6, which gives the 0.250000 here
    // and the 0.166667 of the volume below. Everything else is 1 on an open lattice, where nothing
    // slows the walk.
    const std::string openAxis =
        "D référence 0.250000, D/D0 1.000000, facteur de formation "
        "1.000000, facteur de tortuosité 1.000000, porosité connectée "
        "1.000000";
    const std::string openVolumeAxis =
        "D référence 0.166667, D/D0 1.000000, facteur de formation "
        "1.000000, facteur de tortuosité 1.000000, porosité "
        "connectée 1.000000";
    // In the striped case half the cells are pore, so D along x is 0.5 × 0.25 = 0.125 and D/D0 is
    // 0.5. The formation factor is 1 / 0.5 = 2, and the tortuosity factor is 2 times the connected
    // porosity 0.5, that is 1: the channels are straight. Along y nothing crosses, so there is no
    // D and no anisotropy.
    const struct {
        const char* name;
        std::string bytes;
        const char* moves;
        std::string axes;
    } cases[] = {
        {"stripes.png", specimen_test::Png(stripes, specimen_test::PngKind::Grey, 1), "4",
         " ; selon x : D référence 0.125000, D/D0 0.500000, facteur de formation 2.000000, "
         "facteur de tortuosité 1.000000, porosité connectée 0.500000 ; selon y : ne percole "
         "pas ; anisotropie indisponible (un axe sans D)"},
        {"open.png", specimen_test::Png(open, specimen_test::PngKind::Grey, 8), "4",
         " ; selon x : " + openAxis + " ; selon y : " + openAxis + " ; anisotropie 1.000000"},
        {"open.tif", specimen_test::Tiff(open, twelvePages), "6",
         " ; selon x : " + openVolumeAxis + " ; selon y : " + openVolumeAxis +
             " ; selon z : " + openVolumeAxis + " ; anisotropie 1.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        const std::vector<std::string> study = {"--specimen",
                                                (dir / c.name).string(),
                                                "--walk",
                                                "none",
                                                "--reference",
                                                "--moves",
                                                c.moves,
                                                "--seed",
                                                "1"};
        const Outcome alongX = Run(study);
        const Outcome all = Run(With(study, {"--direction", "all"}));
        ASSERT_EQ(alongX.status, 0) << alongX.err;
        ASSERT_EQ(all.status, 0) << all.err;
        ASSERT_EQ(Lines(alongX.out).size(), 1u);
        // The single line of the run along x has to be repeated unchanged, with the axes after it.
        // This keeps tools that read the start of the line working whichever direction is asked
        // for.
        EXPECT_EQ(all.out, Lines(alongX.out)[0] + c.axes + "\n");
    }
    specimen_test::TiffLayout twoPages;
    // With two pages the lattice along z would have 2 columns, too few, although x and y would do.
    // The run is refused as a whole with an argument's status and prints nothing, not even the two
    // axes that could be computed.
    twoPages.pages = 2;
    std::ofstream(dir / "thin.tif", std::ios::binary) << specimen_test::Tiff(open, twoPages);
    const Outcome thin = Run({"--specimen", (dir / "thin.tif").string(), "--walk", "none",
                              "--reference", "--direction", "all", "--seed", "1"});
    EXPECT_EQ(thin.status, 2);
    EXPECT_NE(thin.err.find("selon z : le volume de 16 × 12 × 2 pixels donne 2 colonnes"),
              std::string::npos)
        << thin.err;
    EXPECT_EQ(thin.out, "");
}

// The whole sweep, and the same sweep split point by point as a cluster would run it.
class SplitSweep : public BatchDriver {
  protected:
    // The base SetUp comes first, as `dir` is used right after it. A fatal failure in here makes
    // gtest skip the test body, so the tests can rely on `whole` and on three complete parts.
    void SetUp() override {
        BatchDriver::SetUp();
        whole = Run(With(SmallSweep, {"--json", "--out", (dir / "whole.csv").string(), "--plot",
                                      (dir / "whole.svg").string()}));
        ASSERT_EQ(whole.status, 0) << whole.err;
        for (const char* point : {"2", "0", "1"}) {
            const fs::path part = dir / (std::string("part-") + point + ".jsonl");
            const Outcome outcome = Run(With(SmallSweep, {"--json", "--point", point}));
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            std::ofstream(part, std::ios::binary) << outcome.out;
            parts.push_back(part.string());
        }
    }

    Outcome whole;
    // Filled in the order 2, 0, 1: parts[0] holds point 2, parts[1] point 0 and parts[2] point 1.
    // The cases of the refusal test depend on this mapping.
    std::vector<std::string> parts;
};

TEST_F(SplitSweep, MergeOfTheSplitPointsEqualsTheWholeRun) {
    const fs::path csv = dir / "merged.csv";
    const fs::path svg = dir / "merged.svg";
    const Outcome merged =
        Run(With({"merge", "--json", "--out", csv.string(), "--plot", svg.string()}, parts));
    // The parts reach merge out of order, and the lines, the CSV and the plot must still be those
    // of the whole run. The plot is the strictest of the three, as it is computed from all points
    // together.
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(ReadFile(csv), ReadFile(dir / "whole.csv"));
    EXPECT_EQ(ReadFile(svg), ReadFile(dir / "whole.svg"));

    // From standard input, with the result lines instead of JSON.
    const fs::path all = dir / "all.jsonl";
    std::ofstream(all, std::ios::binary) << whole.out;
    const Outcome lines = Run({"merge"}, all);
    ASSERT_EQ(lines.status, 0) << lines.err;
    // merge without --json prints the result lines. They must equal those of a direct run, so
    // whatever the text needs has to be in the JSON, without loss of digits.
    EXPECT_EQ(lines.out, Run(SmallSweep).out);
}

TEST_F(SplitSweep, MergeRefusesWhatIsNotOneWholeRun) {
    const fs::path other = dir / "other-seed.jsonl";
    std::string otherSeed = ReadFile(parts[0]);
    // The opening quote in the pattern keeps it from matching inside latticeSeed or walkSeed. Only
    // the run's own seed is changed, by one, in the file of point 2.
    otherSeed.replace(otherSeed.find("\"seed\":20261222"), 15, "\"seed\":20261223");
    std::ofstream(other, std::ios::binary) << otherSeed;
    const fs::path garbage = dir / "garbage.jsonl";
    std::ofstream(garbage, std::ios::binary) << ReadFile(parts[1]) << "{\"point\":\n";
    const fs::path conflicting = dir / "conflicting.jsonl";
    std::string changed = ReadFile(parts[0]);
    // Puts a 1 in front of the first exit count, so 57 would become 157. The line is still valid
    // JSON for point 2, but its results no longer match those in parts[0].
    changed.replace(changed.find("\"exits\":"), 8, "\"exits\":1");
    std::ofstream(conflicting, std::ios::binary) << changed;

    struct Case {
        std::vector<std::string> inputs;
        std::string mentioned;
    };
    // Each case has one defect. Parts 0 and 1 are points 2 and 0, so point 1 is missing. The
    // second has all three points, but one comes from another seed. The fourth is complete and
    // adds point 2 again with other results. The last names a file that does not exist.
    for (const Case& c : {Case{{parts[0], parts[1]}, "le point 1 manque"},
                          Case{{parts[1], parts[2], other.string()}, "other-seed.jsonl:1"},
                          Case{{garbage.string(), parts[0], parts[2]}, "garbage.jsonl:2"},
                          Case{{parts[0], parts[1], parts[2], conflicting.string()}, "déjà"},
                          Case{{parts[0], (dir / "absent.jsonl").string()}, "absent.jsonl"}}) {
        const Outcome outcome = Run(With({"merge"}, c.inputs));
        EXPECT_EQ(outcome.status, 1) << c.mentioned;
        // Nothing may reach standard output on a refusal, or a pipeline would take the first
        // points for a result. All inputs have to be read and checked before the first line is
        // printed.
        EXPECT_TRUE(outcome.out.empty()) << c.mentioned;
        EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << outcome.err;
    }
    // The same point twice, with the same results, is accepted.
    EXPECT_EQ(Run(With({"merge"}, {parts[0], parts[1], parts[2], parts[0]})).status, 0);
}

// A tracer walk on small volumes: a sweep that does not percolate at 20 %, replicas with their
// references, and periodic sides.
const std::vector<std::string> TracerSweep = {
    "--rows",      "10",        "--columns", "24",      "--layers",         "10",         "--walk",
    "tracer",      "--walkers", "320",       "--seed",  "20270103",         "--replicas", "2",
    "--reference", "--sides",   "periodic",  "--sweep", "porosity=20:80:30"};

TEST_F(BatchDriver, TracersGiveTheSameBytesForAnyJobsAndSplitAndMerged) {
    const fs::path csv = dir / "whole.csv";
    // The sweep 20:80:30 has the points 20, 50 and 80. One job gives the reference bytes, then
    // seven jobs and the merge of the separate points must both reproduce them.
    const Outcome whole = Run(With(TracerSweep, {"--json", "--jobs", "1", "--out", csv.string()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(Lines(whole.out).size(), 3u);
    const Outcome many = Run(With(TracerSweep, {"--json", "--jobs", "7"}));
    EXPECT_EQ(many.out, whole.out);

    std::vector<std::string> merged = {"merge", "--json", "--out", (dir / "merged.csv").string()};
    for (const char* point : {"2", "0", "1"}) {
        const fs::path part = dir / (std::string("part-") + point + ".jsonl");
        const Outcome outcome = Run(With(TracerSweep, {"--json", "--point", point}));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::ofstream(part, std::ios::binary) << outcome.out;
        merged.push_back(part.string());
    }
    const Outcome back = Run(merged);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, whole.out);
    EXPECT_EQ(ReadFile(dir / "merged.csv"), ReadFile(csv));

    // The point that does not percolate has no tracer; the others one along each axis, with its
    // difference to the reference along x only.
    const std::vector<std::string> lines = Lines(whole.out);
    EXPECT_EQ(ParsedLine(lines[0]).Find("tracer")->kind, JsonValue::Kind::Null);
    const JsonValue point = ParsedLine(lines[2]);
    const JsonValue& tracer = *point.Find("tracer");
    for (const char* axis : {"x", "y", "z"}) {
        ASSERT_NE(tracer.Find(axis), nullptr) << axis;
        // Each of the 2 replicas splits its 320 walkers into 16 groups of 20, and every group
        // gives one estimate: 2 × 16 = 32. The spread is thus taken over groups and not over
        // replicas.
        EXPECT_EQ(Number(*tracer.Find(axis)->Find("coefficient"), "n"), 32) << axis;
        EXPECT_EQ(tracer.Find(axis)->Find("relativeDiffusivityAt")->items.size(),
                  tracer.Find("ticks")->items.size());
    }
    // The reference is solved along x, so the tracers' difference from it exists there. Along y
    // the key is present with a null value, since there is nothing to compare with.
    EXPECT_EQ(tracer.Find("x")->Find("minusReference")->kind, JsonValue::Kind::Object);
    EXPECT_EQ(tracer.Find("y")->Find("minusReference")->kind, JsonValue::Kind::Null);
    const std::string line = Run(With(TracerSweep, {"--point", "2"})).out;
    EXPECT_NE(line.find("traceurs (320 par réplique) : selon x D "), std::string::npos) << line;
}

// Between the mirrored faces of an open lattice every tracer walks freely: D = D0 along every
// axis, φ = 1, whatever its moves.
TEST_F(BatchDriver, TracersOnAnOpenLatticeDiffuseFreely) {
    for (const std::vector<std::string>& lattice : std::vector<std::vector<std::string>>{
             {"--rows", "20", "--columns", "40"},
             {"--rows", "8", "--columns", "20", "--layers", "8", "--moves", "26"}}) {
        const Outcome outcome =
            Run(With(lattice, {"--porosity", "100", "--walk", "tracer", "--walkers", "1600",
                               "--ticks", "2000", "--seed", "4", "--json"}));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const JsonValue line = ParsedLine(Lines(outcome.out).at(0));
        const JsonValue* tracer = line.Find("tracer");
        // The members of the tracer object are the axes plus the list of ticks, which has no
        // estimate and is skipped. Going over the members covers two axes for the plane and three
        // for the volume without naming them.
        for (const auto& [axis, values] : tracer->members) {
            if (axis == "ticks") {
                continue;
            }
            const JsonValue& relative = *values.Find("relativeDiffusivity");
            const double mean = Number(relative, "mean");
            const double sd = Number(relative, "sd");
            // One replica has 16 groups, so the standard error of the mean is sd / √16 = sd / 4,
            // and the tolerance is four of these. With another number of replicas the divisor
            // would have to change.
            EXPECT_NEAR(mean, 1.0, 4.0 * sd / 4.0) << lattice[1] << " " << axis;
        }
    }
}

TEST_F(BatchDriver, TracerAndGeneratorOptionsThatDoNotFitAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        std::string mentioned;
    };
    const std::vector<std::string> tracer = {"--walk", "tracer", "--seed", "1"};
    // The limits are probed just outside: 100 walkers do not divide into 16 groups, 1001 replicas
    // is one above the maximum, and 0 and 1 ticks are both below the 2 that are needed. The other
    // cases combine options that exclude or require one another.
    for (const Case& c : {Case{With(tracer, {"--walkers", "100"}), "multiple de 16"},
                          Case{{"--walkers", "160", "--replicas", "2"}, "--walkers demande"},
                          Case{With(tracer, {"--window", "20:80"}), "--window et --walk tracer"},
                          Case{With(tracer, {"--replicas", "1001"}), "1 à 1000"},
                          Case{With(tracer, {"--ticks", "0"}), "au moins 2 pas"},
                          Case{With(tracer, {"--ticks", "1"}), "au moins 2 pas"},
                          Case{{"--generate", "boolean", "--porosity", "100", "--walk", "none"},
                               "de 0,01 à 99,99 %"},
                          Case{{"--walk", "walker"}, "none ou tracer"}}) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.mentioned;
        EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

// Each run keeps its groups' estimates and its squared displacements: merge derives the point's
// values from them and refuses one that is edited, missing or out of place.
TEST_F(BatchDriver, MergeRefusesATracerLineThatDoesNotHoldTogether) {
    const Outcome whole = Run(With(TracerSweep, {"--json", "--point", "2"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string line = whole.out;
    struct Case {
        std::string from;
        std::string to;
        std::string mentioned;
    };
    // Cuts the first number out of the list of groups and, further down, out of the squared
    // shifts. The edits can then target the exact text of the line without writing out values that
    // depend on the seed.
    const std::string groups = "\"groups\":{\"x\":[";
    const std::size_t first = line.find(groups) + groups.size();
    const std::string firstGroup = line.substr(first, line.find(',', first) - first);
    const std::string shifts = "\"meanSquaredShift\":{\"x\":[";
    const std::size_t shift = line.find(shifts) + shifts.size();
    const std::string firstShift = line.substr(shift, line.find(',', shift) - shift);
    // The first edit drops one number with its comma, leaving 15. The next two put in a value that
    // no longer agrees with the results derived from it. 330 walkers cannot form 16 equal groups.
    // The last gives exits to a walk of tracers, which has none.
    for (const Case& c : {Case{groups + firstGroup + ",", groups, "n'a pas 16 nombres"},
                          Case{groups + firstGroup, groups + "0.5", "ne concorde pas"},
                          Case{shifts + firstShift, shifts + "7", "ne concorde pas"},
                          Case{"\"walkers\":320", "\"walkers\":330", "walkers"},
                          Case{"\"exits\":0", "\"exits\":3", "ni sortie"}}) {
        std::string edited = line;
        const std::size_t at = edited.find(c.from);
        // Without this check an edit whose pattern had disappeared from the format would leave the
        // line whole, and replace would throw instead of naming the pattern.
        ASSERT_NE(at, std::string::npos) << c.from;
        edited.replace(at, c.from.size(), c.to);
        const fs::path input = dir / "edited.jsonl";
        std::ofstream(input, std::ios::binary) << edited;
        const Outcome outcome = Run({"merge", input.string()});
        EXPECT_EQ(outcome.status, 1) << c.mentioned;
        EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << outcome.err;
    }
    // Points of walks with other walkers, or without tracers, are not one run.
    const fs::path two = dir / "point-2.jsonl";
    std::ofstream(two, std::ios::binary) << line;
    for (const std::string walkers : {"160", ""}) {
        std::vector<std::string> arguments;
        // Rebuilds the sweep with one change. For "160" the value after --walkers is replaced, and
        // ++k steps over the old 320. For the empty string the walk becomes none, and the three
        // entries after --walk are skipped, so the loop goes on at --seed. This relies on --walk,
        // tracer, --walkers and its value standing next to each other in TracerSweep.
        for (std::size_t k = 0; k < TracerSweep.size(); ++k) {
            if (TracerSweep[k] == "--walkers" && !walkers.empty()) {
                arguments.insert(arguments.end(), {"--walkers", walkers});
                ++k;
            } else if (TracerSweep[k] == "--walk" && walkers.empty()) {
                arguments.insert(arguments.end(), {"--walk", "none"});
                k += 3;  // "tracer", "--walkers" and its value
            } else {
                arguments.push_back(TracerSweep[k]);
            }
        }
        const fs::path one = dir / "point-1.jsonl";
        const Outcome point = Run(With(arguments, {"--json", "--point", "1"}), {}, one);
        ASSERT_EQ(point.status, 0) << point.err;
        // Point 0 is absent from both files, so the sweep is incomplete as well. The message asked
        // for below is that of differing runs, which means that this check has to come before the
        // search for missing points.
        const Outcome outcome = Run({"merge", one.string(), two.string()});
        EXPECT_EQ(outcome.status, 1) << walkers;
        EXPECT_NE(outcome.err.find("même essai"), std::string::npos) << outcome.err;
    }
}

}  // namespace

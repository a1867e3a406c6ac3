/*
 * Feeds argument lists to ParseBatchArguments and checks what comes back: the action chosen, the
 * options filled in, or the text of the error. Accepted lists have their options compared field by
 * field, while refused ones sit in one table that a single parameterized test walks through. The
 * later tests carry the parsed options on into PlannedBytes, LatticeRefusal and MemoryRefusal,
 * where an empty string means the run is accepted. The machine's memory and the MPI ranks are
 * mostly passed in as plain numbers, so those results do not hang on the computer running the
 * tests. Expected messages are fragments or whole sentences of the program's French text, so
 * rewording a message means changing its expectation here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/BatchOptions.h"

namespace {

using Action = ParsedCommandLine::Action;

// An empty argument list is a valid run. The ticks and both seeds must come back unset rather than
// zero, because 0 is a value a user may give for ticks and for the walk seed.
TEST(BatchOptions, DefaultsAreTheProgramsDefaults) {
    const ParsedCommandLine parsed = ParseBatchArguments({});
    ASSERT_EQ(parsed.action, Action::Run);
    const SimSettings& s = parsed.options.settings;
    EXPECT_EQ(s.rows, 70);
    EXPECT_EQ(s.columns, 80);
    EXPECT_EQ(s.ionPercent, 40);
    EXPECT_EQ(s.solidPercent, 50);
    EXPECT_FALSE(parsed.options.ticks);
    EXPECT_FALSE(parsed.options.seed);
    EXPECT_FALSE(parsed.options.walkSeed);
    EXPECT_EQ(s.layers, 1);
    EXPECT_EQ(s.moves, 8);
}

// The default for moves depends on the layers: 8 for a single layer, 6 for three. The third case
// gives --moves=26 ahead of --layers 256, so the pair can only be judged once the whole list has
// been read, not while --moves is being handled.
TEST(BatchOptions, MovesDefaultToTheLatticesLayers) {
    struct Case {
        std::vector<std::string> arguments;
        int layers;
        int moves;
    };
    for (const Case& c :
         {Case{{"--moves", "4"}, 1, 4}, Case{{"--layers", "3"}, 3, 6},
          Case{{"--moves=26", "--layers", "256", "--rows", "256", "--columns", "256"}, 256, 26},
          Case{{"--layers", "1", "--moves", "8"}, 1, 8}}) {
        const ParsedCommandLine parsed = ParseBatchArguments(c.arguments);
        ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.settings.layers, c.layers);
        EXPECT_EQ(parsed.options.settings.moves, c.moves);
    }
}

// Mixes "--name value" with "--name=value" in one list, and puts the two switches that take no
// value last. Several numbers sit at the edge of their range: 0 for porosity, ticks and the walk
// seed, 1 for ions, 4294967295 for the seed.
TEST(BatchOptions, ReadsEveryOptionInBothForms) {
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--rows", "40", "--columns=140", "--ions", "1", "--porosity", "0",
                             "--ticks", "0", "--seed=4294967295", "--walk-seed", "0", "--csv",
                             "a.csv", "--bmp=b.bmp", "--json", "--quiet"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    const RunOptions& o = parsed.options;
    EXPECT_EQ(o.settings.rows, 40);
    EXPECT_EQ(o.settings.columns, 140);
    EXPECT_EQ(o.settings.ionPercent, 1);
    EXPECT_EQ(o.settings.solidPercent, 100);  // porosity 0 %
    // The field is an optional, so an unset one would not compare equal to 0. The check therefore
    // tells "given as 0" from "not given".
    EXPECT_EQ(o.ticks, 0);
    // The largest value 32 unsigned bits hold. One more, 4294967296, is in the table of refusals
    // below.
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.walkSeed, 0u);
    EXPECT_EQ(o.csvPath, "a.csv");
    EXPECT_EQ(o.bmpPath, "b.bmp");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.quiet);
}

TEST(BatchOptions, AcceptsEveryValueTheOptionsDialogReaches) {
    for (int rows : {40, 100}) {
        // Columns must be a multiple of 4, hence the step: 52, 56 and so on to 140 is 23 widths,
        // tried with both row counts, 46 parses in total. Ions and porosity stay at their upper
        // limit of 100.
        for (int columns = 52; columns <= 140; columns += 4) {
            const ParsedCommandLine parsed = ParseBatchArguments(
                {"--rows", std::to_string(rows), "--columns", std::to_string(columns), "--ions",
                 "100", "--porosity", "100"});
            EXPECT_EQ(parsed.action, Action::Run)
                << rows << " x " << columns << ": " << parsed.error;
        }
    }
}

// One row of the table of refusals: a command line that must fail, and a fragment its message must
// contain. The fragment is usually the option's name or the accepted range.
struct BadArguments {
    std::vector<std::string> arguments;
    std::string mentioned;  // what the message must name
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of BadArguments. Without it a failing row would be shown as raw bytes instead
// of its arguments.
void PrintTo(const BadArguments& bad, std::ostream* out) {
    for (const std::string& a : bad.arguments) {
        *out << a << ' ';
    }
}

class BatchOptionsRejects : public testing::TestWithParam<BadArguments> {};

// Runs once per row of the table. The assertion on the action comes first, since the text of the
// error only means something once the list has been refused.
TEST_P(BatchOptionsRejects, WithOneLineNamingTheOption) {
    const ParsedCommandLine parsed = ParseBatchArguments(GetParam().arguments);
    ASSERT_EQ(parsed.action, Action::Error);
    EXPECT_NE(parsed.error.find(GetParam().mentioned), std::string::npos) << parsed.error;
    // A message must fit on one line and carry no control character, even when the argument it
    // quotes does. The cast matters because char may be signed: the first byte of "é" in UTF-8 is
    // 0xC3, which would read as -61 and be counted as below 0x20.
    EXPECT_EQ(std::count_if(parsed.error.begin(), parsed.error.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << parsed.error;
}

// GoogleTest numbers the cases by position, so a row inserted in the middle renumbers those after
// it. Many rows sit just past a limit: rows=40:50:5 has the points 40, 45 and 50, so --point 3 is
// refused with "0 à 2", and 1025 × 1024 × 1024 cells exceed 1073741824 by one layer of 1024 ×
// 1024. Quoted control characters must appear escaped while "é" stays readable. The literal ending
// in \x9b is split before "2J" because a hexadecimal escape takes in as many hex digits as follow,
// and would swallow the 2.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchOptionsRejects,
    testing::Values(
        BadArguments{{"--colour", "3"}, "--colour"}, BadArguments{{"-x"}, "-x"},
        BadArguments{{"--rows"}, "--rows"}, BadArguments{{"--rows", "abc"}, "1 à 2048"},
        BadArguments{{"--rows", "0"}, "1 à 2048"}, BadArguments{{"--rows", "2049"}, "--rows"},
        BadArguments{{"--rows", "7e1"}, "--rows"}, BadArguments{{"--rows", ""}, "--rows"},
        BadArguments{{"--rows", "70 "}, "--rows"},
        BadArguments{{"--columns", "82"}, "multiple de 4"},
        BadArguments{{"--columns", "16"}, "20 à 2048"}, BadArguments{{"--ions", "0"}, "1 à 100"},
        BadArguments{{"--ions", "101"}, "--ions"}, BadArguments{{"--porosity", "-1"}, "0 à 100"},
        BadArguments{{"--ticks", "-5"}, "--ticks"},
        BadArguments{{"--ticks", "2147483648"}, "0 à 2147483647"},
        BadArguments{{"--seed", "4294967296"}, "--seed"},
        BadArguments{{"--seed", "99999999999999999999999"}, "--seed"},
        BadArguments{{"--walk-seed", "-1"}, "--walk-seed"}, BadArguments{{"--csv"}, "--csv"},
        BadArguments{{"--bmp="}, "--bmp"}, BadArguments{{"--json=1"}, "--json"},
        BadArguments{{"--replicas", "0"}, "1 à 100000"}, BadArguments{{"--jobs", "0"}, "--jobs"},
        BadArguments{{"--window", "50"}, "--window"},
        BadArguments{{"--window", "80:20"}, "--window"},
        BadArguments{{"--window", "0:101"}, "--window"},
        BadArguments{{"--sweep", "porosity"}, "--sweep"},
        BadArguments{{"--sweep", "colour=1:2:1"}, "porosity, ions, rows, columns et layers"},
        BadArguments{{"--sweep", "porosity=30:100"}, "--sweep"},
        BadArguments{{"--sweep", "porosity=30:101:5"}, "0 à 100"},
        BadArguments{{"--sweep", "porosity=50:30:5"}, "--sweep porosity"},
        BadArguments{{"--sweep", "porosity=30:100:0"}, "--sweep porosity"},
        BadArguments{{"--sweep", "porosity=40:41:0.001"},
                     "--sweep porosity (pas) : 0.001 a plus de 2 décimales (résolution 0.01"},
        BadArguments{{"--sweep", "porosity=40.5:40.25:0.25"},
                     "40.25 est hors limites (40.5 à 100)"},
        BadArguments{{"--sweep", "ions=10:20:2.5"}, "--sweep ions (pas) attend un nombre entier"},
        BadArguments{{"--ions", "40.5"}, "--ions attend un nombre entier"},
        BadArguments{{"--sweep", "ions=0:10:1"}, "1 à 100"},
        BadArguments{{"--sweep", "columns=52:140:2"}, "multiples de 4"},
        BadArguments{{"--sweep", "rows=40:50:5", "--sweep", "ions=1:2:1"}, "une seule"},
        BadArguments{{"--sweep", "porosity=30:100:5", "--porosity", "50"}, "--porosity"},
        BadArguments{{"--replicas", "2", "--csv", "a.csv"}, "--csv"},
        BadArguments{{"--bmp", "a.bmp", "--sweep", "rows=40:50:5"}, "--bmp"},
        BadArguments{{"--reference", "--walk-seed", "3"}, "--walk-seed"},
        BadArguments{{"--ticks", "auto"}, "essai de recherche"},
        BadArguments{{"--walk", "random"}, "none"},
        BadArguments{{"--cell-size", "0"}, "au-dessus de 0"},
        BadArguments{{"--cell-size", "1,5e-6"}, "--cell-size"},
        BadArguments{{"--cell-size", "nan"}, "--cell-size"},
        BadArguments{{"--free-diffusivity", "1e-9"}, "--cell-size"},
        BadArguments{{"--walk", "none", "--ticks", "10"}, "--ticks"},
        BadArguments{{"--replicas", "2", "--sides", "periodic"},
                     "--sides periodic demande --walk none"},
        BadArguments{{"--walk", "none", "--sides", "mirror"}, "--sides attend walls ou periodic"},
        BadArguments{{"--walk", "tracer", "--plot-scale", "log"}, "--plot-scale log ne s'applique"},
        BadArguments{{"--walk", "tracer", "--plot-quantity", "D"}, "ne montre que D(t)/D0"},
        BadArguments{{"--ticks", "automatic", "--reference"}, "--ticks"},
        BadArguments{{"--sweep", "rows=40:50:5", "--point", "1"}, "--seed"},
        BadArguments{{"--seed", "1", "--sweep", "rows=40:50:5", "--point", "3"}, "0 à 2"},
        BadArguments{{"--seed", "1", "--point", "1"}, "0 à 0"},
        BadArguments{{"--point", "-1", "--seed", "1", "--sweep", "rows=40:50:5"}, "(0 à 2)"},
        BadArguments{{"--point", "x", "--seed", "1"}, "0 à points − 1"},
        BadArguments{{"--specimen", "s.png", "--pore", "light"}, "bright ou dark"},
        BadArguments{{"--specimen", "s.png", "--direction", "w"}, "x, y, z ou all"},
        BadArguments{{"--specimen", "s.png", "--threshold", "65536"}, "0 à 65535"},
        BadArguments{{"--threshold", "128"}, "--specimen"},
        BadArguments{{"--direction", "y"}, "--specimen"},
        BadArguments{{"--specimen", "s.png", "--columns", "52"}, "--columns"},
        BadArguments{{"--specimen", "s.png", "--sweep", "porosity=30:50:10"}, "--specimen"},
        BadArguments{{"--specimen", "s.png", "--replicas", "2", "--save-specimen", "t.png"},
                     "--save-specimen"},
        BadArguments{{"merge", "--out"}, "--out"}, BadArguments{{"merge", "--rows", "3"}, "--rows"},
        BadArguments{{"--rows", "1\n\x1b[31m"}, "« 1\\n\\x1b[31m »"},
        BadArguments{{"--seed", "1", "--sweep", "rows=1:2:1", "--point", "\x9b\r"}, "« \\x9b\\r »"},
        BadArguments{{"--csv\n\xc2\x9b"
                      "2J"},
                     "--csv\\n\\xc2\\x9b2J"},
        BadArguments{{"merge", "--\tx"}, "--\\tx"}, BadArguments{{"--rows", "é"}, "« é »"},
        BadArguments{{"--csv", "-", "--bmp", "-"}, "une seule sortie"},
        BadArguments{{"--out=-", "--plot", "-"}, "--out - et --plot -"},
        BadArguments{{"merge", "--plot", "-", "--out", "-"}, "sortie standard"},
        BadArguments{{"--json", "--csv", "-"}, "--json"},
        BadArguments{{"merge", "--out", "-", "--json"}, "--json"},
        BadArguments{{"--csv", "X", "--bmp", "X"}, "même fichier « X »"},
        BadArguments{{"--csv", "X", "--bmp", "./X"}, "--csv et --bmp"},
        BadArguments{{"--out", "a/../X", "--plot", "X"}, "--out et --plot"},
        BadArguments{{"merge", "--out", "X", "--plot", "X"}, "même fichier"},
        BadArguments{{"--save-specimen", "-", "--bmp=-"}, "--save-specimen - et --bmp -"},
        BadArguments{{"--layers", "0"}, "1 à 2048"}, BadArguments{{"--moves", "6"}, "4 ou 8"},
        BadArguments{{"--layers", "2", "--moves", "8"}, "6 ou 26"},
        BadArguments{{"--layers", "2", "--moves", "5"}, "--moves"},
        BadArguments{{"--rows", "1025", "--columns", "1024", "--layers", "1024"}, "1073741824"},
        BadArguments{{"--layers", "1024", "--rows", "1024", "--sweep", "columns=1020:1028:4"},
                     "1024 × 1028 × 1024"},
        BadArguments{{"--layers", "3", "--bmp", "a.bmp"}, "--bmp"},
        BadArguments{{"--sweep", "layers=1:3:1"}, "de 1 couche à 3, aucun voisinage"},
        BadArguments{{"--raw-size", "4x4x4"}, "--specimen"},
        BadArguments{{"--specimen", "s.raw", "--raw-size", "4x4"}, "lignes x colonnes x couches"},
        BadArguments{{"--specimen", "s.raw", "--raw-size", "4x4x4x4"}, "64x64x32"},
        BadArguments{{"--specimen", "s.raw", "--raw-size", "4x0x4"}, "1 à 2048"},
        BadArguments{{"--field-replica", "1"}, "demande --field"},
        BadArguments{{"--field", "f.vti", "--field-replica", "1"}, "0 à 0"},
        BadArguments{{"--replicas", "3", "--field", "f.vti", "--field-replica", "3"}, "0 à 2"},
        BadArguments{{"--field", "f.vti", "--field-replica", "-1"}, "0 à 99999"},
        BadArguments{{"--field", "f.vti", "--sweep", "rows=40:50:5"}, "--point"},
        BadArguments{{"--field", "X", "--csv", "./X"}, "--field et --csv"},
        BadArguments{{"--field", "-", "--json"}, "--json"}));

// Two names of one file, which the path alone does not show: a link to a file not written yet,
// and a hard link.
TEST(BatchOptions, RefusesTwoOutputsThatAreOneFileUnderTwoNames) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "same-file";
    // Clears what an interrupted earlier run may have left, since creating a link under a name
    // that already exists fails.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The relative target is resolved from the folder holding the link, so it means new.csv beside
    // it. Nothing creates new.csv, which leaves the link dangling and means the comparison cannot
    // rely on both files existing.
    fs::create_symlink("new.csv", folder / "link-to-new");
    // A hard link needs an existing file. The unnamed stream is destroyed at the end of this
    // statement, so old.csv is written and closed before the next line links to it.
    std::ofstream(folder / "old.csv") << "x";
    fs::create_hard_link(folder / "old.csv", folder / "hard-link");
    const std::pair<std::string, std::string> cases[] = {{"new.csv", "link-to-new"},
                                                         {"old.csv", "hard-link"}};
    for (const auto& [csv, bmp] : cases) {
        const ParsedCommandLine parsed = ParseBatchArguments(
            {"--csv", (folder / csv).string(), "--bmp", (folder / bmp).string()});
        // EXPECT rather than ASSERT, so that a failure still lets the second pair run and the
        // folder be removed at the end.
        EXPECT_EQ(parsed.action, Action::Error) << csv << " " << bmp;
        EXPECT_NE(parsed.error.find("même fichier"), std::string::npos) << parsed.error;
    }
    fs::remove_all(folder);
}

// A device takes one output after another: the frame and the CSV both lost into /dev/null.
TEST(BatchOptions, SeveralOutputsMayGoToOneDevice) {
    // The third path reduces to the same device, just as a/../X reduces to X in the table of
    // refusals, so the exemption for devices has to hold for differently spelled paths too.
    const ParsedCommandLine parsed = ParseBatchArguments(
        {"--csv", "/dev/null", "--bmp", "/dev/null", "--save-specimen", "/dev/../dev/null"});
    EXPECT_EQ(parsed.action, Action::Run) << parsed.error;
}

TEST(BatchOptions, OnlyTheLastOfARepeatedOutputCounts) {
    // The first --bmp names the same file as --csv, but the second replaces it. Two outputs are
    // therefore compared only after the last argument has been read; a check made option by option
    // would refuse this list.
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--csv", "X", "--bmp", "X", "--bmp", "Y"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    EXPECT_EQ(parsed.options.bmpPath, "Y");
    // Only a bare "-" stands for standard output. "./-" is an ordinary file whose name is a dash,
    // so the two outputs do not clash, whereas "-" given twice is refused.
    EXPECT_EQ(ParseBatchArguments({"--csv", "./-", "--bmp", "-"}).action, Action::Run);
}

TEST(BatchOptions, ReadsTheSpecimenOptions) {
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--specimen", "s.tif", "--pore=dark", "--threshold", "40000",
                             "--direction", "y", "--save-specimen", "t.png", "--porosity", "45"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    const RunOptions& o = parsed.options;
    // A specimen by itself leaves the run an ordinary one; the options that turn it into a
    // research run are listed in OnlyResearchOptionsMakeAResearchRun.
    EXPECT_FALSE(o.Research());
    EXPECT_EQ(o.specimenPath, "s.tif");
    EXPECT_TRUE(o.phaseRule.poreDark);
    EXPECT_EQ(o.phaseRule.threshold, 40000u);
    EXPECT_EQ(o.direction, FlowDirection::Y);
    EXPECT_EQ(o.saveSpecimenPath, "t.png");
    // Porosity has a default, so its value cannot tell whether the user asked for it. This flag
    // can, and the next line checks that it stays false when only the specimen is given.
    EXPECT_TRUE(o.porosityGiven);
    EXPECT_FALSE(ParseBatchArguments({"--specimen", "s.png"}).options.porosityGiven);
    // Sweeping the ions works with a specimen, while sweeping the porosity with one is refused in
    // the table above.
    EXPECT_EQ(ParseBatchArguments({"--specimen", "s.png", "--sweep", "ions=10:40:10"}).action,
              Action::Run);
    // A volume's layers and moves are checked once it is read.
    const ParsedCommandLine raw = ParseBatchArguments(
        {"--specimen", "s.raw", "--raw-size", "40x31x7", "--moves", "26", "--layers", "7"});
    ASSERT_EQ(raw.action, Action::Run) << raw.error;
    ASSERT_TRUE(raw.options.rawSize);
    // The size is written rows x columns x layers. Three different numbers are used so that a
    // swapped pair would show, and 31 columns pass here although --columns itself demands a
    // multiple of 4.
    EXPECT_EQ(raw.options.rawSize->rows, 40);
    EXPECT_EQ(raw.options.rawSize->columns, 31);
    EXPECT_EQ(raw.options.rawSize->layers, 7);
    EXPECT_TRUE(raw.options.layersGiven);
}

TEST(BatchOptions, ReadsTheResearchOptions) {
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--replicas", "8", "--jobs=3", "--window", "25:75", "--reference",
                             "--sweep=columns=52:140:8", "--out", "s.csv", "--plot=s.svg", "--seed",
                             "4", "--point", "11", "--json", "--ticks", "500", "--ticks", "auto"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    const RunOptions& o = parsed.options;
    EXPECT_TRUE(o.Research());
    EXPECT_TRUE(o.ticksAuto);
    // The list holds --ticks 500 and then --ticks auto. The later one must both set ticksAuto and
    // clear the number, or the options would carry two contradictory durations.
    EXPECT_EQ(o.ticks, std::nullopt);
    EXPECT_EQ(o.replicas, 8);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.window, (EstimateWindow{25, 75}));
    EXPECT_TRUE(o.reference);
    ASSERT_TRUE(o.sweep);
    EXPECT_EQ(*o.sweep, (Sweep{Sweep::Variable::Columns, 52, 140, 8}));
    // From 52 to 140 in steps of 8 is 88 / 8 = 11 steps, hence 12 points. Points count from 0, so
    // the --point 11 in this list is the last one accepted.
    EXPECT_EQ(o.sweep->PointCount(), 12);
    EXPECT_EQ(o.outPath, "s.csv");
    EXPECT_EQ(o.plotPath, "s.svg");
    EXPECT_EQ(o.point, 11);
}

TEST(BatchOptions, TheFieldIsOneReplicaOfOnePoint) {
    // Both indices are the last valid ones: four replicas run from 0 to 3, and rows=40:50:5 has
    // the points 0 to 2. The --point is required here, because a field combined with a sweep is
    // refused without one, and --point in turn needs a --seed.
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--field", "f.vti", "--replicas", "4", "--field-replica", "3",
                             "--sweep", "rows=40:50:5", "--seed", "1", "--point", "2"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    EXPECT_TRUE(parsed.options.Research());
    EXPECT_EQ(parsed.options.fieldPath, "f.vti");
    EXPECT_EQ(parsed.options.fieldReplica, 3);
    const ParsedCommandLine plain = ParseBatchArguments({"--field", "f.vti"});
    ASSERT_EQ(plain.action, Action::Run) << plain.error;
    // The field alone does not make a research run, so it is the replicas, the sweep and the point
    // that did so above.
    EXPECT_FALSE(plain.options.Research());
}

// What counts is that the option was given, not that its value changes anything: --replicas 1 asks
// for the default number and still makes a research run. Jobs, JSON output and a seed do not, even
// together.
TEST(BatchOptions, OnlyResearchOptionsMakeAResearchRun) {
    EXPECT_FALSE(ParseBatchArguments({"--jobs", "4", "--json", "--seed", "2"}).options.Research());
    for (const std::vector<std::string>& research :
         std::vector<std::vector<std::string>>{{"--replicas", "1"},
                                               {"--reference"},
                                               {"--walk", "none"},
                                               {"--window", "0:100"},
                                               {"--out", "a.csv"},
                                               {"--plot", "a.svg"},
                                               {"--sweep", "ions=10:20:10"},
                                               {"--seed", "1", "--point", "0"}}) {
        const ParsedCommandLine parsed = ParseBatchArguments(research);
        ASSERT_EQ(parsed.action, Action::Run) << research[0] << ": " << parsed.error;
        EXPECT_TRUE(parsed.options.Research()) << research[0];
    }
}

TEST(BatchOptions, SweepStopsAtTheLastValueWithinItsEnd) {
    // The steps give 30, 50, 70 and 90; the next would be 110, past the end of 100, so the end
    // itself is not a point. In whole numbers that is (100 - 30) / 20 = 3, plus one.
    const Sweep sweep = *ParseBatchArguments({"--sweep", "porosity=30:100:20"}).options.sweep;
    EXPECT_EQ(sweep.PointCount(), 4);  // 30, 50, 70, 90
    EXPECT_EQ(sweep.Value(3), 90);
    const SimSettings settings = PointSettings({70, 80, 40, 50}, sweep, 1);
    // The sweep is expressed as porosity but the settings store the solid share, so point 1, a
    // porosity of 50, becomes 100 - 50.
    EXPECT_EQ(settings.solidPercent, 50);
    // Without a sweep the base settings come back with their solid share as it was.
    EXPECT_EQ(PointSettings({70, 80, 40, 50}, std::nullopt, 0).solidPercent, 50);
}

// A porosity to the hundredth of a percent, in both runs; anything finer, or not a plain
// decimal number, is refused with the range and the resolution.
TEST(BatchOptions, PorosityTakesHundredthsOfAPercent) {
    struct Case {
        const char* text;
        int porosityHundredths;  // -1: refused
        const char* message;
    };
    // Accepted rows show that leading zeros and trailing zeros do not change the value. Among the
    // refused ones, 99999999999999999999.5 is too large for a 64-bit integer and must still be
    // reported as out of range, not as malformed, and a comma is not taken for the decimal point.
    const Case cases[] = {
        {"40.5", 4050, ""},
        {"40.25", 4025, ""},
        {"0.01", 1, ""},
        {"99.99", 9999, ""},
        {"0", 0, ""},
        {"100", 10000, ""},
        {"100.00", 10000, ""},
        {"040.50", 4050, ""},
        {"40.500", 4050, ""},  // zeros past the hundredths change nothing
        {"40.555", -1, "--porosity : 40.555 a plus de 2 décimales (résolution 0.01, 0 à 100)"},
        {"40.001", -1, "a plus de 2 décimales"},
        {"100.01", -1, "--porosity : 100.01 est hors limites (0 à 100)"},
        {"-0.01", -1, "hors limites (0 à 100)"},
        {"99999999999999999999.5", -1, "hors limites"},
        {"40,5", -1, "--porosity attend un nombre de 0 à 100, au plus 2 décimales après le point"},
        {"40.", -1, "attend un nombre de 0 à 100"},
        {".5", -1, "attend un nombre de 0 à 100"},
        {"4e1", -1, "(ainsi 40 ou 40.25), pas « 4e1 »"},
        {"+40", -1, "attend un nombre"},
        {"nan", -1, "attend un nombre"},
    };
    for (const Case& c : cases) {
        // Each text is parsed once in an ordinary run, as --json does not make a research run, and
        // once in a research run through --reference. The two must agree on the value and on the
        // refusal.
        for (const char* research : {"--json", "--reference"}) {
            const ParsedCommandLine parsed = ParseBatchArguments({"--porosity", c.text, research});
            if (c.porosityHundredths < 0) {
                EXPECT_EQ(parsed.action, Action::Error) << c.text;
                EXPECT_NE(parsed.error.find(c.message), std::string::npos)
                    << c.text << ": " << parsed.error;
                // A refused list has no settings worth comparing, so the checks below are skipped
                // for it.
                continue;
            }
            ASSERT_EQ(parsed.action, Action::Run) << c.text << ": " << parsed.error;
            const SimSettings& s = parsed.options.settings;
            EXPECT_EQ(s.PorosityHundredths(), c.porosityHundredths) << c.text;
            // The solid share is the complement, split into whole percents and hundredths. For
            // 40.25 that is 59 and 75, and 5975 = 10000 - 4025.
            EXPECT_EQ(s.solidPercent * 100 + s.solidHundredths, 10000 - c.porosityHundredths);
            EXPECT_GE(s.solidHundredths, 0);
            // Together with the check above, this keeps the split unique: 59.75 can only be stored
            // as 59 and 75, never as 58 and 175. Equality between settings relies on there being
            // one form per value.
            EXPECT_LT(s.solidHundredths, 100);
        }
    }
    // A whole percent sets no hundredths, as before fractions.
    const SimSettings whole = ParseBatchArguments({"--porosity", "41"}).options.settings;
    EXPECT_EQ(whole.solidPercent, 59);
    EXPECT_EQ(whole.solidHundredths, 0);
}

// Counted in hundredths, a fractional sweep's points are exact however many there are; one whose
// values are all whole is the whole sweep, with the same points and settings.
TEST(BatchOptions, FractionalSweepsCountTheirPointsInHundredths) {
    // ASSERT macros leave by a plain return and cannot be used in a lambda that returns a value. A
    // refused text is therefore recorded with EXPECT, and an empty Sweep is handed back so that
    // the calling checks can still run.
    const auto sweepOf = [](const std::string& text) {
        const ParsedCommandLine parsed = ParseBatchArguments({"--sweep", text});
        EXPECT_EQ(parsed.action, Action::Run) << text << ": " << parsed.error;
        return parsed.options.sweep.value_or(Sweep{});
    };
    const SimSettings base = {70, 80, 40, 50};
    const Sweep quarters = sweepOf("porosity=40:41:0.25");
    ASSERT_EQ(quarters.PointCount(), 5);
    const std::pair<int, const char*> expected[] = {
        {4000, "40"}, {4025, "40.25"}, {4050, "40.5"}, {4075, "40.75"}, {4100, "41"}};
    for (int point = 0; point < 5; ++point) {
        const SimSettings s = PointSettings(base, quarters, point);
        const auto& [hundredths, text] = expected[point];
        EXPECT_EQ(s.PorosityHundredths(), hundredths) << point;
        // Follows the value all the way round: the point becomes settings, the settings give back
        // the swept value, and that value becomes text. Useless zeros are dropped, so 4050
        // hundredths reads "40.5" and 4100 reads "41".
        EXPECT_EQ(SweptValueText(quarters.variable, SweptValue(s, quarters.variable)), text);
    }

    const Sweep fine = sweepOf("porosity=0:100:0.01");
    // 10000 steps plus the starting point. Since 0.01 has no exact binary form, adding it up as a
    // floating-point number would drift over so many steps; whole hundredths do not.
    ASSERT_EQ(fine.PointCount(), 10001);
    // Point 7000 is 70.00 %. Its settings must equal those of a whole-percent sweep in every
    // compared field, so that the same porosity gives the same run whichever sweep it came from.
    EXPECT_EQ(PointSettings(base, fine, 7000), PointSettings(base, sweepOf("porosity=70:70:1"), 0))
        << "a whole value inside a fractional sweep is that whole point";
    EXPECT_EQ(PointSettings(base, fine, 10000).PorosityHundredths(), 10000);
    EXPECT_EQ(sweepOf("porosity=30.5:30.75:0.3").PointCount(), 1);  // stops within its end

    // Written with decimals, but the three values are whole, so the result must equal a Sweep that
    // counts in plain percents: 30, 90 and 20, not 3000, 9000 and 2000.
    EXPECT_EQ(sweepOf("porosity=30.00:90:20.0"), (Sweep{Sweep::Variable::Porosity, 30, 90, 20}));
    // One digit would be enough for 0.5, yet a fractional sweep reports 2 decimals because it
    // counts in hundredths whatever its step.
    EXPECT_EQ(sweepOf("porosity=40:42:0.5").decimals, 2);
}

TEST(BatchOptions, MergeTakesFilesAndItsOwnOptions) {
    // After the leading word merge, files and options may be mixed freely. The "b" following
    // --json must end up among the inputs, since --json takes no value, and the inputs keep the
    // order in which they were given.
    const ParsedCommandLine parsed =
        ParseBatchArguments({"merge", "a.jsonl", "--out=m.csv", "--plot", "m.svg", "--json", "b"});
    ASSERT_EQ(parsed.action, Action::Merge) << parsed.error;
    EXPECT_EQ(parsed.merge.inputs, (std::vector<std::string>{"a.jsonl", "b"}));
    EXPECT_EQ(parsed.merge.outPath, "m.csv");
    EXPECT_EQ(parsed.merge.plotPath, "m.svg");
    EXPECT_TRUE(parsed.merge.json);
    EXPECT_EQ(ParseBatchArguments({"merge", "--help"}).action, Action::Help);
}

// The option tables of the documents give the ranges the program checks.
TEST(BatchOptions, TheDocumentsGiveTheOptionTablesRanges) {
    int ranges = 0;
    for (const char* document : {"README.md", "docs/research.md"}) {
        std::ifstream in(std::string(QUELLANE_SOURCE_DIR) + "/" + document);
        ASSERT_TRUE(in) << document;
        // | `--rows R` | meaning | 1 to 1000 | default |
        for (std::string line; std::getline(in, line);) {
            // Asks whether the line starts with this prefix: a reverse search limited to position
            // 0 can only match there. Lines other than rows of an option table are passed over.
            if (line.rfind("| `--", 0) != 0) {
                continue;
            }
            // Skips the three characters before the name and stops at the first space or backtick.
            // For "| `--rows R`" that is position 9, so 9 - 3 = 6 characters are taken, "--rows".
            const std::string option = line.substr(3, line.find_first_of(" `", 3) - 3);
            std::istringstream columns(line);
            std::string cell;
            // The line begins with a bar, so the first piece is the empty text before it. The
            // second is the option, the third its meaning, and the fourth, left in cell when the
            // loop ends, the range.
            for (int column = 0; column < 4; ++column) {
                std::getline(columns, cell, '|');
            }
            // Only a cell that is just a range: "1 to 1000", "20 to 1000, multiple of 4".
            std::int64_t low = 0;
            std::int64_t high = 0;
            std::int64_t step = 1;
            std::string to;
            std::string rest;
            std::istringstream words(cell);
            // Reading the upper limit stops at the first character that is not a digit, so a comma
            // right after it stays in the stream for the rest of the cell. Cells such as a list of
            // words fail here and are skipped.
            if (!(words >> low >> to >> high) || to != "to") {
                continue;
            }
            std::getline(words, rest);
            if (rest.rfind(", multiple of ", 0) == 0) {
                // The prefix ", multiple of " is 14 characters long, so what remains is the
                // number. Without this suffix the step stays at 1.
                step = std::stoll(rest.substr(14));
            } else if (rest.find_first_not_of(' ') != std::string::npos) {
                // Other words after the range mean the cell says more than a range, so it is left
                // out of the comparison rather than half understood.
                continue;
            }
            const IntegerRange range = SettingRange(option);
            EXPECT_EQ(low, range.low) << document << " " << option;
            EXPECT_EQ(high, range.high) << document << " " << option;
            EXPECT_EQ(step, range.step) << document << " " << option;
            ++ranges;
        }
    }
    // Guards against passing on nothing: if the layout of the tables changed, the loop would skip
    // each row and no comparison would be made.
    EXPECT_GE(ranges, 9);  // rows, columns, ions, porosity, ticks, both seeds, replicas, jobs
}

// Arguments are judged from left to right. A valid --rows 50 gives way to the --help after it, but
// --rows 0 is refused before --help is reached, so the last list ends in an error.
TEST(BatchOptions, HelpAndVersionWinOverEverythingBefore) {
    EXPECT_EQ(ParseBatchArguments({"--rows", "50", "--help"}).action, Action::Help);
    EXPECT_EQ(ParseBatchArguments({"--version"}).action, Action::Version);
    EXPECT_EQ(ParseBatchArguments({"--rows", "0", "--help"}).action, Action::Error);
}

}  // namespace

namespace {

// Keeps only the options and drops the action and the error, so it suits lists that are known to
// parse. A refused list would go unnoticed here.
RunOptions Parsed(const std::vector<std::string>& arguments) {
    return ParseBatchArguments(arguments).options;
}

}  // namespace

TEST(BatchOptions, ACubeOf1024CellsWithoutAWalkIsAcceptedWhereItsPlanFits) {
    const std::vector<std::string> cube = {"--rows",   "1024", "--columns", "1024",
                                           "--layers", "1024", "--walk",    "none"};
    const ParsedCommandLine parsed = ParseBatchArguments(cube);
    EXPECT_EQ(parsed.action, Action::Run) << parsed.error;
    // The grid with its border and the percolation's byte a specimen cell, and no ion list.
    const std::int64_t planned = PlannedBytes(parsed.options);
    // A border cell on both sides makes the grid 1026 cells along each axis, 1080045576 bytes at
    // one byte a cell. With the second product the lower bound is 2144350216 bytes, just under 2
    // Gio.
    EXPECT_GT(planned, std::int64_t{1026} * 1026 * 1026 + std::int64_t{1024} * 1015 * 1024);
    // Writes 2.2 Gio in whole numbers as 22 Gio divided by 10. The shift has to happen in 64 bits,
    // as 22 << 30 does not fit in 32.
    EXPECT_LT(planned, (std::int64_t{22} << 30) / 10);
    // The second argument is the memory the machine is taken to have, 3 Gio here, so the outcome
    // is the same on any computer.
    EXPECT_EQ(LatticeRefusal(parsed.options, std::int64_t{3} << 30), "");

    // With the reference at porosity 50, 18.1 Gio: 32 bytes a pore cell and 1.2 a lattice cell
    // besides the grid.
    std::vector<std::string> withReference = cube;
    withReference.insert(withReference.end(), {"--reference", "--porosity", "50"});
    EXPECT_EQ(LatticeRefusal(Parsed(withReference), std::int64_t{24} << 30), "");
}

TEST(BatchOptions, APlanPastTheMachinesMemoryIsRefusedWithWhatItNeedsAndWhatThereIs) {
    // The machine sizes of the second and third cases lie only 0.1 Gio under the need shown in
    // their messages, so a small change in the estimate can turn a refusal into an acceptance. The
    // whole sentence is compared, including the decimal commas.
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t machine;
        std::string refusal;
    };
    const Case cases[] = {
        // The grid, 1.0 Gio, and the percolation's 1.0 Gio.
        {{"--rows", "1024", "--columns", "1024", "--layers", "1024", "--walk", "none"},
         std::int64_t{1} << 30,
         "le réseau de 1024 × 1024 × 1024 cellules demande 2,1 Gio de mémoire, la machine n'en "
         "a que 1,0 Gio"},
        // The walk's ion list, four bytes a cell, on top.
        {{"--rows", "1024", "--columns", "1024", "--layers", "1024", "--ticks", "1000"},
         std::int64_t{6} << 30,
         "le réseau de 1024 × 1024 × 1024 cellules demande 6,1 Gio de mémoire, la machine n'en "
         "a que 6,0 Gio"},
        // The reference's budget at porosity 50: 32 × 0.53 G pore cells + 1.2 × 1.07 G cells.
        {{"--rows", "1024", "--columns", "1024", "--layers", "1024", "--walk", "none",
          "--reference", "--porosity", "50"},
         std::int64_t{18} << 30,
         "le réseau de 1024 × 1024 × 1024 cellules demande 18,1 Gio de mémoire, la machine n'en "
         "a que 18,0 Gio"},
        // Eight replicas of 512³ on eight threads, eight lattices at once.
        {{"--rows", "512", "--columns", "512", "--layers", "512", "--walk", "none", "--replicas",
          "8", "--jobs", "8"},
         std::int64_t{1} << 30,
         "le réseau de 512 × 512 × 512 cellules demande 2,1 Gio de mémoire (8 réseaux à la "
         "fois, voir --jobs), la machine n'en a que 1,0 Gio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatticeRefusal(Parsed(c.arguments), c.machine), c.refusal);
    }
    // One replica at a time fits where eight did not.
    EXPECT_EQ(LatticeRefusal(Parsed({"--rows", "512", "--columns", "512", "--layers", "512",
                                     "--walk", "none", "--replicas", "8", "--jobs", "1"}),
                             std::int64_t{1} << 30),
              "");
}

// Ranks that each read a slab of a specimen take a volume past one lattice's limit, as long as
// each slab keeps within it; a random lattice, drawn whole, and a tracer walk do not.
TEST(BatchOptions, RanksReadingSlabsTakeAVolumePastOneLatticesLimit) {
    const auto refusal = [](int ranks, const std::string& walk, bool specimen) {
        // The small 64³ size only gets the list through the parser, which would itself refuse
        // 2048³ given as options. The real size is set afterwards, as happens when a specimen is
        // read.
        const ParsedCommandLine parsed = ParseBatchArguments(
            {"--rows", "64", "--columns", "64", "--layers", "64", "--walk", walk, "--reference"},
            ranks);
        EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Run);
        // The size a specimen gives the lattice once read.
        RunOptions options = parsed.options;
        options.settings.rows = options.settings.columns = options.settings.layers = 2048;
        options.specimenPath = specimen ? "volume.raw" : "";
        // Memory is set to 2^50 bytes so that it cannot be the cause of a refusal; what is left to
        // decide is the limit on the number of cells.
        return LatticeRefusal(options, std::int64_t{1} << 50);
    };
    EXPECT_THAT(refusal(1, "none", true), testing::HasSubstr("dépasse la limite de 1073741824"));
    // 2048³ is eight times the limit of 1024³ cells. Shared by 16 ranks, a slab holds about half
    // the limit and passes; shared by 4, as in the next check, it holds twice the limit and is
    // refused.
    EXPECT_EQ(refusal(16, "none", true), "");
    EXPECT_THAT(
        refusal(4, "none", true),
        testing::HasSubstr("d'un des 4 processus MPI dépasse la limite de 1073741824 "
                           "cellules (1024³) : partagez le volume entre plus de processus"));
    // The number of ranks does not help a lattice that each of them draws whole, nor the tracer
    // walk below, so the message gives the full size instead of a rank's slab.
    EXPECT_THAT(refusal(16, "none", false), testing::HasSubstr("le réseau de 2048 × 2048 × 2048"));
    EXPECT_THAT(refusal(16, "tracer", true), testing::HasSubstr("le réseau de 2048 × 2048 × 2048"));
}

// Ranks of one MPI job on one machine share its memory: each plans its share of the lattice
// against its share of the machine, and a refusal says so.
TEST(BatchOptions, RanksOnOneMachineShareItsMemory) {
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--rows", "512", "--columns", "512", "--layers", "512", "--walk",
                             "none", "--reference", "--porosity", "50"},
                            4, 4);
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run);
    EXPECT_EQ(parsed.options.ranksOnNode, 4);
    // An address-space limit applies to a process and is not divided between ranks, so the two
    // figures can only be compared when there is none.
    if (rlimit limit{}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) {
        // The extra byte leaves room for rounding in the division by four.
        EXPECT_LE(MachineBytes(4), MachineBytes(1) / 4 + 1);
    }
    const std::int64_t share = PlannedBytes(parsed.options);
    // Pins the exact boundary: a plan equal to the available memory is accepted, and one byte less
    // is refused.
    EXPECT_EQ(MemoryRefusal(parsed.options, share), "");
    EXPECT_THAT(MemoryRefusal(parsed.options, share - 1),
                testing::EndsWith("pour chacun des 4 processus MPI qu'elle porte"));
    // A rank reads its slab of a specimen, where it draws a random lattice whole.
    RunOptions fromFile = parsed.options;
    fromFile.specimenPath = "volume.raw";
    // The two plans differ by exactly one full 512³ grid with its border, at one byte a cell. That
    // is the lattice drawn whole, which a rank holds on top of its share and which reading a slab
    // from a file does away with.
    EXPECT_EQ(share - PlannedBytes(fromFile), CLattice::GridCellsFor(512, 512, 512));
}

// The real quellane-batch program, run as a child process.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/BreakthroughCsv.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "render/Scene.h"
#include "tests/batch/DriverFixture.h"

namespace {

using namespace batch_test;

// Each option is looked for as a substring, so the wording, order and layout of the help text are
// free to change. The list is kept by hand: an option added to the program is checked here only
// once it is added to it too.
TEST_F(BatchDriver, HelpListsEveryOptionAndVersionIsTheProgramsVersion) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--rows",      "--columns",  "--ions",  "--porosity", "--ticks",     "--seed",
          "--walk-seed", "--csv",      "--bmp",   "--json",     "--quiet",     "--help",
          "--version",   "--replicas", "--jobs",  "--window",   "--reference", "--sweep",
          "--out",       "--plot",     "--point", "merge"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version macro has to expand to a string literal, since it is joined to its neighbours at
    // compile time. The comparison is exact, newline included.
    EXPECT_EQ(version.out, "quellane-batch " QUELLANE_VERSION "\n");
}

// Valid arguments for both outputs come first and the bad ones are appended, so each case differs
// from a good command line only in its tail. The error has to name the first bad argument.
TEST_F(BatchDriver, BadArgumentExitsTwoWithOneLineAndWritesNothing) {
    const fs::path csv = dir / "out.csv";
    const fs::path bmp = dir / "out.bmp";
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--rows", "39x"},
                                               {"--columns", "81"},
                                               {"--porosity", "101"},
                                               {"--porosity", "40.555"},
                                               {"--frobnicate"},
                                               {"--seed"},
                                               {"--bmp", csv.string()},
                                               {"--bmp", "-", "--csv", "-"}}) {
        std::vector<std::string> arguments = {"--csv",      csv.string(), "--bmp",
                                              bmp.string(), "--ticks",    "10"};
        // Appending at the end matters for the lone --seed: nothing follows it that could be taken
        // as its value. It also makes the second --bmp, given the CSV's path, come after the valid
        // one.
        arguments.insert(arguments.end(), bad.begin(), bad.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2) << bad[0];
        EXPECT_TRUE(outcome.out.empty()) << bad[0];
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(bad[0]), std::string::npos) << outcome.err;
        // The directory is shared by all the cases, so a file left by one of them would also show
        // in the next.
        EXPECT_TRUE(FilesInDir().empty()) << bad[0];
    }
}

// The two targets fail differently: one lies in a directory that does not exist, the other is
// itself a directory. The status is 1, against 2 for a malformed command line, and the empty
// standard output shows that no result line was printed.
TEST_F(BatchDriver, FileThatCannotBeWrittenExitsOneBeforeRunning) {
    for (const fs::path& target : {dir / "missing" / "out.csv", dir}) {
        for (const char* option : {"--csv", "--bmp"}) {
            const Outcome outcome = Run({option, target.string(), "--seed", "1", "--ticks", "10"});
            EXPECT_EQ(outcome.status, 1) << option << " " << target;
            EXPECT_NE(outcome.err.find(target.string()), std::string::npos) << outcome.err;
            EXPECT_TRUE(outcome.out.empty());
        }
    }
    EXPECT_TRUE(FilesInDir().empty());
}

// A sample takes 30 ticks (162 samples for 4860 ticks in the JSON test), so 899 and 901 lie on
// either side of 30 × 30 = 900. The first run must say there is no estimate yet, while the second
// has one, even though it is zero.
TEST_F(BatchDriver, ResultLineWithAndWithoutAnEstimate) {
    const Outcome early = Run({"--seed", "3", "--ticks", "899"});
    EXPECT_EQ(early.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // miss gives npos, which is not 0.
    EXPECT_EQ(early.out.rfind("Pas encore d'estimation", 0), 0u) << early.out;

    const Outcome estimated = Run({"--seed", "3", "--ticks", "901"});
    EXPECT_EQ(estimated.status, 0);
    EXPECT_EQ(estimated.out,
              "Coefficient de diffusion : 0.000000\n");  // nothing crosses this early
}

// The file and frame of the same run done in this process, the way the desktop program's worker
// ticks it: the lattice seeded with seed, the walk on a generator that starts as if seeded with 1.
struct ReferenceRun {
    std::string csv;
    std::string bmp;
    // Kept after the run so that a test can also compare figures read from its final state, such
    // as fullScale and particleCount.
    CLattice lattice;

    // The order of the calls is the contract with the program. SeedRandom sets a state that the
    // later calls share, so the lattice must be filled before the generator is reset for the walk.
    ReferenceRun(const SimSettings& settings, std::uint32_t seed, int ticks) : lattice(settings) {
        SeedRandom(seed);
        SeedLattice(lattice, settings);
        // Without this second seeding the walk would go on from wherever SeedLattice left the
        // generator, and would then depend on the lattice's seed.
        SeedRandom(1);
        for (int tick = 0; tick < ticks; ++tick) {
            RunTick(lattice, settings.ionPercent, tick);
        }
        // Both outputs are taken from the state after the last tick, and the frame has to be
        // composed before its bytes are written.
        csv = FormatBreakthroughCsv(lattice, settings);
        CScene scene(settings);
        ComposeFrame(lattice, scene);
        std::ostringstream frame;
        scene.frame->WriteBmp(frame);
        bmp = frame.str();
    }
};

TEST_F(BatchDriver, WritesTheCsvAndFrameOfTheRunForThatSeed) {
    struct Case {
        SimSettings settings;
        int ticks;
    };
    // The settings are rows, columns, ion percentage and solid percentage. The command line takes
    // porosity instead, the complement of the last: solids of 50, 0 and 100 become porosities of
    // 50, 100 and 0.
    for (const Case& c : {Case{{70, 80, 40, 50}, 2000}, Case{{40, 52, 100, 0}, 1500},
                          Case{{100, 140, 1, 100}, 95}}) {
        const fs::path csv = dir / "run.csv";
        const fs::path bmp = dir / "run.bmp";
        const Outcome outcome =
            Run({"--rows", std::to_string(c.settings.rows), "--columns",
                 std::to_string(c.settings.columns), "--ions",
                 std::to_string(c.settings.ionPercent), "--porosity",
                 std::to_string(100 - c.settings.solidPercent), "--ticks", std::to_string(c.ticks),
                 "--seed", "20261222", "--csv", csv.string(), "--bmp", bmp.string()});
        // A fatal check, because after a failed run the files could be absent or still be those of
        // the previous case, which uses the same paths.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const ReferenceRun reference(c.settings, 20261222, c.ticks);
        EXPECT_EQ(ReadFile(csv), reference.csv) << c.settings.rows << " x " << c.settings.columns;
        EXPECT_EQ(ReadFile(bmp), reference.bmp) << c.settings.rows << " x " << c.settings.columns;
    }
}

// The runs share two file names, which works because each call reads its files back before it
// returns, whichever call the comparison evaluates first.
TEST_F(BatchDriver, OneLayerWithEightMovesIsThePlaneRunByteForByte) {
    const auto outputs = [this](std::vector<std::string> arguments) {
        const fs::path csv = dir / "run.csv";
        const fs::path bmp = dir / "run.bmp";
        arguments.insert(arguments.end(),
                         {"--seed", "20261222", "--ticks", "1500", "--porosity", "60", "--json",
                          "--csv", csv.string(), "--bmp", bmp.string()});
        const Outcome outcome = Run(arguments);
        // The lambda returns a value, so the fatal ASSERT form, which needs a void function,
        // cannot be used here.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Joining the JSON line, the CSV and the image lets a single comparison cover all three.
        return outcome.out + ReadFile(csv) + ReadFile(bmp);
    };
    EXPECT_EQ(outputs({"--layers", "1", "--moves", "8"}), outputs({}));
    // The counterpart of the equality above: it would fail if the program accepted --moves and
    // ignored it.
    EXPECT_NE(outputs({"--moves", "4"}), outputs({}));
}

TEST_F(BatchDriver, AVolumeWritesItsSeriesAndItsShapeAndRefusesTheImage) {
    const fs::path csv = dir / "volume.csv";
    const Outcome outcome = Run({"--rows", "12", "--columns", "24", "--layers", "10", "--seed", "3",
                                 "--porosity", "80", "--json", "--csv", csv.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The command line gives no --moves, so the 6 is what a run of several layers takes by itself,
    // whereas the plane run above matches 8.
    EXPECT_NE(outcome.out.find(",\"layers\":10,\"moves\":6,"), std::string::npos) << outcome.out;
    // The leading "0." demands a number, where a run without an estimate would have null.
    EXPECT_NE(outcome.out.find("\"coefficient\":0."), std::string::npos) << outcome.out;
    EXPECT_FALSE(ReadFile(csv).empty());

    const Outcome lines = Run({"--rows", "12", "--columns", "24", "--layers", "10", "--seed", "3",
                               "--walk", "none", "--quiet"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    // Neither ions nor porosity is given here, so this prefix also fixes their defaults, 40 % and
    // 50 %.
    EXPECT_EQ(lines.out.rfind("12 × 24 × 10, ions 40 %, porosité 50 % : ", 0), 0u) << lines.out;

    // Two layers are enough for the image to be refused, and the status is that of a bad argument,
    // with the option named.
    const Outcome image = Run({"--layers", "2", "--bmp", (dir / "v.bmp").string()});
    EXPECT_EQ(image.status, 2);
    EXPECT_NE(image.err.find("--bmp"), std::string::npos) << image.err;
}

TEST_F(BatchDriver, JsonHasEveryKeyAndTheDefaultRunLength) {
    const Outcome outcome =
        Run({"--rows", "40", "--columns", "52", "--porosity", "100", "--seed", "7", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // No --ticks is given to the program, so its default has to come to the same length: 162
    // expected samples of 30 ticks, or 4860.
    const ReferenceRun reference({40, 52, 40, 0}, 7, 162 * 30);
    // Matched as a prefix, this fixes the order of the keys as well as their values up to exits.
    // The walk seed is null because none was given, although the walk then starts as if seeded
    // with 1.
    const std::string expected =
        "{\"rows\":40,\"columns\":52,\"ionPercent\":40,\"solidPercent\":0,\"seed\":7,\"walkSeed\":"
        "null,"
        "\"ticks\":4860,\"expectedSamples\":162,\"fullScale\":" +
        std::to_string(reference.lattice.fullScale) + ",\"sampleCount\":162,\"exits\":";
    EXPECT_EQ(outcome.out.rfind(expected, 0), 0u) << outcome.out;
    EXPECT_NE(
        outcome.out.find(",\"ions\":" + std::to_string(reference.lattice.particleCount) + ","),
        std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("\"coefficient\":null"), std::string::npos) << outcome.out;
}

// With no pores the default length is 0 ticks. An explicit --ticks is still accepted for such a
// specimen, as the 95-tick case of the CSV and frame test shows.
TEST_F(BatchDriver, SolidSpecimenRunsNoTickAndHasNoEstimate) {
    const Outcome outcome = Run({"--porosity", "0", "--seed", "1", "--walk-seed", "9", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"walkSeed\":9"), std::string::npos);
    EXPECT_NE(outcome.out.find("\"ticks\":0,\"expectedSamples\":0"), std::string::npos);
    // The porosities are the number 0, while the coefficient and the ratios are null. The closing
    // brace in the text makes these the last keys of the object.
    EXPECT_NE(outcome.out.find("\"coefficient\":null,\"realisedPorosity\":0,"
                               "\"connectedPorosity\":0,\"relativeDiffusivity\":null,"
                               "\"formationFactor\":null,\"tortuosityFactor\":null,"
                               "\"version\":\"" QUELLANE_VERSION "\"}"),
              std::string::npos)
        << outcome.out;
}

TEST_F(BatchDriver, SameSeedsSameBytesOtherWalkSeedOtherRun) {
    // Every call writes the same file and returns its contents, so the results are compared as
    // strings and not as files.
    const auto csvOf = [this](const std::vector<std::string>& seeds) {
        std::vector<std::string> arguments = {
            "--rows", "40",      "--columns", "52",    "--porosity",
            "100",    "--ticks", "3000",      "--csv", (dir / "s.csv").string()};
        arguments.insert(arguments.end(), seeds.begin(), seeds.end());
        EXPECT_EQ(Run(arguments).status, 0);
        return ReadFile(dir / "s.csv");
    };
    const std::string first = csvOf({"--seed", "5"});
    EXPECT_EQ(csvOf({"--seed", "5"}), first);
    EXPECT_EQ(csvOf({"--seed", "5", "--walk-seed", "1"}),
              first);  // the unseeded walk starts as seed 1
    // The lattice seed is unchanged, so the difference has to come from the walk alone.
    EXPECT_NE(csvOf({"--seed", "5", "--walk-seed", "2"}), first);
}

TEST_F(BatchDriver, ExistingFileIsReplacedWhole) {
    const fs::path csv = dir / "old.csv";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the program starts.
    std::ofstream(csv) << std::string(100000, 'x');
    ASSERT_EQ(Run({"--seed", "1", "--ticks", "0", "--csv", csv.string()}).status, 0);
    EXPECT_EQ(ReadFile(csv).rfind("Largeur;71\r\nHauteur;70\r\n", 0), 0u);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"old.csv"});  // no temporary file left behind
}

// What is not a regular file is written in place: the frame is lost into /dev/null and the CSV
// goes out on standard output beside the result line, which stays too.
TEST_F(BatchDriver, WritesDevicesInPlaceAndStandardOutputThroughItself) {
    const Outcome outcome =
        Run({"--seed", "1", "--ticks", "0", "--csv", "/dev/stdout", "--bmp", "/dev/null"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Searched for anywhere in the output, as is the result line below, so the test does not
    // depend on which of the two is written first.
    EXPECT_NE(outcome.out.find("Largeur;71\r\nHauteur;70\r\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Pas encore d'estimation"), std::string::npos) << outcome.out;
    EXPECT_TRUE(FilesInDir().empty());
}

// A run ended by SIGTERM (a cancelled cluster job) or Ctrl+C part-way leaves its output files
// as they were and no temporary beside them: none exists before the bytes are ready.
TEST_F(BatchDriver, ARunEndedBySignalLeavesTheOutputsAsTheyWere) {
    const fs::path csv = dir / "old.csv";
    // Written once for both signals: the second pass relies on the first having left the file
    // untouched.
    std::ofstream(csv) << "old";
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}};
    for (const auto& signal : signals) {
        // The struct keyword is needed because the function of the same name hides the type. With
        // a null new action the call below only reads the current disposition and changes nothing.
        struct sigaction inherited {};
        ::sigaction(signal.number, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN) {
            continue;  // ignored by whoever started the tests, and so by the program
        }
        // The tick count is meant to outlast the half second before the signal. With
        // --preserve-status the program's own ending is reported instead of timeout's 124, and -k
        // kills a run that is still alive ten seconds later.
        const std::string command =
            std::string("timeout -k 10 --preserve-status -s ") + signal.name +
            " 0.5 '" QUELLANE_BATCH_PATH "' --ticks 100000000 --csv '" + csv.string() +
            "' --bmp '" + (dir / "new.bmp").string() + "' --quiet";
        const int status = std::system(command.c_str());
        // The status from system is a wait status and must be decoded first. A death by signal is
        // then reported as 128 plus its number: 143 for TERM, 130 for INT.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal.number)
            << signal.name << " " << status;
        EXPECT_EQ(ReadFile(csv), "old");
        // The old CSV alone may remain, so this also shows that new.bmp was never created.
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"old.csv"}) << signal.name;
    }
}

// Memory that runs out while an output is allocated is told in French with what it was, never
// as a bare "mémoire insuffisante" nor the BMP writer's own "write error", and leaves no file; a
// lattice, on a specimen or not, that the memory left would not hold is refused before it is
// allocated, with what it needs and what there is.
TEST_F(BatchDriver, OutOfMemoryNamesTheOutputAndAPlanTooLargeIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    const fs::path volume = dir / "volume.raw";
    // One byte a cell, 25,600,000 in all, to match the --raw-size given below. It is written
    // before any limit is set, and it is the one file the later checks expect to find.
    std::ofstream(volume, std::ios::binary) << std::string(250 * 256 * 400, '\xff');
    const std::string bmp = (dir / "frame.bmp").string();
    struct Case {
        rlim_t megabytes;
        std::vector<std::string> arguments;
        std::string what;
    };
    const Case cases[] = {
        // The lattice and its run fit; the frame, 76 MB, and its copies do not.
        {200,
         {"--rows", "1000", "--columns", "1000", "--bmp", bmp},
         "l'image BMP « " + bmp + " » (--bmp)"},
        {200,
         {"--rows", "1000", "--columns", "1000", "--bmp", "-"},
         "l'image BMP sur la sortie standard (--bmp)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // With no ticks to run, what is left to fail is the output.
        arguments.insert(arguments.end(), {"--ticks", "0", "--seed", "1", "--quiet"});
        Outcome outcome;
        {
            // The shift turns megabytes into bytes: 200 becomes 209,715,200. The braces end the
            // limit as soon as the program has finished, so the checks that follow do not run
            // under it.
            const AddressSpaceLimit limit(c.megabytes << 20);
            outcome = Run(arguments);
        }
        // Running out part-way gives 1, whereas a plan refused beforehand gives 2 below. The
        // message is compared whole, so nothing else may appear on standard error.
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_EQ(outcome.err, "quellane-batch : mémoire insuffisante pour " + c.what + "\n");
        EXPECT_EQ(outcome.out, "") << c.what;
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"volume.raw"}) << c.what;
    }
    // The message gives the size of the lattice and not of the volume: the raw file has 256
    // columns, its lattice 265.
    const struct {
        std::vector<std::string> arguments;
        std::string lattice;
    } plans[] = {
        {{"--rows", "1000", "--columns", "1000", "--layers", "16"}, "1000 × 1000 × 16"},
        // The volume streams into a specimen of a bit a cell; its lattice would not fit.
        {{"--specimen", volume.string(), "--raw-size", "250x256x400", "--ticks", "0"},
         "250 × 265 × 400"},
    };
    for (const auto& plan : plans) {
        std::vector<std::string> arguments = plan.arguments;
        arguments.insert(arguments.end(), {"--seed", "1", "--quiet"});
        Outcome outcome;
        {
            const AddressSpaceLimit limit(rlim_t{48} << 20);
            outcome = Run(arguments);
        }
        EXPECT_EQ(outcome.status, 2) << plan.lattice;
        // The amount demanded stands between this text and the next and is not compared, so a
        // change in the size of a cell does not break the test. The 48 Mio is the limit set above.
        EXPECT_NE(outcome.err.find("le réseau de " + plan.lattice + " cellules demande "),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(" de mémoire, la machine n'en a que 48 Mio"), std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"volume.raw"});
    }
}

}  // namespace

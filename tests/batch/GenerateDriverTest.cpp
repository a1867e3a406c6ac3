// quellane-batch generate: the file it writes, read back by --specimen, and the options it
// refuses.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/batch/DriverFixture.h"

namespace {

using batch_test::BatchDriver;
using batch_test::fs::exists;

// The number after "key": in a JSON object.
double JsonValue(const std::string& json, const std::string& key) {
    // Finds the first occurrence of the key, at any depth. For a key that several objects share,
    // such as "mean", the caller first cuts the text so that it begins at the object wanted.
    const auto at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    // The 3 counts the two quotes and the colon: for "mean", 4 + 3 = 7 characters are skipped.
    // std::stod then stops at the first character that is not part of the number, but throws if
    // there is none, as for null. A missing key has already failed the test, and -1 lets it go on
    // to its other checks.
    return at == std::string::npos ? -1.0 : std::stod(json.substr(at + key.size() + 3));
}

// Each case writes a file, reads it back as a specimen and compares the porosity found with the
// one the generator reported, not with the one asked for, which a lattice of whole cells may not
// reach exactly.
TEST_F(BatchDriver, GeneratedSpecimensReadBackWithTheirPorosity) {
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        std::vector<std::string> reading;  // how --specimen reads it
    };
    const std::vector<Case> cases = {
        {{"boolean", "--size", "60x80", "--radius", "3", "--porosity", "45"}, "discs.png", {}},
        {{"field", "--size", "24x28x20", "--correlation", "2", "--porosity", "30.5"},
         "field.tif",
         {}},
        {{"concrete", "--size", "40x40x40", "--dmin", "3", "--dmax", "10", "--fraction", "30"},
         "concrete.tif",
         {"--threshold", "128"}},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        std::vector<std::string> arguments = {"generate"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // --out must stay last, as the path pushed after this loop is its value.
        for (const char* tail : {"--seed", "17", "--json", "--jobs", "2", "--out"}) {
            arguments.emplace_back(tail);
        }
        arguments.push_back(path);
        const batch_test::Outcome generated = Run(arguments);
        ASSERT_EQ(generated.status, 0) << generated.err;
        std::vector<std::string> read = {"--specimen", path,     "--ticks", "0",
                                         "--json",     "--seed", "1"};
        read.insert(read.end(), c.reading.begin(), c.reading.end());
        const batch_test::Outcome run = Run(read);
        ASSERT_EQ(run.status, 0) << run.err;
        // An empty reading marks the cases whose generator reports a porosity. For the concrete it
        // reports the aggregates' share, and the pores are the rest: a fraction of 0.3 is compared
        // with a porosity of 0.7.
        const double written = c.reading.empty()
                                   ? JsonValue(generated.out, "porosity")
                                   : 1.0 - JsonValue(generated.out, "aggregateFraction");
        EXPECT_NEAR(JsonValue(run.out, "realisedPorosity"), written, 1e-6) << c.file;
        // The same seed writes the same bytes.
        const std::string first = batch_test::ReadFile(path);
        // The second run has the same --out and overwrites the file, so the first bytes have to be
        // read before it.
        ASSERT_EQ(Run(arguments).status, 0);
        EXPECT_EQ(batch_test::ReadFile(path), first) << c.file;
    }
}

// Status 2 stands for options refused, as against the 1 of a generation that was tried and failed.
// Each message is a fragment looked for in the error output, so the text around it may change.
TEST_F(BatchDriver, GenerateRefusesBadOptionsWithStatusTwo) {
    // The cases share this path and none may create it; a file left by one case would make the
    // following ones fail too.
    const std::string out = (dir / "x.png").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"generate"}, "generate attend le genre de microstructure"},
        {{"generate", "spheres", "--out", out}, "pas « spheres »"},
        {{"generate", "boolean"}, "generate demande --out"},
        {{"generate", "boolean", "--porosity", "0", "--out", out},
         "--porosity : 0 est hors limites (0.01 à 99.99)"},
        {{"generate", "boolean", "--radius", "40", "--size", "64x64", "--out", out}, "--radius 40"},
        {{"generate", "field", "--radius", "3", "--out", out},
         "--radius ne s'applique pas à generate field"},
        {{"generate", "concrete", "--fraction", "81", "--out", out},
         "--fraction : 81 est hors limites"},
        {{"generate", "concrete", "--dmin", "9", "--dmax", "5", "--out", out},
         "--dmin 9 dépasse --dmax 5"},
        {{"generate", "field", "--size", "64", "--out", out}, "--size attend lignes x colonnes"},
        {{"generate", "field", "--size", "64x5000", "--out", out}, "--size"},
        {{"generate", "field", "--out", "-"}, "sortie standard"},
    };
    for (const Case& c : cases) {
        const batch_test::Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(exists(out));
    }
}

// The 70 % asked for is accepted as an option, unlike the 81 refused above, and it is the placing
// of the aggregates that falls short: hence status 1, and a message about the fraction reached.
// The output path must not exist afterwards, not even with a partial volume.
TEST_F(BatchDriver, ConcreteThatRandomAdditionCannotReachWritesNothing) {
    const std::string out = (dir / "c.tif").string();
    const batch_test::Outcome outcome =
        Run({"generate", "concrete", "--size", "40x40x40", "--dmin", "8", "--dmax", "8",
             "--fraction", "70", "--seed", "3", "--out", out});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("fraction atteinte"), std::string::npos) << outcome.err;
    EXPECT_FALSE(exists(out));
}

// Aggregates that block, in paste: the reference of a dilute concrete falls as 1 − 3f/2 with
// the aggregates' fraction f (Maxwell's first order for insulating spheres), within a quarter of
// that slope for lattice spheres 6 to 12 cells across, whose staircase blocks a little more; and
// never above the Hashin–Shtrikman upper bound 2(1 − f)/(2 + f). The free volume's D/D0 is 1
// with 6 moves.
TEST_F(BatchDriver, DiluteAggregatesSlowThePasteAsSpheresDo) {
    for (const char* percent : {"2", "5", "10"}) {
        const auto image = dir / (std::string("concrete-") + percent + ".tif");
        const auto generated =
            Run({"generate", "concrete", "--size", "64x64x64", "--dmin", "6", "--dmax", "12",
                 "--fraction", percent, "--itz", "0", "--seed", "5", "--out", image.string()});
        ASSERT_EQ(generated.status, 0) << generated.err;
        // Without a walk, the value compared is the reference computed on the lattice, so no noise
        // from walkers enters the tolerance.
        const auto run = Run({"--specimen", image.string(), "--threshold", "128", "--walk", "none",
                              "--reference", "--seed", "1", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Both summaries hold a "mean", so the text is cut at the name of each before its value is
        // read.
        const std::string porosity = run.out.substr(run.out.find("\"realisedPorosity\""));
        const std::string reference = run.out.substr(run.out.find("\"referenceCoefficient\""));
        // The fraction is measured on the volume read back, not taken from the percentage asked
        // for, so a small shortfall in placing does not count against the slope.
        const double f = 1.0 - JsonValue(porosity, "mean");
        // The factor 6 scales the coefficient so that a free volume gives 1.
        const double relative = 6.0 * JsonValue(reference, "mean");
        // For f = 0.1 the fall expected is 0.15, give or take 0.0375, which puts the relative
        // value between 0.8125 and 0.8875. The bound on the next line, 1.8 / 2.1 or about 0.857,
        // then cuts off the upper part of that range.
        EXPECT_NEAR(1.0 - relative, 1.5 * f, 0.25 * 1.5 * f) << percent << " %";
        EXPECT_LE(relative, 2.0 * (1.0 - f) / (2.0 + f)) << percent << " %";
    }
}

// Through three phases, a concrete's D lies within the Hashin–Shtrikman bounds of its phases'
// fractions: Λ(d_min) ≤ D/D0 ≤ Λ(d_max), Λ(s) = 1 / Σ f_i / (d_i + 2s) − 2s in 3-D (0 below,
// the aggregates blocking).
TEST_F(BatchDriver, AConcreteThroughItsPhasesLiesWithinTheHashinShtrikmanBounds) {
    for (const char* percent : {"10", "30"}) {
        // Both percentages use this one name: the second volume replaces the first, which has been
        // read by then.
        const auto image = dir / "concrete.tif";
        ASSERT_EQ(Run({"generate", "concrete", "--size", "48x48x48", "--dmin", "4", "--dmax", "12",
                       "--fraction", percent, "--itz", "1", "--seed", "3", "--out", image.string()})
                      .status,
                  0);
        const auto run = Run({"--specimen", image.string(), "--phases",
                              "0=aggregate:0,128=itz:0.05,255=paste:0.01", "--walk", "none",
                              "--reference", "--seed", "1", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const double relative =
            6.0 * JsonValue(run.out.substr(run.out.find("\"referenceCoefficient\"")), "mean");
        double sum = 0.0;
        // The names and diffusivities repeat those given to --phases above and must change with
        // them, as must the 0.05 in the bound, the largest of the three.
        for (const auto& [name, d] :
             {std::pair{"aggregate", 0.0}, std::pair{"itz", 0.05}, std::pair{"paste", 0.01}}) {
            // Cutting at the phase's name makes the next "fraction" its own, which relies on the
            // name being written before the fraction in each phase.
            const std::string phase =
                run.out.substr(run.out.find(std::string("\"name\":\"") + name + "\""));
            sum += JsonValue(phase, "fraction") / (d + 2.0 * 0.05);
        }
        // With fractions of 0.1, 0.2 and 0.7 for aggregate, itz and paste, for example, the sum is
        // 0.1 / 0.1 + 0.2 / 0.15 + 0.7 / 0.11, about 8.70, and the bound 1 / 8.70 − 0.1, about
        // 0.015.
        const double upper = 1.0 / sum - 2.0 * 0.05;
        EXPECT_GT(relative, 0.0) << percent;
        EXPECT_LE(relative, upper) << percent;
    }
}

// The pores of overlapping discs or spheres percolate above the continuum's threshold, shifted
// up on the lattice (docs: "Percolation of the Boolean model"): never below it, always well
// above the lattice's own.
TEST_F(BatchDriver, TheBooleanModelsPoresPercolateAboveTheContinuumsThreshold) {
    struct Case {
        std::vector<std::string> lattice;
        const char* below;  // under the continuum's threshold
        const char* above;  // past the lattice's
    };
    for (const Case& c :
         {Case{{"--rows", "512", "--columns", "520", "--radius", "8"}, "30", "44"},
          Case{{"--rows", "96", "--columns", "104", "--layers", "96", "--radius", "4"},
               "3",
               "12"}}) {
        // The probability has to be exactly 0 at the lower porosity and exactly 1 at the upper
        // one, so a single replica of the eight that differs fails the test. Porosities nearer the
        // threshold would give mixed replicas.
        for (const auto& [porosity, percolates] : {std::pair{c.below, 0}, std::pair{c.above, 1}}) {
            std::vector<std::string> arguments = c.lattice;
            // --porosity closes the list because its value, which changes from run to run, is
            // appended next.
            for (const char* more : {"--generate", "boolean", "--walk", "none", "--replicas", "8",
                                     "--seed", "1", "--json", "--porosity"}) {
                arguments.emplace_back(more);
            }
            arguments.emplace_back(porosity);
            const auto run = Run(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string probability =
                run.out.substr(run.out.find("\"percolationProbability\""));
            // The cut above makes this the probability's own "value" and not an earlier one in the
            // output. On failure, lattice[1], the number of rows, tells the disc case (512) from
            // the sphere case (96).
            EXPECT_EQ(JsonValue(probability, "value"), percolates)
                << c.lattice[1] << " " << porosity;
        }
    }
}

}  // namespace

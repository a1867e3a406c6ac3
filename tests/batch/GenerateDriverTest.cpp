// quellane-batch generate: the file it writes, read back by --specimen, and the options it
// refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/batch/DriverFixture.h"

namespace {

using batch_test::BatchDriver;
using batch_test::fs::exists;

// The number after "key": in a JSON object.
double JsonValue(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    return at == std::string::npos ? -1.0 : std::stod(json.substr(at + key.size() + 3));
}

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
        const double written = c.reading.empty()
                                   ? JsonValue(generated.out, "porosity")
                                   : 1.0 - JsonValue(generated.out, "aggregateFraction");
        EXPECT_NEAR(JsonValue(run.out, "realisedPorosity"), written, 1e-6) << c.file;
        // The same seed writes the same bytes.
        const std::string first = batch_test::ReadFile(path);
        ASSERT_EQ(Run(arguments).status, 0);
        EXPECT_EQ(batch_test::ReadFile(path), first) << c.file;
    }
}

TEST_F(BatchDriver, GenerateRefusesBadOptionsWithStatusTwo) {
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

TEST_F(BatchDriver, ConcreteThatRandomAdditionCannotReachWritesNothing) {
    const std::string out = (dir / "c.tif").string();
    const batch_test::Outcome outcome =
        Run({"generate", "concrete", "--size", "40x40x40", "--dmin", "8", "--dmax", "8",
             "--fraction", "70", "--seed", "3", "--out", out});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("fraction atteinte"), std::string::npos) << outcome.err;
    EXPECT_FALSE(exists(out));
}

}  // namespace

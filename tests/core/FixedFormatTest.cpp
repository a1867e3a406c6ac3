// Six-decimal formatting with "." whatever the locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/BreakthroughCsv.h"
#include "core/FixedFormat.h"
#include "core/Lattice.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// What printf's "%f" gives in the "C" locale, which every test process starts in.
std::string PrintfFixed(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

const double Values[] = {0.0,       -0.0,       0.4,
                         0.5,       1.0 - 0.99, 0.2535714285714286,
                         -1.0,      1e-7,       5e-7,
                         0.0000015, 2.5,        1234567.1234565,
                         1e20,      -3.75e15,   1.7976931348623157e308};

TEST(FixedFormat, MatchesPrintfInTheCLocale) {
    EXPECT_EQ(FormatFixed6(0.4), "0.400000");
    EXPECT_EQ(FormatFixed6(-1.0), "-1.000000");
    EXPECT_EQ(FormatFixed6(0.2535714285714286), "0.253571");
    for (double value : Values) {
        EXPECT_EQ(FormatFixed6(value), PrintfFixed(value)) << value;
    }
}

// A French locale built from the system's locale sources into a folder of the test's own, for
// machines that have none installed; false when the sources or localedef are missing.
bool BuildFrenchLocale() {
    const std::string folder = testing::TempDir() + "quellane-locale";
    const std::string command = "mkdir -p '" + folder + "' && localedef -i fr_FR -f UTF-8 '" +
                                folder + "/fr_FR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    return true;
}

// Sets LC_NUMERIC to a French locale for the test's duration, if the machine has or can build one.
class FrenchNumbers : public testing::Test {
  protected:
    bool SelectFrench() {
        for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_FR", "fr_FR@euro",
                                 "fr_FR.ISO-8859-1", "fr_CA.UTF-8", "fr_BE.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                return true;
            }
        }
        return false;
    }
    void SetUp() override {
        active = SelectFrench() || (BuildFrenchLocale() && SelectFrench());
        if (!active) {
            GTEST_SKIP() << "no French locale on this machine";
        }
        if (PrintfFixed(0.5) != "0,500000") {
            GTEST_SKIP() << "the French locale here does not use a decimal comma";
        }
    }
    void TearDown() override {
        if (active) {
            std::setlocale(LC_NUMERIC, "C");
        }
    }
    bool active = false;
};

TEST_F(FrenchNumbers, StillWriteADecimalPoint) {
    EXPECT_EQ(FormatFixed6(0.4), "0.400000");
    EXPECT_EQ(FormatFixed6(-1234.5), "-1234.500000");

    const SimSettings settings = MakeSettings(40, 52, 40, 50);
    const std::string csv = FormatBreakthroughCsv(CLattice(settings), settings);
    EXPECT_NE(csv.find("Concentration des ions;0.400000\r\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find(','), std::string::npos) << csv;
}

}  // namespace

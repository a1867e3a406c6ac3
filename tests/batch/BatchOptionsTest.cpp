#include <gtest/gtest.h>

#include "batch/BatchOptions.h"

namespace {

using Action = ParsedCommandLine::Action;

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
}

TEST(BatchOptions, ReadsEveryOptionInBothForms) {
    const ParsedCommandLine parsed =
        ParseBatchArguments({"--rows", "40", "--columns=140", "--ions", "1", "--porosity", "0",
                             "--ticks", "0", "--seed=4294967295", "--walk-seed", "0", "--csv",
                             "a.csv", "--bmp=b.bmp", "--json", "--quiet"});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    const BatchOptions& o = parsed.options;
    EXPECT_EQ(o.settings.rows, 40);
    EXPECT_EQ(o.settings.columns, 140);
    EXPECT_EQ(o.settings.ionPercent, 1);
    EXPECT_EQ(o.settings.solidPercent, 100);  // porosity 0 %
    EXPECT_EQ(o.ticks, 0);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.walkSeed, 0u);
    EXPECT_EQ(o.csvPath, "a.csv");
    EXPECT_EQ(o.bmpPath, "b.bmp");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.quiet);
}

TEST(BatchOptions, AcceptsEveryValueTheOptionsDialogReaches) {
    for (int rows : {40, 100}) {
        for (int columns = 52; columns <= 140; columns += 4) {
            const ParsedCommandLine parsed = ParseBatchArguments(
                {"--rows", std::to_string(rows), "--columns", std::to_string(columns), "--ions",
                 "100", "--porosity", "100"});
            EXPECT_EQ(parsed.action, Action::Run)
                << rows << " x " << columns << ": " << parsed.error;
        }
    }
}

struct BadArguments {
    std::vector<std::string> arguments;
    std::string mentioned;  // what the message must name
};

void PrintTo(const BadArguments& bad, std::ostream* out) {
    for (const std::string& a : bad.arguments) {
        *out << a << ' ';
    }
}

class BatchOptionsRejects : public testing::TestWithParam<BadArguments> {};

TEST_P(BatchOptionsRejects, WithOneLineNamingTheOption) {
    const ParsedCommandLine parsed = ParseBatchArguments(GetParam().arguments);
    ASSERT_EQ(parsed.action, Action::Error);
    EXPECT_NE(parsed.error.find(GetParam().mentioned), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchOptionsRejects,
    testing::Values(
        BadArguments{{"--colour", "3"}, "--colour"}, BadArguments{{"-x"}, "-x"},
        BadArguments{{"--rows"}, "--rows"}, BadArguments{{"--rows", "abc"}, "1 à 1000"},
        BadArguments{{"--rows", "0"}, "1 à 1000"}, BadArguments{{"--rows", "1001"}, "--rows"},
        BadArguments{{"--rows", "7e1"}, "--rows"}, BadArguments{{"--rows", ""}, "--rows"},
        BadArguments{{"--rows", "70 "}, "--rows"},
        BadArguments{{"--columns", "82"}, "multiple de 4"},
        BadArguments{{"--columns", "16"}, "20 à 1000"}, BadArguments{{"--ions", "0"}, "1 à 100"},
        BadArguments{{"--ions", "101"}, "--ions"}, BadArguments{{"--porosity", "-1"}, "0 à 100"},
        BadArguments{{"--ticks", "-5"}, "--ticks"},
        BadArguments{{"--ticks", "2147483648"}, "0 à 2147483647"},
        BadArguments{{"--seed", "4294967296"}, "--seed"},
        BadArguments{{"--seed", "99999999999999999999999"}, "--seed"},
        BadArguments{{"--walk-seed", "-1"}, "--walk-seed"}, BadArguments{{"--csv"}, "--csv"},
        BadArguments{{"--bmp="}, "--bmp"}, BadArguments{{"--json=1"}, "--json"}));

TEST(BatchOptions, HelpAndVersionWinOverEverythingBefore) {
    EXPECT_EQ(ParseBatchArguments({"--rows", "50", "--help"}).action, Action::Help);
    EXPECT_EQ(ParseBatchArguments({"--version"}).action, Action::Version);
    EXPECT_EQ(ParseBatchArguments({"--rows", "0", "--help"}).action, Action::Error);
}

}  // namespace

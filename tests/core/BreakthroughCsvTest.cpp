// The bytes of the breakthrough CSV file.

#include <gtest/gtest.h>

#include <string>

#include "core/BreakthroughCsv.h"
#include "core/Lattice.h"
#include "core/SimSettings.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// The header of a default run: Windows-1252 ("\xE9" is é), CR LF after every line.
const std::string DefaultHeader =
    "Largeur;71\r\n"
    "Hauteur;70\r\n"
    "Concentration des ions;0.400000\r\n"
    "Porosit\xE9 du b\xE9ton;0.500000\r\n"
    "\r\n"
    "Temps;Cumul d'ions ayant travers\xE9\r\n";

// Each test takes its settings from here and builds its lattice from them. FormatBreakthroughCsv
// receives both, so the two must describe the same run.
SimSettings Defaults() {
    SimSettings settings;
    SetDefaultSettings(settings);
    return settings;
}

TEST(BreakthroughCsv, WritesTheCompleteSamplesOfADefaultRun) {
    const SimSettings settings = Defaults();
    CLattice lattice(settings);
    // 95 ticks with crossings at ticks 5, 40 (two), 70 and 91: samples 1, 3, 4 and 5, the last
    // one still filling.
    for (int tick = 0; tick < 95; ++tick) {
        const int exits = tick == 40 ? 2 : (tick == 5 || tick == 70 || tick == 91) ? 1 : 0;
        lattice.RecordExits(tick, exits, 0.4);
    }
    ASSERT_EQ(lattice.series.sampleCount, 4);

    // A row gives the tick at which a sample ends and the running total by then. The sample opened
    // at tick 90 starts from 4 and reaches 5 at tick 91, but is left out because it is unfinished.
    EXPECT_EQ(FormatBreakthroughCsv(lattice, settings), DefaultHeader + "30;1\r\n60;3\r\n90;4\r\n");
}

TEST(BreakthroughCsv, WithAtMostOneSampleWritesOnlyTheHeader) {
    const SimSettings settings = Defaults();
    CLattice lattice(settings);
    EXPECT_EQ(FormatBreakthroughCsv(lattice, settings), DefaultHeader);
    // Ticks 0 to 29 fill the first sample, yet it is not written: a sample counts as complete only
    // once the next one has been opened, here at tick 30.
    for (int tick = 0; tick < 30; ++tick) {
        lattice.RecordExits(tick, 1, 0.4);
    }
    ASSERT_EQ(lattice.series.sampleCount, 1);
    EXPECT_EQ(FormatBreakthroughCsv(lattice, settings), DefaultHeader);
}

TEST(BreakthroughCsv, WritesDimensionsFromTheLatticeAndFractionsFromTheSettings) {
    struct Case {
        int ionPercent;
        int solidPercent;
        const char* concentration;
        const char* porosity;
        // Added to solidPercent as hundredths of a percent: 59 and 75 mean 59.75% solid, so the
        // porosity is written as 0.402500. Cases that omit it get 0.
        int solidHundredths = 0;  // a research run's fractional porosity
    };
    const Case cases[] = {
        {40, 50, "0.400000", "0.500000"},     {1, 0, "0.010000", "1.000000"},
        {100, 100, "1.000000", "0.000000"},   {33, 67, "0.330000", "0.330000"},
        {7, 99, "0.070000", "0.010000"},      {40, 59, "0.400000", "0.402500", 75},
        {40, 99, "0.400000", "0.000100", 99}, {40, 0, "0.400000", "0.999900", 1},
    };
    for (const Case& c : cases) {
        // The height is written as the row count, but the width is nine less than the column
        // count: 52 columns give 43, as the default 80 give 71.
        SimSettings settings = MakeSettings(40, 52, c.ionPercent, c.solidPercent);
        settings.solidHundredths = c.solidHundredths;
        const CLattice lattice(settings);
        EXPECT_EQ(FormatBreakthroughCsv(lattice, settings),
                  std::string("Largeur;43\r\nHauteur;40\r\nConcentration des ions;") +
                      c.concentration + "\r\nPorosit\xE9 du b\xE9ton;" + c.porosity +
                      "\r\n\r\nTemps;Cumul d'ions ayant travers\xE9\r\n");
    }
}

}  // namespace

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/SimSettings.h"

// What one invocation of quellane-batch asks for.
struct BatchOptions {
    SimSettings settings;
    std::optional<std::int64_t> ticks;  // default: the run's expected length
    std::optional<std::uint32_t> seed;  // default: the current time
    std::optional<std::uint32_t> walkSeed;
    std::string csvPath;
    std::string bmpPath;
    bool json = false;
    bool quiet = false;
};

// Bounds of the values accepted on the command line.
struct BatchLimits {
    static constexpr int MinRows = 1;
    static constexpr int MaxRows = 1000;
    static constexpr int MinColumns = 20;
    static constexpr int MaxColumns = 1000;
    static constexpr int ColumnStep = 4;
    static constexpr int MinIons = 1;
    static constexpr int MaxPercent = 100;
    static constexpr std::int64_t MaxTicks = 2147483647;
};

// What the command line asked for: a run, the help or the version; or why it is wrong.
struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    BatchOptions options;
    std::string error;  // one line naming the option and the accepted range
};

ParsedCommandLine ParseBatchArguments(const std::vector<std::string>& arguments);

// The --help text.
std::string HelpText();

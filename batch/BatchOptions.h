#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "research/GenerateCommand.h"
#include "research/RunOptions.h"

// How the option named so ("--rows", "--reference", ...) is given, for a caller that builds a
// command line: whether it takes a value, and which runs take it.
struct OptionUse {
    bool takesValue = false;
    bool plainRun = false;
    bool researchOnly = false;  // giving it makes the run a research run
};
// None for a name that is no option of a run.
std::optional<OptionUse> FindOptionUse(std::string_view option);
// The names of every option of a run, for a caller that suggests one for a misspelt name.
std::vector<std::string_view> RunOptionNames();

// What the command line asked for: a run, a merge, a generated microstructure, the help or the
// version; or why it is wrong.
struct ParsedCommandLine {
    enum class Action { Run, Merge, Generate, Help, Version, Error };
    Action action = Action::Run;
    RunOptions options;
    MergeOptions merge;
    GenerateOptions generate;
    // The files the command writes, by option: a path, or StandardOutput.
    std::vector<std::pair<std::string_view, std::string>> outputFiles;
    std::string error;  // one line naming the option and the accepted range
};

// ranks: the processes of the MPI job this one is a rank of, which share each lattice;
// ranksOnNode: those of them on this machine, which share its memory.
ParsedCommandLine ParseBatchArguments(const std::vector<std::string>& arguments, int ranks = 1,
                                      int ranksOnNode = 1);

// The --help text.
std::string HelpText();

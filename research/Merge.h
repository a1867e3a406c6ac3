#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "research/ResearchRun.h"

// One line of JSON output, with where it came from ("file:line") for the messages.
struct JsonLine {
    std::string where;
    std::string text;
};

// The longest line merge reads, in bytes. The longest line a run can write is that of a point of
// RunLimits::MaxReplicas replicas with every seed, count and value at its longest, about 450
// bytes a replica: 45.3 MB (MergeTest writes it); real values give about 40 MB.
inline constexpr std::size_t MaxMergeLineBytes = std::size_t{64} << 20;

// Reads the lines of every input that are not blank into lines, standard input when there is
// none; answers "", or one French line saying why it stopped: an input that is not a regular
// file, that cannot be read, or a line longer than MaxMergeLineBytes (naming its file and line).
std::string ReadMergeInputs(const std::vector<std::string>& inputs, std::vector<JsonLine>& lines);

// The points of split runs put together into one whole run, in point order; or, in error, one
// French line saying why they do not form one: a line that is not a point, lines of different
// runs (settings, sweep, seed, replicas, window, reference or --ticks), two different results
// for one point, or a point missing.
struct MergedRun {
    ResearchPlan plan;
    std::vector<ResearchPoint> points;
    std::string error;
};

MergedRun MergePointLines(const std::vector<JsonLine>& lines);

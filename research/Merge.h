#pragma once

#include <string>
#include <vector>

#include "research/ResearchRun.h"

// One line of JSON output, with where it came from ("file:line") for the messages.
struct JsonLine {
    std::string where;
    std::string text;
};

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

#pragma once

#include <string>
#include <string_view>

#include "research/ResearchReport.h"

// The JSON line of a research point: the plan, the point's settings, its statistics and its
// runs, as one object on one line, numbers written so that they read back exactly. One table of
// fields writes it and reads it back.
std::string PointJson(const PointReport& report);

// A point read back from its JSON line, with the plan of its run; the plan's base takes the
// swept setting's first value, so that the lines of one run all give the same plan. In error,
// why the line is no point this program wrote: a key missing, unknown or given twice, a value of
// the wrong kind or out of range, or a value that does not follow from the others (a summary, a
// seed, a replica's ticks, exits beyond what its ticks allow, pore fractions or a percolation
// other than those of the lattice its seed gives, off a specimen).
struct ReadPoint {
    ResearchPlan plan;
    ResearchPoint point;
    std::string error;
};

ReadPoint ReadPointJson(std::string_view text);

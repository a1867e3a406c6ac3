#pragma once

#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "batch/ResearchRun.h"

// What the replicas of one point give together. Every summary runs over the replicas that
// percolate and have that value.
struct PointStatistics {
    int percolating = 0;
    Summary running;
    Summary flux;
    Summary timeLag;
    Summary concentration;
    Summary reference;
    Summary fluxMinusReference;  // paired, replica by replica
};

PointStatistics ComputeStatistics(const ResearchPoint& point);

// One JSON object on one line: the plan, the point's settings, its statistics and its runs.
// Numbers are written so that they read back exactly.
std::string PointJson(const ResearchPlan& plan, const ResearchPoint& point);

// One French line summing up the point for a reader.
std::string PointLine(const ResearchPlan& plan, const ResearchPoint& point);

// The CSV file of a run: a heading line, then one line per point, "," between fields, "." as
// the decimal point, an empty field where there is no value.
std::string PointsCsv(const ResearchPlan& plan, const std::vector<ResearchPoint>& points);

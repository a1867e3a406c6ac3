#pragma once

#include <string>
#include <vector>

#include "research/PlotStyle.h"
#include "research/ResearchReport.h"

// A plain SVG figure of the estimates against the swept value: the mean of each estimate with
// its 95 % interval as an error bar, the mean-field reference as a curve when it was asked for,
// the percolation probability with its interval on a second axis, and the points where the
// pore space does not percolate shaded and labelled; D, D/D0 or the formation factor, on a
// linear or logarithmic scale (where an interval reaching 0 or below stops at the axis). French
// labels; the program's version and the seed in the caption. In error, why the values cannot be
// drawn: one beyond 1e300 in magnitude.
struct SweepPlot {
    std::string svg;
    std::string error;
};

SweepPlot SweepPlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                       const PlotStyle& style = {});

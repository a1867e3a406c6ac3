#pragma once

#include <string>
#include <vector>

#include "research/PlotStyle.h"
#include "research/ResearchReport.h"
#include "research/SweepPlot.h"

// The points of a sweep a tracer figure draws curves for, at most.
inline constexpr int TracerPlotPoints = 8;

// Why a tracer figure cannot be drawn in style, "" when it can: it shows D(t)/D0 alone, on a
// linear axis from 0, so it takes --plot-quantity relative and --plot-scale linear only.
std::string TracerPlotRefusal(const PlotStyle& style);

// A plain SVG figure of a tracer run: D(t)/D0 (ReportTracer) against the time in ticks on a
// logarithmic axis marked at each power of ten, D(t)/D0 on a linear axis from 0, one curve per
// axis of the lattice. Without a sweep the axes differ by colour and dash; with one, by dash,
// and the points by colour, dark to light along the sweep: those that percolate, or
// TracerPlotPoints of them spread evenly from the first to the last when there are more, the
// legend naming each by its swept value. French labels; the walkers, the seed and the program's
// version in the caption. In error, why it cannot be drawn: a style TracerPlotRefusal refuses,
// or a value beyond 1e300 in magnitude.
SweepPlot TracerPlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                        const PlotStyle& style = {});

#pragma once

#include <vector>

#include "research/PlotStyle.h"
#include "research/ResearchReport.h"
#include "research/SweepPlot.h"

// How far from the blocks' side, in page units, the blocks are drawn to its left and their mean
// to its right, so that neither hides the growing box of about their size.
inline constexpr double SubvolumeBlockOffset = 9;

// The two panels of a subvolume figure, one above the other over one horizontal axis.
namespace SubvolumePanels {
inline constexpr double ReferenceTop = 80;
inline constexpr double ReferenceBottom = 320;
inline constexpr double PorosityTop = 350;
inline constexpr double PorosityBottom = 530;
}  // namespace SubvolumePanels

// A plain SVG figure of a run's subvolume survey (--subvolumes) against the side of each box
// (EquivalentSide), in cells on a linear axis from 0: above, the reference as D, D/D0 or the
// formation factor (the style's quantity, D by default; the style's scale, linear from 0 or in
// decades); below, the realised porosity. The growing boxes are a line through markers, those
// that do not percolate marked on the reference panel's bottom edge; the blocks are hollow
// points SubvolumeBlockOffset to the left of their mean side, their mean with its 95 % interval
// over the blocks (those that percolate, for the reference) an error bar as far to the right.
// It draws the first point's survey: with a sweep, the legend names that point and says whether
// the others have the same. French labels; the blocks, the seed and the program's version in
// the caption. The first point must have a survey. In error, why it cannot be drawn: a value
// beyond 1e300 in magnitude.
SweepPlot SubvolumePlotSvg(const ResearchPlan& plan, const std::vector<PointReport>& points,
                           const PlotStyle& style = {});

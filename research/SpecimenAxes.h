#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Sides.h"
#include "analysis/SlabPlan.h"
#include "core/SimSettings.h"
#include "specimen/Specimen.h"

class SlabExchange;

// The axes a specimen is crossed along by --direction all: x and y for a plane, x, y and z for a
// volume, in that order.
std::vector<FlowDirection> SpecimenAxes(int layers);

// "x", "y" or "z", as --direction and the outputs name the axis.
std::string AxisName(FlowDirection axis);

// One specimen of a run on every axis.
struct AxisSpecimen {
    FlowDirection axis = FlowDirection::X;
    std::shared_ptr<const Specimen> specimen;
    // Shared between processes: specimen holds this process's window of the layers along axis.
    std::optional<LayerWindow> window;
};

// The specimen along every axis of its layers, turned from the one along x (Oriented).
std::vector<AxisSpecimen> EveryAxis(const std::shared_ptr<const Specimen>& alongX);

// The same of a lattice along axis whose ranks share it (of settings alongAxis, each rank
// holding its own layers of the concentration, own) laid over the lattice along x (alongX):
// each rank gets its own layers of the lattice along x, the values sent from rank to rank.
std::vector<double> SharedConcentrationAlongX(const std::vector<double>& own,
                                              const SimSettings& alongX,
                                              const SimSettings& alongAxis, FlowDirection axis,
                                              Sides sides, SlabExchange& exchange);

// The axis named so ("x", "y", "z"), or none.
std::optional<FlowDirection> AxisNamed(const std::string& name);

// The concentration of the lattice along axis (R x C x L values in the order of
// MeanFieldReference::concentration) laid over the lattice of the specimen along x, rows, columns
// and layers of which it takes: each specimen cell gets its own cell's value, so that the fields
// of every axis overlay; the reservoir and exit columns, which are x's, are NaN off x.
std::vector<double> ConcentrationAlongX(const std::vector<double>& concentration,
                                        const Specimen& alongX, FlowDirection axis);

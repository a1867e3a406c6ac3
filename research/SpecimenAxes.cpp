#include "research/SpecimenAxes.h"

#include <cstddef>
#include <limits>

#include "core/SimSettings.h"

namespace {

struct Cell {
    int row;
    int column;
    int layer;
};

// The cell of the specimen along axis that holds cell (row, column, layer) of the specimen along
// x, as Oriented (specimen/Specimen.h) turns it.
Cell CellAlong(FlowDirection axis, const Specimen& alongX, int row, int column, int layer) {
    const int y = alongX.Rows() - row;  // the image's row, 0 at its top
    switch (axis) {
        case FlowDirection::X:
            break;
        case FlowDirection::Y:
            return {column, y + 1, layer};
        case FlowDirection::Z:
            return {row, layer, alongX.Width() + 1 - column};
    }
    return {row, column, layer};
}

Cell Size(FlowDirection axis, const Specimen& alongX) {
    switch (axis) {
        case FlowDirection::X:
            break;
        case FlowDirection::Y:
            return {alongX.Width(), alongX.Rows(), alongX.Layers()};
        case FlowDirection::Z:
            return {alongX.Rows(), alongX.Layers(), alongX.Width()};
    }
    return {alongX.Rows(), alongX.Width(), alongX.Layers()};
}

// Calls visit with each cell of the specimen along x and the cell along axis that holds it.
template <typename Visit>
void ForEachCell(const Specimen& alongX, FlowDirection axis, Visit visit) {
    for (int layer = 1; layer <= alongX.Layers(); ++layer) {
        for (int row = 1; row <= alongX.Rows(); ++row) {
            for (int column = 1; column <= alongX.Width(); ++column) {
                visit(Cell{row, column, layer}, CellAlong(axis, alongX, row, column, layer));
            }
        }
    }
}

std::size_t LatticeIndex(const Cell& c, int rows, int columns) {
    return (static_cast<std::size_t>(c.layer - 1) * static_cast<std::size_t>(rows) +
            static_cast<std::size_t>(c.row - 1)) *
               static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(FirstSpecimenColumn + c.column - 2);
}

}  // namespace

std::vector<FlowDirection> SpecimenAxes(int layers) {
    if (layers > 1) {
        return {FlowDirection::X, FlowDirection::Y, FlowDirection::Z};
    }
    return {FlowDirection::X, FlowDirection::Y};
}

std::string AxisName(FlowDirection axis) {
    switch (axis) {
        case FlowDirection::X:
            break;
        case FlowDirection::Y:
            return "y";
        case FlowDirection::Z:
            return "z";
    }
    return "x";
}

std::vector<double> ConcentrationAlongX(const std::vector<double>& concentration,
                                        const Specimen& alongX, FlowDirection axis) {
    if (axis == FlowDirection::X) {
        return concentration;
    }
    const Cell size = Size(axis, alongX);
    const int columns = alongX.Width() + FirstSpecimenColumn;
    std::vector<double> laid(static_cast<std::size_t>(alongX.Rows()) *
                                 static_cast<std::size_t>(columns) *
                                 static_cast<std::size_t>(alongX.Layers()),
                             std::numeric_limits<double>::quiet_NaN());
    ForEachCell(alongX, axis, [&](const Cell& from, const Cell& to) {
        laid[LatticeIndex(from, alongX.Rows(), columns)] =
            concentration[LatticeIndex(to, size.row, size.column + FirstSpecimenColumn)];
    });
    return laid;
}

std::vector<AxisSpecimen> EveryAxis(const std::shared_ptr<const Specimen>& alongX) {
    std::vector<AxisSpecimen> axes;
    for (const FlowDirection axis : SpecimenAxes(alongX->Layers())) {
        axes.push_back({axis, axis == FlowDirection::X
                                  ? alongX
                                  : std::make_shared<const Specimen>(Oriented(*alongX, axis))});
    }
    return axes;
}

std::optional<FlowDirection> AxisNamed(const std::string& name) {
    for (const FlowDirection axis : {FlowDirection::X, FlowDirection::Y, FlowDirection::Z}) {
        if (AxisName(axis) == name) {
            return axis;
        }
    }
    return std::nullopt;
}

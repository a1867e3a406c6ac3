/*
 * Gives the specimen along each flow axis and lays a concentration computed along y or z back over
 * the lattice along x, so that the fields overlay cell by cell. CellAlong is the one mapping
 * between orientations, and both ways of laying a field depend on it. The local version reads the
 * whole field directly. The shared version makes each pair of ranks walk the same cells in the
 * same order, so that bare values can travel without coordinates, then writes each rank's own
 * layers along x.
 */
#include "research/SpecimenAxes.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

#include "analysis/SlabExchange.h"
#include "core/SimSettings.h"
#include "research/SharedRun.h"

namespace {

// Positions count from 1 in each direction. Size uses the same three members for extents.
struct Cell {
    int row;
    int column;
    int layer;
};

// The cell of the specimen along axis that holds cell (row, column, layer) of the specimen along
// x, of rows x width cells a layer, as Oriented (specimen/Specimen.h) turns it.
Cell CellAlong(FlowDirection axis, int rows, int width, int row, int column, int layer) {
    // With 3 rows of width 4, cell (3, 2, 1) has y = 0: it becomes (2, 1, 1) along y and (3, 1, 3)
    // along z.
    const int y = rows - row;  // the image's row, 0 at its top
    switch (axis) {
        case FlowDirection::X:
            break;
        case FlowDirection::Y:
            return {column, y + 1, layer};
        case FlowDirection::Z:
            // The layer becomes the column along the flow, and the old columns become layers in
            // reverse, so the last column is layer 1.
            return {row, layer, width + 1 - column};
    }
    return {row, column, layer};
}

// Must permute the extents just as CellAlong permutes positions, or the indices computed from them
// would point at other cells.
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
                visit(Cell{row, column, layer},
                      CellAlong(axis, alongX.Rows(), alongX.Width(), row, column, layer));
            }
        }
    }
}

std::size_t LatticeIndex(const Cell& c, int rows, int columns) {
    // Widened before multiplying, since a large volume has more cells than an int can count. The 2
    // taken off below turns two positions that count from 1 into one offset from 0.
    return (static_cast<std::size_t>(c.layer - 1) * static_cast<std::size_t>(rows) +
            static_cast<std::size_t>(c.row - 1)) *
               static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(FirstSpecimenColumn + c.column - 2);
}

}  // namespace

std::vector<FlowDirection> SpecimenAxes(int layers) {
    // A plane is one cell deep along z, so it is not crossed that way.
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
    // The field along x is returned whole, with the values of its reservoir and exit columns.
    if (axis == FlowDirection::X) {
        return concentration;
    }
    const Cell size = Size(axis, alongX);
    // The lattice has FirstSpecimenColumn - 1 columns before the specimen and one after it.
    const int columns = alongX.Width() + FirstSpecimenColumn;
    std::vector<double> laid(static_cast<std::size_t>(alongX.Rows()) *
                                 static_cast<std::size_t>(columns) *
                                 static_cast<std::size_t>(alongX.Layers()),
                             std::numeric_limits<double>::quiet_NaN());
    // The value moves against the names: "from" is the cell along x that is written, "to" the cell
    // along axis that is read.
    ForEachCell(alongX, axis, [&](const Cell& from, const Cell& to) {
        laid[LatticeIndex(from, alongX.Rows(), columns)] =
            concentration[LatticeIndex(to, size.row, size.column + FirstSpecimenColumn)];
    });
    return laid;
}

std::vector<AxisSpecimen> EveryAxis(const std::shared_ptr<const Specimen>& alongX) {
    std::vector<AxisSpecimen> axes;
    // The x entry shares the caller's specimen, while the others own newly turned ones. The
    // windows stay empty because each entry holds all its layers.
    for (const FlowDirection axis : SpecimenAxes(alongX->Layers())) {
        axes.push_back({axis,
                        axis == FlowDirection::X
                            ? alongX
                            : std::make_shared<const Specimen>(Oriented(*alongX, axis)),
                        std::nullopt});
    }
    return axes;
}

std::optional<FlowDirection> AxisNamed(const std::string& name) {
    for (const FlowDirection axis : {FlowDirection::X, FlowDirection::Y, FlowDirection::Z}) {
        // Compares with AxisName's own output, so the two stay inverses; the match is exact, and
        // "X" gives none.
        if (AxisName(axis) == name) {
            return axis;
        }
    }
    return std::nullopt;
}

std::vector<double> SharedConcentrationAlongX(const std::vector<double>& own,
                                              const SimSettings& alongX,
                                              const SimSettings& alongAxis, FlowDirection axis,
                                              Sides sides, SlabExchange& exchange) {
    if (axis == FlowDirection::X) {
        return own;
    }
    const int ranks = exchange.Ranks();
    const int rank = exchange.Rank();
    // value() throws when a lattice has no plan, so both lattices must be shareable over these
    // ranks before this call.
    const SlabPlan xSlabs = LatticeSlabs(alongX, sides, ranks).value();
    const SlabPlan axisSlabs = LatticeSlabs(alongAxis, sides, ranks).value();
    std::vector<int> axisFirsts;  // of each rank's own layers along axis, then their count
    for (int r = 0; r < ranks; ++r) {
        axisFirsts.push_back(axisSlabs.Window(r, 0).first);
    }
    // The closing count lets owner r's layers be read as entries r to r + 1, the last rank
    // included. For firsts 0 and 5 of 10 layers the list is 0, 5, 10.
    axisFirsts.push_back(alongAxis.layers);
    const int width = SpecimenThickness(alongX.columns);
    // Calls visit(x cell, its cell along axis) for the specimen cells of rank piece's own layers
    // along x whose cell along axis rank owner owns, in the order of the piece's concentration:
    // along y a layer is a layer along x, along z a column (layer 1 the last column).
    const auto forEachCellOwned = [&](int piece, int owner, const auto& visit) {
        // The window's bounds count from 0 with the end excluded, while cells count from 1, hence
        // the + 1 where the layer loop starts.
        const LayerWindow window = xSlabs.Window(piece, 0);
        const int ownedFirst = axisFirsts[static_cast<std::size_t>(owner)];
        const int ownedEnd = axisFirsts[static_cast<std::size_t>(owner) + 1];
        int layerFirst = window.first;
        int layerEnd = window.last;
        int columnFirst = 1;
        int columnLast = width;
        if (axis == FlowDirection::Y) {
            // Turning to y keeps the layer, so the cells in common are the overlap of two layer
            // ranges. When they do not meet, the loop below visits nothing.
            layerFirst = std::max(layerFirst, ownedFirst);
            layerEnd = std::min(layerEnd, ownedEnd);
        } else {
            // Inverts layer = width + 1 - column. With width 10 and owned layers 0 to 4 (end
            // excluded), columns 7 to 10 are visited, which are layers 4 down to 1.
            columnFirst = width - ownedEnd + 1;
            columnLast = width - ownedFirst;
        }
        for (int layer = layerFirst + 1; layer <= layerEnd; ++layer) {
            for (int row = 1; row <= alongX.rows; ++row) {
                for (int column = columnFirst; column <= columnLast; ++column) {
                    visit(Cell{row, column, layer},
                          CellAlong(axis, alongX.rows, width, row, column, layer));
                }
            }
        }
    };
    const int axisFirst = axisFirsts[static_cast<std::size_t>(rank)];
    // This rank's values of the cells it owns along axis, for each rank's piece along x; and
    // the values this rank's piece takes from each rank.
    std::vector<std::vector<double>> sent(static_cast<std::size_t>(ranks));
    std::vector<std::vector<double>> taken(static_cast<std::size_t>(ranks));
    for (int r = 0; r < ranks; ++r) {
        // The same walk, with piece and owner swapped, runs on the receiving rank, which is what
        // puts the values in the order it expects.
        forEachCellOwned(r, rank, [&](const Cell&, const Cell& to) {
            sent[static_cast<std::size_t>(r)].push_back(own[LatticeIndex(
                {to.row, to.column, to.layer - axisFirst}, alongAxis.rows, alongAxis.columns)]);
        });
        // The receive buffers need their exact size before the exchange, so the cells are counted
        // first.
        std::size_t count = 0;
        forEachCellOwned(rank, r, [&](const Cell&, const Cell&) { ++count; });
        taken[static_cast<std::size_t>(r)].resize(count);
    }
    // The part a rank keeps for itself is copied here; the exchange below starts at step 1 and
    // skips it.
    taken[static_cast<std::size_t>(rank)] = sent[static_cast<std::size_t>(rank)];
    for (int step = 1; step < ranks; ++step) {
        // At each step all ranks send the same distance ahead and receive from the same distance
        // behind, so sends and receives pair up. With 4 ranks, rank 1 at step 1 sends to 2 and
        // receives from 0. Empty lists take part too.
        const int to = (rank + step) % ranks;
        const int from = (rank + ranks - step) % ranks;
        exchange.Shift(
            to, SlabExchange::Bytes(std::span<const double>(sent[static_cast<std::size_t>(to)])),
            from, SlabExchange::Bytes(std::span(taken[static_cast<std::size_t>(from)])));
    }
    const LayerWindow window = xSlabs.Window(rank, 0);
    // Sized for the rank's own layers, without halos. Columns outside the specimen are not visited
    // below and keep NaN.
    std::vector<double> laid(static_cast<std::size_t>(alongX.rows) *
                                 static_cast<std::size_t>(alongX.columns) *
                                 static_cast<std::size_t>(window.Owned()),
                             std::numeric_limits<double>::quiet_NaN());
    for (int r = 0; r < ranks; ++r) {
        const std::vector<double>& values = taken[static_cast<std::size_t>(r)];
        // Each sender's list is read from its start, in the order in which it was filled.
        std::size_t next = 0;
        forEachCellOwned(rank, r, [&](const Cell& from, const Cell&) {
            laid[LatticeIndex({from.row, from.column, from.layer - window.first}, alongX.rows,
                              alongX.columns)] = values[next++];
        });
    }
    return laid;
}

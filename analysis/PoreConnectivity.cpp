#include "analysis/PoreConnectivity.h"

#include "core/Lattice.h"

PoreConnectivity::PoreConnectivity(const CLattice& lattice)
    : rows(lattice.rows), columns(lattice.columns) {
    const std::vector<unsigned char> fromReservoir = Flood(lattice, FirstSpecimenColumn);
    const std::vector<unsigned char> fromExit = Flood(lattice, columns - 1);
    carrying.assign(fromReservoir.size(), 0);
    for (std::size_t i = 0; i < carrying.size(); ++i) {
        carrying[i] = fromReservoir[i] & fromExit[i];
    }
    for (int row = 1; row <= rows; ++row) {
        percolates = percolates || Carries(row, columns - 1);
    }
}

bool PoreConnectivity::Carries(int row, int column) const {
    if (row < 1 || row > rows || column < FirstSpecimenColumn || column > columns - 1) {
        return false;
    }
    return carrying[Index(row, column)] != 0;
}

std::size_t PoreConnectivity::Index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column - 1);
}

// Marks every specimen pore cell reachable from the pore cells of startColumn.
std::vector<unsigned char> PoreConnectivity::Flood(const CLattice& lattice, int startColumn) const {
    std::vector<unsigned char> reached(
        static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    const auto isPore = [&](int row, int column) {
        return column >= FirstSpecimenColumn && column <= columns - 1 &&
               lattice.GetCell(row, column) != CellSolid &&
               lattice.GetCell(row, column) != CellOutside;
    };
    std::vector<std::pair<int, int>> pending;
    for (int row = 1; row <= rows; ++row) {
        if (isPore(row, startColumn)) {
            reached[Index(row, startColumn)] = 1;
            pending.emplace_back(row, startColumn);
        }
    }
    while (!pending.empty()) {
        const auto [row, column] = pending.back();
        pending.pop_back();
        for (int deltaRow = -1; deltaRow <= 1; ++deltaRow) {
            for (int deltaColumn = -1; deltaColumn <= 1; ++deltaColumn) {
                const int r = row + deltaRow;
                const int c = column + deltaColumn;
                if (isPore(r, c) && reached[Index(r, c)] == 0) {
                    reached[Index(r, c)] = 1;
                    pending.emplace_back(r, c);
                }
            }
        }
    }
    return reached;
}

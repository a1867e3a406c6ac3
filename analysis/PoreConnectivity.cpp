/*
 * Two depth-first floods over the specimen, one from each end column, mark what each end can
 * reach, and the cells both mark are kept as carrying. The constructor does all the work, so later
 * queries only read the stored marks. The floods and the queries share one flat cell index, which
 * holds only for coordinates inside the lattice, so bounds are tested before it is used.
 */
#include "analysis/PoreConnectivity.h"

#include <array>

#include "core/Lattice.h"
#include "core/WalkMoves.h"

PoreConnectivity::PoreConnectivity(const CLattice& lattice)
    : rows(lattice.rows), columns(lattice.columns), layers(lattice.layers) {
    const std::vector<unsigned char> fromReservoir = Flood(lattice, FirstSpecimenColumn);
    const std::vector<unsigned char> fromExit = Flood(lattice, columns - 1);
    carrying.assign(fromReservoir.size(), 0);
    for (std::size_t i = 0; i < carrying.size(); ++i) {
        // Flood writes only 0 or 1, so the bitwise and gives 1 exactly where both floods arrived.
        carrying[i] = fromReservoir[i] & fromExit[i];
    }
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            // Looking at the last specimen column is enough: a carrying cell there was also
            // reached by the flood from the first.
            percolates = percolates || Carries(row, columns - 1, layer);
        }
    }
}

bool PoreConnectivity::Carries(int row, int column, int layer) const {
    if (row < 1 || row > rows || column < FirstSpecimenColumn || column > columns - 1 ||
        layer < 1 || layer > layers) {
        return false;
    }
    return carrying[Index(row, column, layer)] != 0;
}

std::size_t PoreConnectivity::Index(int row, int column, int layer) const {
    // With 4 rows and 20 columns, cell (2, 9, 1) gives (0 x 4 + 1) x 20 + 8 = 28.
    return (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(rows) +
            static_cast<std::size_t>(row - 1)) *
               static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column - 1);
}

// Marks every specimen pore cell reachable from the pore cells of startColumn.
std::vector<unsigned char> PoreConnectivity::Flood(const CLattice& lattice, int startColumn) const {
    std::vector<unsigned char> reached(static_cast<std::size_t>(rows) *
                                           static_cast<std::size_t>(columns) *
                                           static_cast<std::size_t>(layers),
                                       0);
    const auto isPore = [&](int row, int column, int layer) {
        return column >= FirstSpecimenColumn && column <= columns - 1 &&
               lattice.GetCell(row, column, layer) != CellSolid &&
               lattice.GetCell(row, column, layer) != CellOutside;
    };
    std::vector<std::array<int, 3>> pending;
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            if (isPore(row, startColumn, layer)) {
                reached[Index(row, startColumn, layer)] = 1;
                pending.push_back({row, startColumn, layer});
            }
        }
    }
    const std::span<const Move> moves = MoveTable(lattice.moves);
    while (!pending.empty()) {
        const auto [row, column, layer] = pending.back();
        pending.pop_back();
        for (const Move& move : moves) {
            const int r = row + move.deltaRow;
            const int c = column + move.deltaColumn;
            const int l = layer + move.deltaLayer;
            // isPore must come first, since a move can leave the specimen and Index has no bounds
            // check.
            if (isPore(r, c, l) && reached[Index(r, c, l)] == 0) {
                // Marking on push, not on pop, lets a cell enter pending at most once.
                reached[Index(r, c, l)] = 1;
                pending.push_back({r, c, l});
            }
        }
    }
    return reached;
}

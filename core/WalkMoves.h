#pragma once

#include <array>
#include <span>

// One move of the walk: the change of row, of column and of layer. Row 1 is the lattice's bottom
// row in the frame, so a row change of -1 steps down.
struct Move {
    int deltaRow;
    int deltaColumn;
    int deltaLayer = 0;
};

// The eight neighbours, in turn around the cell from down, anticlockwise as the frame shows them,
// indexed by the walk's draw (Random() % 8): the desktop program's walk.
inline constexpr Move WalkMoves[8] = {{-1, 0}, {-1, +1}, {0, +1}, {+1, +1},
                                      {+1, 0}, {+1, -1}, {0, -1}, {-1, -1}};
// The four faces of a plane lattice: down, right, up, left.
inline constexpr Move PlaneFaceMoves[4] = {{-1, 0}, {0, +1}, {+1, 0}, {0, -1}};
// The six faces of a volume: down, right, up, left, then the layer before and the layer after.
inline constexpr Move VolumeFaceMoves[6] = {{-1, 0, 0}, {0, +1, 0}, {+1, 0, 0},
                                            {0, -1, 0}, {0, 0, -1}, {0, 0, +1}};
// Every neighbour in a volume: each (layer, row, column) change of -1, 0, +1 but (0, 0, 0),
// as they count up with the layer slowest and the column fastest.
inline constexpr std::array<Move, 26> VolumeNeighbourMoves = [] {
    std::array<Move, 26> moves{};
    std::size_t next = 0;
    for (int layer = -1; layer <= 1; ++layer) {
        for (int row = -1; row <= 1; ++row) {
            for (int column = -1; column <= 1; ++column) {
                if (layer != 0 || row != 0 || column != 0) {
                    moves[next++] = {row, column, layer};
                }
            }
        }
    }
    return moves;
}();

// The neighbourhoods a lattice can walk with: 4 or 8 (the default) on one layer; 6 (the
// default: pore space joined through faces only, as segmented volumes are read) or 26 on more.
constexpr bool IsMoveCount(int moves, int layers) {
    return layers == 1 ? moves == 4 || moves == 8 : moves == 6 || moves == 26;
}
// The axes a lattice of layers extends along: two on a plane, three on a volume.
constexpr int LatticeAxes(int layers) {
    return layers > 1 ? 3 : 2;
}
constexpr int DefaultMoves(int layers) {
    return layers == 1 ? 8 : 6;
}

// The table of a neighbourhood of moves cells, indexed by the walk's draw of 0 to moves - 1
// (CLattice::WalkStep); any count but 4, 6 and 26 gives the eight moves.
constexpr std::span<const Move> MoveTable(int moves) {
    switch (moves) {
        case 4:
            return PlaneFaceMoves;
        case 6:
            return VolumeFaceMoves;
        case 26:
            return VolumeNeighbourMoves;
        default:
            return WalkMoves;
    }
}

// The sum of the squared column changes of moves, Σ Δcolumn².
constexpr int ColumnChangeSquares(std::span<const Move> moves) {
    int squares = 0;
    for (const Move& move : moves) {
        squares += move.deltaColumn * move.deltaColumn;
    }
    return squares;
}

// The free diffusion coefficient, in cells² per tick, of a walk that tries one of moves, each
// with the same probability, every tick, in open space: D0 = <Δx²> / 2 along one axis (the
// moves are the same along every axis), Σ Δcolumn² / (2 M). 1/4, 3/8, 1/6 and 9/26 for 4, 8, 6
// and 26 moves.
constexpr double FreeDiffusivity(std::span<const Move> moves) {
    return static_cast<double>(ColumnChangeSquares(moves)) / static_cast<double>(moves.size()) /
           2.0;
}
// D0 of the neighbourhood of moves cells.
constexpr double FreeDiffusivity(int moves) {
    return FreeDiffusivity(MoveTable(moves));
}

// The desktop program's D0: 3/8 cells² per tick.
inline constexpr double WalkFreeDiffusivity = FreeDiffusivity(WalkMoves);
static_assert(WalkFreeDiffusivity == 0.375);
static_assert(FreeDiffusivity(4) == 0.25 && FreeDiffusivity(6) == 1.0 / 6.0 &&
              FreeDiffusivity(26) == 9.0 / 26.0);

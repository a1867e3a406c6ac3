#pragma once

#include <span>

// One move of the walk: the change of row and of column.
struct Move {
    int deltaRow;
    int deltaColumn;
};

// The eight neighbours, in turn around the cell, indexed by the walk's draw Random() % 8.
inline constexpr Move WalkMoves[8] = {{-1, 0}, {-1, +1}, {0, +1}, {+1, +1},
                                      {+1, 0}, {+1, -1}, {0, -1}, {-1, -1}};

// The free diffusion coefficient, in cells² per tick, of a walk that tries one of moves, each
// with the same probability, every tick, in open space: D0 = <Δx²> / 2 along one axis (the
// moves are the same along every axis). 3/8 for the eight moves above; 1/4 for the four
// nearest neighbours.
constexpr double FreeDiffusivity(std::span<const Move> moves) {
    int squares = 0;
    for (const Move& move : moves) {
        squares += move.deltaColumn * move.deltaColumn;
    }
    return static_cast<double>(squares) / static_cast<double>(moves.size()) / 2.0;
}

// This walk's D0: 3/8 cells² per tick.
inline constexpr double WalkFreeDiffusivity = FreeDiffusivity(WalkMoves);
static_assert(WalkFreeDiffusivity == 0.375);

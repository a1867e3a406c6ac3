#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// The phases of the cells of a lattice's specimen columns, for a walk through them: each cell's
// phase, one byte, layer by layer, rows within a layer from row 1, columns within a row from the
// first specimen column; and each phase's diffusivity relative to the free liquid's, 0 to 1.
// Empty: every cell that is not solid is free pore.
struct CellPhases {
    std::span<const std::uint8_t> cells;
    std::span<const double> diffusivities;

    // Whether some phase lets ions through at a rate strictly between the solid's and the free
    // liquid's; without one, every cell that is not solid is free pore.
    bool HasPartial() const {
        return std::any_of(diffusivities.begin(), diffusivities.end(),
                           [](double d) { return d > 0.0 && d < 1.0; });
    }
};

// The exchange between two neighbouring cells of diffusivities a and b, relative to that between
// two cells of free liquid: the harmonic mean 2ab / (a + b), the conductance of two half-cells in
// series; 0 when either refuses. Symmetric to the bit, and 1 exactly between two free cells.
inline double PhaseExchange(double a, double b) {
    return a > 0.0 && b > 0.0 ? 2.0 * a * b / (a + b) : 0.0;
}

// A move's chance through phases, in units of 2^-30: CertainMove is always taken. The walks
// decide a move of a chance strictly between 0 and CertainMove with a deciding number taken when
// below the chance, begun with its move's quotient (QuotientBound).
inline constexpr int ChanceBits = 30;
inline constexpr std::uint32_t CertainMove = std::uint32_t{1} << ChanceBits;

// The chance of a move from a cell of relative diffusivity a to one of b: their harmonic mean,
// 2ab / (a + b), rounded to the nearest 2^-30, which a cell's mirror image (b = a) makes a.
// Strictly between 0 and 1 it stays so, so that such a move is always drawn.
std::uint32_t MoveChance(double a, double b);

// Whether a move of that chance needs its number drawn: it may go either way.
constexpr bool DrawsChance(std::uint32_t chance) {
    return chance - 1 < CertainMove - 1;
}

// A deciding number begun with a quotient q, equally likely 0 to quotients - 1 and independent of
// the move (the quotient by M of the value a move among M is drawn from, core/Random.h
// UnbiasedValue): the number q + u / 2^30, u of ChanceBits bits, takes the move when below
// chance x quotients / 2^30, whose whole part is whole. Every q but whole decides alone; q =
// whole, once in quotients, draws u and takes the move when u < fraction. The chance is then
// (whole + fraction / 2^30) / quotients = chance / 2^30 exactly. CertainMove is never tied; 0
// ties at q = 0 and is refused whatever u, so that a walk draws no u for it (DrawsChance).
struct QuotientBound {
    std::uint32_t whole;
    std::uint32_t fraction;
};
constexpr QuotientBound BoundOf(std::uint32_t chance, std::uint32_t quotients) {
    const std::uint64_t scaled = std::uint64_t{chance} * quotients;
    return {static_cast<std::uint32_t>(scaled >> ChanceBits),
            static_cast<std::uint32_t>(scaled) & (CertainMove - 1)};
}

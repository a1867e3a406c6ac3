/*
 * Turns two cells' exchange into the integer chance that GivePhases tabulates.
 */
#include "core/CellPhases.h"

#include <algorithm>
#include <cmath>

std::uint32_t MoveChance(double a, double b) {
    const double mean = PhaseExchange(a, b);
    if (mean <= 0.0) {
        return 0;
    }
    if (mean >= 1.0) {
        return CertainMove;
    }
    const auto chance = static_cast<std::uint32_t>(std::llround(std::ldexp(mean, ChanceBits)));
    // A mean of 1e-12 rounds to 0, which would refuse outright; it becomes 1.
    return std::clamp<std::uint32_t>(chance, 1, CertainMove - 1);
}

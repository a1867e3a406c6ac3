#include "core/CellPhases.h"

#include <algorithm>
#include <cmath>

std::uint32_t MoveChance(double a, double b) {
    if (a <= 0.0 || b <= 0.0) {
        return 0;
    }
    const double mean = 2.0 * a * b / (a + b);
    if (mean >= 1.0) {
        return CertainMove;
    }
    const auto chance = static_cast<std::uint32_t>(std::llround(std::ldexp(mean, ChanceBits)));
    return std::clamp<std::uint32_t>(chance, 1, CertainMove - 1);
}

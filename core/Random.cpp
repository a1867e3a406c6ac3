#include "core/Random.h"

namespace {

constexpr std::uint64_t Multiplier = 6364136223846793005ULL;
constexpr std::uint64_t Increment = 1442695040888963407ULL;

constexpr std::uint64_t Step(std::uint64_t state) {
    return state * Multiplier + Increment;
}

constexpr std::uint64_t SeededState(std::uint32_t seed) {
    return Step(Step(0) + seed);
}

thread_local std::uint64_t t_state = SeededState(1);

}  // namespace

void SeedRandom(std::uint32_t seed) {
    t_state = SeededState(seed);
}

int Random() {
    const std::uint64_t old = t_state;
    t_state = Step(old);
    const auto xorShifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rotation = static_cast<unsigned>(old >> 59);
    const std::uint32_t output = (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
    return static_cast<int>(output >> 17);
}

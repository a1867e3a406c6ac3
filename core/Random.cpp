/*
 * Holds each thread's generator state, which seeding overwrites and a stream loads, advances in
 * its own copy and stores back.
 */
#include "core/Random.h"

namespace {

constexpr std::uint64_t Step(std::uint64_t state) {
    return state * RandomStream::Multiplier + RandomStream::Increment;
}

constexpr std::uint64_t SeededState(std::uint32_t seed) {
    // Step(0) is Increment, so seed 1 gives Step(Increment + 1).
    return Step(Step(0) + seed);
}

thread_local std::uint64_t t_state = SeededState(1);

}  // namespace

void SeedRandom(std::uint32_t seed) {
    t_state = SeededState(seed);
}

RandomStream RandomStream::Seeded(std::uint32_t seed) {
    return RandomStream(SeededState(seed));
}

std::uint64_t RandomStream::LoadState() {
    return t_state;
}

void RandomStream::StoreState(std::uint64_t state) {
    t_state = state;
}

int Random() {
    RandomStream stream = RandomStream::Load();
    const int value = stream.Next();
    // Without this the next call would load the old state and repeat the value.
    stream.Store();
    return value;
}

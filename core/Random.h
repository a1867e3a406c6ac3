#pragma once

#include <cstdint>

// A rand-style generator with one state per thread: PCG32 with a fixed increment, keeping the
// top 15 bits of each output. A thread that was never seeded behaves as if seeded with 1, so a
// new worker thread always starts from the same state.

inline constexpr int RandomMax = 32767;

// Restarts the calling thread's generator from seed.
void SeedRandom(std::uint32_t seed);

// Next value of the calling thread's generator, 0 to RandomMax.
int Random();

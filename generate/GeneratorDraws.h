#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "core/Random.h"

// The draws of the generators, every one from the program's own generator (core/Random.h).
// Each line of draws (a plane's germs, a row of noise, the aggregates) is a stream of its own,
// started at state SplitMix(SplitMix(seed) + key) with key = purpose · 2^48 + plane · 2^24 + row:
// a 64-bit start rather than a 32-bit seed, so that the million rows of a large volume do not
// share streams by chance. A line is thus drawn the same whatever thread draws it and whatever
// was drawn before.

enum class DrawPurpose : std::uint64_t { Germs = 1, Noise = 2, Aggregates = 3 };

inline RandomStream LineStream(std::uint32_t seed, DrawPurpose purpose, std::uint64_t plane,
                               std::uint64_t row) {
    const std::uint64_t key = (static_cast<std::uint64_t>(purpose) << 48) + (plane << 24) + row;
    return RandomStream::Resumed(SplitMix(SplitMix(seed) + key));
}

// 30 random bits, from two values of 15.
inline std::uint32_t Bits30(RandomStream& stream) {
    return static_cast<std::uint32_t>(stream.NextBits<2>());
}

// A uniform number in (0, 1), never 0 nor 1: 45 bits, from three values.
inline double Uniform45(RandomStream& stream) {
    return (static_cast<double>(stream.NextBits<3>()) + 0.5) / 35184372088832.0;  // 2^45
}

// A whole number 0 to n - 1, each equally likely, for n up to 2^30.
inline int Below(RandomStream& stream, int n) {
    return static_cast<int>(stream.NextUniform<2>(static_cast<std::uint64_t>(n)));
}

// Two independent standard normal numbers (Box and Muller), from two 30-bit uniforms.
inline std::pair<float, float> NormalPair(RandomStream& stream) {
    const double u = (static_cast<double>(Bits30(stream)) + 0.5) / 1073741824.0;  // 2^30
    const double v = static_cast<double>(Bits30(stream)) / 1073741824.0;
    const double radius = std::sqrt(-2.0 * std::log(u));
    const double angle = 2.0 * std::numbers::pi * v;
    return {static_cast<float>(radius * std::cos(angle)),
            static_cast<float>(radius * std::sin(angle))};
}

// i + d on a period of n, for any d.
inline int Wrap(int i, int n) {
    const int r = i % n;
    return r < 0 ? r + n : r;
}

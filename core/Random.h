#pragma once

#include <cstdint>

// A rand-style generator with one state per thread: PCG32 with a fixed increment, keeping the
// top 15 bits of each output. A thread that was never seeded behaves as if seeded with 1, so a
// new worker thread always starts from the same state.

inline constexpr int RandomMax = 32767;

// SplitMix64's output function: a bijection of 64-bit words that spreads every input bit, which
// derives seeds from seeds.
constexpr std::uint64_t SplitMix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Restarts the calling thread's generator from seed.
void SeedRandom(std::uint32_t seed);

// Next value of the calling thread's generator, 0 to RandomMax.
int Random();

// The values of the generator that a draw of 0 to n - 1 keeps: those below the largest multiple
// of n that is at most RandomMax + 1. The value modulo n of every kept value is then equally
// likely; the RandomMax + 1 - limit values above would each favour one of the first results.
constexpr int UnbiasedLimit(int n) {
    return (RandomMax + 1) / n * n;
}

// The first of the values 0 to RandomMax that next() answers below UnbiasedLimit(N): modulo N
// each result is equally likely, and the quotient by N, 0 to UnbiasedLimit(N) / N - 1, is
// equally likely too, whatever the result modulo N. When N divides RandomMax + 1 (4 and 8) no
// value is drawn again.
template <int N, class Next>
int UnbiasedValue(Next&& next) {
    int value = next();
    if constexpr (UnbiasedLimit(N) <= RandomMax) {
        // Once in thousands of draws: a branch that is almost always predicted.
        while (value >= UnbiasedLimit(N)) {
            value = next();
        }
    }
    return value;
}

// A value 0 to N - 1, each equally likely: UnbiasedValue modulo N, for 4 and 8 the one draw
// next() % N.
template <int N, class Next>
int UnbiasedBelow(Next&& next) {
    return UnbiasedValue<N>(next) % N;
}

// The calling thread's generator taken into a local for a loop that draws many values: the
// state then stays in a register. Give it back with Store before anything else draws.
class RandomStream {
  public:
    // Continues from the calling thread's generator.
    static RandomStream Load() { return RandomStream(LoadState()); }
    // A stream of its own, started as SeedRandom(seed) starts a thread's generator: for a
    // caller that keeps many streams (one a walker) and resumes each from its State.
    static RandomStream Seeded(std::uint32_t seed);
    static RandomStream Resumed(std::uint64_t state) { return RandomStream(state); }
    std::uint64_t State() const { return state; }
    // Hands the state back to the calling thread's generator. The state goes by value: were
    // the stream's address to escape, every store of a byte in the loop could alias it and the
    // state would live in memory.
    void Store() const { StoreState(state); }

    // The value Random() would answer, 0 to RandomMax.
    int Next() {
        const std::uint64_t old = state;
        state = old * Multiplier + Increment;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<unsigned>(old >> 59);
        const std::uint32_t output =
            (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
        return static_cast<int>(output >> 17);
    }
    // A value 0 to N - 1 without bias, drawn as UnbiasedBelow does.
    template <int N>
    int NextBelow() {
        return UnbiasedBelow<N>([this] { return Next(); });
    }
    // The value NextBelow takes modulo N, drawn as UnbiasedValue does.
    template <int N>
    int NextUnbiased() {
        return UnbiasedValue<N>([this] { return Next(); });
    }
    // 15 × Values random bits: that many values of Next, the first the highest.
    template <int Values>
    std::uint64_t NextBits() {
        static_assert(Values >= 1 && Values <= 4);
        std::uint64_t bits = 0;
        for (int k = 0; k < Values; ++k) {
            bits = (bits << 15) | static_cast<std::uint64_t>(Next());
        }
        return bits;
    }
    // A value 0 to n - 1 (n at most 2^(15 × Values)), each equally likely: NextBits drawn again
    // at or above the largest multiple of n.
    template <int Values>
    std::uint64_t NextUniform(std::uint64_t n) {
        constexpr std::uint64_t Range = std::uint64_t{1} << (15 * Values);
        const std::uint64_t limit = Range / n * n;
        std::uint64_t value = NextBits<Values>();
        while (value >= limit) {
            value = NextBits<Values>();
        }
        return value % n;
    }

    static constexpr std::uint64_t Multiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t Increment = 1442695040888963407ULL;

    // The generator's step composed steps times: the state steps values on is state x
    // multiplier + increment, so that a caller can reach any value ahead without the values
    // between.
    struct Jump {
        std::uint64_t multiplier = 1;
        std::uint64_t increment = 0;
        std::uint64_t From(std::uint64_t state) const { return state * multiplier + increment; }
    };
    static constexpr Jump JumpOf(int steps) {
        Jump jump;
        for (int k = 0; k < steps; ++k) {
            jump.multiplier *= Multiplier;
            jump.increment = jump.increment * Multiplier + Increment;
        }
        return jump;
    }

  private:
    explicit RandomStream(std::uint64_t initial) : state(initial) {}
    static std::uint64_t LoadState();
    static void StoreState(std::uint64_t state);

    std::uint64_t state;
};

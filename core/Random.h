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

// The calling thread's generator taken into a local for a loop that draws many values: the
// state then stays in a register. Give it back with Store before anything else draws.
class RandomStream {
  public:
    // Continues from the calling thread's generator.
    static RandomStream Load() { return RandomStream(LoadState()); }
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

    static constexpr std::uint64_t Multiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t Increment = 1442695040888963407ULL;

  private:
    explicit RandomStream(std::uint64_t initial) : state(initial) {}
    static std::uint64_t LoadState();
    static void StoreState(std::uint64_t state);

    std::uint64_t state;
};

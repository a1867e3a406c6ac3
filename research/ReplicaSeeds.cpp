#include "research/ReplicaSeeds.h"

#include <initializer_list>

namespace {

// SplitMix64's output function: a bijection of 64-bit words that spreads every input bit.
std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint32_t StreamSeed(std::uint32_t seed, const SimSettings& s, int replica, int stream) {
    std::uint64_t h = Mix(seed);
    // A plane lattice with its eight moves mixes in neither, so that its seeds stay those of
    // the runs made before volumes.
    if (s.layers != 1 || s.moves != 8) {
        h = Mix(Mix(h ^ static_cast<std::uint64_t>(s.layers)) ^
                static_cast<std::uint64_t>(s.moves));
    }
    // Nor does a whole percent of porosity mix in its hundredths.
    if (s.solidHundredths != 0) {
        h = Mix(h ^ static_cast<std::uint64_t>(s.solidHundredths));
    }
    for (const std::int64_t value :
         {std::int64_t{s.rows}, std::int64_t{s.columns}, std::int64_t{s.ionPercent},
          std::int64_t{s.solidPercent}, std::int64_t{replica}, std::int64_t{stream}}) {
        h = Mix(h ^ static_cast<std::uint64_t>(value));
    }
    return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

ReplicaSeeds DeriveReplicaSeeds(std::uint32_t seed, const SimSettings& settings, int replica) {
    return {StreamSeed(seed, settings, replica, 0), StreamSeed(seed, settings, replica, 1)};
}

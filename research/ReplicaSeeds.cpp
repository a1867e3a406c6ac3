#include "research/ReplicaSeeds.h"

#include <initializer_list>

#include "core/Random.h"

namespace {

std::uint32_t StreamSeed(std::uint32_t seed, const SimSettings& s, int replica, int stream) {
    std::uint64_t h = SplitMix(seed);
    // A plane lattice with its eight moves mixes in neither, so that its seeds stay those of
    // the runs made before volumes.
    if (s.layers != 1 || s.moves != 8) {
        h = SplitMix(SplitMix(h ^ static_cast<std::uint64_t>(s.layers)) ^
                     static_cast<std::uint64_t>(s.moves));
    }
    // Nor does a whole percent of porosity mix in its hundredths.
    if (s.solidHundredths != 0) {
        h = SplitMix(h ^ static_cast<std::uint64_t>(s.solidHundredths));
    }
    for (const std::int64_t value :
         {std::int64_t{s.rows}, std::int64_t{s.columns}, std::int64_t{s.ionPercent},
          std::int64_t{s.solidPercent}, std::int64_t{replica}, std::int64_t{stream}}) {
        h = SplitMix(h ^ static_cast<std::uint64_t>(value));
    }
    return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

ReplicaSeeds DeriveReplicaSeeds(std::uint32_t seed, const SimSettings& settings, int replica) {
    return {StreamSeed(seed, settings, replica, 0), StreamSeed(seed, settings, replica, 1)};
}

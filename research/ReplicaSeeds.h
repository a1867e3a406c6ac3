#pragma once

#include <cstdint>

#include "core/SimSettings.h"

// The two seeds of one replica: the lattice layout's and the walk's.
struct ReplicaSeeds {
    std::uint32_t lattice = 0;
    std::uint32_t walk = 0;
    bool operator==(const ReplicaSeeds&) const = default;
};

// Seeds of replica `replica` (from 0) of the run with these settings and base seed. They depend
// on nothing else, so a point's replicas are the same whatever sweep it belongs to, however the
// sweep is split and however many threads run it. With mix the SplitMix64 finaliser:
//   h = mix(seed); unless one layer and 8 moves, h = mix(mix(h xor layers) xor moves); unless
//   solidHundredths is 0, h = mix(h xor solidHundredths); for v in (rows, columns, ionPercent,
//   solidPercent, replica, stream): h = mix(h xor v); the seed is the top 32 bits of h; stream 0
//   is the lattice, 1 the walk.
ReplicaSeeds DeriveReplicaSeeds(std::uint32_t seed, const SimSettings& settings, int replica);

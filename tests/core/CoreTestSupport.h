#pragma once

// Helpers shared by the core tests: seeds that force the generator's next draws, and lattices
// set up by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/SimSettings.h"

// The first count values of the calling thread's generator after seeding it with seed.
inline std::vector<int> DrawsOf(std::uint32_t seed, int count) {
    SeedRandom(seed);
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(Random());
    }
    return values;
}

// The smallest seed whose first count draws satisfy wanted; 0, with a test failure, if no seed
// below a million does.
inline std::uint32_t FindSeed(int count,
                              const std::function<bool(const std::vector<int>&)>& wanted) {
    for (std::uint32_t seed = 1; seed < 1000000; ++seed) {
        if (wanted(DrawsOf(seed, count))) {
            return seed;
        }
    }
    ADD_FAILURE() << "no seed gives the wanted draws";
    return 0;
}

// A seed whose first draws are, modulo modulus, the given residues in order.
inline std::uint32_t SeedForResidues(const std::vector<int>& residues, int modulus) {
    return FindSeed(static_cast<int>(residues.size()), [&](const std::vector<int>& draws) {
        for (std::size_t i = 0; i < residues.size(); ++i) {
            if (draws[i] % modulus != residues[i]) {
                return false;
            }
        }
        return true;
    });
}

inline SimSettings MakeSettings(int rows, int columns, int ionPercent, int solidPercent) {
    SimSettings settings;
    settings.rows = rows;
    settings.columns = columns;
    settings.ionPercent = ionPercent;
    settings.solidPercent = solidPercent;
    return settings;
}

// A lattice of the given shape with every cell empty and no ion.
inline CLattice EmptyLattice(int rows, int columns) {
    CLattice lattice(MakeSettings(rows, columns, 40, 50));
    lattice.Clear();
    return lattice;
}

// Puts an ion on (row, column) and appends it to the particle list, as the refill does.
inline void PlaceIon(CLattice& lattice, int row, int column) {
    lattice.SetCell(row, column, CellIon);
    lattice.AppendParticle(row, column);
}

inline bool operator==(const ParticlePos& a, const ParticlePos& b) {
    return a.row == b.row && a.column == b.column && a.layer == b.layer;
}

inline std::ostream& operator<<(std::ostream& out, const ParticlePos& p) {
    out << "(" << p.row << ", " << p.column;
    return (p.layer != 1 ? out << ", layer " << p.layer : out) << ")";
}

// The valid entries of the particle list.
inline std::vector<ParticlePos> ParticleList(const CLattice& lattice) {
    std::vector<ParticlePos> list;
    for (int i = 0; i < lattice.particleCount; ++i) {
        list.push_back(lattice.Particle(i));
    }
    return list;
}

// Every cell of the lattice, layer by layer and row by row, as GetCell reads it.
inline std::vector<CellCode> CellGrid(const CLattice& lattice) {
    std::vector<CellCode> cells;
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                cells.push_back(lattice.GetCell(row, column, layer));
            }
        }
    }
    return cells;
}

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "specimen/Specimen.h"

// A box of a specimen and what its own lattice gives: whether it percolates, its porosities
// and, when it does, its reference coefficient.
struct SubvolumeOutcome {
    SpecimenBox box;
    bool percolates = false;
    double realisedPorosity = 0.0;
    double connectedPorosity = 0.0;
    std::optional<double> reference;
    bool operator==(const SubvolumeOutcome&) const = default;
};

// How a specimen's porosity and D depend on the volume they are measured on (--subvolumes K):
// K equal blocks, k along each axis (K = k² on a plane, k³ in a volume), each its own lattice;
// and the boxes centred on the specimen of j / k of each side, j = 1 to k, the last the whole
// specimen, towards the representative volume.
struct SubvolumeSurvey {
    int perAxis = 0;
    std::vector<SubvolumeOutcome> blocks;
    std::vector<SubvolumeOutcome> growing;
    bool operator==(const SubvolumeSurvey&) const = default;
};

// k such that k^D is subvolumes, D 2 on a plane and 3 on a volume; 0 when there is none.
int BlocksPerAxis(int subvolumes, int layers);

// Why a specimen cannot be split into subvolumes blocks (not a square or a cube, or blocks
// thinner than two cells along an axis), or "".
std::string SubvolumeRefusal(int subvolumes, const Specimen& specimen);

// The k^D blocks, layer slab by layer slab, rows within, columns innermost: block (i, j, l) holds
// the cells from i × n / k to (i + 1) × n / k − 1 (from 0) along each axis of n cells.
// whole is the specimen's box.
std::vector<SpecimenBox> SubvolumeBlocks(const SpecimenBox& whole, int perAxis);
// The centred boxes of round(j × n / k) cells along each axis of n, j = 1 to k.
std::vector<SpecimenBox> GrowingBoxes(const SpecimenBox& whole, int perAxis);
// The box of every cell of a specimen.
SpecimenBox WholeBox(const Specimen& specimen);

// The side of the square (on a plane) or cube of as many cells as the box: the box's own side
// when it is one, exactly.
double EquivalentSide(const SpecimenBox& box);

// Over the blocks: their realised porosities, and the references of those that percolate.
Summary BlockPorosities(const SubvolumeSurvey& survey);
Summary BlockReferences(const SubvolumeSurvey& survey);

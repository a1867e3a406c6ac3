#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/Sides.h"
#include "core/CellPhases.h"

class CLattice;
class SlabExchange;

// The independent groups of a tracer walk's walkers, whose spread gives its estimates their
// interval: walker w belongs to group w / (walkers / TracerGroups), so every group has as many.
inline constexpr int TracerGroups = 16;

// The ticks at which a walk of ticks ticks records its walkers' squared displacements, spaced
// evenly on a log scale: ticks × 2^(−j/4) rounded to the nearest tick, for j = 0, 1, … while that
// is at least 1, each tick once, in increasing order. Those of 2 × ticks hold all of these, so a
// walk doubled has recorded every sample of its new length on its way.
std::vector<std::int64_t> TracerSampleTicks(std::int64_t ticks);

// Sample j of a walk of ticks ticks: ticks × 2^(−j/4) rounded, 0 once that is below a half.
std::int64_t TracerSampleTick(std::int64_t ticks, int j);

// The dilute limit of the lattice's walk: independent walkers on the pore cells of its specimen
// columns (9 to C − 1), without the reservoir, the exit or any exclusion between them. Each tick
// every walker draws one of the lattice's moves, each equally likely (RandomStream::NextBelow,
// so without the bias of % M for 6 and 26 moves), and stays where it is when the target is
// solid, as an ion of the lattice does. The specimen is mirrored across its faces: a move out
// through a face continues in the mirror image, each crossing component of the move reflected on
// its own, so that a straight move out lands on the walker's own cell and is taken, while the
// walker's unfolded displacement goes on. With periodic sides, the faces parallel to the flow
// (rows 1 and R, layers 1 and L) are joined instead, as the percolation check joins them.
//
// Walker w starts on a pore cell drawn uniformly from its own stream, seeded with
// the top 32 bits of SplitMix(SplitMix(seed) xor w), and draws every move from that stream: what
// a walker does depends on the seed, its index and the lattice alone, and the squared
// displacements are summed exactly in integers, so nothing depends on the threads or the order
// in which the walkers are run.
//
// Shared between processes, each holds the whole lattice and walks a contiguous share of the
// walkers by index, the first ranks one more when they do not split evenly (so that rank 0 has
// one whenever any rank does). What a walker does depends on its index alone, and the sums of
// every rank are added, exactly, at the end of each run: every rank has the sums, and so the
// estimates, of one process walking them all, bit for bit.
//
// Through phases, a move from a cell of diffusivity a to one of b is taken with probability
// 2ab / (a + b), the harmonic mean of the two (a move out through a face, into the cell's own
// mirror image, with probability a): the number that decides begins with the quotient of the
// value its move was drawn from (core/CellPhases.h QuotientBound), and only a quotient that ties
// draws 30 more bits from the walker's stream, right after its move. A probability of 0 or 1
// draws nothing more, so that a specimen whose phases are all solid or free pore walks as one of
// pore and solid does, draw for draw. The rates are symmetric, so the walkers stay spread
// uniformly over the cells of non-zero diffusivity, where they start.
class TracerWalk {
  public:
    // Axes: 0 along the columns (the flow), 1 along the rows, 2 along the layers of a volume.
    static constexpr int MaxAxes = 3;

    // Places walkers walkers (a multiple of TracerGroups) on the lattice's specimen pore
    // cells, of which there must be one, on up to jobs threads.
    // The lattice's solid cells are those of diffusivity 0; phases, when given, say the others'.
    // With exchange, this process walks its rank's share of the walkers alone; every rank must
    // construct the walk on the same lattice with the same arguments.
    TracerWalk(const CLattice& lattice, std::int64_t walkers, std::uint32_t seed, Sides sides,
               int jobs, const CellPhases& phases = {}, SlabExchange* exchange = nullptr);

    // Runs every walker on to ticks, at least the ticks run so far and so many times two
    // (so that the samples of the earlier length are those of the new one, TracerSampleTicks),
    // recording the squared displacements at each sample tick passed. progress is called on
    // the calling thread, with the walker steps done so far by this walk, after each share of
    // work it takes (about a quarter of a million steps); an exception it throws stops every
    // thread and leaves RunTo, the walk then at no well-defined tick. Shared between processes,
    // every rank calls RunTo with the same ticks; progress tells this rank's steps (over
    // OwnWalkers), and an exception from it leaves this rank before the others' sums are
    // added, so that every rank must stop alike.
    void RunTo(std::int64_t ticks, const std::function<void(std::int64_t)>& progress = {});

    std::int64_t Ticks() const { return ticks; }
    std::int64_t Walkers() const { return walkerCount; }
    // The walkers this process walks: every walker, or its rank's share.
    std::int64_t OwnWalkers() const { return static_cast<std::int64_t>(walkers.size()); }
    // 2 on a plane, 3 on a volume.
    int Axes() const { return axes; }
    // Over the walkers of group, the sum of the squares of their unfolded displacements along
    // axis at a sample tick passed so far, in cells². Exact up to 2^53.
    double SquaredShift(std::int64_t tick, int group, int axis) const;
    // The same over every walker.
    double SquaredShift(std::int64_t tick, int axis) const;

    // The bytes a walk takes on a lattice of this size: its own copy of the specimen, one byte
    // a cell with a border, and 32 bytes a walker it walks (of walkers shared by ranks
    // processes, the largest share).
    static std::int64_t PlannedBytes(int rows, int columns, int layers, std::int64_t walkers,
                                     int ranks = 1);

  private:
    // Exact sums of squares: a walker's displacement along an axis is at most its ticks, below
    // 2^31, so each square is below 2^62 and any number of them fits.
    __extension__ using WideSum = unsigned __int128;

    // A step changes the place alone; the unfolded displacement is read off the place and the
    // image it is in at the sample ticks, so that only a move out through a face costs more.
    struct Walker {
        std::uint64_t random = 0;  // its stream's state
        std::int32_t cell = 0;     // the grid index of its place in the specimen
        // Bit a set while the image the walker is in is the specimen mirrored along axis a.
        std::int32_t flips = 0;
        // Along each axis, its unfolded displacement less its coordinate in the image it is in
        // (0 to size - 1, counted the other way in a mirrored image): the sizes of the faces
        // crossed, less its starting coordinate.
        std::int32_t base[MaxAxes] = {0, 0, 0};
    };
    struct Sample {
        std::int64_t tick = 0;
        WideSum sums[TracerGroups][MaxAxes] = {};
    };

    const Sample& SampleAt(std::int64_t tick) const;
    // Every rank's sums of sample added into each rank's.
    void AddRanks(Sample& sample) const;
    // The coordinates of a grid cell in the specimen, from 0 (on a plane, the third is -1).
    std::array<std::int32_t, MaxAxes> Coordinates(std::int32_t cell) const;
    // The border's cells, after the specimen's: each says whether the cell a move onto it lands
    // on is solid.
    void MarkBorder();
    // The grid's kinds of cell and the chance of a move between them, from the phases.
    void SetKinds(const CellPhases& phases);
    template <bool Phased>
    void RunShareOf(std::size_t share, std::int64_t from, std::int64_t to,
                    const std::vector<std::int64_t>& sampleTicks, std::vector<Sample>& sums);
    template <int Moves, bool Phased>
    void RunShare(std::size_t share, std::int64_t from, std::int64_t to,
                  const std::vector<std::int64_t>& sampleTicks, std::vector<Sample>& sums);

    int axes = 2;
    int moves = 8;
    bool periodic = false;
    std::int64_t walkerCount = 0;
    std::int64_t firstWalker = 0;  // the index of walkers[0] among every rank's
    SlabExchange* exchange = nullptr;
    std::int64_t ticks = 0;
    int jobs = 1;
    std::int32_t sizes[MaxAxes] = {1, 1, 1};
    std::int32_t strides[MaxAxes] = {1, 0, 0};
    // One byte a specimen cell with a border one cell wide: TracerPore, TracerSolid or, on the
    // border, TracerOutside or TracerOutsideSolid; through phases, a cell of diffusivity strictly
    // between 0 and 1 is one of the kinds after those four, one kind a diffusivity.
    std::vector<std::uint8_t> grid;
    // Through phases: each phase's kind, and the chance (in 2^-30) of a move from a cell of kind
    // i to one of kind j at i × 256 + j. Without a phase between 0 and 1, none.
    std::vector<std::uint8_t> kindOfPhase;
    int kindCount = 0;
    std::vector<std::uint32_t> chances;
    std::vector<Walker> walkers;  // this process's own
    std::vector<Sample> samples;  // in tick order
};

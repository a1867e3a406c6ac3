#include "analysis/TracerWalk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>

#include "analysis/SlabExchange.h"
#include "analysis/WorkerPool.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "core/WalkMoves.h"

namespace {

constexpr std::uint8_t TracerPore = 0;
constexpr std::uint8_t TracerSolid = 1;
// The border's cells: TracerOutside where the cell a move onto it lands on (its image, mirrored
// or wrapped) may take it, TracerOutsideSolid where that cell is solid, so that a move into a
// solid image is refused as one into a solid cell is, without working out the crossing.
constexpr std::uint8_t TracerOutside = 2;
constexpr std::uint8_t TracerOutsideSolid = 3;
constexpr int FixedKinds = 4;

constexpr bool OnBorder(std::uint8_t kind) {
    return kind == TracerOutside || kind == TracerOutsideSolid;
}

// Along one axis, the coordinate of a border cell's image in the specimen of size cells: the
// face cell itself when mirrored, the opposite face's when wrapped.
constexpr std::int32_t ImageCoordinate(std::int32_t x, std::int32_t size, bool wrapped) {
    if (x < 0) {
        return wrapped ? size - 1 : 0;
    }
    if (x >= size) {
        return wrapped ? 0 : size - 1;
    }
    return x;
}

// The chances from one kind, one for every value of a byte: a row a shift apart from the next.
constexpr std::size_t ChanceRow = 256;

// The walkers of one share of work: their states (8 KiB) stay in the first-level cache over all
// its ticks, while their targets, far apart in a large specimen, are fetched meanwhile.
constexpr std::int64_t ShareWalkers = 256;
// The ticks of one share: a quarter of a million steps, a millisecond or two, between two
// reports of the walk's progress.
constexpr std::int64_t ShareTicks = 1024;
// How many walkers ahead each walker's move is drawn and its target fetched: at a few
// nanoseconds a step, far enough to cover a fetch from memory in a large specimen (16 left a
// 512³ volume's steps twice as slow).
constexpr int Ahead = 128;

std::uint32_t WalkerSeed(std::uint32_t seed, std::int64_t walker) {
    return static_cast<std::uint32_t>(
        SplitMix(SplitMix(seed) ^ static_cast<std::uint64_t>(walker)) >> 32);
}

// The first walker of rank's share of walkers over ranks: as many each, the first ranks one more
// while some are left.
std::int64_t FirstWalkerOf(std::int64_t rank, std::int64_t ranks, std::int64_t walkers) {
    return rank * (walkers / ranks) + std::min(rank, walkers % ranks);
}

constexpr int AxesOf(int moves) {
    return moves == 6 || moves == 26 ? 3 : 2;
}

}  // namespace

std::int64_t TracerSampleTick(std::int64_t ticks, int j) {
    // ldexp scales exactly, so that sample j + 4 of twice the ticks is sample j of the ticks, bit
    // for bit.
    const double scaled = static_cast<double>(ticks) * std::exp2(-(j % 4) / 4.0);
    return std::llround(std::ldexp(scaled, -(j / 4)));
}

std::vector<std::int64_t> TracerSampleTicks(std::int64_t ticks) {
    std::vector<std::int64_t> samples;
    for (int j = 0; TracerSampleTick(ticks, j) >= 1; ++j) {
        const std::int64_t tick = TracerSampleTick(ticks, j);
        if (samples.empty() || samples.back() != tick) {
            samples.push_back(tick);
        }
    }
    std::reverse(samples.begin(), samples.end());
    return samples;
}

TracerWalk::TracerWalk(const CLattice& lattice, std::int64_t walkerTotal, std::uint32_t seed,
                       Sides sides, int threads, const CellPhases& phases, SlabExchange* shared)
    : axes(LatticeAxes(lattice.layers)),
      moves(lattice.moves),
      periodic(sides == Sides::Periodic),
      walkerCount(walkerTotal),
      exchange(shared),
      jobs(std::max(1, threads)) {
    if (walkerCount <= 0 || walkerCount % TracerGroups != 0) {
        throw std::invalid_argument("tracer walkers must be a positive multiple of the groups");
    }
    sizes[0] = SpecimenThickness(lattice.columns);
    sizes[1] = lattice.rows;
    sizes[2] = lattice.layers;
    strides[1] = sizes[0] + 2;
    strides[2] = axes == 3 ? strides[1] * (sizes[1] + 2) : 0;
    const std::int64_t planeCells = std::int64_t{strides[1]} * (sizes[1] + 2);
    grid.assign(static_cast<std::size_t>(axes == 3 ? planeCells * (sizes[2] + 2) : planeCells),
                TracerOutside);
    SetKinds(phases);

    // The specimen's lines along the flow, layer by layer, rows within a layer: their cells,
    // and the pore cells before each, from which a walker's start is drawn.
    const std::size_t lines =
        static_cast<std::size_t>(sizes[1]) * static_cast<std::size_t>(sizes[2]);
    const auto lineStart = [this](std::size_t line) {
        const auto row = static_cast<std::int32_t>(line % static_cast<std::size_t>(sizes[1])) + 1;
        const auto layer = static_cast<std::int32_t>(line / static_cast<std::size_t>(sizes[1]));
        return 1 + row * strides[1] + (axes == 3 ? layer + 1 : 0) * strides[2];
    };
    std::vector<std::int64_t> poresBefore(lines + 1, 0);
    WorkerPool pool(jobs);
    pool.ForEach(lines, [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            const int row = static_cast<int>(line % static_cast<std::size_t>(sizes[1])) + 1;
            const int layer = static_cast<int>(line / static_cast<std::size_t>(sizes[1])) + 1;
            std::uint8_t* const cells = grid.data() + lineStart(line);
            const std::uint8_t* const phaseLine =
                kindOfPhase.empty()
                    ? nullptr
                    : phases.cells.data() + line * static_cast<std::size_t>(sizes[0]);
            std::int64_t pores = 0;
            for (int column = 0; column < sizes[0]; ++column) {
                const bool solid =
                    lattice.GetCell(row, FirstSpecimenColumn + column, layer) == CellSolid;
                cells[column] = solid       ? TracerSolid
                                : phaseLine ? kindOfPhase[phaseLine[column]]
                                            : TracerPore;
                pores += solid ? 0 : 1;
            }
            poresBefore[line + 1] = pores;
        }
    });
    for (std::size_t line = 0; line < lines; ++line) {
        poresBefore[line + 1] += poresBefore[line];
    }
    MarkBorder();
    const std::int64_t pores = poresBefore[lines];
    if (pores == 0) {
        throw std::invalid_argument("tracer walkers need a pore cell");
    }

    const int rank = exchange ? exchange->Rank() : 0;
    const int ranks = exchange ? exchange->Ranks() : 1;
    firstWalker = FirstWalkerOf(rank, ranks, walkerCount);
    walkers.resize(
        static_cast<std::size_t>(FirstWalkerOf(rank + 1, ranks, walkerCount) - firstWalker));
    pool.ForEach(walkers.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t w = first; w < last; ++w) {
            RandomStream random =
                RandomStream::Seeded(WalkerSeed(seed, firstWalker + static_cast<std::int64_t>(w)));
            const auto pore =
                static_cast<std::int64_t>(random.NextUniform<3>(static_cast<std::uint64_t>(pores)));
            const auto line = static_cast<std::size_t>(
                std::upper_bound(poresBefore.begin(), poresBefore.end(), pore) -
                poresBefore.begin() - 1);
            const std::int32_t start = lineStart(line);
            std::int64_t left = pore - poresBefore[line];
            std::int32_t cell = start;
            for (;; ++cell) {
                const std::uint8_t kind = grid[static_cast<std::size_t>(cell)];
                if (kind != TracerSolid && left-- == 0) {
                    break;
                }
            }
            Walker& walker = walkers[w];
            walker.cell = cell;
            walker.random = random.State();
            const std::array<std::int32_t, MaxAxes> origin = Coordinates(cell);
            for (int a = 0; a < axes; ++a) {
                walker.base[a] = -origin[static_cast<std::size_t>(a)];
            }
        }
    });
}

void TracerWalk::MarkBorder() {
    const std::int32_t layers = axes == 3 ? sizes[2] + 2 : 1;
    const std::int32_t rows = sizes[1] + 2;
    const std::int32_t columns = sizes[0] + 2;
    for (std::int32_t z = 0; z < layers; ++z) {
        for (std::int32_t y = 0; y < rows; ++y) {
            // A line on a border face is border throughout; any other has its two ends.
            const bool edge = y == 0 || y == rows - 1 || (axes == 3 && (z == 0 || z == layers - 1));
            const std::int32_t imageLine =
                (ImageCoordinate(y - 1, sizes[1], periodic) + 1) * strides[1] +
                (axes == 3 ? (ImageCoordinate(z - 1, sizes[2], periodic) + 1) * strides[2] : 0);
            for (std::int32_t x = 0; x < columns; x += edge ? 1 : columns - 1) {
                const std::int32_t image = imageLine + ImageCoordinate(x - 1, sizes[0], false) + 1;
                grid[static_cast<std::size_t>(x + y * strides[1] + z * strides[2])] =
                    grid[static_cast<std::size_t>(image)] == TracerSolid ? TracerOutsideSolid
                                                                         : TracerOutside;
            }
        }
    }
}

void TracerWalk::SetKinds(const CellPhases& phases) {
    std::vector<double> partial;  // the diffusivity of each kind after the fixed ones
    std::vector<std::uint8_t> kinds;
    for (const double d : phases.diffusivities) {
        if (d <= 0.0 || d >= 1.0) {
            kinds.push_back(d <= 0.0 ? TracerSolid : TracerPore);
            continue;
        }
        auto found = std::find(partial.begin(), partial.end(), d);
        if (found == partial.end()) {
            found = partial.insert(partial.end(), d);
        }
        kinds.push_back(static_cast<std::uint8_t>(FixedKinds + (found - partial.begin())));
    }
    if (partial.empty()) {
        return;  // solid and free pore alone: the walk of two phases
    }
    const std::int64_t cells = std::int64_t{sizes[0]} * sizes[1] * sizes[2];
    if (static_cast<std::int64_t>(phases.cells.size()) != cells) {
        throw std::invalid_argument("a tracer walk's phases must name every specimen cell");
    }
    kindOfPhase = std::move(kinds);
    kindCount = FixedKinds + static_cast<int>(partial.size());
    const auto diffusivity = [&partial](int kind) {
        return kind == TracerPore   ? 1.0
               : kind >= FixedKinds ? partial[static_cast<std::size_t>(kind - FixedKinds)]
                                    : 0.0;
    };
    chances.assign(static_cast<std::size_t>(kindCount) * ChanceRow, 0);
    for (int from = 0; from < kindCount; ++from) {
        for (int to = 0; to < kindCount; ++to) {
            chances[static_cast<std::size_t>(from) * ChanceRow + static_cast<std::size_t>(to)] =
                MoveChance(diffusivity(from), diffusivity(to));
        }
    }
}

void TracerWalk::RunTo(std::int64_t to, const std::function<void(std::int64_t)>& progress) {
    if (to < ticks) {
        throw std::invalid_argument("a tracer walk does not run back");
    }
    std::vector<std::int64_t> pending;
    for (const std::int64_t tick : TracerSampleTicks(to)) {
        if (tick > ticks) {
            pending.push_back(tick);
            samples.push_back(Sample{tick, {}});
        }
    }
    const std::size_t firstPending = samples.size() - pending.size();
    const std::int64_t own = OwnWalkers();
    const auto shares = static_cast<std::size_t>((own + ShareWalkers - 1) / ShareWalkers);

    // Each task walks one share over every tick, so that no thread waits for the others before
    // the end: a thread that the machine's other work holds up leaves the shares to the others.
    WorkerPool pool(jobs);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::int64_t> stepsDone{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;            // guards the samples' sums
    std::exception_ptr failure;  // the calling thread's alone
    pool.ForEachTask(shares, [&](std::size_t share) {
        std::vector<Sample> sums(pending.size());
        const std::int64_t walked =
            std::min(ShareWalkers, own - static_cast<std::int64_t>(share) * ShareWalkers);
        for (std::int64_t from = ticks; from < to && !stopping; from += ShareTicks) {
            const std::int64_t until = std::min(to, from + ShareTicks);
            if (chances.empty()) {
                RunShareOf<false>(share, from, until, pending, sums);
            } else {
                RunShareOf<true>(share, from, until, pending, sums);
            }
            const std::int64_t done = stepsDone += walked * (until - from);
            if (progress && std::this_thread::get_id() == caller && !stopping) {
                try {
                    progress(done);
                } catch (...) {
                    failure = std::current_exception();
                    stopping = true;
                }
            }
        }
        const std::lock_guard lock(mutex);
        for (std::size_t slot = 0; slot < pending.size(); ++slot) {
            Sample& sample = samples[firstPending + slot];
            for (int g = 0; g < TracerGroups; ++g) {
                for (int a = 0; a < MaxAxes; ++a) {
                    sample.sums[g][a] += sums[slot].sums[g][a];
                }
            }
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (exchange && exchange->Ranks() > 1) {
        for (std::size_t slot = firstPending; slot < samples.size(); ++slot) {
            AddRanks(samples[slot]);
        }
    }
    ticks = to;
}

void TracerWalk::AddRanks(Sample& sample) const {
    constexpr std::size_t PartBytes = sizeof sample.sums;
    const auto ranks = static_cast<std::size_t>(exchange->Ranks());
    std::vector<std::byte> all(ranks * PartBytes);
    exchange->GatherAll(std::as_bytes(std::span(sample.sums)), all,
                        std::vector<std::size_t>(ranks, PartBytes));
    // The sums are integers: added in any order, they are those of one process.
    Sample total;
    for (std::size_t r = 0; r < ranks; ++r) {
        Sample part;
        std::memcpy(&part.sums, all.data() + r * PartBytes, PartBytes);
        for (int g = 0; g < TracerGroups; ++g) {
            for (int a = 0; a < MaxAxes; ++a) {
                total.sums[g][a] += part.sums[g][a];
            }
        }
    }
    std::memcpy(&sample.sums, &total.sums, PartBytes);
}

template <bool Phased>
void TracerWalk::RunShareOf(std::size_t share, std::int64_t from, std::int64_t to,
                            const std::vector<std::int64_t>& sampleTicks,
                            std::vector<Sample>& sums) {
    switch (moves) {
        case 4:
            RunShare<4, Phased>(share, from, to, sampleTicks, sums);
            break;
        case 6:
            RunShare<6, Phased>(share, from, to, sampleTicks, sums);
            break;
        case 26:
            RunShare<26, Phased>(share, from, to, sampleTicks, sums);
            break;
        default:
            RunShare<8, Phased>(share, from, to, sampleTicks, sums);
            break;
    }
}

template <int Moves, bool Phased>
void TracerWalk::RunShare(std::size_t share, std::int64_t from, std::int64_t to,
                          const std::vector<std::int64_t>& sampleTicks, std::vector<Sample>& sums) {
    constexpr int Axes = AxesOf(Moves);
    const std::span<const Move> table = MoveTable(Moves);
    std::array<std::int32_t, static_cast<std::size_t>(Moves)> offsets{};
    std::array<std::array<std::int32_t, static_cast<std::size_t>(Moves)>,
               static_cast<std::size_t>(Axes)>
        deltas{};
    for (int k = 0; k < Moves; ++k) {
        const Move& move = table[static_cast<std::size_t>(k)];
        const std::int32_t delta[MaxAxes] = {move.deltaColumn, move.deltaRow, move.deltaLayer};
        for (int a = 0; a < Axes; ++a) {
            deltas[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)] = delta[a];
            offsets[static_cast<std::size_t>(k)] += delta[a] * strides[a];
        }
    }
    const std::uint8_t* const cells = grid.data();
    const std::int64_t begin = static_cast<std::int64_t>(share) * ShareWalkers;
    const auto count =
        static_cast<int>(std::min(ShareWalkers, static_cast<std::int64_t>(walkers.size()) - begin));
    Walker* const batch = walkers.data() + begin;
    const std::int64_t groupSize = walkerCount / TracerGroups;
    const std::uint32_t* const chance = chances.data();

    // Through phases, a move's deciding number begins with the quotient of the value its move
    // was drawn from (core/CellPhases.h QuotientBound); only a tie, once in Quotients, draws
    // more from the walker's stream.
    constexpr auto Quotients = static_cast<std::uint32_t>(UnbiasedLimit(Moves) / Moves);
    const auto decides = [&](Walker& walker, std::uint32_t odds, std::uint32_t quotient) {
        const QuotientBound bound = BoundOf(odds, Quotients);
        bool taken = quotient < bound.whole;
        if (quotient == bound.whole && odds != 0) [[unlikely]] {
            RandomStream random = RandomStream::Resumed(walker.random);
            taken = random.NextBits<2>() < bound.fraction;
            walker.random = random.State();
        }
        return taken;
    };
    // Whether a walker crossing a face takes its move to a cell of kind: through phases, at the
    // chance between its cell's kind and that one. Crossings are few: the other moves are
    // decided in step.
    const auto takes = [&](Walker& walker, std::uint8_t kind, std::uint32_t quotient) {
        if constexpr (!Phased) {
            return kind == TracerPore;
        } else {
            return decides(walker, chance[std::size_t{cells[walker.cell]} * ChanceRow + kind],
                           quotient);
        }
    };
    // A move out through a face, seen as its target on the border: each component that crosses
    // a face is reflected back (the walker enters the mirror image along that axis, in which it
    // walks the other way) or, along a periodic side, wrapped to the opposite face. Either way
    // the walker's unfolded coordinate goes on by one while its coordinate in the image stays on
    // the face or jumps to the other: its base along that axis moves on by the image's size.
    const auto cross = [&](Walker& walker, int k, std::uint32_t quotient) {
        const std::int32_t cell = walker.cell;
        std::int32_t target = cell + offsets[static_cast<std::size_t>(k)];
        std::int32_t toggled = 0;
        std::array<std::int32_t, static_cast<std::size_t>(Axes)> crossed{};
        for (int a = 0; a < Axes; ++a) {
            const std::int32_t d = deltas[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
            if (d == 0 || !OnBorder(cells[cell + d * strides[a]])) {
                continue;
            }
            if (periodic && a > 0) {
                target -= d * sizes[a] * strides[a];
                crossed[static_cast<std::size_t>(a)] = d * sizes[a];
            } else {
                target -= d * strides[a];
                toggled |= 1 << a;
                crossed[static_cast<std::size_t>(a)] =
                    ((walker.flips >> a) & 1) != 0 ? -d * sizes[a] : d * sizes[a];
            }
        }
        if (!takes(walker, cells[target], quotient)) {
            return;
        }
        walker.cell = target;
        walker.flips ^= toggled;
        for (int a = 0; a < Axes; ++a) {
            walker.base[a] += crossed[static_cast<std::size_t>(a)];
        }
    };
    // Each walker's move, the quotient of the value it was drawn from and its target, drawn
    // before its turn.
    std::array<std::uint8_t, ShareWalkers> drawn{};
    [[maybe_unused]] std::array<std::uint16_t, ShareWalkers> quotients{};
    std::array<std::int32_t, ShareWalkers> targets{};
    const auto step = [&](int i, std::int32_t target, int k, std::uint32_t quotient) {
        Walker& walker = batch[i];
        const std::int32_t cell = walker.cell;
        const std::uint8_t kind = cells[target];
        if (kind == TracerOutside) [[unlikely]] {
            cross(walker, k, quotient);
            return;
        }
        // A mask rather than a branch: about half the moves are blocked, at random.
        if constexpr (!Phased) {
            const std::int32_t moved = -static_cast<std::int32_t>(kind == TracerPore);
            walker.cell = cell + ((target - cell) & moved);
        } else {
            const std::uint32_t odds = chance[std::size_t{cells[cell]} * ChanceRow + kind];
            const std::int32_t moved = -static_cast<std::int32_t>(decides(walker, odds, quotient));
            walker.cell = cell + ((target - cell) & moved);
        }
    };
    const auto draw = [&](int i) {
        Walker& walker = batch[i];
        RandomStream random = RandomStream::Resumed(walker.random);
        const int value = random.NextUnbiased<Moves>();
        const int k = value % Moves;
        walker.random = random.State();
        drawn[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k);
        if constexpr (Phased) {
            quotients[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value / Moves);
        }
        const std::int32_t target = walker.cell + offsets[static_cast<std::size_t>(k)];
        targets[static_cast<std::size_t>(i)] = target;
        __builtin_prefetch(cells + target);
    };

    auto nextSample = std::lower_bound(sampleTicks.begin(), sampleTicks.end(), from + 1);
    for (std::int64_t tick = from + 1; tick <= to; ++tick) {
        // The draws do not depend on the places, so each walker's move is drawn Ahead walkers
        // before its turn and its target fetched meanwhile.
        for (int i = 0; i < std::min(Ahead, count); ++i) {
            draw(i);
        }
        for (int i = 0; i < count; ++i) {
            if (i + Ahead < count) {
                draw(i + Ahead);
            }
            const auto slot = static_cast<std::size_t>(i);
            step(i, targets[slot], drawn[slot], quotients[slot]);
        }
        if (nextSample != sampleTicks.end() && *nextSample == tick) {
            Sample& sample = sums[static_cast<std::size_t>(nextSample - sampleTicks.begin())];
            for (int i = 0; i < count; ++i) {
                const Walker& walker = batch[i];
                const auto group = static_cast<std::size_t>((firstWalker + begin + i) / groupSize);
                const std::array<std::int32_t, MaxAxes> place = Coordinates(walker.cell);
                for (int a = 0; a < Axes; ++a) {
                    const std::int32_t x = place[static_cast<std::size_t>(a)];
                    const bool mirrored = ((walker.flips >> a) & 1) != 0;
                    const std::int64_t shift = walker.base[a] + (mirrored ? sizes[a] - 1 - x : x);
                    sample.sums[group][a] += static_cast<std::uint64_t>(shift * shift);
                }
            }
            ++nextSample;
        }
    }
}

std::array<std::int32_t, TracerWalk::MaxAxes> TracerWalk::Coordinates(std::int32_t cell) const {
    const std::int32_t line = cell / strides[1];
    const std::int32_t rows = sizes[1] + 2;
    return {cell % strides[1] - 1, line % rows - 1, line / rows - 1};
}

const TracerWalk::Sample& TracerWalk::SampleAt(std::int64_t tick) const {
    const auto found = std::lower_bound(samples.begin(), samples.end(), tick,
                                        [](const Sample& s, std::int64_t t) { return s.tick < t; });
    if (found == samples.end() || found->tick != tick) {
        throw std::out_of_range("no tracer sample at this tick");
    }
    return *found;
}

double TracerWalk::SquaredShift(std::int64_t tick, int group, int axis) const {
    return static_cast<double>(SampleAt(tick).sums[group][axis]);
}

double TracerWalk::SquaredShift(std::int64_t tick, int axis) const {
    WideSum total = 0;
    for (const auto& groupSums : SampleAt(tick).sums) {
        total += groupSums[axis];
    }
    return static_cast<double>(total);
}

std::int64_t TracerWalk::PlannedBytes(int rows, int columns, int layers, std::int64_t walkers,
                                      int ranks) {
    const std::int64_t plane = std::int64_t{SpecimenThickness(columns) + 2} * (rows + 2);
    const std::int64_t gridBytes = layers > 1 ? plane * (layers + 2) : plane;
    const std::int64_t share = FirstWalkerOf(1, std::max(1, ranks), walkers);
    const auto walkerBytes = static_cast<std::int64_t>(sizeof(Walker)) * share;
    const std::int64_t lineBytes = std::int64_t{8} * rows * layers;
    return gridBytes + walkerBytes + lineBytes;
}

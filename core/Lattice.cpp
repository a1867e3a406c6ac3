#include "core/Lattice.h"

#include <algorithm>
#include <stdexcept>

#include "core/Random.h"
#include "core/WalkMoves.h"

namespace {

// The samples started by the ticks 0 to ticks - 1: one at each multiple of 30.
std::int64_t SamplesStartedIn(std::int64_t ticks) {
    return ticks <= 0 ? 0 : (ticks + TicksPerSample - 1) / TicksPerSample;
}

// About half of all steps are blocked, and which ones is random: a branch on it would be
// mispredicted that often and cost more than the rest of the step. The step is therefore taken
// or not through masks (GCC turns a conditional expression back into a branch); a blocked ion
// writes CellIon back into its own cell. Every listed cell holds CellIon, so the ion's own cell
// is only written, never read: on a volume larger than the caches that read would be one more
// miss. The border makes every target a grid cell. Ion i steps by offset when its target is
// empty and allowed is all ones; allowed is 0 for a move its phases refuse.
inline void StepIon(CellCode* grid, std::int32_t* list, std::int32_t i, std::int32_t offset,
                    std::int32_t allowed) {
    const std::int32_t from = list[i];
    const CellCode held = grid[from + offset];
    const std::int32_t moved = -static_cast<std::int32_t>(held == CellEmpty) & allowed;
    grid[from + offset] = static_cast<CellCode>(held | (CellIon & moved));
    grid[from] = static_cast<CellCode>(CellIon & ~moved);
    list[i] = from + (offset & moved);
}

// The end of the group of the walk through phases that holds ion i of count.
std::int32_t GroupEnd(std::int32_t i, std::int32_t count) {
    return std::min(count, (i / CLattice::PhaseGroup + 1) * CLattice::PhaseGroup);
}

}  // namespace

// The tables of a walk through phases, in locals of its loops. A move drawn from value v is taken
// when v lies below its pair's tie value, the first value whose quotient is the whole part of its
// bound (core/CellPhases.h QuotientBound), refused when v is M or more above it, tied between:
// one subtraction weighs it, its sign the mask. Solid cells and the border are of a kind that
// refuses every move into it, by a tie value of -M, so that a move is weighed from the kinds
// alone. Whether a move is taken is as random as the move: decided through masks rather than
// branches (GCC would branch on a conditional expression).
struct CLattice::PhaseTables {
    CellCode* grid;
    std::int32_t* list;
    const std::uint8_t* kind;
    // Each kind's row of tie values, by the kind a move goes to.
    const std::int32_t* const* tieRow;
    const std::uint32_t* chance;

    static std::size_t PairOf(std::uint8_t from, std::uint8_t to) {
        return std::size_t{from} << 8 | to;
    }
    std::size_t PairOf(std::int32_t from, std::int32_t to) const {
        return PairOf(kind[from], kind[to]);
    }
    // How far the value a move from cell from by offset was drawn from lies past its tie value.
    std::int32_t PastTie(std::int32_t from, std::int32_t offset, int value) const {
        return value - tieRow[kind[from]][kind[from + offset]];
    }
    // Whether a move that far past its tie value ties.
    template <int MoveCount>
    static bool Ties(std::int32_t past) {
        return static_cast<std::uint32_t>(past) < MoveCount;
    }
    // Steps ion i by offset, drawn from value, when below its tie value; a tie draws the number's
    // further 30 bits first.
    template <int MoveCount>
    void Step(RandomStream& random, std::int32_t i, std::int32_t offset, int value) const {
        constexpr auto Quotients = UnbiasedLimit(MoveCount) / MoveCount;
        const std::int32_t past = PastTie(list[i], offset, value);
        std::int32_t allowed = past >> 31;
        if (Ties<MoveCount>(past)) [[unlikely]] {
            const std::uint32_t fraction =
                BoundOf(chance[PairOf(list[i], list[i] + offset)], Quotients).fraction;
            allowed = -static_cast<std::int32_t>(random.NextBits<2>() < fraction);
        }
        StepIon(grid, list, i, offset, allowed);
    }
};

CLattice::CLattice(const SimSettings& settings) : CLattice(settings, ExpectedTicks(settings)) {}

CLattice::CLattice(const SimSettings& settings, std::int64_t ticks)
    : rows(settings.rows),
      columns(settings.columns),
      layers(settings.layers),
      moves(settings.moves),
      layerStride(settings.rows + 2),
      columnStride(layers == 1 ? layerStride : layerStride * (layers + 2)),
      firstLayer(layers == 1 ? 0 : layerStride) {
    const std::span<const Move> steps = MoveTable(moves);
    for (std::size_t d = 0; d < steps.size(); ++d) {
        moveOffsets[d] = steps[d].deltaRow * RowStride + steps[d].deltaColumn * columnStride +
                         steps[d].deltaLayer * layerStride;
    }
    cells.assign(static_cast<std::size_t>(GridCellsFor(rows, columns, layers)), CellOutside);
    Clear();

    const RunScale scale = ComputeRunScale(settings);
    expectedSamples = scale.expectedSamples;
    fullScale = scale.fullScale;
    SizeSeries(ticks);
}

void CLattice::SetCell(int row, int column, int layer, CellCode code) {
    if (Inside(row, column, layer)) {
        cells[static_cast<std::size_t>(Index(row, column, layer))] = code;
    }
}

ParticlePos CLattice::Particle(int i) const {
    const std::int32_t index = particles[static_cast<std::size_t>(i)];
    const std::int32_t inColumn = index % columnStride - firstLayer;
    return {inColumn % layerStride, index / columnStride, inColumn / layerStride + 1};
}

void CLattice::AppendParticle(int row, int column, int layer) {
    const std::int32_t cell = Index(row, column, layer);
    if (static_cast<std::size_t>(particleCount) == particles.size()) {
        particles.push_back(cell);
    } else {
        particles[static_cast<std::size_t>(particleCount)] = cell;
    }
    ++particleCount;
}

void CLattice::Clear() {
    for (int column = 1; column <= columns; ++column) {
        for (int layer = 1; layer <= layers; ++layer) {
            const auto first = cells.begin() + Index(1, column, layer);
            std::fill(first, first + rows, CellEmpty);
        }
    }
    particleCount = 0;
}

void CLattice::RandomFill(CellCode code, int firstColumn, int endColumn, int percent,
                          int hundredths) {
    RandomStream random = RandomStream::Load();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = firstColumn; column < endColumn; ++column) {
                const int draw = random.Next() % 100;
                const bool taken = draw < percent || (draw == percent && hundredths > 0 &&
                                                      random.Next() % 100 < hundredths);
                if (!taken) {
                    continue;
                }
                SetCell(row, column, layer, code);
                if (code > 0) {
                    AppendParticle(row, column, layer);
                }
            }
        }
    }
    random.Store();
}

void CLattice::WalkStep() {
    // The draw's modulus and limit constants, so that it compiles to a mask or a
    // multiplication and, for 4 and 8 moves, draws no value again.
    switch (moves) {
        case 4:
            WalkStepWith<4>();
            break;
        case 6:
            WalkStepWith<6>();
            break;
        case 26:
            WalkStepWith<26>();
            break;
        default:
            WalkStepWith<8>();
            break;
    }
}

template <int MoveCount>
void CLattice::WalkStepWith() {
    if (!kinds.empty()) {
        WalkStepThroughPhases<MoveCount>();
        return;
    }
    // The generator and the fields stay in locals, since a store of a cell code may alias any
    // field.
    CellCode* const grid = cells.data();
    std::int32_t* const list = particles.data();
    const std::int32_t count = particleCount;
    const std::array<std::int32_t, 26> offsets = moveOffsets;
    RandomStream random = RandomStream::Load();
    const auto step = [grid, list](std::int32_t i, std::int32_t offset) {
        StepIon(grid, list, i, offset, -1);
    };
    const auto draw = [&random, &offsets] {
        return offsets[static_cast<std::size_t>(random.NextBelow<MoveCount>())];
    };
    if constexpr (MoveCount == 4 || MoveCount == 8) {
        for (std::int32_t i = 0; i < count; ++i) {
            step(i, draw());
        }
    } else {
        // A volume's grid outgrows the caches, and at the steady state the list is in no order
        // of the grid: each ion's two cells would be misses, waited for one ion after the
        // other. The draws do not depend on the cells, so each ion's step is drawn Ahead ions
        // before its turn, in the same order (an ion's values drawn again come before the next
        // ion's), and its two cells are fetched meanwhile (an entry of the list changes only in
        // its own turn): the same moves, 1.7 times as fast at 128^3.
        constexpr std::int32_t Ahead = 32;
        std::array<std::int32_t, Ahead> drawn{};
        const auto drawAhead = [&](std::int32_t i) {
            const std::int32_t offset = draw();
            drawn[static_cast<std::size_t>(i % Ahead)] = offset;
            __builtin_prefetch(grid + list[i], 1);
            __builtin_prefetch(grid + list[i] + offset, 1);
        };
        for (std::int32_t i = 0; i < std::min(Ahead, count); ++i) {
            drawAhead(i);
        }
        std::int32_t i = 0;
        for (; i < count - Ahead; ++i) {
            const std::int32_t offset = drawn[static_cast<std::size_t>(i % Ahead)];
            drawAhead(i + Ahead);
            step(i, offset);
        }
        for (; i < count; ++i) {
            step(i, drawn[static_cast<std::size_t>(i % Ahead)]);
        }
    }
    random.Store();
}

template <int MoveCount>
void CLattice::WalkStepThroughPhases() {
    // A move's deciding number begins with the quotient of the value its move was drawn from
    // (core/CellPhases.h QuotientBound): the generator's path is that of the moves alone but
    // once in UnbiasedLimit(M) / M undecided moves, so that it waits for no read of the cells.
    TieRows tieRows;
    const PhaseTables tables = Tables(tieRows);
    std::int32_t* const list = particles.data();
    const std::int32_t count = particleCount;
    const std::array<std::int32_t, 26> offsets = moveOffsets;
    RandomStream random = RandomStream::Load();
    if constexpr (MoveCount == 4 || MoveCount == 8) {
        // A plane's cells are at hand: each ion steps as its move is drawn, as without phases,
        // until a tie, whose further values follow the rest of its group's moves.
        std::int32_t* const end = list + count;
        for (std::int32_t* ion = list; ion < end; ++ion) {
            const int value = random.NextUnbiased<MoveCount>();
            const std::int32_t offset = offsets[static_cast<std::size_t>(value % MoveCount)];
            const std::int32_t past = tables.PastTie(*ion, offset, value);
            if (PhaseTables::Ties<MoveCount>(past)) [[unlikely]] {
                const auto i = static_cast<std::int32_t>(ion - list);
                random = RandomStream::Resumed(
                    StepTiedGroup<MoveCount>(random.State(), i, offset, value));
                ion = list + GroupEnd(i, count) - 1;
                continue;
            }
            StepIon(tables.grid, ion, 0, offset, past >> 31);
        }
    } else {
        // In 3-D the group's cells are fetched while its moves are drawn, and weighed after.
        std::array<std::int32_t, PhaseGroup> drawn{};
        std::array<int, PhaseGroup> value{};
        for (std::int32_t first = 0; first < count; first += PhaseGroup) {
            const std::int32_t size = std::min(PhaseGroup, count - first);
            const std::int32_t* const group = list + first;
            for (std::int32_t j = 0; j < size; ++j) {
                value[static_cast<std::size_t>(j)] = random.NextUnbiased<MoveCount>();
                const std::int32_t offset = offsets[static_cast<std::size_t>(
                    value[static_cast<std::size_t>(j)] % MoveCount)];
                drawn[static_cast<std::size_t>(j)] = offset;
                __builtin_prefetch(tables.grid + group[j], 1);
                __builtin_prefetch(tables.grid + group[j] + offset, 1);
                __builtin_prefetch(tables.kind + group[j]);
                __builtin_prefetch(tables.kind + group[j] + offset);
            }
            for (std::int32_t j = 0; j < size; ++j) {
                tables.Step<MoveCount>(random, first + j, drawn[static_cast<std::size_t>(j)],
                                       value[static_cast<std::size_t>(j)]);
            }
        }
    }
    random.Store();
}

template <int MoveCount>
std::uint64_t CLattice::StepTiedGroup(std::uint64_t state, std::int32_t tied, std::int32_t offset,
                                      int value) {
    TieRows tieRows;
    const PhaseTables tables = Tables(tieRows);
    const std::int32_t end = GroupEnd(tied, particleCount);
    RandomStream random = RandomStream::Resumed(state);
    std::array<std::int32_t, PhaseGroup> drawn{};
    std::array<int, PhaseGroup> values{};
    const auto at = [tied](std::int32_t i) { return static_cast<std::size_t>(i - tied); };
    drawn[0] = offset;
    values[0] = value;
    for (std::int32_t i = tied + 1; i < end; ++i) {
        values[at(i)] = random.NextUnbiased<MoveCount>();
        drawn[at(i)] = moveOffsets[static_cast<std::size_t>(values[at(i)] % MoveCount)];
    }
    for (std::int32_t i = tied; i < end; ++i) {
        tables.Step<MoveCount>(random, i, drawn[at(i)], values[at(i)]);
    }
    return random.State();
}

CLattice::PhaseTables CLattice::Tables(TieRows& tieRows) {
    for (std::size_t kind = 0; kind < tieValues.size() >> 8; ++kind) {
        tieRows[kind] = tieValues.data() + (kind << 8);
    }
    return {cells.data(), particles.data(), kinds.data(), tieRows.data(), chances.data()};
}

void CLattice::GivePhases(const CellPhases& phases) {
    kinds.clear();
    chances.clear();
    tieValues.clear();
    // The free liquid's kind first, the reservoir's and the exit's, then the solid's, that of the
    // border too. A byte holds every kind.
    constexpr std::uint8_t Free = 0;
    constexpr std::uint8_t Closed = 1;
    std::vector<double> diffusivityOfKind = {1.0, 0.0};
    std::vector<std::uint8_t> kindOfPhase;
    bool partial = false;
    for (const double d : phases.diffusivities) {
        const double clamped = std::clamp(d, 0.0, 1.0);
        partial = partial || (clamped > 0.0 && clamped < 1.0);
        auto found = std::find(diffusivityOfKind.begin(), diffusivityOfKind.end(), clamped);
        if (found == diffusivityOfKind.end()) {
            found = diffusivityOfKind.insert(diffusivityOfKind.end(), clamped);
        }
        kindOfPhase.push_back(static_cast<std::uint8_t>(found - diffusivityOfKind.begin()));
    }
    if (!partial) {
        return;
    }
    const int width = columns - FirstSpecimenColumn;
    if (static_cast<std::int64_t>(phases.cells.size()) != std::int64_t{rows} * width * layers) {
        throw std::invalid_argument("a lattice's phases must name every specimen cell");
    }
    kinds.assign(cells.size(), Closed);
    const std::uint8_t* phase = phases.cells.data();
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                kinds[static_cast<std::size_t>(Index(row, column, layer))] =
                    column >= FirstSpecimenColumn && column < columns ? kindOfPhase[*phase++]
                                                                      : Free;
            }
        }
    }
    // A row of the tables for each kind, 256 pairs long, so that a pair's index is a shift.
    chances.assign(diffusivityOfKind.size() << 8, 0);
    tieValues.assign(chances.size(), -moves);
    const auto quotients = static_cast<std::uint32_t>(UnbiasedLimit(moves) / moves);
    for (std::size_t from = 0; from < diffusivityOfKind.size(); ++from) {
        for (std::size_t to = 0; to < diffusivityOfKind.size(); ++to) {
            const std::size_t pair =
                PhaseTables::PairOf(static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to));
            chances[pair] = MoveChance(diffusivityOfKind[from], diffusivityOfKind[to]);
            if (chances[pair] > 0) {
                tieValues[pair] =
                    static_cast<std::int32_t>(BoundOf(chances[pair], quotients).whole) * moves;
            }
        }
    }
}

void CLattice::RefillReservoir(CellCode code, int percent, int width) {
    // Columns 1 to width are one run of bytes; its border cells hold CellOutside, which is
    // never refilled.
    const CellCode* const first = cells.data() + Index(0, 1);
    const CellCode* const last = cells.data() + Index(0, std::min(width, columns) + 1);
    int count = 0;
    for (const CellCode* cell = first; cell != last; ++cell) {
        count += static_cast<int>(*cell == code);
    }

    const std::int64_t target = std::int64_t{percent} * width * rows * layers / 100;
    RandomStream random = RandomStream::Load();
    while (count < target) {
        const int row = random.Next() % rows + 1;
        const int column = random.Next() % width + 1;
        const int layer = layers == 1 ? 1 : random.Next() % layers + 1;
        if (GetCell(row, column, layer) != CellEmpty) {
            continue;
        }
        SetCell(row, column, layer, code);
        AppendParticle(row, column, layer);
        ++count;
    }
    random.Store();
}

int CLattice::RemoveExits(int tick, double concentration) {
    const int exits = ExitColumnOccupied() ? RemoveListedExits() : 0;
    RecordExits(tick, exits, concentration);
    return exits;
}

bool CLattice::ExitColumnOccupied() const {
    // Only ions, positive codes, reach column C; its border cells hold CellOutside.
    const CellCode* const first = cells.data() + ExitBegin();
    bool occupied = false;
    for (const CellCode* cell = first; cell != first + columnStride; ++cell) {
        occupied |= *cell > CellEmpty;
    }
    return occupied;
}

int CLattice::RemoveListedExits() {
    int exits = 0;
    for (std::int32_t i = NextListedExit(0); i < particleCount; i = NextListedExit(i)) {
        --particleCount;
        cells[static_cast<std::size_t>(particles[static_cast<std::size_t>(i)])] = CellEmpty;
        ++exits;
        // The last entry fills the hole and is examined in its turn: it may stand in column C too.
        particles[static_cast<std::size_t>(i)] = particles[static_cast<std::size_t>(particleCount)];
    }
    return exits;
}

std::int32_t CLattice::NextListedExit(std::int32_t i) const {
    // A tick has an exit or two among a list of up to hundreds of thousands: whole blocks of
    // the list are passed over by a test that compiles to vector comparisons.
    constexpr std::int32_t Block = 64;
    const std::int32_t exitBegin = ExitBegin();
    const std::int32_t* const list = particles.data();
    for (; i + Block <= particleCount; i += Block) {
        std::int32_t inExit = 0;
        for (std::int32_t k = i; k < i + Block; ++k) {
            inExit |= static_cast<std::int32_t>(list[k] >= exitBegin);
        }
        if (inExit != 0) {
            break;
        }
    }
    while (i < particleCount && list[i] < exitBegin) {
        ++i;
    }
    return i;
}

void CLattice::SizeSeries(std::int64_t ticks) {
    const std::int64_t room = std::min<std::int64_t>(SamplesStartedIn(ticks), expectedSamples);
    series.samples =
        std::vector<std::int32_t>(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)), 0);
    series.sampleCount = 0;
    if (ticks > 0) {
        particles.resize(std::max(particles.size(), static_cast<std::size_t>(rows) *
                                                        static_cast<std::size_t>(columns) *
                                                        static_cast<std::size_t>(layers)));
    }
}

std::int64_t CLattice::GridCellsFor(int rows, int columns, int layers) {
    const std::int64_t layerStride = std::int64_t{rows} + 2;
    return (std::int64_t{columns} + 2) * (layers == 1 ? layerStride : layerStride * (layers + 2));
}

void CLattice::RecordExits(int tick, int exits, double concentration) {
    if (tick < 0 ||
        static_cast<long long>(tick) >= static_cast<long long>(expectedSamples) * TicksPerSample) {
        return;
    }
    const auto room = static_cast<std::int32_t>(series.samples.size());
    if (tick % TicksPerSample == 0) {
        if (tick == 0) {
            if (room == 0) {
                return;
            }
            series.samples[0] = 0;
            series.sampleCount = 1;
        } else {
            // A later sample start needs a sample before it and room after it; a caller that
            // skipped tick 0, repeats sample starts or runs past the room it asked for gets
            // nothing recorded.
            if (series.sampleCount == 0 || series.sampleCount >= room) {
                return;
            }
            series.samples[static_cast<std::size_t>(series.sampleCount)] =
                series.samples[static_cast<std::size_t>(series.sampleCount - 1)];
            ++series.sampleCount;
        }
        UpdateCoefficient(concentration);
    }
    if (series.sampleCount == 0) {
        return;
    }
    series.samples[static_cast<std::size_t>(series.sampleCount - 1)] += exits;
}

void CLattice::UpdateCoefficient(double concentration) {
    const std::int32_t n = series.sampleCount;
    if (n <= 30) {
        return;
    }
    // Fifteen windows of 15 samples each, ending with samples n - 16 to n - 2; the newest
    // sample has just been started and is left out.
    int sum = 0;
    for (std::int32_t k = n - 16; k <= n - 2; ++k) {
        sum += series.samples[static_cast<std::size_t>(k)] -
               series.samples[static_cast<std::size_t>(k - 15)];
    }
    coefficient = sum * 0.00014814814814814815 / concentration /
                  static_cast<double>(std::int64_t{rows} * layers) * SpecimenThickness(columns);
}

void SeedLattice(CLattice& lattice, const SimSettings& settings) {
    lattice.Clear();
    lattice.RandomFill(CellIon, 1, ReservoirWidth + 1, settings.ionPercent);
    lattice.RandomFill(CellSolid, ReservoirWidth + 1, lattice.columns, settings.solidPercent,
                       settings.solidHundredths);
}

int RunTick(CLattice& lattice, int ionPercent, int tick) {
    lattice.WalkStep();
    lattice.RefillReservoir(CellIon, ionPercent, ReservoirWidth);
    return lattice.RemoveExits(tick, ionPercent * 0.01);
}

std::int64_t MaxExits(const SimSettings& settings, std::int64_t ticks) {
    const std::int64_t exitTicks = ticks - SpecimenThickness(settings.columns);
    return std::max<std::int64_t>(exitTicks, 0) * settings.CrossSection();
}

#include "core/Lattice.h"

#include <algorithm>

#include "core/Random.h"

namespace {

struct Move {
    int deltaRow;
    int deltaColumn;
};

// The eight neighbours, in turn around the cell, indexed by the draw Random() % 8.
constexpr Move Moves[8] = {{-1, 0}, {-1, +1}, {0, +1}, {+1, +1},
                           {+1, 0}, {+1, -1}, {0, -1}, {-1, -1}};

// 1 <= value <= size, without a branch.
constexpr bool InRange(int value, int size) {
    return static_cast<unsigned>(value - 1) < static_cast<unsigned>(size);
}

// value when condition holds, else 0, without a branch.
template <typename Int>
constexpr Int KeepIf(bool condition, Int value) {
    return static_cast<Int>(value & -static_cast<Int>(condition));
}

std::size_t CellCount(const SimSettings& settings) {
    return static_cast<std::size_t>(settings.rows) * static_cast<std::size_t>(settings.columns);
}

}  // namespace

CLattice::CLattice(const SimSettings& settings)
    : cells(CellCount(settings), CellEmpty),
      particles(CellCount(settings)),
      rows(settings.rows),
      columns(settings.columns) {
    const RunScale scale = ComputeRunScale(settings);
    expectedSamples = scale.expectedSamples;
    fullScale = scale.fullScale;
    series.samples.assign(static_cast<std::size_t>(std::max(expectedSamples, 0)), 0);
}

void CLattice::SetCell(int row, int column, CellCode code) {
    if (Inside(row, column)) {
        cells[Index(row, column)] = code;
    }
}

void CLattice::Clear() {
    std::fill(cells.begin(), cells.end(), CellEmpty);
    particleCount = 0;
}

void CLattice::RandomFill(CellCode code, int firstColumn, int endColumn, int percent) {
    for (int row = 1; row <= rows; ++row) {
        for (int column = firstColumn; column < endColumn; ++column) {
            if (Random() % 100 >= percent) {
                continue;
            }
            SetCell(row, column, code);
            if (code > 0) {
                particles[static_cast<std::size_t>(particleCount++)] = {row, column};
            }
        }
    }
}

void CLattice::WalkStep() {
    // About half of all steps are blocked, and which ones is random: a branch on it would be
    // mispredicted that often and cost more than the rest of the step. The step is therefore
    // taken or not through masks; a blocked ion writes its own code back into its own cell.
    // The fields are read once, since a store of a cell code may alias any of them.
    const int height = rows;
    const int width = columns;
    CellCode* const grid = cells.data();
    ParticlePos* const list = particles.data();
    const std::int32_t count = particleCount;
    for (std::int32_t i = 0; i < count; ++i) {
        ParticlePos& ion = list[i];
        const Move& move = Moves[Random() % 8];
        const bool inside = InRange(ion.row + move.deltaRow, height) &
                            InRange(ion.column + move.deltaColumn, width);
        CellCode* const cell = grid + (std::ptrdiff_t{ion.row - 1} * width + (ion.column - 1));
        // A target off the lattice is read as the ion's own cell, to stay inside the grid.
        const std::ptrdiff_t offset =
            KeepIf(inside, std::ptrdiff_t{move.deltaRow} * width + move.deltaColumn);
        const bool moves = inside & (cell[offset] == CellEmpty);
        const CellCode code = *cell;
        cell[KeepIf(moves, offset)] = code;
        *cell = KeepIf(!moves, code);
        ion.row += KeepIf(moves, move.deltaRow);
        ion.column += KeepIf(moves, move.deltaColumn);
    }
}

void CLattice::RefillReservoir(CellCode code, int percent, int width) {
    int count = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= width; ++column) {
            count += GetCell(row, column) == code ? 1 : 0;
        }
    }

    const int target = percent * width * rows / 100;
    while (count < target) {
        const int row = Random() % rows + 1;
        const int column = Random() % width + 1;
        if (GetCell(row, column) != CellEmpty) {
            continue;
        }
        SetCell(row, column, code);
        particles[static_cast<std::size_t>(particleCount++)] = {row, column};
        ++count;
    }
}

int CLattice::RemoveExits(int tick, double concentration) {
    int exits = 0;
    std::int32_t i = 0;
    while (i < particleCount) {
        ParticlePos& entry = particles[static_cast<std::size_t>(i)];
        if (entry.column != columns) {
            ++i;
            continue;
        }
        --particleCount;
        SetCell(entry.row, entry.column, CellEmpty);
        ++exits;
        if (i == particleCount) {
            break;
        }
        // The last entry fills the hole and is examined in its turn: it may stand in column C too.
        entry = particles[static_cast<std::size_t>(particleCount)];
    }
    RecordExits(tick, exits, concentration);
    return exits;
}

void CLattice::RecordExits(int tick, int exits, double concentration) {
    if (tick < 0 ||
        static_cast<long long>(tick) >= static_cast<long long>(expectedSamples) * TicksPerSample) {
        return;
    }
    if (tick % TicksPerSample == 0) {
        if (tick == 0) {
            series.samples[0] = 0;
            series.sampleCount = 1;
        } else {
            // A later sample start needs a sample before it and room after it; a caller that
            // skipped tick 0 or repeats sample starts gets nothing recorded.
            if (series.sampleCount == 0 || series.sampleCount >= expectedSamples) {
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
    coefficient = sum * 0.00014814814814814815 / concentration / rows * SpecimenThickness(columns);
}

void SeedLattice(CLattice& lattice, const SimSettings& settings) {
    lattice.Clear();
    lattice.RandomFill(CellIon, 1, ReservoirWidth + 1, settings.ionPercent);
    lattice.RandomFill(CellSolid, ReservoirWidth + 1, lattice.columns, settings.solidPercent);
}

int RunTick(CLattice& lattice, int ionPercent, int tick) {
    lattice.WalkStep();
    lattice.RefillReservoir(CellIon, ionPercent, ReservoirWidth);
    return lattice.RemoveExits(tick, ionPercent * 0.01);
}

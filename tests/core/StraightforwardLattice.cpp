/*
 * Seeds a grid of cells and advances it tick by tick: ions leave a reservoir, wander through a
 * specimen and are counted when they reach the last column. A tick walks the ions, tops up the
 * reservoir, then removes and records the arrivals. The grid and the particle list describe the
 * same ions, so a change to one is matched in the other. Every draw comes from one sequence, so
 * reordering the loops, the phases of a tick or the list changes the result for a given seed.
 */
#include "tests/core/StraightforwardLattice.h"

#include "core/Random.h"
#include "core/WalkMoves.h"

StraightforwardLattice::StraightforwardLattice(const SimSettings& settings)
    : rows(settings.rows),
      columns(settings.columns),
      layers(settings.layers),
      moves(settings.moves),
      ionPercent(settings.ionPercent),
      expectedSamples(ComputeRunScale(settings).expectedSamples),
      cells(static_cast<std::size_t>(rows * columns * layers), CellEmpty) {
    // The end column is exclusive, so the second fill leaves the exit column free of solid. The
    // reservoir takes its draws first.
    Fill(CellIon, 1, FirstSpecimenColumn, settings.ionPercent);
    Fill(CellSolid, FirstSpecimenColumn, columns, settings.solidPercent);
}

CellCode StraightforwardLattice::GetCell(int row, int column, int layer) const {
    if (row < 1 || row > rows || column < 1 || column > columns || layer < 1 || layer > layers) {
        return CellOutside;
    }
    // With 3 rows and 20 columns, row 2, column 5 of layer 2 is at ((1 * 3) + 1) * 20 + 4 = 84.
    return cells[static_cast<std::size_t>(((layer - 1) * rows + row - 1) * columns + column - 1)];
}

void StraightforwardLattice::SetCell(int row, int column, int layer, CellCode code) {
    if (row >= 1 && row <= rows && column >= 1 && column <= columns && layer >= 1 &&
        layer <= layers) {
        cells[static_cast<std::size_t>(((layer - 1) * rows + row - 1) * columns + column - 1)] =
            code;
    }
}

void StraightforwardLattice::Fill(CellCode code, int firstColumn, int endColumn, int percent) {
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = firstColumn; column < endColumn; ++column) {
                // One draw is spent on each cell, filled or not.
                if (Random() % 100 < percent) {
                    SetCell(row, column, layer, code);
                    if (code > 0) {
                        particles.push_back({row, column, layer});
                    }
                }
            }
        }
    }
}

void StraightforwardLattice::Tick(int tick) {
    Walk();
    Refill();
    Record(tick, RemoveExits());
}

void StraightforwardLattice::Walk() {
    const std::span<const Move> table = MoveTable(moves);
    const int limit = UnbiasedLimit(moves);
    for (ParticlePos& ion : particles) {
        // The values at or above the limit are drawn again, so that every move is equally likely.
        int draw = Random();
        while (draw >= limit) {
            draw = Random();
        }
        const Move& step = table[static_cast<std::size_t>(draw % moves)];
        const int row = ion.row + step.deltaRow;
        const int column = ion.column + step.deltaColumn;
        const int layer = ion.layer + step.deltaLayer;
        // Walls, solid and other ions all refuse the step, though its draw is spent. Ions that
        // moved earlier in this tick already count at their new cells.
        if (GetCell(row, column, layer) == CellEmpty) {
            SetCell(row, column, layer, GetCell(ion.row, ion.column, ion.layer));
            SetCell(ion.row, ion.column, ion.layer, CellEmpty);
            ion = {row, column, layer};
        }
    }
}

void StraightforwardLattice::Refill() {
    int count = 0;
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= ReservoirWidth; ++column) {
                if (GetCell(row, column, layer) == CellIon) {
                    ++count;
                }
            }
        }
    }
    // Integer division rounds down: 40 % of 8 columns, 1 row and 1 layer gives 3. A count already
    // above the target is left alone.
    const int target = ionPercent * ReservoirWidth * rows * layers / 100;
    while (count < target) {
        const int row = Random() % rows + 1;
        const int column = Random() % ReservoirWidth + 1;
        // A single layer spends no draw on its number.
        const int layer = layers == 1 ? 1 : Random() % layers + 1;
        if (GetCell(row, column, layer) == CellEmpty) {
            SetCell(row, column, layer, CellIon);
            particles.push_back({row, column, layer});
            ++count;
        }
    }
}

int StraightforwardLattice::RemoveExits() {
    int exits = 0;
    std::size_t i = 0;
    while (i < particles.size()) {
        if (particles[i].column != columns) {
            ++i;
            continue;
        }
        SetCell(particles[i].row, particles[i].column, particles[i].layer, CellEmpty);
        ++exits;
        // The last ion fills the gap and i stays put, so that ion is tested next. This also
        // changes the order in which later walks draw.
        particles[i] = particles.back();
        particles.pop_back();
    }
    return exits;
}

void StraightforwardLattice::Record(int tick, int exits) {
    if (tick >= expectedSamples * TicksPerSample) {
        return;
    }
    if (tick % TicksPerSample == 0) {
        // Samples are running totals, so a new one starts from the last. Tick 0 has to come first,
        // since it opens the sample that the final line adds to.
        samples.push_back(samples.empty() ? 0 : samples.back());
        const int n = static_cast<int>(samples.size());
        // The oldest index read is n - 31, so 31 samples are the fewest that will do. The newest,
        // only just opened, is left out of the sum.
        if (n > 30) {
            int sum = 0;
            for (int k = n - 16; k <= n - 2; ++k) {
                sum += samples[static_cast<std::size_t>(k)] -
                       samples[static_cast<std::size_t>(k - 15)];
            }
            coefficient = sum * 0.00014814814814814815 / (ionPercent * 0.01) / (rows * layers) *
                          SpecimenThickness(columns);
        }
    }
    samples.back() += exits;
}

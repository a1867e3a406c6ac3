/*
 * Steps a flat grid of ions with plain loops and bounds-checked cell access. The constructor fills
 * the grid, then each Tick walks the ions, tops up the reservoir columns, removes the ions in the
 * last column and adds their number to a running total. The grid and the particle list describe
 * the same ions, so a step that changes one must change the other. Draws come from Random(), so
 * reordering loops or draws changes the result for a given seed.
 */
#include "tests/core/StraightforwardLattice.h"

#include "core/Random.h"

namespace {

constexpr int DeltaRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int DeltaColumn[8] = {0, 1, 1, 1, 0, -1, -1, -1};

}  // namespace

StraightforwardLattice::StraightforwardLattice(const SimSettings& settings)
    : rows(settings.rows),
      columns(settings.columns),
      ionPercent(settings.ionPercent),
      expectedSamples(ComputeRunScale(settings).expectedSamples),
      cells(static_cast<std::size_t>(rows * columns), CellEmpty) {
    Fill(CellIon, 1, FirstSpecimenColumn, settings.ionPercent);
    Fill(CellSolid, FirstSpecimenColumn, columns, settings.solidPercent);
}

CellCode StraightforwardLattice::GetCell(int row, int column) const {
    if (row < 1 || row > rows || column < 1 || column > columns) {
        return CellOutside;
    }
    // Rows and columns count from 1: with 20 columns, row 2, column 3 is index (2 - 1) * 20 + 3 -
    // 1 = 22.
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
}

void StraightforwardLattice::SetCell(int row, int column, CellCode code) {
    if (row >= 1 && row <= rows && column >= 1 && column <= columns) {
        cells[static_cast<std::size_t>((row - 1) * columns + column - 1)] = code;
    }
}

void StraightforwardLattice::Fill(CellCode code, int firstColumn, int endColumn, int percent) {
    for (int row = 1; row <= rows; ++row) {
        for (int column = firstColumn; column < endColumn; ++column) {
            if (Random() % 100 < percent) {
                SetCell(row, column, code);
                if (code > 0) {
                    particles.push_back({row, column});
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
    for (ParticlePos& ion : particles) {
        const int d = Random() % 8;
        const int row = ion.row + DeltaRow[d];
        const int column = ion.column + DeltaColumn[d];
        // A target beyond the grid reads as CellOutside, so this one test refuses walls, solids
        // and other ions alike.
        if (GetCell(row, column) == CellEmpty) {
            SetCell(row, column, GetCell(ion.row, ion.column));
            SetCell(ion.row, ion.column, CellEmpty);
            ion = {row, column};
        }
    }
}

void StraightforwardLattice::Refill() {
    int count = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= ReservoirWidth; ++column) {
            if (GetCell(row, column) == CellIon) {
                ++count;
            }
        }
    }
    const int target = ionPercent * ReservoirWidth * rows / 100;
    while (count < target) {
        const int row = Random() % rows + 1;
        const int column = Random() % ReservoirWidth + 1;
        // A draw that hits an occupied cell is spent and repeated, so the number of draws per
        // refill varies.
        if (GetCell(row, column) == CellEmpty) {
            SetCell(row, column, CellIon);
            particles.push_back({row, column});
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
        SetCell(particles[i].row, particles[i].column, CellEmpty);
        ++exits;
        // The last ion takes the freed slot and i stays put, so the moved ion is examined next.
        // This also changes the order of the next walk.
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
        // Samples are cumulative: each starts from the total before it. Tick 0 creates the first
        // one, which the last line needs to exist.
        samples.push_back(samples.empty() ? 0 : samples.back());
        const int n = static_cast<int>(samples.size());
        if (n > 30) {
            int sum = 0;
            // With n = 31, k runs from 15 to 29, giving 15 differences from samples[15] -
            // samples[0] to samples[29] - samples[14]. The newest sample is left out because it is
            // still being filled.
            for (int k = n - 16; k <= n - 2; ++k) {
                sum += samples[static_cast<std::size_t>(k)] -
                       samples[static_cast<std::size_t>(k - 15)];
            }
            coefficient = sum * 0.00014814814814814815 / (ionPercent * 0.01) / rows *
                          SpecimenThickness(columns);
        }
    }
    samples.back() += exits;
}

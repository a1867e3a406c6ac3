#pragma once

#include <cstdint>
#include <vector>

#include "core/BreakthroughSeries.h"
#include "core/CellCode.h"
#include "core/SimSettings.h"

// Position of one mobile ion; rows and columns count from 1.
struct ParticlePos {
    std::int32_t row = 0;
    std::int32_t column = 0;
};

// The coefficient of a run that has no estimate yet.
inline constexpr double NoEstimate = -1.0;

// The lattice of R rows and C columns: reservoir (columns 1 to 8), specimen (9 to C - 1) and
// exit (C); its list of mobile ions; and the run's breakthrough data.
//
// Between ticks every particle entry names a distinct CellIon cell and every CellIon cell is
// named once; solid cells lie in columns 9 to C - 1 only; no ion stands in column C.
class CLattice {
  public:
    // Sizes the grid, the particle list (R x C entries) and the sample array from the settings.
    // The cells are left empty; SeedLattice fills them.
    explicit CLattice(const SimSettings& settings);

    // Reads off the lattice answer CellOutside. Inline: the frame reads every cell every tick.
    CellCode GetCell(int row, int column) const {
        return Inside(row, column) ? cells[Index(row, column)] : CellOutside;
    }
    // Writes off the lattice are ignored.
    void SetCell(int row, int column, CellCode code);

    // Empties every cell and the particle list; the breakthrough data stay as they are.
    void Clear();
    // One draw of Random() % 100 per cell of columns [firstColumn, endColumn), row-major; the
    // cell takes code when the draw is below percent. Positive codes enter the particle list.
    void RandomFill(CellCode code, int firstColumn, int endColumn, int percent);

    // Every ion, in list order, tries one step towards one of its eight neighbours, drawn with
    // Random() % 8; it moves only into a CellEmpty cell.
    void WalkStep();
    // Tops columns 1 to width up to percent x width x R / 100 cells holding code, drawing the
    // row before the column for each try. Never removes anything.
    void RefillReservoir(CellCode code, int percent, int width);
    // Removes the ions standing in column C, records their number for this tick and answers it.
    int RemoveExits(int tick, double concentration);

    // Adds one tick's exits to the series; starts a sample, and re-estimates the coefficient
    // first, at every multiple of 30. Ticks at or past the expected end of the run, and ticks
    // that find no sample to add to, are ignored.
    void RecordExits(int tick, int exits, double concentration);
    // Re-estimates the coefficient from the last 29 complete samples once there are 31 samples;
    // before that the estimate keeps its value.
    void UpdateCoefficient(double concentration);
    // The latest estimate in cells^2 per tick, or NoEstimate while there is none.
    double GetCoefficient() const { return coefficient; }

    std::vector<CellCode> cells;
    std::int32_t particleCount = 0;
    std::vector<ParticlePos> particles;
    double coefficient = NoEstimate;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    BreakthroughSeries series;
    std::int32_t expectedSamples = 0;
    std::int32_t fullScale = 0;

  private:
    bool Inside(int row, int column) const {
        return row >= 1 && row <= rows && column >= 1 && column <= columns;
    }
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1);
    }
};

// Starts a run: clears the lattice, fills the reservoir with ions at ionPercent and the
// specimen with solid cells at solidPercent. The series and the estimate are left alone.
void SeedLattice(CLattice& lattice, const SimSettings& settings);

// One tick of a run: WalkStep, RefillReservoir with CellIon at ionPercent over the reservoir,
// then RemoveExits as tick with the concentration ionPercent x 0.01. Answers the exits.
int RunTick(CLattice& lattice, int ionPercent, int tick);

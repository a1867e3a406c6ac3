#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/BreakthroughSeries.h"
#include "core/CellCode.h"
#include "core/CellPhases.h"
#include "core/SimSettings.h"

// Position of one mobile ion; rows, columns and layers count from 1.
struct ParticlePos {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t layer = 1;
};

// The coefficient of a run that has no estimate yet.
inline constexpr double NoEstimate = -1.0;

// The lattice of R rows, C columns and L layers: reservoir (columns 1 to 8), specimen (9 to
// C - 1) and exit (C), each over every row and layer; its list of mobile ions; and the run's
// breakthrough data. One layer is the plane lattice; the four faces other than the reservoir's
// and the exit's are walls. Ions step with the settings' moves (core/WalkMoves.h).
//
// Between ticks every particle entry names a distinct CellIon cell and every CellIon cell is
// named once; solid cells lie in columns 9 to C - 1 only; no ion stands in column C.
class CLattice {
  public:
    // Sizes the grid, the particle list (room for R x C x L entries, once it ticks: SizeSeries)
    // and the sample array, for the whole expected run, from the settings. The cells are left
    // empty; SeedLattice fills them.
    explicit CLattice(const SimSettings& settings);
    // The same, with room only for the samples that a run of ticks ticks can start.
    CLattice(const SimSettings& settings, std::int64_t ticks);

    // Reads off the lattice answer CellOutside. Inline: the frame reads every cell every tick.
    CellCode GetCell(int row, int column, int layer = 1) const {
        return Inside(row, column, layer)
                   ? cells[static_cast<std::size_t>(Index(row, column, layer))]
                   : CellOutside;
    }
    // Writes off the lattice are ignored.
    void SetCell(int row, int column, CellCode code) { SetCell(row, column, 1, code); }
    void SetCell(int row, int column, int layer, CellCode code);

    // Entry i of the particle list, 0 <= i < particleCount.
    ParticlePos Particle(int i) const;
    // The same entry as its cell's index in the grid, which has GridCells() cells, borders
    // included: for a caller that counts per cell at every tick, without Particle's divisions.
    std::int32_t ParticleCell(int i) const { return particles[static_cast<std::size_t>(i)]; }
    std::size_t GridCells() const { return cells.size(); }
    // The cells of the grid of a lattice of this size, one byte each.
    static std::int64_t GridCellsFor(int rows, int columns, int layers);
    // The grid index of a cell of the lattice.
    std::int32_t CellIndex(int row, int column, int layer = 1) const {
        return Index(row, column, layer);
    }
    // Appends (row, column, layer) to the particle list, which grows past its room if it must;
    // the cell itself is left as it is.
    void AppendParticle(int row, int column, int layer = 1);

    // Empties every cell and the particle list; the breakthrough data stay as they are.
    void Clear();
    // One draw of Random() % 100 per cell of columns [firstColumn, endColumn), layer by layer
    // and row-major within a layer; the cell takes code when the draw is below percent. With
    // hundredths h (1 to 99), a draw equal to percent draws Random() % 100 again, and the cell
    // takes code when that is below h: a probability of (percent + h / 100) %, with the draws
    // of a whole percent unchanged. Positive codes enter the particle list.
    void RandomFill(CellCode code, int firstColumn, int endColumn, int percent, int hundredths = 0);

    // Every ion, in list order, tries one step towards one of its M neighbours, each equally
    // likely: Random() % M of the first value of Random() below UnbiasedLimit(M), the values
    // at or above it drawn again (none for 4 and 8 moves), indexing the table of
    // core/WalkMoves.h. It moves only into a CellEmpty cell.
    //
    // Through phases (GivePhases) it moves there with the chance MoveChance of the diffusivities
    // of its cell and of the target (columns 1 to 8 and C are free liquid, 1). The ions then go
    // in groups of PhaseGroup, in list order, the last one shorter: the group's moves are drawn
    // first, as above, then the moves of a chance strictly between 0 and 1 are decided, whether
    // their target is empty or not, and then the group's ions step. A move's deciding number
    // begins with the quotient by M of the value its move was drawn from, independent of the
    // move (core/CellPhases.h QuotientBound), which decides it alone but once in
    // UnbiasedLimit(M) / M; only then, in list order, are two more values drawn, the first the
    // high 15 bits of the number's 30 further bits: the chance exactly. Without such a chance
    // nothing more is drawn: the draws are those of the walk without phases.
    [[gnu::aligned(64)]] void WalkStep();
    static constexpr std::int32_t PhaseGroup = 64;
    // Gives the walk the phases of the specimen columns' cells, which must name every one of
    // them. Phases of diffusivity 0 and 1 alone leave the walk without phases, keeping nothing;
    // so do empty phases. The cells' codes are not changed: the phases of diffusivity 0 must be
    // the solid cells, which the walk then refuses by their phase as by their code. One byte a
    // grid cell (GridCells()) is kept otherwise.
    void GivePhases(const CellPhases& phases);
    // Whether the walk goes through a phase strictly between solid and free.
    bool WalksThroughPhases() const { return !kinds.empty(); }
    // Tops columns 1 to width up to percent x width x R x L / 100 cells holding code, drawing
    // the row, then the column, then (on a volume only) the layer for each try. Never removes
    // anything.
    void RefillReservoir(CellCode code, int percent, int width);
    // Removes the ions standing in column C, records their number for this tick and answers it.
    int RemoveExits(int tick, double concentration);

    // Gives the sample array room for the samples that a run of ticks ticks starts, at most
    // expectedSamples, and empties the series. A run that ticks gets room in the particle list
    // for an ion in every cell, four bytes a cell, which a lattice that never ticks (the
    // percolation and the reference alone) does without.
    void SizeSeries(std::int64_t ticks);
    // Adds one tick's exits to the series; starts a sample, and re-estimates the coefficient
    // first, at every multiple of 30. Ticks at or past the expected end of the run, ticks past
    // the room of the series, and ticks that find no sample to add to, are ignored.
    void RecordExits(int tick, int exits, double concentration);
    // Re-estimates the coefficient from the last 29 complete samples once there are 31 samples;
    // before that the estimate keeps its value.
    void UpdateCoefficient(double concentration);
    // The latest estimate in cells^2 per tick, or NoEstimate while there is none.
    double GetCoefficient() const { return coefficient; }

    std::int32_t particleCount = 0;
    double coefficient = NoEstimate;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t layers = 1;
    std::int32_t moves = 8;
    BreakthroughSeries series;
    std::int32_t expectedSamples = 0;
    std::int32_t fullScale = 0;

  private:
    // The grid has a border one cell wide all round, holding CellOutside, so that no step
    // needs a bounds test: every neighbour of a lattice cell is a grid cell. Each axis has its
    // stride; columns are outermost, so each column, the reservoir and the exit column are
    // runs of consecutive bytes. Cell (row, column, layer) is element column x columnStride +
    // layer x layerStride + row on a volume; one layer needs no border of layers, since no
    // move leaves it, and its cell (row, column) is element column x columnStride + row.
    static constexpr std::int32_t RowStride = 1;
    std::int32_t layerStride = 0;
    std::int32_t columnStride = 0;
    std::int32_t firstLayer = 0;  // the index offset of layer 1
    // Index offset of each step, in the order of the walk's draw.
    std::array<std::int32_t, 26> moveOffsets{};

    bool Inside(int row, int column, int layer) const {
        return row >= 1 && row <= rows && column >= 1 && column <= columns && layer >= 1 &&
               layer <= layers;
    }
    std::int32_t Index(int row, int column, int layer = 1) const {
        return column * columnStride + firstLayer + (layer - 1) * layerStride + row * RowStride;
    }
    // Aligned to a cache line each, so that the loops' place in the lines, to which their speed is
    // sensitive, does not move with the code around them.
    template <int MoveCount>
    [[gnu::aligned(64)]] void WalkStepWith();
    // The walk through phases' tables, in locals of its loops.
    // It finds a move's tie value through its row of a kind, rows kept where the loop keeps its
    // locals (so that a copy of the lattice needs no rows of its own).
    struct PhaseTables;
    using TieRows = std::array<const std::int32_t*, 256>;
    PhaseTables Tables(TieRows& tieRows);
    template <int MoveCount>
    void WalkStepThroughPhases();
    // The rest of the group of ion tied, whose move by offset, drawn from value, is tied, in the
    // walk through phases: its moves drawn, then its ions stepped in list order from tied on,
    // each tie's further values drawn in its turn. Takes and answers the generator's state; out
    // of line, so that the plane's loop keeps its registers.
    template <int MoveCount>
    [[gnu::noinline]] std::uint64_t StepTiedGroup(std::uint64_t state, std::int32_t tied,
                                                  std::int32_t offset, int value);
    // The index of the first cell of column C; every index from it on lies in column C or
    // in the border beyond it.
    std::int32_t ExitBegin() const { return columns * columnStride; }
    // Whether a cell of column C is occupied. Column C is one run of bytes, so this costs far
    // less than a pass over the list, which most ticks, having no exit, can then skip.
    bool ExitColumnOccupied() const;
    // Removes the listed ions standing in column C, filling each hole with the last entry, and
    // answers their number.
    int RemoveListedExits();
    // The first entry from i on that stands in column C, or particleCount.
    std::int32_t NextListedExit(std::int32_t i) const;

    std::vector<CellCode> cells;
    std::vector<std::int32_t> particles;  // cell indices
    // Through phases: each grid cell's kind, a distinct diffusivity: 0 the free liquid's, 1 the
    // solid's and the border's; and the chance of a move from kind i to kind j at i x 256 + j,
    // and its tie value for the lattice's move count M: M times the whole part of its bound
    // (core/CellPhases.h QuotientBound), -M when refused. Empty without a phase strictly between
    // 0 and 1.
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint32_t> chances;
    std::vector<std::int32_t> tieValues;
};

// Starts a run: clears the lattice, fills the reservoir with ions at ionPercent and the
// specimen with solid cells at solidPercent and solidHundredths. The series and the estimate are
// left alone.
void SeedLattice(CLattice& lattice, const SimSettings& settings);

// One tick of a run: WalkStep, RefillReservoir with CellIon at ionPercent over the reservoir,
// then RemoveExits as tick with the concentration ionPercent x 0.01. Answers the exits.
int RunTick(CLattice& lattice, int ionPercent, int tick);

// The most exits RunTick can count over ticks ticks from a seeded lattice: the ions start in the
// reservoir and move at most one column a step, so none reaches column C before tick C - 9 (from
// 0); from then on the ions of one tick's exits stand in distinct cells of column C, R x L of
// them.
std::int64_t MaxExits(const SimSettings& settings, std::int64_t ticks);

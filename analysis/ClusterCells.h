#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/Sides.h"
#include "analysis/SlabPlan.h"
#include "core/CellPhases.h"
#include "core/WalkMoves.h"

class CLattice;
class PoreConnectivity;
class SlabExchange;
class WorkerPool;

// The line (row, layer) of a grid of rows rows, lines in order of layer then row; and a cell's
// place in a grid stored whole, lines of width cells.
inline std::size_t LineIndex(int row, int layer, int rows) {
    return static_cast<std::size_t>(layer) * static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(row);
}
inline std::size_t CellIndex(int row, int column, int layer, int rows, int width) {
    return LineIndex(row, layer, rows) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(column);
}

// Row or layer index + step on an axis of size cells: the index, wrapped round with periodic
// sides, or -1 beyond a wall. wrapped tells whether it went round.
inline int StepAlong(int index, int step, int size, Sides sides, bool& wrapped) {
    int next = index + step;
    wrapped = false;
    if (next < 0 || next >= size) {
        if (sides == Sides::Walls) {
            return -1;
        }
        next = (next + size) % size;
        wrapped = true;
    }
    return next;
}

// The move of a grid whose cells merge 2 by 2 along an axis (size coarse cells there) from
// a cell to its neighbour: -1, 0 or +1 coarse cells. A step round a periodic side goes on in
// its own direction, so that both ends of a link agree which of them the link goes forward
// from; on an axis of one coarse cell every link stays within it.
inline int CoarseStep(int index, int step, int next, bool wrapped, int coarseSize) {
    if (coarseSize == 1) {
        return 0;
    }
    return wrapped ? step : next / 2 - index / 2;
}

// The lines of a grid (row, layer) are swept colour by colour, a line at a time, so that no two
// lines of one colour exchange and the result does not depend on the threads: the parity of
// row and of layer, with a third colour for the last row (layer) of an odd periodic side,
// which its wrap joins to the first.
inline int LineColour(int row, int layer, int rows, int layers, Sides sides) {
    const auto axis = [sides](int index, int size) {
        return sides == Sides::Periodic && size % 2 == 1 && size > 1 && index == size - 1
                   ? 2
                   : index % 2;
    };
    return axis(row, rows) + 3 * axis(layer, layers);
}
inline constexpr int LineColours = 9;
// Whether some line of a grid has colour, so that a sweep can pass over the colours no line has.
inline bool HasLineColour(int colour, int rows, int layers, Sides sides) {
    const auto axisHas = [sides](int axisColour, int size) {
        return axisColour == 0 || (axisColour == 1 && size > 1) ||
               (axisColour == 2 && sides == Sides::Periodic && size % 2 == 1 && size > 1);
    };
    return axisHas(colour % 3, rows) && axisHas(colour / 3, layers);
}

// Calls sweepLayer(layer) for every layer a process owns of a grid (window), on the threads of
// pool, in an order that gives the same result as a sweep colour by colour over the whole grid
// (LineColour) in which each layer's lines go by ForEachRowInColourOrder; colours in reverse
// when not forward. Where the layers of other processes must have moved on before the next
// pass reads them, and once at the end, it calls shareHalo, which every process calls as often.
void SweepLayersInColourOrder(WorkerPool& pool, const LayerWindow& window, Sides sides,
                              bool forward, const std::function<void(int)>& sweepLayer,
                              const std::function<void()>& shareHalo);
// Calls visit(row) for the rows of a layer, row colour by row colour, or in reverse.
template <typename Visit>
void ForEachRowInColourOrder(int rows, int layer, int layers, Sides sides, bool forward,
                             Visit&& visit) {
    constexpr int RowColours = 3;
    for (int step = 0; step < RowColours; ++step) {
        const int colour = forward ? step : RowColours - 1 - step;
        for (int row = 0; row < rows; ++row) {
            if (LineColour(row, layer, rows, layers, sides) % RowColours == colour) {
                visit(row);
            }
        }
    }
}

// The forward half of a neighbourhood: the moves whose first nonzero change, of layer, of row,
// then of column, is positive. A link is kept once, at the cell it goes forward from.
inline bool IsForward(const Move& move) {
    if (move.deltaLayer != 0) {
        return move.deltaLayer > 0;
    }
    if (move.deltaRow != 0) {
        return move.deltaRow > 0;
    }
    return move.deltaColumn > 0;
}

// The cells of the crossing cluster (PoreConnectivity::Carries) of one lattice's specimen, the
// unknowns of its balance, numbered line by line: a line is one row of one layer along the
// columns, the lines in order of layer then row. A bit a cell says which are unknowns and, with
// each line's first number and each 64-cell word's count within its line, gives any cell's
// number: 0.16 bytes a lattice cell in all, where a number a cell would take 4 or 8. A cell's
// exchanges are derived from these bits and the walk's moves as they are needed: each move to
// an unknown, to the reservoir column 8 or to the exit column C is a link; solid cells and the
// walls refuse; with periodic sides the first and last rows (layers) are neighbours.
//
// With phases of diffusivity strictly between 0 and 1 (Weighted), each unknown keeps a byte, the
// kind of its diffusivity, and a link between cells of diffusivities a and b weighs
// PhaseExchange(a, b), the reservoir and exit columns being free liquid; without them every link
// weighs 1 and the balance is the same, bit for bit, as one that knows no phases.
//
// Numbered this way, the unknowns of a slab of layers are contiguous, and a slab's balance reads
// only its own layers and the layer on each side of it. A volume shared between processes
// (SlabPlan) keeps on each the lines of its window, its own layers and their halos, its lines
// and numbers counted from the window's first slot; a process computes its own lines, and
// ShareHalo hands the values of its first and last own layer to the processes whose halo they
// are. The lines, the numbers and the vectors over them are the window's; a layer is the whole
// volume's.
class ClusterCells {
  public:
    // Reads pores on the threads of pool. phases name every specimen cell, or are empty; each
    // unknown's phase must have a diffusivity above 0. Shared between processes, lattice, pores
    // and phases are this one's window of layers (window), and exchange joins it to the others.
    ClusterCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sides,
                 WorkerPool& pool, const CellPhases& phases = {},
                 const LayerWindow* window = nullptr, SlabExchange* exchange = nullptr);

    int Rows() const { return rows; }
    int Width() const { return width; }    // columns 9 to C - 1
    int Layers() const { return layers; }  // of the whole volume
    Sides SideKind() const { return sides; }
    std::span<const Move> Moves() const { return moves; }
    const LayerWindow& Window() const { return window; }
    std::size_t Lines() const { return LineIndex(0, window.Slots(), rows); }
    // The line of a row of a layer the window holds.
    std::size_t LineOf(int row, int layer) const {
        return LineIndex(row, window.SlotOf(layer), rows);
    }
    int RowOf(std::size_t line) const {
        return static_cast<int>(line % static_cast<std::size_t>(rows));
    }
    int LayerOf(std::size_t line) const {
        return window.LayerAt(static_cast<int>(line / static_cast<std::size_t>(rows)));
    }
    // The lines of this process's own layers, [first, last).
    std::size_t FirstOwnLine() const { return LineIndex(0, window.FirstOwnedSlot(), rows); }
    std::size_t EndOwnLine() const {
        return LineIndex(0, window.FirstOwnedSlot() + window.Owned(), rows);
    }
    std::int64_t Count() const { return starts.back(); }
    std::int64_t LineStart(std::size_t line) const { return starts[line]; }
    std::int64_t LineEnd(std::size_t line) const { return starts[line + 1]; }
    bool Has(std::size_t line, int column) const {
        const std::size_t word = line * words + static_cast<std::size_t>(column >> 6);
        return ((bits[word] >> (column & 63)) & 1U) != 0;
    }
    std::int64_t Number(std::size_t line, int column) const {
        const std::size_t word = line * words + static_cast<std::size_t>(column >> 6);
        const std::uint64_t below = bits[word] & ((std::uint64_t{1} << (column & 63)) - 1);
        return starts[line] + counts[word] + std::popcount(below);
    }
    // Calls visit(column, number) for the unknowns of line, by column up or down.
    template <typename Visit>
    void ForEachCell(std::size_t line, bool up, Visit&& visit) const;

    // What a move from a cell reaches.
    enum class Reach { None, Reservoir, Exit, Unknown };
    struct Link {
        Reach reach = Reach::None;
        std::int64_t number = -1;  // of the unknown reached
        int row = 0;               // where it is reached (rows and layers wrapped)
        int column = 0;
        int layer = 0;
        bool rowWrapped = false;
        bool layerWrapped = false;
    };
    // The link of move from unknown (row, column, layer); a move onto the cell itself (round a
    // periodic side one cell wide) reaches None, as it exchanges nothing.
    Link LinkOf(int row, int column, int layer, const Move& move) const;
    // The links a cell of line has to the reservoir (Reservoir) or the exit (Exit) column:
    // its moves that change column by -1 (+1) that no wall refuses.
    int SideLinks(int row, int layer, int deltaColumn) const;
    // Whether the links weigh their phases' exchange, not 1 each.
    bool Weighted() const { return !kinds.empty(); }
    // The weight of link from unknown number.
    double LinkWeight(std::int64_t number, const Link& link) const {
        if (!Weighted()) {
            return 1.0;
        }
        return ExchangeRow(
            number)[link.reach == Reach::Unknown ? kinds[static_cast<std::size_t>(link.number)]
                                                 : FreeKind];
    }
    // The summed weight of the links of unknown number, of line, to the reservoir (deltaColumn
    // -1) or the exit (+1).
    double SideWeight(std::size_t line, std::int64_t number, int deltaColumn) const {
        const double links = SideLinks(RowOf(line), LayerOf(line), deltaColumn);
        return Weighted() ? links * ExchangeRow(number)[FreeKind] : links;
    }

    // Hands the values of v on this process's first and last own layer to the processes whose
    // halo they are, and takes theirs into its halo; nothing in one process.
    void ShareHalo(double* v) const;
    // The exchange between the processes, SoleProcess in one.
    SlabExchange& Processes() const { return *processes; }

    // q = A p over the own unknowns, and each own line's sum of p q in pq.
    void Apply(WorkerPool& pool, const double* p, double* q, std::vector<double>& pq) const;
    // One Gauss-Seidel sweep of A x = b, line colour by line colour, each line by column up
    // (forward) or the colours and the columns in reverse; the same whatever the threads and
    // the processes. x's halo must hold the other processes' values, and holds them after.
    void Smooth(WorkerPool& pool, const double* b, double* x, bool forward) const;
    // The lines a line's moves reach: of each move its change of column and the reached line's
    // bits, word counts and first number; no bits beyond a wall.
    struct LineMoves {
        std::size_t line = 0;
        std::size_t count = 0;
        std::array<int, 26> deltaColumn{};
        std::array<const std::uint64_t*, 26> bits{};
        std::array<const std::uint16_t*, 26> counts{};
        std::array<std::int64_t, 26> starts{};
    };
    LineMoves MovesOf(int row, int layer) const;
    // Of the unknown number in column of a line: the sum of v over the unknowns its moves
    // reach, and in links how many of its moves are links.
    // v must hold one value past the last unknown: the sum reads it, and every value a move
    // does not reach, times 0, so that the random pore space leaves no branch to mispredict.
    double Exchange(const LineMoves& line, int column, std::int64_t number, const double* v,
                    int& links) const {
        // The count of moves fixed for the compiler, which unrolls the loop over them.
        switch (line.count) {
            case 4:
                return ExchangeOf<4>(line, column, number, v, links);
            case 6:
                return ExchangeOf<6>(line, column, number, v, links);
            case 26:
                return ExchangeOf<26>(line, column, number, v, links);
            default:
                return ExchangeOf<8>(line, column, number, v, links);
        }
    }
    // The same of a Weighted balance: the sum of each link's weight times v, and in weight the
    // links' summed weight, the reservoir's and the exit's included.
    double Exchange(const LineMoves& line, int column, std::int64_t number, const double* v,
                    double& weight) const {
        switch (line.count) {
            case 4:
                return WeightedExchangeOf<4>(line, column, number, v, weight);
            case 6:
                return WeightedExchangeOf<6>(line, column, number, v, weight);
            case 26:
                return WeightedExchangeOf<26>(line, column, number, v, weight);
            default:
                return WeightedExchangeOf<8>(line, column, number, v, weight);
        }
    }
    // (A x) at the unknown number in column of a line.
    double Product(const LineMoves& line, int column, std::int64_t number, const double* x) const {
        return Weighted() ? ProductOf<double>(line, column, number, x)
                          : ProductOf<int>(line, column, number, x);
    }

  private:
    // The kind of the free liquid, of the reservoir and exit columns and of every phase of
    // diffusivity 1.
    static constexpr std::uint8_t FreeKind = 0;

    void SetKinds(const CellPhases& phases, WorkerPool& pool);
    const double* ExchangeRow(std::int64_t number) const {
        return exchanges.data() +
               static_cast<std::size_t>(kinds[static_cast<std::size_t>(number)]) * kindCount;
    }
    // Links is int (links counted) or double (links weighed).
    template <typename Links>
    double ProductOf(const LineMoves& line, int column, std::int64_t number,
                     const double* x) const {
        Links links = 0;
        const double exchanged = Exchange(line, column, number, x, links);
        return links * x[number] - exchanged;
    }
    template <typename Links>
    void ApplyLines(WorkerPool& pool, const double* p, double* q, std::vector<double>& pq) const;
    template <typename Links>
    void SmoothLine(int row, int layer, const double* b, double* x, bool forward) const;
    template <std::size_t Count>
    double ExchangeOf(const LineMoves& line, int column, std::int64_t number, const double* v,
                      int& links) const {
        double sum = 0.0;
        int linked = 0;
        const std::int64_t past = starts.back();
        for (std::size_t m = 0; m < Count; ++m) {
            const std::uint64_t* const reached = line.bits[m];
            const int c = column + line.deltaColumn[m];
            if (reached == nullptr) {
                continue;
            }
            if (c < 0 || c >= width) {
                ++linked;
                continue;
            }
            const std::uint64_t word = reached[c >> 6];
            const std::int64_t other = line.starts[m] + line.counts[m][c >> 6] +
                                       std::popcount(word & ((std::uint64_t{1} << (c & 63)) - 1));
            const int link =
                static_cast<int>((word >> (c & 63)) & 1U) & static_cast<int>(other != number);
            // Where the move reaches no unknown, other is the next one on, which may lie in a
            // line another thread sweeps: the value past the last, which nothing writes, is
            // read in its place, chosen by a mask so that the random pore space costs no branch.
            const std::int64_t read = past + ((other - past) & -static_cast<std::int64_t>(link));
            sum += link * v[read];
            linked += link;
        }
        links = linked;
        return sum;
    }
    // ExchangeOf with each link weighed by its kinds' exchange; past the last unknown, kinds
    // holds the free kind, read in place of the kinds a move does not reach, times 0.
    template <std::size_t Count>
    double WeightedExchangeOf(const LineMoves& line, int column, std::int64_t number,
                              const double* v, double& weight) const {
        const double* const exchange = ExchangeRow(number);
        double sum = 0.0;
        double linked = 0.0;
        const std::int64_t past = starts.back();
        for (std::size_t m = 0; m < Count; ++m) {
            const std::uint64_t* const reached = line.bits[m];
            const int c = column + line.deltaColumn[m];
            if (reached == nullptr) {
                continue;
            }
            if (c < 0 || c >= width) {
                linked += exchange[FreeKind];
                continue;
            }
            const std::uint64_t word = reached[c >> 6];
            const std::int64_t other = line.starts[m] + line.counts[m][c >> 6] +
                                       std::popcount(word & ((std::uint64_t{1} << (c & 63)) - 1));
            const int link =
                static_cast<int>((word >> (c & 63)) & 1U) & static_cast<int>(other != number);
            const std::int64_t read = past + ((other - past) & -static_cast<std::int64_t>(link));
            const double w = link * exchange[kinds[static_cast<std::size_t>(read)]];
            sum += w * v[read];
            linked += w;
        }
        weight = linked;
        return sum;
    }

    int rows = 0;
    int width = 0;
    int layers = 1;
    Sides sides = Sides::Walls;
    std::span<const Move> moves;
    LayerWindow window;
    SlabExchange* processes = nullptr;
    std::size_t words = 0;  // per line
    std::vector<std::uint64_t> bits;
    std::vector<std::uint16_t> counts;  // per word, the unknowns of its line before it
    std::vector<std::int64_t> starts;   // per line, and one past the last
    // Weighted only: per unknown, and one past the last, the kind of its diffusivity; and the
    // exchange between every two kinds, kindCount x kindCount.
    std::vector<std::uint8_t> kinds;
    std::vector<double> exchanges;
    std::size_t kindCount = 0;
};

template <typename Visit>
void ClusterCells::ForEachCell(std::size_t line, bool up, Visit&& visit) const {
    const std::uint64_t* const lineBits = bits.data() + line * words;
    if (up) {
        std::int64_t number = starts[line];
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t word = lineBits[w]; word != 0; word &= word - 1) {
                visit(static_cast<int>(w * 64) + std::countr_zero(word), number++);
            }
        }
        return;
    }
    std::int64_t number = starts[line + 1];
    for (std::size_t w = words; w-- > 0;) {
        for (std::uint64_t word = lineBits[w]; word != 0;) {
            const int bit = 63 - std::countl_zero(word);
            word &= ~(std::uint64_t{1} << bit);
            visit(static_cast<int>(w * 64) + bit, --number);
        }
    }
}

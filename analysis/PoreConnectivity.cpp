#include "analysis/PoreConnectivity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <stdexcept>

#include "analysis/ParallelTasks.h"
#include "analysis/SlabExchange.h"
#include "analysis/SlabPlan.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"

namespace {

// The bits of a cell's state.
constexpr std::uint8_t FromReservoir = 1;
constexpr std::uint8_t FromExit = 2;
// Reached while its flood's stack was full: its neighbours are still to be visited.
constexpr std::uint8_t Pending = 4;

// A flood's stack holds at most one entry per 64 cells of its slab (four bytes an entry, so a
// sixteenth of a byte a cell), and at least this many; past that, a reached cell is marked
// pending and a scan of the slab finds it again.
constexpr std::size_t MinStackEntries = 1024;
constexpr std::size_t CellsPerStackEntry = 64;
// The fewest layers a slab has, so that thin slabs do not hand most of their cells across.
constexpr int MinSlabLayers = 2;

int SlabCount(int layers, int jobs) {
    return layers == 1 ? 1 : std::clamp(std::min(jobs, layers / MinSlabLayers), 1, layers);
}

std::size_t StackEntries(std::size_t slabCells) {
    return std::max(MinStackEntries, slabCells / CellsPerStackEntry);
}

std::size_t FaceWords(std::size_t faceCells) {
    return (faceCells + 63) / 64;
}

// The window of a lattice that one process holds whole.
LayerWindow WholeWindow(int layers) {
    LayerWindow window;
    window.layers = layers;
    window.last = layers;
    return window;
}

// Whether the slabs of a window hand cells across their faces, to each other or to other
// processes.
bool HandsFaces(int slabs, const LayerWindow& window) {
    return slabs > 1 || window.belowRank >= 0 || window.aboveRank >= 0;
}

}  // namespace

// The floods of one lattice. The specimen is cut into slabs of whole layers, one a thread; a
// thread marks the cells of its own slab only. It floods from its seeds, and sets the bit of each
// cell of its first and last layer that it reaches in that face's bitmap; in the next round each
// neighbouring slab floods on from the cells those bits name. The rounds end when a round sets
// no bit.
//
// The slabs of a window that a process holds share out its own layers only. The bitmaps of its
// first and last layer go to the processes that hold those layers as halo after each round, and
// the bitmaps these send back, of the halo layers, seed the next round as a neighbouring slab's
// would; the rounds end when no process's round set a bit.
class PoreConnectivity::Flood {
  public:
    Flood(const CLattice& source, Sides sides, int jobs, const LayerWindow& window,
          SlabExchange* processes, std::vector<std::uint8_t>& cells)
        : lattice(source),
          state(cells),
          exchange(processes),
          moves(MoveTable(source.moves)),
          rows(source.rows),
          layers(source.layers),
          periodic(sides == Sides::Periodic),
          belowRank(window.belowRank),
          aboveRank(window.aboveRank),
          layerCells(static_cast<std::size_t>(rows) *
                     static_cast<std::size_t>(source.columns - FirstSpecimenColumn)) {
        const int owned = window.Owned();
        const int count = SlabCount(owned, jobs);
        handsFaces = HandsFaces(count, window);
        for (int s = 0; s < count; ++s) {
            Slab& slab = slabs.emplace_back();
            slab.first = window.FirstOwnedSlot() + 1 + owned * s / count;
            slab.last = window.FirstOwnedSlot() + owned * (s + 1) / count;
            slab.begin = LayerBegin(slab.first);
            slab.end = LayerBegin(slab.last + 1);
            slab.stack.reserve(StackEntries(slab.end - slab.begin));
            for (auto& face : slab.faces) {
                for (auto& bits : face) {
                    bits.assign(handsFaces ? FaceWords(layerCells) : 0, 0);
                }
            }
        }
        if (belowRank >= 0) {
            received[0].bits.assign(FaceWords(layerCells), 0);
        }
        if (aboveRank >= 0) {
            received[1].layer = layers;
            received[1].bits.assign(FaceWords(layerCells), 0);
        }
    }

    // Marks with mark every cell reachable from the cells of seedColumn, through cells that are
    // pore space (within 0) or that carry the bit within.
    void Run(std::uint8_t floodMark, std::uint8_t floodWithin, int seedColumn) {
        mark = floodMark;
        within = floodWithin;
        int round = 0;
        bool handed = true;
        for (; handed; ++round) {
            RunInParallel(static_cast<int>(slabs.size()), [&](int s) {
                RunRound(slabs[static_cast<std::size_t>(s)], round, seedColumn);
            });
            handed =
                std::any_of(slabs.begin(), slabs.end(), [](const Slab& s) { return s.handed; });
            if (exchange != nullptr) {
                HandToNeighbours(static_cast<std::size_t>(round % 2));
                handed = exchange->Any(handed);
            }
        }
    }

  private:
    struct Slab {
        int first = 1;
        int last = 1;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::uint32_t> stack;
        std::size_t scanFrom = 0;  // no pending cell lies below it
        // The bitmaps of the first and last layer's cells reached in a round, by the parity of
        // the round: one is written while the neighbours read the other.
        std::array<std::array<std::vector<std::uint64_t>, 2>, 2> faces;
        bool handed = false;
    };
    // The bitmap of a halo layer's cells that the process owning it reached in the last round.
    struct Face {
        int layer = 1;
        std::vector<std::uint64_t> bits;  // empty without that halo
    };

    std::size_t LayerBegin(int layer) const {
        return static_cast<std::size_t>(layer - 1) * layerCells;
    }
    std::size_t Index(int row, int column, int layer) const {
        return LayerBegin(layer) +
               static_cast<std::size_t>(column - FirstSpecimenColumn) *
                   static_cast<std::size_t>(rows) +
               static_cast<std::size_t>(row - 1);
    }
    // A row or layer one step off its range: across a periodic side, the one opposite; across a
    // wall, 0. A window shared out with periodic sides holds both its halo layers, so a step
    // round its ends goes from one halo to the other, which no slab floods.
    int Wrapped(int value, int count) const {
        if (value >= 1 && value <= count) {
            return value;
        }
        if (!periodic) {
            return 0;
        }
        return value < 1 ? count : 1;
    }

    void RunRound(Slab& slab, int round, int seedColumn) {
        const auto parity = static_cast<std::size_t>(round % 2);
        std::vector<std::uint64_t>* written[2] = {&slab.faces[0][parity], &slab.faces[1][parity]};
        for (auto* bits : written) {
            std::fill(bits->begin(), bits->end(), 0);
        }
        slab.handed = false;
        slab.scanFrom = slab.end;
        if (round == 0) {
            for (int layer = slab.first; layer <= slab.last; ++layer) {
                for (int row = 1; row <= rows; ++row) {
                    Reach(slab, row, seedColumn, layer);
                }
            }
        } else {
            TakeHandedCells(slab, 1 - parity);
        }
        Drain(slab, parity);
    }

    // Floods on from the cells that the neighbouring slabs, and the processes beyond the
    // window's halo layers, reached at their faces last round.
    void TakeHandedCells(Slab& slab, std::size_t parity) {
        for (const Slab& other : slabs) {
            if (&other != &slab) {
                TakeFace(slab, other.first, other.faces[0][parity]);
                TakeFace(slab, other.last, other.faces[1][parity]);
            }
        }
        for (const Face& face : received) {
            TakeFace(slab, face.layer, face.bits);
        }
    }

    void TakeFace(Slab& slab, int faceLayer, const std::vector<std::uint64_t>& bits) {
        if (bits.empty() || !Touches(slab, faceLayer)) {
            return;
        }
        for (std::size_t word = 0; word < bits.size(); ++word) {
            for (std::uint64_t w = bits[word]; w != 0; w &= w - 1) {
                const std::size_t cell = word * 64 + static_cast<std::size_t>(std::countr_zero(w));
                const int row = static_cast<int>(cell % static_cast<std::size_t>(rows)) + 1;
                const int column =
                    static_cast<int>(cell / static_cast<std::size_t>(rows)) + FirstSpecimenColumn;
                ReachNeighbours(slab, row, column, faceLayer);
            }
        }
    }

    // Sends the bitmaps of the window's first and last own layer of the round of parity to the
    // processes holding them as halo, and takes theirs in return.
    void HandToNeighbours(std::size_t parity) {
        const auto send = [](const std::vector<std::uint64_t>& bits) {
            return SlabExchange::Bytes(std::span<const std::uint64_t>(bits));
        };
        const auto receive = [](Face& face) {
            return SlabExchange::Bytes(std::span<std::uint64_t>(face.bits));
        };
        exchange->Shift(belowRank, send(slabs.front().faces[0][parity]), aboveRank,
                        receive(received[1]));
        exchange->Shift(aboveRank, send(slabs.back().faces[1][parity]), belowRank,
                        receive(received[0]));
    }

    // Whether a move from layer can land in the slab.
    bool Touches(const Slab& slab, int layer) const {
        for (int delta : {-1, 1}) {
            const int to = Wrapped(layer + delta, layers);
            if (to >= slab.first && to <= slab.last) {
                return true;
            }
        }
        return false;
    }

    void Drain(Slab& slab, std::size_t parity) {
        for (;;) {
            while (!slab.stack.empty()) {
                const std::size_t cell = slab.stack.back();
                slab.stack.pop_back();
                Visit(slab, cell, parity);
            }
            std::size_t cell = slab.scanFrom;
            while (cell < slab.end && (state[cell] & Pending) == 0) {
                ++cell;
            }
            if (cell >= slab.end) {
                slab.scanFrom = slab.end;
                return;
            }
            state[cell] = static_cast<std::uint8_t>(state[cell] & ~Pending);
            slab.scanFrom = cell + 1;
            Visit(slab, cell, parity);
        }
    }

    void Visit(Slab& slab, std::size_t cell, std::size_t parity) {
        const std::size_t inLayer = cell % layerCells;
        const int layer = static_cast<int>(cell / layerCells) + 1;
        const int row = static_cast<int>(inLayer % static_cast<std::size_t>(rows)) + 1;
        const int column =
            static_cast<int>(inLayer / static_cast<std::size_t>(rows)) + FirstSpecimenColumn;
        if (handsFaces) {
            // A slab of one layer hands its cells both ways.
            if (layer == slab.first) {
                MarkFace(slab.faces[0][parity], inLayer);
                slab.handed = true;
            }
            if (layer == slab.last) {
                MarkFace(slab.faces[1][parity], inLayer);
                slab.handed = true;
            }
        }
        ReachNeighbours(slab, row, column, layer);
    }

    static void MarkFace(std::vector<std::uint64_t>& bits, std::size_t inLayer) {
        bits[inLayer / 64] |= std::uint64_t{1} << (inLayer % 64);
    }

    void ReachNeighbours(Slab& slab, int row, int column, int layer) {
        for (const Move& move : moves) {
            const int r = Wrapped(row + move.deltaRow, rows);
            const int l = layers == 1 ? layer : Wrapped(layer + move.deltaLayer, layers);
            if (r != 0 && l >= slab.first && l <= slab.last) {
                Reach(slab, r, column + move.deltaColumn, l);
            }
        }
    }

    // Marks a cell of the slab that the flood may enter and has not reached, and stacks it.
    void Reach(Slab& slab, int row, int column, int layer) {
        if (column < FirstSpecimenColumn || column >= lattice.columns) {
            return;
        }
        const std::size_t cell = Index(row, column, layer);
        std::uint8_t& cellState = state[cell];
        if ((cellState & mark) != 0) {
            return;
        }
        if (within == 0 ? lattice.GetCell(row, column, layer) == CellSolid
                        : (cellState & within) == 0) {
            return;
        }
        if (slab.stack.size() < slab.stack.capacity()) {
            cellState = static_cast<std::uint8_t>(cellState | mark);
            slab.stack.push_back(static_cast<std::uint32_t>(cell));
        } else {
            cellState = static_cast<std::uint8_t>(cellState | mark | Pending);
            slab.scanFrom = std::min(slab.scanFrom, cell);
        }
    }

    const CLattice& lattice;
    std::vector<std::uint8_t>& state;
    SlabExchange* exchange;  // null in one process
    std::span<const Move> moves;
    int rows;
    int layers;
    bool periodic;
    int belowRank;
    int aboveRank;
    std::size_t layerCells;
    bool handsFaces = false;
    std::vector<Slab> slabs;
    std::array<Face, 2> received;  // the halo below, then the halo above
    std::uint8_t mark = 0;
    std::uint8_t within = 0;
};

PoreConnectivity::PoreConnectivity(const CLattice& lattice, Sides sides, int jobs)
    : PoreConnectivity(lattice, sides, jobs, WholeWindow(lattice.layers), nullptr) {}

PoreConnectivity::PoreConnectivity(const CLattice& window, Sides sides, int jobs,
                                   const SlabPlan& slabs, SlabExchange& exchange)
    : PoreConnectivity(window, sides, jobs, slabs.Window(exchange.Rank(), 0), &exchange) {}

PoreConnectivity::PoreConnectivity(const CLattice& lattice, Sides sides, int jobs,
                                   const LayerWindow& window, SlabExchange* exchange)
    : rows(lattice.rows), columns(lattice.columns), layers(lattice.layers) {
    if (layers != window.Slots()) {
        throw std::invalid_argument("the lattice does not hold one layer a slot of its window");
    }
    state.assign(static_cast<std::size_t>(rows) *
                     static_cast<std::size_t>(columns - FirstSpecimenColumn) *
                     static_cast<std::size_t>(layers),
                 0);
    Flood flood(lattice, sides, jobs, window, exchange, state);
    flood.Run(FromReservoir, 0, FirstSpecimenColumn);
    // A cluster that reaches column C - 1 and was reached from column 9 is all reached from
    // there: the second flood need not leave what the first reached.
    flood.Run(FromExit, FromReservoir, columns - 1);
    const int firstOwned = window.FirstOwnedSlot() + 1;
    for (int layer = firstOwned; layer < firstOwned + window.Owned(); ++layer) {
        for (int row = 1; row <= rows; ++row) {
            percolates = percolates || Carries(row, columns - 1, layer);
        }
    }
    if (exchange != nullptr) {
        ShareHaloStates(window, *exchange);
        percolates = exchange->Any(percolates);
    }
}

void PoreConnectivity::ShareHaloStates(const LayerWindow& window, SlabExchange& exchange) {
    const std::size_t layerCells =
        static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns - FirstSpecimenColumn);
    ShareHaloLayers(exchange, window, [&](int slot) {
        return std::span(state).subspan(Index(1, FirstSpecimenColumn, slot + 1), layerCells);
    });
}

bool PoreConnectivity::Carries(int row, int column, int layer) const {
    if (row < 1 || row > rows || column < FirstSpecimenColumn || column > columns - 1 ||
        layer < 1 || layer > layers) {
        return false;
    }
    return (state[Index(row, column, layer)] & FromExit) != 0;
}

std::size_t PoreConnectivity::Index(int row, int column, int layer) const {
    return (static_cast<std::size_t>(layer - 1) *
                static_cast<std::size_t>(columns - FirstSpecimenColumn) +
            static_cast<std::size_t>(column - FirstSpecimenColumn)) *
               static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(row - 1);
}

std::int64_t PoreConnectivity::PlannedBytes(int rows, int columns, int layers, int jobs) {
    return PlannedBytes(rows, columns, WholeWindow(layers), jobs);
}

std::int64_t PoreConnectivity::PlannedBytes(int rows, int columns, const LayerWindow& window,
                                            int jobs) {
    const auto layerCells = static_cast<std::size_t>(rows) *
                            static_cast<std::size_t>(std::max(0, columns - FirstSpecimenColumn));
    const std::size_t cells = layerCells * static_cast<std::size_t>(window.Slots());
    const std::size_t ownCells = layerCells * static_cast<std::size_t>(window.Owned());
    const int slabCount = SlabCount(window.Owned(), jobs);
    const auto slabs = static_cast<std::size_t>(slabCount);
    const std::size_t stacks = 4 * (ownCells / CellsPerStackEntry + slabs * MinStackEntries);
    const std::size_t faces =
        HandsFaces(slabCount, window) ? slabs * 4 * 8 * FaceWords(layerCells) : 0;
    const auto halos = static_cast<std::size_t>(window.Slots() - window.Owned());
    const std::size_t received = halos * 8 * FaceWords(layerCells);
    return static_cast<std::int64_t>(cells + stacks + faces + received);
}

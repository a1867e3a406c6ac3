#include "analysis/ClusterCells.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "analysis/PoreConnectivity.h"
#include "analysis/SlabExchange.h"
#include "analysis/WorkerPool.h"
#include "core/Lattice.h"

namespace {

// 1 / links for every count of links a cell can have: a division would stand in the chain of
// each line's sweep, where every cell waits for the one before it.
constexpr std::array<double, 27> Reciprocals = [] {
    std::array<double, 27> reciprocals{};
    for (std::size_t links = 1; links < reciprocals.size(); ++links) {
        reciprocals[links] = 1.0 / static_cast<double>(links);
    }
    return reciprocals;
}();

LayerWindow WholeWindow(int layers) {
    LayerWindow whole;
    whole.layers = layers;
    whole.last = layers;
    return whole;
}

SlabExchange& Alone() {
    static SoleProcess alone;
    return alone;
}

}  // namespace

ClusterCells::ClusterCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sideKind,
                           WorkerPool& pool, const CellPhases& phases,
                           const LayerWindow* sharedWindow, SlabExchange* sharedWith)
    : rows(lattice.rows),
      width(lattice.columns - FirstSpecimenColumn),
      layers(sharedWindow != nullptr ? sharedWindow->layers : lattice.layers),
      sides(sideKind),
      moves(MoveTable(lattice.moves)),
      window(sharedWindow != nullptr ? *sharedWindow : WholeWindow(lattice.layers)),
      processes(sharedWith != nullptr ? sharedWith : &Alone()),
      words(static_cast<std::size_t>(width + 63) / 64),
      bits(Lines() * words, 0),
      counts(Lines() * words, 0),
      starts(Lines() + 1, 0) {
    // Each line's bits and counts on its own, its unknowns in starts[line + 1]; then the
    // numbers, in order.
    pool.ForEach(Lines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            const int row = static_cast<int>(line % static_cast<std::size_t>(rows));
            const int layer = static_cast<int>(line / static_cast<std::size_t>(rows));
            std::uint16_t inLine = 0;
            for (int column = 0; column < width; ++column) {
                const std::size_t word = line * words + static_cast<std::size_t>(column >> 6);
                if ((column & 63) == 0) {
                    counts[word] = inLine;
                }
                if (pores.Carries(row + 1, column + FirstSpecimenColumn, layer + 1)) {
                    bits[word] |= std::uint64_t{1} << (column & 63);
                    ++inLine;
                }
            }
            starts[line + 1] = inLine;
        }
    });
    for (std::size_t line = 0; line < Lines(); ++line) {
        starts[line + 1] += starts[line];
    }
    SetKinds(phases, pool);
}

void ClusterCells::ShareHalo(double* v) const {
    ShareHaloLayers(*processes, window, [&](int slot) {
        const std::size_t first = LineIndex(0, slot, rows);
        return std::span<double>(
            v + starts[first], static_cast<std::size_t>(
                                   starts[first + static_cast<std::size_t>(rows)] - starts[first]));
    });
}

// The kinds of the phases' distinct diffusivities, the free liquid's first; none when every
// phase is solid or free, whose links all weigh 1.
void ClusterCells::SetKinds(const CellPhases& phases, WorkerPool& pool) {
    if (!phases.HasPartial()) {
        return;
    }
    constexpr int Refusing = -1;
    std::vector<double> diffusivities{1.0};
    std::vector<int> kindOfPhase;
    for (const double d : phases.diffusivities) {
        if (d <= 0.0) {
            kindOfPhase.push_back(Refusing);
            continue;
        }
        auto found = std::find(diffusivities.begin(), diffusivities.end(), d);
        if (found == diffusivities.end()) {
            found = diffusivities.insert(diffusivities.end(), d);
        }
        kindOfPhase.push_back(static_cast<int>(found - diffusivities.begin()));
    }
    if (phases.cells.size() != Lines() * static_cast<std::size_t>(width)) {
        throw std::invalid_argument("a reference's phases must name every specimen cell");
    }
    kindCount = diffusivities.size();
    exchanges.resize(kindCount * kindCount);
    for (std::size_t a = 0; a < kindCount; ++a) {
        for (std::size_t b = 0; b < kindCount; ++b) {
            exchanges[a * kindCount + b] = PhaseExchange(diffusivities[a], diffusivities[b]);
        }
    }
    kinds.assign(static_cast<std::size_t>(Count()) + 1, FreeKind);
    std::vector<char> refused(Lines(), 0);
    pool.ForEach(Lines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            const std::uint8_t* const phaseLine =
                phases.cells.data() + line * static_cast<std::size_t>(width);
            ForEachCell(line, true, [&](int column, std::int64_t number) {
                const std::uint8_t phase = phaseLine[column];
                const int kind = phase < kindOfPhase.size() ? kindOfPhase[phase] : Refusing;
                refused[line] |= static_cast<char>(kind == Refusing);
                kinds[static_cast<std::size_t>(number)] =
                    kind == Refusing ? FreeKind : static_cast<std::uint8_t>(kind);
            });
        }
    });
    if (std::find(refused.begin(), refused.end(), 1) != refused.end()) {
        throw std::invalid_argument("a pore cell of a reference is of a solid or unknown phase");
    }
}

ClusterCells::Link ClusterCells::LinkOf(int row, int column, int layer, const Move& move) const {
    Link link;
    link.row = StepAlong(row, move.deltaRow, rows, sides, link.rowWrapped);
    link.layer = StepAlong(layer, move.deltaLayer, layers, sides, link.layerWrapped);
    link.column = column + move.deltaColumn;
    if (link.row < 0 || link.layer < 0 ||
        (link.row == row && link.layer == layer && link.column == column)) {
        return link;
    }
    if (link.column < 0) {
        link.reach = Reach::Reservoir;
    } else if (link.column >= width) {
        link.reach = Reach::Exit;
    } else if (const std::size_t line = LineOf(link.row, link.layer); Has(line, link.column)) {
        link.reach = Reach::Unknown;
        link.number = Number(line, link.column);
    }
    return link;
}

int ClusterCells::SideLinks(int row, int layer, int deltaColumn) const {
    int links = 0;
    for (const Move& move : moves) {
        bool wrapped = false;
        links += static_cast<int>(move.deltaColumn == deltaColumn &&
                                  StepAlong(row, move.deltaRow, rows, sides, wrapped) >= 0 &&
                                  StepAlong(layer, move.deltaLayer, layers, sides, wrapped) >= 0);
    }
    return links;
}

ClusterCells::LineMoves ClusterCells::MovesOf(int row, int layer) const {
    LineMoves line;
    line.line = LineOf(row, layer);
    line.count = moves.size();
    for (std::size_t m = 0; m < moves.size(); ++m) {
        bool wrapped = false;
        const int r = StepAlong(row, moves[m].deltaRow, rows, sides, wrapped);
        const int l = StepAlong(layer, moves[m].deltaLayer, layers, sides, wrapped);
        line.deltaColumn[m] = moves[m].deltaColumn;
        if (r >= 0 && l >= 0) {
            const std::size_t reached = LineOf(r, l);
            line.bits[m] = bits.data() + reached * words;
            line.counts[m] = counts.data() + reached * words;
            line.starts[m] = starts[reached];
        }
    }
    return line;
}

void ClusterCells::Apply(WorkerPool& pool, const double* p, double* q,
                         std::vector<double>& pq) const {
    if (Weighted()) {
        ApplyLines<double>(pool, p, q, pq);
    } else {
        ApplyLines<int>(pool, p, q, pq);
    }
}

template <typename Links>
void ClusterCells::ApplyLines(WorkerPool& pool, const double* p, double* q,
                              std::vector<double>& pq) const {
    const std::size_t own = FirstOwnLine();
    pool.ForEach(EndOwnLine() - own, [&](std::size_t first, std::size_t last) {
        for (std::size_t line = own + first; line < own + last; ++line) {
            const LineMoves reach = MovesOf(RowOf(line), LayerOf(line));
            double sum = 0.0;
            ForEachCell(line, true, [&](int column, std::int64_t number) {
                q[number] = ProductOf<Links>(reach, column, number, p);
                sum += p[number] * q[number];
            });
            pq[line] = sum;
        }
    });
}

namespace {

// The layers of the slab [first, last) after its first, in the order of a forward sweep:
// each even layer, then the odd one below it, and the last one if odd; or in reverse.
std::vector<int> SlabOrder(int first, int last, bool forward) {
    std::vector<int> order;
    for (int even = first + 2; even < last; even += 2) {
        order.push_back(even);
        order.push_back(even - 1);
    }
    if ((last - first) % 2 == 0) {
        order.push_back(last - 1);
    }
    if (!forward) {
        std::reverse(order.begin(), order.end());
    }
    return order;
}

}  // namespace

// The same result as passes colour by colour over the whole grid, which would read its vectors
// once for each colour: instead each thread sweeps a slab of layers layer by layer, while the
// layers round it are still in its cache. Even layers go before the odd ones next to them
// (LineColour), so a slab's first layer, even, goes before the last layer of the slab below it
// (a pass of its own), and within the slab an even layer goes before the odd layer below it.
// The last layer of an odd periodic side, of the third colour, goes last. Backward, all in
// reverse. A process's own layers begin with an even one, so its slabs are cut the same way,
// and between the passes the processes hand each other the layers they swept.
void SweepLayersInColourOrder(WorkerPool& pool, const LayerWindow& window, Sides sides,
                              bool forward, const std::function<void(int)>& sweepLayer,
                              const std::function<void()>& shareHalo) {
    const int layers = window.layers;
    const bool wrapLayer = sides == Sides::Periodic && layers % 2 == 1 && layers > 1;
    const int slabbed = wrapLayer ? layers - 1 : layers;
    const int first = window.first;
    const int last = std::min(window.last, slabbed);
    const int own = std::max(0, last - first);
    const int slabLayers = 2 * ((own + 2 * pool.Threads() - 1) / (2 * pool.Threads()));
    const auto slabs = static_cast<std::size_t>(own == 0 ? 0 : (own + slabLayers - 1) / slabLayers);
    const auto slabFirsts = [&] {
        pool.ForEachTask(slabs, [&](std::size_t slab) {
            sweepLayer(first + static_cast<int>(slab) * slabLayers);
        });
    };
    const auto slabRests = [&] {
        pool.ForEachTask(slabs, [&](std::size_t slab) {
            const int slabFirst = first + static_cast<int>(slab) * slabLayers;
            for (const int layer :
                 SlabOrder(slabFirst, std::min(slabFirst + slabLayers, last), forward)) {
                sweepLayer(layer);
            }
        });
    };
    const auto wrap = [&] {
        if (window.last == layers) {
            sweepLayer(layers - 1);
        }
    };
    if (forward) {
        slabFirsts();
        shareHalo();
        slabRests();
        if (wrapLayer) {
            shareHalo();
            wrap();
        }
    } else {
        if (wrapLayer) {
            wrap();
            shareHalo();
        }
        slabRests();
        shareHalo();
        slabFirsts();
    }
    shareHalo();
}

void ClusterCells::Smooth(WorkerPool& pool, const double* b, double* x, bool forward) const {
    SweepLayersInColourOrder(
        pool, window, sides, forward,
        [&](int layer) {
            ForEachRowInColourOrder(rows, layer, layers, sides, forward, [&](int row) {
                if (Weighted()) {
                    SmoothLine<double>(row, layer, b, x, forward);
                } else {
                    SmoothLine<int>(row, layer, b, x, forward);
                }
            });
        },
        [&] { ShareHalo(x); });
}

template <typename Links>
void ClusterCells::SmoothLine(int row, int layer, const double* b, double* x, bool forward) const {
    const std::size_t line = LineOf(row, layer);
    if (LineStart(line) == LineEnd(line)) {
        return;
    }
    const LineMoves reach = MovesOf(row, layer);
    ForEachCell(line, forward, [&](int column, std::int64_t number) {
        Links links = 0;
        const double exchanged = Exchange(reach, column, number, x, links);
        if constexpr (std::is_same_v<Links, int>) {
            x[number] = (b[number] + exchanged) * Reciprocals[static_cast<std::size_t>(links)];
        } else {
            x[number] = (b[number] + exchanged) / links;
        }
    });
}

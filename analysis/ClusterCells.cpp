#include "analysis/ClusterCells.h"

#include "analysis/PoreConnectivity.h"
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

}  // namespace

ClusterCells::ClusterCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sideKind,
                           WorkerPool& pool)
    : rows(lattice.rows),
      width(lattice.columns - FirstSpecimenColumn),
      layers(lattice.layers),
      sides(sideKind),
      moves(MoveTable(lattice.moves)),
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
    } else if (const std::size_t line = LineIndex(link.row, link.layer, rows);
               Has(line, link.column)) {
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
    line.line = LineIndex(row, layer, rows);
    line.count = moves.size();
    for (std::size_t m = 0; m < moves.size(); ++m) {
        bool wrapped = false;
        const int r = StepAlong(row, moves[m].deltaRow, rows, sides, wrapped);
        const int l = StepAlong(layer, moves[m].deltaLayer, layers, sides, wrapped);
        line.deltaColumn[m] = moves[m].deltaColumn;
        if (r >= 0 && l >= 0) {
            const std::size_t reached = LineIndex(r, l, rows);
            line.bits[m] = bits.data() + reached * words;
            line.counts[m] = counts.data() + reached * words;
            line.starts[m] = starts[reached];
        }
    }
    return line;
}

void ClusterCells::Apply(WorkerPool& pool, const double* p, double* q,
                         std::vector<double>& pq) const {
    pool.ForEach(Lines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            const LineMoves reach =
                MovesOf(static_cast<int>(line % static_cast<std::size_t>(rows)),
                        static_cast<int>(line / static_cast<std::size_t>(rows)));
            double sum = 0.0;
            ForEachCell(line, true, [&](int column, std::int64_t number) {
                int links = 0;
                const double exchanged = Exchange(reach, column, number, p, links);
                q[number] = links * p[number] - exchanged;
                sum += p[number] * q[number];
            });
            pq[line] = sum;
        }
    });
}

void ClusterCells::Smooth(WorkerPool& pool, const double* b, double* x, bool forward) const {
    for (int step = 0; step < LineColours; ++step) {
        const int colour = forward ? step : LineColours - 1 - step;
        if (!HasLineColour(colour, rows, layers, sides)) {
            continue;
        }
        pool.ForEach(Lines(), [&](std::size_t first, std::size_t last) {
            for (std::size_t line = first; line < last; ++line) {
                const int row = static_cast<int>(line % static_cast<std::size_t>(rows));
                const int layer = static_cast<int>(line / static_cast<std::size_t>(rows));
                if (LineColour(row, layer, rows, layers, sides) != colour ||
                    LineStart(line) == LineEnd(line)) {
                    continue;
                }
                const LineMoves reach = MovesOf(row, layer);
                ForEachCell(line, forward, [&](int column, std::int64_t number) {
                    int links = 0;
                    const double exchanged = Exchange(reach, column, number, x, links);
                    x[number] =
                        (b[number] + exchanged) * Reciprocals[static_cast<std::size_t>(links)];
                });
            }
        });
    }
}

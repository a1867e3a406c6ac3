/*
 * Approximates the solution of the cells' balance for a given residual by one multigrid V-cycle,
 * which the conjugate gradients use as their preconditioner. The constructor merges cells in pairs
 * along each axis, level after level, sums their balances into float grids and factors the last
 * one. Apply smooths, hands the remaining residual down as the next grid's load, solves the last
 * grid directly, and adds the corrections on the way up, smoothing in the opposite order. Loads
 * and corrections are scratch kept in the grids, so two Apply calls must not overlap. Processes
 * sharing a volume must make the same calls in the same order.
 */
#include "analysis/MultigridPreconditioner.h"

#include "analysis/SlabExchange.h"
#include "analysis/WorkerPool.h"

namespace {

// Rounds up, so that an odd last row, column or layer gets a coarse cell of its own: 5 becomes 3,
// and 1 stays 1.
int Halved(int size) {
    return (size + 1) / 2;
}

// Calls visit(row, layer) for each fine line that the coarse line at (coarseRow, coarseLayer)
// merges: two rows, and on a volume two layers, of a fine grid of fineRows rows and fineLayers
// layers.
template <typename Visit>
void ForEachMergedLine(int coarseRow, int coarseLayer, int fineRows, int fineLayers, bool volume,
                       Visit&& visit) {
    // The bounds cut the last pair short on an odd size: of 5 fine rows, coarse row 2 merges row 4
    // alone. On a plane the one layer is 0 on every level.
    const int layerEnd = volume ? std::min(2 * coarseLayer + 2, fineLayers) : 1;
    for (int layer = volume ? 2 * coarseLayer : 0; layer < layerEnd; ++layer) {
        for (int row = 2 * coarseRow; row < std::min(2 * coarseRow + 2, fineRows); ++row) {
            visit(row, layer);
        }
    }
}

}  // namespace

// Builds the levels from fine to coarse, as each is summed from the one before it. An exception
// from levelBuilt, called after each level, abandons the construction.
MultigridPreconditioner::MultigridPreconditioner(const ClusterCells& clusterCells,
                                                 WorkerPool& workers,
                                                 const std::function<void()>& levelBuilt,
                                                 const SlabPlan* slabs)
    : cells(clusterCells),
      pool(workers),
      plan(slabs != nullptr && slabs->Ranks() > 1 ? slabs : nullptr),
      volume(clusterCells.Layers() > 1),
      forwardIndex(27, -1) {
    // A link weighs the same from both its ends, so one move of each opposite pair is stored. The
    // table index is in base 3: a step of one row alone gives 9 + 6 + 1 = 16. Moves that are not
    // forward keep -1.
    for (const Move& move : cells.Moves()) {
        if (IsForward(move)) {
            forwardIndex[static_cast<std::size_t>((move.deltaLayer + 1) * 9 +
                                                  (move.deltaRow + 1) * 3 + move.deltaColumn + 1)] =
                static_cast<int>(forwardMoves.size());
            forwardMoves.push_back(move);
            backwardMoves.push_back({-move.deltaRow, -move.deltaColumn, -move.deltaLayer});
        }
    }
    // Counts the layers of the whole grid, not those this process holds, so that every process
    // stops coarsening at the same level; otherwise their exchanges would no longer match.
    const auto wholeCells = [](const Grid& grid) {
        return static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.width) *
               static_cast<std::size_t>(grid.Layers());
    };
    // The cells are level 0, so grids[0] is level 1 and grids[n] is level n + 1, the numbering the
    // slab plan is asked with.
    grids.push_back(CoarseGrid(Halved(cells.Rows()), Halved(cells.Width()), 1));
    BuildFirst(grids.back());
    Built(grids.back());
    levelBuilt();
    while (wholeCells(grids.back()) > CoarsestCells) {
        const Grid& fine = grids.back();
        Grid coarse =
            CoarseGrid(Halved(fine.rows), Halved(fine.width), static_cast<int>(grids.size()) + 1);
        BuildNext(fine, coarse);
        Built(coarse);
        grids.push_back(std::move(coarse));
        levelBuilt();
    }
    // The last grid's balance, a cell that holds no unknown kept apart with a diagonal of 1.
    const Grid& last = grids.back();
    // The loops run over all layers, so the last grid must be held whole by each process. Entries
    // for the same pair add up in setFromTriplets, which matters with periodic sides: on two rows,
    // the steps up and down both reach the other row. Without the diagonal of 1, an empty cell
    // would leave a zero row and a singular matrix.
    std::vector<Eigen::Triplet<double>> entries;
    for (int layer = 0; layer < last.Layers(); ++layer) {
        for (int row = 0; row < last.rows; ++row) {
            for (int column = 0; column < last.width; ++column) {
                const std::size_t i = last.Index(row, column, layer);
                const auto diagonal = static_cast<double>(last.diagonal[i]);
                entries.emplace_back(i, i, diagonal > 0.0 ? diagonal : 1.0);
                ForEachLink(last, row, column, layer, [&](const CoarseLink& link) {
                    entries.emplace_back(i, link.index, -static_cast<double>(link.weight));
                });
            }
        }
    }
    Eigen::SparseMatrix<double> matrix(static_cast<Eigen::Index>(last.Cells()),
                                       static_cast<Eigen::Index>(last.Cells()));
    matrix.setFromTriplets(entries.begin(), entries.end());
    coarsest.compute(matrix);
}

// Lays out one level, with its links still zero. Above level 1 the layer count comes from
// grids.back(), so the finer grid must already be in the list.
MultigridPreconditioner::Grid MultigridPreconditioner::CoarseGrid(int rows, int width,
                                                                  int level) const {
    Grid grid;
    grid.rows = rows;
    grid.width = width;
    grid.window.layers = volume ? Halved(level == 1 ? cells.Layers() : grids.back().Layers()) : 1;
    grid.window.last = grid.window.layers;
    grid.ownLast = grid.window.layers;
    // With 2 distributed levels, levels 1 and 2 are held in slabs, level 3 is computed in slabs
    // but stored whole and gathered, and from level 4 on each process computes the whole grid
    // itself.
    if (plan != nullptr && level <= plan->DistributedLevels() + 1) {
        const LayerWindow split = plan->Window(cells.Processes().Rank(), level);
        grid.ownFirst = split.first;
        grid.ownLast = split.last;
        if (level <= plan->DistributedLevels()) {
            grid.window = split;
        } else {
            grid.gathered = true;
        }
    }
    // The cell index one past the last held layer is the number of cells held, halos included. The
    // zeros are needed, since BuildFirst and BuildNext only add to diagonals and links.
    const std::size_t size = CellIndex(0, 0, grid.window.Slots(), rows, width);
    grid.diagonal.assign(size, 0.0F);
    grid.links.assign(forwardMoves.size(), std::vector<float>(size, 0.0F));
    grid.correction.assign(size, 0.0F);
    grid.load.assign(size, 0.0F);
    return grid;
}

int MultigridPreconditioner::ForwardIndex(int deltaRow, int deltaColumn, int deltaLayer) const {
    return forwardIndex[static_cast<std::size_t>((deltaLayer + 1) * 9 + (deltaRow + 1) * 3 +
                                                 deltaColumn + 1)];
}

// A slot is the place of a held layer in the vector, and each slot spans rows x width values.
void MultigridPreconditioner::ShareHalo(const Grid& grid, std::vector<float>& values) const {
    const std::size_t size = CellIndex(0, 0, 1, grid.rows, grid.width);
    ShareHaloLayers(cells.Processes(), grid.window, [&](int slot) {
        return std::span<float>(values.data() + static_cast<std::size_t>(slot) * size, size);
    });
}

// Completes a vector of a gathered grid, of which each process has filled its own layers. The
// sizes are in bytes: with layers of 10 x 20 floats, or 800 bytes, a process owning layers 3 to 5
// contributes 2400 bytes from offset 2400.
void MultigridPreconditioner::Gather(const Grid& grid, std::vector<float>& values) const {
    SlabExchange& exchange = cells.Processes();
    const std::size_t layerBytes = CellIndex(0, 0, 1, grid.rows, grid.width) * sizeof(float);
    std::vector<std::size_t> sizes;
    for (int rank = 0; rank < exchange.Ranks(); ++rank) {
        const LayerWindow part = plan->Window(rank, plan->DistributedLevels() + 1);
        sizes.push_back(static_cast<std::size_t>(part.Owned()) * layerBytes);
    }
    // The own part is sent from the place in the whole vector where it also belongs, so no second
    // buffer is needed.
    const std::span<std::byte> all = SlabExchange::Bytes(std::span(values));
    exchange.GatherAll(all.subspan(static_cast<std::size_t>(grid.ownFirst) * layerBytes,
                                   sizes[static_cast<std::size_t>(exchange.Rank())]),
                       all, sizes);
}

// A grid split between processes reads the links of its halo, which its neighbours built; one
// built by parts is gathered whole.
void MultigridPreconditioner::Built(Grid& grid) const {
    if (grid.gathered) {
        Gather(grid, grid.diagonal);
    }
    // The diagonal of a split grid is not shared, as smoothing and merging read it on own lines
    // alone. An own coarse layer must therefore merge own fine layers only.
    for (std::vector<float>& links : grid.links) {
        if (grid.gathered) {
            Gather(grid, links);
        } else {
            ShareHalo(grid, links);
        }
    }
}

template <typename Visit>
void MultigridPreconditioner::ForEachHeldLine(const Grid& grid, Visit&& visit) const {
    pool.ForEach(grid.Lines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            visit(
                static_cast<int>(line % static_cast<std::size_t>(grid.rows)),
                grid.window.LayerAt(static_cast<int>(line / static_cast<std::size_t>(grid.rows))));
        }
    });
}

// Adds one fine link, seen from its end inside coarse cell i, whose diagonal already contains the
// weight. Within the cell the weight is taken out again; between cells it goes to the link if the
// coarse step is forward, while a backward one is left to the cell at the other end, which sees it
// as forward. Writing to i alone keeps threads apart.
template <typename FineLink>
void MultigridPreconditioner::AddCoarseLink(Grid& coarse, std::size_t i, int row, int column,
                                            int layer, const Move& move, const FineLink& link,
                                            float weight) const {
    // A fine move may shorten: one row and one column on, from row 0 and column 1, stays in coarse
    // row 0 and becomes a column step. The moves must include such shortened steps, or
    // ForwardIndex has no entry for them. The wrap flags are needed because on two periodic rows
    // the indices alone do not tell a step back from one over the edge.
    const int dr = CoarseStep(row, move.deltaRow, link.row, link.rowWrapped, coarse.rows);
    const int dc = CoarseStep(column, move.deltaColumn, link.column, false, coarse.width);
    const int dl =
        CoarseStep(layer, move.deltaLayer, link.layer, link.layerWrapped, coarse.Layers());
    if (dr == 0 && dc == 0 && dl == 0) {
        coarse.diagonal[i] -= weight;
    } else if (IsForward({dr, dc, dl})) {
        coarse.links[static_cast<std::size_t>(ForwardIndex(dr, dc, dl))][i] += weight;
    }
}

// Each coarse line gathers the links of the unknowns it merges, so that the threads write
// apart; a link within one coarse cell cancels out of its balance.
void MultigridPreconditioner::BuildFirst(Grid& grid) const {
    pool.ForEach(grid.OwnLines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t coarseLine = first; coarseLine < last; ++coarseLine) {
            const int coarseRow = grid.OwnRow(coarseLine);
            const int coarseLayer = grid.OwnLayer(coarseLine);
            ForEachMergedLine(
                coarseRow, coarseLayer, cells.Rows(), cells.Layers(), volume,
                [&](int row, int layer) {
                    const std::size_t line = cells.LineOf(row, layer);
                    cells.ForEachCell(line, true, [&](int column, std::int64_t number) {
                        const std::size_t i = grid.Index(coarseRow, column / 2, coarseLayer);
                        for (const Move& move : cells.Moves()) {
                            const ClusterCells::Link link = cells.LinkOf(row, column, layer, move);
                            if (link.reach == ClusterCells::Reach::None) {
                                continue;
                            }
                            const auto weight = static_cast<float>(cells.LinkWeight(number, link));
                            // Every existing link counts here, also one to a column of fixed
                            // concentration. Such a link has no partner to cancel it, and it is
                            // what keeps the balance from being singular.
                            grid.diagonal[i] += weight;
                            if (link.reach == ClusterCells::Reach::Unknown) {
                                AddCoarseLink(grid, i, row, column, layer, move, link, weight);
                            }
                        }
                    });
                });
        }
    });
}

// Visits both directions, so a link between two cells is seen once from each end. The weight lies
// with the cell from which the move is forward, hence at the other cell for a backward move; that
// cell may be in a halo, which is why Built has to run first.
template <typename Visit>
void MultigridPreconditioner::ForEachLink(const Grid& grid, int row, int column, int layer,
                                          Visit&& visit) const {
    const std::size_t here = grid.Index(row, column, layer);
    for (std::size_t m = 0; m < forwardMoves.size(); ++m) {
        for (const bool forward : {true, false}) {
            const Move& move = forward ? forwardMoves[m] : backwardMoves[m];
            bool rowWrapped = false;
            bool layerWrapped = false;
            const int r = StepAlong(row, move.deltaRow, grid.rows, cells.SideKind(), rowWrapped);
            const int l =
                StepAlong(layer, move.deltaLayer, grid.Layers(), cells.SideKind(), layerWrapped);
            const int c = column + move.deltaColumn;
            if (r < 0 || l < 0 || c < 0 || c >= grid.width) {
                continue;
            }
            const std::size_t there = grid.Index(r, c, l);
            const float weight = grid.links[m][forward ? here : there];
            // A periodic axis of a single cell leads back to the cell itself, which is no
            // neighbour.
            if (weight != 0.0F && there != here) {
                visit(CoarseLink{weight, there, r, c, l, rowWrapped, layerWrapped, move});
            }
        }
    }
}

// Sums the balances of the merged cells. Two cells of diagonal 6 joined by a link of weight 1 give
// 12, and each end of the link takes 1 off, which leaves 10, the weight of the links that lead
// out.
void MultigridPreconditioner::BuildNext(const Grid& fine, Grid& coarse) const {
    pool.ForEach(coarse.OwnLines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t coarseLine = first; coarseLine < last; ++coarseLine) {
            const int coarseRow = coarse.OwnRow(coarseLine);
            const int coarseLayer = coarse.OwnLayer(coarseLine);
            ForEachMergedLine(
                coarseRow, coarseLayer, fine.rows, fine.Layers(), volume, [&](int row, int layer) {
                    for (int column = 0; column < fine.width; ++column) {
                        const std::size_t child = fine.Index(row, column, layer);
                        const std::size_t i = coarse.Index(coarseRow, column / 2, coarseLayer);
                        coarse.diagonal[i] += fine.diagonal[child];
                        ForEachLink(fine, row, column, layer, [&](const CoarseLink& link) {
                            AddCoarseLink(coarse, i, row, column, layer, link.move, link,
                                          link.weight);
                        });
                    }
                });
        }
    });
}

// Resolves row, layer and sides once for a whole line, so that Exchange has just the column left
// to check. The result points into the grid's links and must not outlive them.
MultigridPreconditioner::LineLinks MultigridPreconditioner::LinksOf(const Grid& grid, int row,
                                                                    int layer) const {
    constexpr std::size_t None = ~std::size_t{0};
    LineLinks line;
    for (std::size_t m = 0; m < forwardMoves.size(); ++m) {
        for (const bool forward : {true, false}) {
            const Move& move = forward ? forwardMoves[m] : backwardMoves[m];
            bool wrapped = false;
            const int r = StepAlong(row, move.deltaRow, grid.rows, cells.SideKind(), wrapped);
            const int l =
                StepAlong(layer, move.deltaLayer, grid.Layers(), cells.SideKind(), wrapped);
            line.reached[line.count] = r < 0 || l < 0 ? None : grid.Index(r, 0, l);
            line.deltaColumn[line.count] = move.deltaColumn;
            line.weights[line.count] = grid.links[m].data();
            line.forward[line.count] = forward;
            ++line.count;
        }
    }
    return line;
}

// The sum of weight times v over the neighbours, the off-diagonal part of the balance with its
// sign turned. Refused links need no test, as their weight is 0. v must hold current halos.
float MultigridPreconditioner::Exchange(const Grid& grid, const LineLinks& line, int column,
                                        std::size_t here, const float* v) {
    constexpr std::size_t None = ~std::size_t{0};
    float sum = 0.0F;
    for (std::size_t k = 0; k < line.count; ++k) {
        const int c = column + line.deltaColumn[k];
        if (line.reached[k] == None || c < 0 || c >= grid.width) {
            continue;
        }
        const std::size_t there = line.reached[k] + static_cast<std::size_t>(c);
        sum += line.weights[k][line.forward[k] ? here : there] * v[there];
    }
    return sum;
}

// The colours, not the threads, set the order of the updates. The sweep after the coarse
// correction runs the order backward, which keeps the whole cycle symmetric, as conjugate
// gradients require of a preconditioner.
void MultigridPreconditioner::Smooth(Grid& grid, bool forward) {
    SweepLayersInColourOrder(
        pool, grid.window, cells.SideKind(), forward,
        [&](int layer) {
            ForEachRowInColourOrder(grid.rows, layer, grid.Layers(), cells.SideKind(), forward,
                                    [&](int row) { SmoothLine(grid, row, layer, forward); });
        },
        [&] { ShareHalo(grid, grid.correction); });
}

void MultigridPreconditioner::SmoothLine(Grid& grid, int row, int layer, bool forward) const {
    const LineLinks links = LinksOf(grid, row, layer);
    const std::size_t lineStart = grid.Index(row, 0, layer);
    for (int k = 0; k < grid.width; ++k) {
        const int column = forward ? k : grid.width - 1 - k;
        const std::size_t i = lineStart + static_cast<std::size_t>(column);
        // Solves the cell's own balance in place, with the newest values of the columns already
        // passed: load 1, diagonal 4 and two links of weight 1 to corrections 0.5 and 0.25 give
        // 1.75 / 4 = 0.4375. A diagonal of 0 marks a cell without unknowns, which would divide by
        // zero.
        if (grid.diagonal[i] != 0.0F) {
            grid.correction[i] =
                (grid.load[i] + Exchange(grid, links, column, i, grid.correction.data())) /
                grid.diagonal[i];
        }
    }
}

// Sums what the first smoothing left of r over the unknowns of each coarse cell. Summing is the
// transpose of giving every child its parent's correction, which the symmetry of the cycle also
// rests on. The difference is taken in double and only then rounded to float.
void MultigridPreconditioner::Restrict(const double* r, const double* z) {
    Grid& grid = grids.front();
    pool.ForEach(grid.OwnLines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t coarseLine = first; coarseLine < last; ++coarseLine) {
            const int coarseRow = grid.OwnRow(coarseLine);
            const int coarseLayer = grid.OwnLayer(coarseLine);
            float* const load = grid.load.data() + grid.Index(coarseRow, 0, coarseLayer);
            std::fill(load, load + grid.width, 0.0F);
            ForEachMergedLine(
                coarseRow, coarseLayer, cells.Rows(), cells.Layers(), volume,
                [&](int row, int layer) {
                    const std::size_t line = cells.LineOf(row, layer);
                    const ClusterCells::LineMoves reach = cells.MovesOf(row, layer);
                    cells.ForEachCell(line, true, [&](int column, std::int64_t number) {
                        load[column / 2] +=
                            static_cast<float>(r[number] - cells.Product(reach, column, number, z));
                    });
                });
        }
    });
    if (grid.gathered) {
        Gather(grid, grid.load);
    }
}

// The same one level down, from the fine grid's load and correction: each cell's residual is its
// load, less diagonal times correction, plus what its neighbours pass in.
void MultigridPreconditioner::Restrict(const Grid& fine, Grid& coarse) {
    pool.ForEach(coarse.OwnLines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t coarseLine = first; coarseLine < last; ++coarseLine) {
            const int coarseRow = coarse.OwnRow(coarseLine);
            const int coarseLayer = coarse.OwnLayer(coarseLine);
            float* const load = coarse.load.data() + coarse.Index(coarseRow, 0, coarseLayer);
            std::fill(load, load + coarse.width, 0.0F);
            ForEachMergedLine(
                coarseRow, coarseLayer, fine.rows, fine.Layers(), volume, [&](int row, int layer) {
                    const LineLinks links = LinksOf(fine, row, layer);
                    const std::size_t lineStart = fine.Index(row, 0, layer);
                    for (int column = 0; column < fine.width; ++column) {
                        const std::size_t i = lineStart + static_cast<std::size_t>(column);
                        if (fine.diagonal[i] != 0.0F) {
                            load[column / 2] +=
                                fine.load[i] - fine.diagonal[i] * fine.correction[i] +
                                Exchange(fine, links, column, i, fine.correction.data());
                        }
                    }
                });
        }
    });
    if (coarse.gathered) {
        Gather(coarse, coarse.load);
    }
}

// Expects the level's load to be filled by Restrict and leaves the answer in its correction.
void MultigridPreconditioner::Cycle(std::size_t level) {
    Grid& grid = grids[level];
    if (level + 1 == grids.size()) {
        // Every process holds the whole load here and solves for itself, so the corrections need
        // no exchange.
        Eigen::VectorXd load(static_cast<Eigen::Index>(grid.Cells()));
        for (std::size_t i = 0; i < grid.Cells(); ++i) {
            load[static_cast<Eigen::Index>(i)] = grid.load[i];
        }
        const Eigen::VectorXd solution = coarsest.solve(load);
        for (std::size_t i = 0; i < grid.Cells(); ++i) {
            grid.correction[i] = static_cast<float>(solution[static_cast<Eigen::Index>(i)]);
        }
        return;
    }
    // Clears what the previous cycle left, halos included; a leftover start would make the result
    // depend on more than the load.
    std::fill(grid.correction.begin(), grid.correction.end(), 0.0F);
    Smooth(grid, true);
    Grid& coarse = grids[level + 1];
    Restrict(grid, coarse);
    Cycle(level + 1);
    // Halos too, which so hold what their own process adds to them.
    ForEachHeldLine(grid, [&](int row, int layer) {
        float* const correction = grid.correction.data() + grid.Index(row, 0, layer);
        // Children take their parent's value unchanged, so columns 4 and 5 both add parent[2]. For
        // halo lines the parent must be held and current too.
        const float* const parent =
            coarse.correction.data() + coarse.Index(row / 2, 0, ParentLayer(layer));
        for (int column = 0; column < grid.width; ++column) {
            correction[column] += parent[column / 2];
        }
    });
    Smooth(grid, false);
}

// Overwrites z whatever it held, as the solver passes a vector that still contains A p, and leaves
// r as it is.
void MultigridPreconditioner::Apply(const double* r, double* z) {
    pool.ForEach(cells.Lines(), [&](std::size_t first, std::size_t last) {
        std::fill(z + cells.LineStart(first), z + cells.LineStart(last), 0.0);
    });
    cells.Smooth(pool, r, z, true);
    Restrict(r, z);
    Cycle(0);
    const Grid& grid = grids.front();
    pool.ForEach(cells.Lines(), [&](std::size_t first, std::size_t last) {
        for (std::size_t line = first; line < last; ++line) {
            const int row = cells.RowOf(line);
            const float* const correction =
                grid.correction.data() + grid.Index(row / 2, 0, ParentLayer(cells.LayerOf(line)));
            cells.ForEachCell(line, true, [&](int column, std::int64_t number) {
                z[number] += correction[column / 2];
            });
        }
    });
    // The solver builds its next direction on halo lines from z as well, so z must leave here with
    // current halos.
    cells.Smooth(pool, r, z, false);
}

std::size_t MultigridPreconditioner::Bytes() const {
    std::size_t bytes = 0;
    for (const Grid& grid : grids) {
        // The 3 stands for diagonal, correction and load, beside one vector of links per forward
        // move: with 3 such moves, 24 bytes a cell. The factor of the last grid is not counted.
        bytes += grid.Cells() * sizeof(float) * (3 + grid.links.size());
    }
    return bytes;
}

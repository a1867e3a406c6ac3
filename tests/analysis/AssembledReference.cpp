#include "tests/analysis/AssembledReference.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <array>
#include <limits>
#include <vector>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"
#include "tests/analysis/AssembledMultigrid.h"

namespace {

constexpr double Tolerance = 1e-12;
constexpr int ReservoirColumn = ReservoirWidth;

// The unknown cells, the pore cells that join reservoir and exit, numbered layer by layer and
// row by row.
struct Numbering {
    std::vector<int> number;  // per lattice cell, -1 for cells that are not unknowns
    int count = 0;
    int rows = 0;
    int columns = 0;
    int layers = 1;
    int moves = 8;
    Sides sides = Sides::Walls;

    std::size_t Cell(int row, int column, int layer) const {
        return (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(rows) +
                static_cast<std::size_t>(row - 1)) *
                   static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1);
    }
    int At(int row, int column, int layer) const { return number[Cell(row, column, layer)]; }
};

Numbering NumberCarryingCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sides) {
    Numbering numbering;
    numbering.sides = sides;
    numbering.rows = lattice.rows;
    numbering.columns = lattice.columns;
    numbering.layers = lattice.layers;
    numbering.moves = lattice.moves;
    numbering.number.assign(static_cast<std::size_t>(lattice.rows) *
                                static_cast<std::size_t>(lattice.columns) *
                                static_cast<std::size_t>(lattice.layers),
                            -1);
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = ReservoirColumn + 1; column < lattice.columns; ++column) {
                if (pores.Carries(row, column, layer)) {
                    numbering.number[numbering.Cell(row, column, layer)] = numbering.count++;
                }
            }
        }
    }
    return numbering;
}

// The balance of every unknown cell, multiplied by the number of moves M: (its open links) x u
// - (the unknown neighbours' u) = (its links to the reservoir) x 1, where a link is one of the
// walk's moves (core/WalkMoves.h) to a neighbour in the reservoir column, in the exit column or
// among the unknowns. A pore neighbour in the specimen always belongs to the same cluster, so
// it is an unknown too; the walls beyond the first and last row and layer refuse.
struct Balance {
    Eigen::SparseMatrix<double> matrix;
    Eigen::VectorXd reservoirLinks;  // the load
    Eigen::VectorXd exitLinks;
};

// The links of cell (row, column, layer), unknown i, into the balance.
void AddLinks(const Numbering& numbering, int row, int column, int layer, int i,
              std::vector<Eigen::Triplet<double>>& entries, Balance& balance) {
    double links = 0.0;
    for (const Move& step : MoveTable(numbering.moves)) {
        int r = row + step.deltaRow;
        const int c = column + step.deltaColumn;
        int l = layer + step.deltaLayer;
        if (numbering.sides == Sides::Periodic) {
            r = (r - 1 + numbering.rows) % numbering.rows + 1;
            l = (l - 1 + numbering.layers) % numbering.layers + 1;
        }
        if (r < 1 || r > numbering.rows || l < 1 || l > numbering.layers) {
            continue;
        }
        if (c == ReservoirColumn) {
            balance.reservoirLinks[i] += 1.0;
        } else if (c == numbering.columns) {
            balance.exitLinks[i] += 1.0;
        } else if (const int j = numbering.At(r, c, l); j >= 0) {
            entries.emplace_back(i, j, -1.0);
        } else {
            continue;
        }
        links += 1.0;
    }
    entries.emplace_back(i, i, links);
}

Balance AssembleBalance(const Numbering& numbering) {
    const int count = numbering.count;
    Balance balance{Eigen::SparseMatrix<double>(count, count), Eigen::VectorXd::Zero(count),
                    Eigen::VectorXd::Zero(count)};
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<std::size_t>(count) *
                    (static_cast<std::size_t>(numbering.moves) + 1));
    for (int layer = 1; layer <= numbering.layers; ++layer) {
        for (int row = 1; row <= numbering.rows; ++row) {
            for (int column = ReservoirColumn + 1; column < numbering.columns; ++column) {
                if (const int i = numbering.At(row, column, layer); i >= 0) {
                    AddLinks(numbering, row, column, layer, i, entries, balance);
                }
            }
        }
    }
    balance.matrix.setFromTriplets(entries.begin(), entries.end());
    return balance;
}

std::vector<double> ConcentrationField(const Numbering& numbering, const Eigen::VectorXd& u) {
    std::vector<double> field(numbering.number.size(), std::numeric_limits<double>::quiet_NaN());
    for (int layer = 1; layer <= numbering.layers; ++layer) {
        for (int row = 1; row <= numbering.rows; ++row) {
            for (int column = 1; column <= numbering.columns; ++column) {
                const std::size_t cell = numbering.Cell(row, column, layer);
                if (column <= ReservoirColumn) {
                    field[cell] = 1.0;
                } else if (column == numbering.columns) {
                    field[cell] = 0.0;
                } else if (const int i = numbering.At(row, column, layer); i >= 0) {
                    field[cell] = u[i];
                }
            }
        }
    }
    return field;
}

// The grid place of every unknown, in their order: row, column in the specimen, layer, from 0.
std::vector<AssembledMultigrid::Place> UnknownPlaces(const Numbering& numbering) {
    std::vector<AssembledMultigrid::Place> places(static_cast<std::size_t>(numbering.count));
    for (int layer = 1; layer <= numbering.layers; ++layer) {
        for (int row = 1; row <= numbering.rows; ++row) {
            for (int column = ReservoirColumn + 1; column < numbering.columns; ++column) {
                if (const int i = numbering.At(row, column, layer); i >= 0) {
                    places[static_cast<std::size_t>(i)] = {row - 1, column - ReservoirColumn - 1,
                                                           layer - 1};
                }
            }
        }
    }
    return places;
}

template <typename Preconditioner, typename SetUp>
std::optional<Eigen::VectorXd> SolveBalance(const Balance& balance, int& iterations,
                                            const SetUp& setUp) {
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                             Preconditioner>
        solver;
    setUp(solver.preconditioner());
    solver.setTolerance(Tolerance);
    solver.compute(balance.matrix);
    if (solver.info() != Eigen::Success) {
        return std::nullopt;
    }
    Eigen::VectorXd u = solver.solve(balance.reservoirLinks);
    if (solver.info() != Eigen::Success) {
        return std::nullopt;
    }
    iterations = static_cast<int>(solver.iterations());
    return u;
}

}  // namespace

std::optional<MeanFieldReference> SolveAssembledReference(const CLattice& lattice,
                                                          AssembledSolver solver, Sides sides) {
    const PoreConnectivity pores(lattice);
    if (!pores.Percolates()) {
        return std::nullopt;
    }
    const Numbering numbering = NumberCarryingCells(lattice, pores, sides);
    const Balance balance = AssembleBalance(numbering);

    MeanFieldReference reference;
    reference.unknowns = static_cast<int>(balance.matrix.rows());
    // The complete factor of a volume's balance fills in far more than a plane's (minutes and
    // gigabytes at 128^3), and an incomplete factor's steps grow with the lattice's side (427
    // steps at 64^3, 921 steps and 311 s at 128^3, docs/research.md). A volume takes the
    // multigrid cycle: tens of steps at any size.
    const auto noSetUp = [](const auto&) {};
    const std::optional<Eigen::VectorXd> u =
        solver == AssembledSolver::Diagonal ? SolveBalance<Eigen::DiagonalPreconditioner<double>>(
                                                  balance, reference.iterations, noSetUp)
        : lattice.layers == 1
            ? SolveBalance<Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower>>(
                  balance, reference.iterations, noSetUp)
            : SolveBalance<AssembledMultigrid>(balance, reference.iterations,
                                               [&numbering](AssembledMultigrid& multigrid) {
                                                   multigrid.SetPlaces(UnknownPlaces(numbering));
                                               });
    if (!u) {
        return std::nullopt;
    }
    // Each link carries 1/M of the concentration difference per tick.
    const double exchangeRate = 1.0 / static_cast<double>(lattice.moves);
    reference.exitFlux = exchangeRate * balance.exitLinks.dot(*u);
    reference.reservoirFlux =
        exchangeRate * balance.reservoirLinks.dot(Eigen::VectorXd::Ones(u->size()) - *u);
    reference.coefficient = reference.exitFlux /
                            static_cast<double>(std::int64_t{lattice.rows} * lattice.layers) *
                            static_cast<double>(FluxLength(lattice.columns));
    reference.concentration = ConcentrationField(numbering, *u);
    return reference;
}

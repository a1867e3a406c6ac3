#include "analysis/MeanFieldReference.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <array>
#include <limits>
#include <vector>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"

namespace {

constexpr double ExchangeRate = 1.0 / 8.0;
constexpr double Tolerance = 1e-12;
constexpr int ReservoirColumn = ReservoirWidth;

struct Offset {
    int row;
    int column;
};

// The walk's eight moves, diagonals included. The balance is written over this list alone, so
// another neighbourhood is another list.
constexpr std::array<Offset, 8> Neighbours = {
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// The unknown cells, the pore cells that join reservoir and exit, numbered row by row.
struct Numbering {
    std::vector<int> number;  // per lattice cell, -1 for cells that are not unknowns
    int count = 0;
    int rows = 0;
    int columns = 0;

    int At(int row, int column) const {
        return number[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column - 1)];
    }
};

Numbering NumberCarryingCells(const CLattice& lattice, const PoreConnectivity& pores) {
    Numbering numbering;
    numbering.rows = lattice.rows;
    numbering.columns = lattice.columns;
    numbering.number.assign(
        static_cast<std::size_t>(lattice.rows) * static_cast<std::size_t>(lattice.columns), -1);
    for (int row = 1; row <= lattice.rows; ++row) {
        for (int column = ReservoirColumn + 1; column < lattice.columns; ++column) {
            if (pores.Carries(row, column)) {
                numbering.number[static_cast<std::size_t>(row - 1) *
                                     static_cast<std::size_t>(lattice.columns) +
                                 static_cast<std::size_t>(column - 1)] = numbering.count++;
            }
        }
    }
    return numbering;
}

// The balance of every unknown cell, multiplied by 8: (its open links) x u - (the unknown
// neighbours' u) = (its links to the reservoir) x 1, where a link is a neighbour in the
// reservoir column, in the exit column or among the unknowns. A pore neighbour in the specimen
// always belongs to the same cluster, so it is an unknown too.
struct Balance {
    Eigen::SparseMatrix<double> matrix;
    Eigen::VectorXd reservoirLinks;  // the load
    Eigen::VectorXd exitLinks;
};

Balance AssembleBalance(const Numbering& numbering) {
    const int count = numbering.count;
    Balance balance{Eigen::SparseMatrix<double>(count, count), Eigen::VectorXd::Zero(count),
                    Eigen::VectorXd::Zero(count)};
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<std::size_t>(count) * (Neighbours.size() + 1));
    for (int row = 1; row <= numbering.rows; ++row) {
        for (int column = ReservoirColumn + 1; column < numbering.columns; ++column) {
            const int i = numbering.At(row, column);
            if (i < 0) {
                continue;
            }
            double links = 0.0;
            for (const Offset step : Neighbours) {
                const int r = row + step.row;
                const int c = column + step.column;
                if (r < 1 || r > numbering.rows) {
                    continue;
                }
                if (c == ReservoirColumn) {
                    balance.reservoirLinks[i] += 1.0;
                } else if (c == numbering.columns) {
                    balance.exitLinks[i] += 1.0;
                } else if (const int j = numbering.At(r, c); j >= 0) {
                    entries.emplace_back(i, j, -1.0);
                } else {
                    continue;
                }
                links += 1.0;
            }
            entries.emplace_back(i, i, links);
        }
    }
    balance.matrix.setFromTriplets(entries.begin(), entries.end());
    return balance;
}

std::vector<double> ConcentrationField(const Numbering& numbering, const Eigen::VectorXd& u) {
    std::vector<double> field(numbering.number.size(), std::numeric_limits<double>::quiet_NaN());
    for (int row = 1; row <= numbering.rows; ++row) {
        for (int column = 1; column <= numbering.columns; ++column) {
            const std::size_t cell =
                static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(numbering.columns) +
                static_cast<std::size_t>(column - 1);
            if (column <= ReservoirColumn) {
                field[cell] = 1.0;
            } else if (column == numbering.columns) {
                field[cell] = 0.0;
            } else if (const int i = numbering.At(row, column); i >= 0) {
                field[cell] = u[i];
            }
        }
    }
    return field;
}

template <typename Preconditioner>
std::optional<Eigen::VectorXd> SolveBalance(const Balance& balance, int& iterations) {
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                             Preconditioner>
        solver;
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

std::optional<MeanFieldReference> SolveMeanFieldReference(const CLattice& lattice,
                                                          MeanFieldSolver solver) {
    const PoreConnectivity pores(lattice);
    if (!pores.Percolates()) {
        return std::nullopt;
    }
    const Numbering numbering = NumberCarryingCells(lattice, pores);
    const Balance balance = AssembleBalance(numbering);

    MeanFieldReference reference;
    reference.unknowns = static_cast<int>(balance.matrix.rows());
    const std::optional<Eigen::VectorXd> u =
        solver == MeanFieldSolver::Cholesky
            ? SolveBalance<Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower>>(
                  balance, reference.iterations)
            : SolveBalance<Eigen::DiagonalPreconditioner<double>>(balance, reference.iterations);
    if (!u) {
        return std::nullopt;
    }
    reference.exitFlux = ExchangeRate * balance.exitLinks.dot(*u);
    reference.reservoirFlux =
        ExchangeRate * balance.reservoirLinks.dot(Eigen::VectorXd::Ones(u->size()) - *u);
    reference.coefficient =
        reference.exitFlux / lattice.rows * static_cast<double>(lattice.columns - ReservoirColumn);
    reference.concentration = ConcentrationField(numbering, *u);
    return reference;
}

#include "analysis/MeanFieldReference.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <vector>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"

namespace {

constexpr double ExchangeRate = 1.0 / 8.0;
constexpr double Tolerance = 1e-12;
constexpr int ReservoirColumn = ReservoirWidth;

// The unknown cells, numbered row by row, and the lattice cell of each number.
struct Numbering {
    std::vector<int> number;  // per lattice cell, -1 for cells that are not unknowns
    int count = 0;
    int columns = 0;

    int At(int row, int column) const {
        return number[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column - 1)];
    }
};

Numbering NumberCarryingCells(const CLattice& lattice, const PoreConnectivity& pores) {
    Numbering numbering;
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

template <typename Visit>
void ForEachNeighbour(int row, int column, Visit visit) {
    for (int deltaRow = -1; deltaRow <= 1; ++deltaRow) {
        for (int deltaColumn = -1; deltaColumn <= 1; ++deltaColumn) {
            if (deltaRow != 0 || deltaColumn != 0) {
                visit(row + deltaRow, column + deltaColumn);
            }
        }
    }
}

}  // namespace

std::optional<MeanFieldReference> SolveMeanFieldReference(const CLattice& lattice) {
    const PoreConnectivity pores(lattice);
    if (!pores.Percolates()) {
        return std::nullopt;
    }
    const Numbering numbering = NumberCarryingCells(lattice, pores);
    const int rows = lattice.rows;
    const int columns = lattice.columns;
    const auto inside = [rows](int row) { return row >= 1 && row <= rows; };

    // Balance of each unknown cell, multiplied by 8: (its pore neighbours) x u - (the unknown
    // neighbours' u) = (its reservoir neighbours) x 1. A pore neighbour in the specimen always
    // belongs to the same cluster, so it is an unknown too.
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd load = Eigen::VectorXd::Zero(numbering.count);
    for (int row = 1; row <= rows; ++row) {
        for (int column = ReservoirColumn + 1; column < columns; ++column) {
            const int i = numbering.At(row, column);
            if (i < 0) {
                continue;
            }
            double degree = 0.0;
            ForEachNeighbour(row, column, [&](int r, int c) {
                if (!inside(r)) {
                    return;
                }
                if (c == ReservoirColumn) {
                    degree += 1.0;
                    load[i] += 1.0;
                } else if (c == columns) {
                    degree += 1.0;
                } else if (const int j = numbering.At(r, c); j >= 0) {
                    degree += 1.0;
                    entries.emplace_back(i, j, -1.0);
                }
            });
            entries.emplace_back(i, i, degree);
        }
    }
    Eigen::SparseMatrix<double> balance(numbering.count, numbering.count);
    balance.setFromTriplets(entries.begin(), entries.end());

    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper> solver;
    solver.setTolerance(Tolerance);
    solver.compute(balance);
    const Eigen::VectorXd u = solver.solve(load);
    if (solver.info() != Eigen::Success) {
        return std::nullopt;
    }

    MeanFieldReference reference;
    reference.unknowns = numbering.count;
    reference.iterations = static_cast<int>(solver.iterations());
    for (int row = 1; row <= rows; ++row) {
        ForEachNeighbour(row, columns - 1, [&](int r, int c) {
            if (inside(r) && c == columns && numbering.At(row, columns - 1) >= 0) {
                reference.exitFlux += ExchangeRate * u[numbering.At(row, columns - 1)];
            }
        });
        ForEachNeighbour(row, ReservoirColumn + 1, [&](int r, int c) {
            if (inside(r) && c == ReservoirColumn && numbering.At(row, ReservoirColumn + 1) >= 0) {
                reference.reservoirFlux +=
                    ExchangeRate * (1.0 - u[numbering.At(row, ReservoirColumn + 1)]);
            }
        });
    }
    reference.coefficient =
        reference.exitFlux / rows * static_cast<double>(columns - ReservoirColumn);
    return reference;
}

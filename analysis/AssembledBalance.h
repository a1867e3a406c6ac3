#pragma once

#include <Eigen/SparseCore>
#include <cmath>
#include <optional>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/Sides.h"
#include "core/CellPhases.h"

class CLattice;
class PoreConnectivity;

// The balance of MeanFieldReference assembled as a sparse matrix, for a plane, whose complete
// factor is cheap (SolvePlaneByCholesky), and for tests to check the matrix-free solve against.
// The unknown cells, the pore cells that join reservoir and exit, are numbered layer by layer
// and row by row.
struct Numbering {
    std::vector<int> number;  // per lattice cell, -1 for cells that are not unknowns
    int count = 0;
    int rows = 0;
    int columns = 0;
    int layers = 1;
    int moves = 8;
    Sides sides = Sides::Walls;
    // With a phase between solid and free liquid (CellPhases::HasPartial) only, else empty.
    CellPhases phases;

    std::size_t Cell(int row, int column, int layer) const {
        return (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(rows) +
                static_cast<std::size_t>(row - 1)) *
                   static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1);
    }
    int At(int row, int column, int layer) const { return number[Cell(row, column, layer)]; }
};

// phases name every specimen cell, each unknown's of a diffusivity above 0, or are empty.
Numbering NumberCarryingCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sides,
                              const CellPhases& phases = {});

// The balance of every unknown cell, multiplied by the number of moves M: (its open links) x u
// - (the unknown neighbours' u) = (its links to the reservoir) x 1, where a link is one of the
// walk's moves (core/WalkMoves.h) to a neighbour in the reservoir column, in the exit column or
// among the unknowns. A pore neighbour in the specimen always belongs to the same cluster, so
// it is an unknown too; the walls beyond the first and last row and layer refuse. Through
// phases each link weighs PhaseExchange of its two cells' diffusivities, the reservoir's and the
// exit's 1, in place of 1.
struct Balance {
    Eigen::SparseMatrix<double> matrix;
    Eigen::VectorXd reservoirLinks;  // the load
    Eigen::VectorXd exitLinks;
};

Balance AssembleBalance(const Numbering& numbering);

// The reference of the solution u of the balance, after iterations steps; its concentration
// field when asked.
MeanFieldReference ReferenceOf(const CLattice& lattice, const Numbering& numbering,
                               const Balance& balance, const Eigen::VectorXd& u, int iterations,
                               bool concentration);

// Conjugate gradients on the balance from zero to a relative residual of 1e-12, preconditioned
// by preconditioner.solve, telling progress each step; no value when they do not converge.
template <typename Preconditioner>
std::optional<Eigen::VectorXd> ConjugateGradients(const Balance& balance,
                                                  const Preconditioner& preconditioner,
                                                  const MeanFieldProgress& progress,
                                                  int& iterations) {
    constexpr double Tolerance = 1e-12;
    const Eigen::SparseMatrix<double>& a = balance.matrix;
    const Eigen::VectorXd& b = balance.reservoirLinks;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
    Eigen::VectorXd r = b;
    const double loadNorm2 = b.squaredNorm();
    const double threshold = Tolerance * Tolerance * loadNorm2;
    double residualNorm2 = loadNorm2;
    Eigen::VectorXd p = preconditioner.solve(r);
    double absNew = r.dot(p);
    const Eigen::Index maxSteps = 2 * a.cols();
    for (iterations = 0; residualNorm2 >= threshold; ++iterations) {
        if (iterations == maxSteps) {
            return std::nullopt;
        }
        if (progress) {
            progress(iterations + 1, std::sqrt(residualNorm2 / loadNorm2));
        }
        const Eigen::VectorXd q = a * p;
        const double alpha = absNew / p.dot(q);
        x += alpha * p;
        r -= alpha * q;
        residualNorm2 = r.squaredNorm();
        if (residualNorm2 < threshold) {
            break;
        }
        const Eigen::VectorXd z = preconditioner.solve(r);
        const double absOld = absNew;
        absNew = r.dot(z);
        p = z + (absNew / absOld) * p;
    }
    return x;
}

// The reference of a plane: conjugate gradients preconditioned by the sparse Cholesky factor of
// its balance (fill-reducing order), which leaves them a step or two that remove its rounding
// errors, on one thread: 1000 x 1000 in 0.6 to 1.2 s, where the matrix-free cycle takes
// hundreds of steps near the threshold.
std::optional<MeanFieldReference> SolvePlaneByCholesky(const CLattice& lattice,
                                                       const PoreConnectivity& pores,
                                                       const MeanFieldOptions& options);

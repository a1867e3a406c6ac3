/*
 * Solves the mean-field balance of a lattice through an assembled sparse matrix, as a reference
 * value for tests. The pore space is checked for percolation first, then its carrying cells are
 * numbered, and that numbering fixes the order of the matrix's unknowns and of the multigrid's
 * places alike. One template runs the conjugate gradients with whichever preconditioner the solver
 * choice and layer count select. An empty optional means either a blocked pore space or a solve
 * that gave no solution.
 */
#include "tests/analysis/AssembledReference.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <vector>

#include "analysis/AssembledBalance.h"
#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "tests/analysis/AssembledMultigrid.h"

namespace {

// The grid place of every unknown, in their order: row, column in the specimen, layer, from 0.
std::vector<AssembledMultigrid::Place> UnknownPlaces(const Numbering& numbering) {
    std::vector<AssembledMultigrid::Place> places(static_cast<std::size_t>(numbering.count));
    for (int layer = 1; layer <= numbering.layers; ++layer) {
        for (int row = 1; row <= numbering.rows; ++row) {
            for (int column = ReservoirWidth + 1; column < numbering.columns; ++column) {
                // A negative index marks a cell that is no unknown, so it gets no place.
                if (const int i = numbering.At(row, column, layer); i >= 0) {
                    // Counting from 0 makes the multigrid's halving pair cells from the specimen's
                    // corner: columns ReservoirWidth + 1 and + 2 become 0 and 1, both in block 0.
                    places[static_cast<std::size_t>(i)] = {row - 1, column - ReservoirWidth - 1,
                                                           layer - 1};
                }
            }
        }
    }
    return places;
}

// Builds a preconditioner of the balance's matrix and runs the conjugate gradients with it.
template <typename Preconditioner, typename SetUp>
std::optional<Eigen::VectorXd> SolveBalance(const Balance& balance, int& iterations,
                                            const SetUp& setUp) {
    Preconditioner preconditioner;
    // Must precede compute: the multigrid refuses a matrix whose row count differs from its number
    // of places.
    setUp(preconditioner);
    preconditioner.compute(balance.matrix);
    if (preconditioner.info() != Eigen::Success) {
        return std::nullopt;
    }
    return ConjugateGradients(balance, preconditioner, {}, iterations);
}

}  // namespace

std::optional<MeanFieldReference> SolveAssembledReference(const CLattice& lattice,
                                                          AssembledSolver solver, Sides sides,
                                                          const CellPhases& phases) {
    const PoreConnectivity pores(lattice, sides);
    if (!pores.Percolates()) {
        return std::nullopt;
    }
    const Numbering numbering = NumberCarryingCells(lattice, pores, sides, phases);
    const Balance balance = AssembleBalance(numbering);
    // The complete factor of a volume's balance fills in far more than a plane's (minutes and
    // gigabytes at 128^3): a volume takes the assembled multigrid cycle.
    const auto noSetUp = [](const auto&) {};
    int iterations = 0;
    // Diagonal is tested first, so it holds for planes and volumes alike; the layer count matters
    // only to Fast.
    const std::optional<Eigen::VectorXd> u =
        solver == AssembledSolver::Diagonal
            ? SolveBalance<Eigen::DiagonalPreconditioner<double>>(balance, iterations, noSetUp)
        : lattice.layers == 1
            ? SolveBalance<Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower>>(
                  balance, iterations, noSetUp)
            : SolveBalance<AssembledMultigrid>(balance, iterations,
                                               [&numbering](AssembledMultigrid& multigrid) {
                                                   multigrid.SetPlaces(UnknownPlaces(numbering));
                                               });
    if (!u) {
        return std::nullopt;
    }
    return ReferenceOf(lattice, numbering, balance, *u, iterations, true);
}

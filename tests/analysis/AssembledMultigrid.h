#pragma once

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <array>
#include <functional>
#include <vector>

// The solve of the mean field reference before it went matrix-free, kept to test the new one
// against: a preconditioner for Eigen's ConjugateGradient on a balance whose unknowns are cells of
// a grid: one multigrid V-cycle. Each level merges its unknowns 2 x 2 x 2 by place into the next
// one's (plain aggregation: a coarse unknown's balance is the sum of its cells' balances), down
// to CoarsestUnknowns or fewer, which the complete factor solves. Every level smooths with one
// Gauss-Seidel sweep in the order of its unknowns before the coarse correction and one in the
// reverse order after it, so that the cycle is symmetric and positive definite, as the
// conjugate gradients need. Its cost grows as the unknowns, where an incomplete Cholesky
// factor's steps grow with the lattice's length too.
class AssembledMultigrid {
  public:
    using Matrix = Eigen::SparseMatrix<double>;
    // Grid place of an unknown: row, column and layer, each counted from 0.
    using Place = std::array<int, 3>;

    static constexpr Eigen::Index CoarsestUnknowns = 4000;

    // The places of the unknowns of the matrices compute is to take, in the order of the
    // unknowns. Call it before compute.
    void SetPlaces(std::vector<Place> unknownPlaces) { places = std::move(unknownPlaces); }
    // Called before each level compute builds; an exception it throws leaves compute.
    void SetStep(std::function<void()> levelStep) { step = std::move(levelStep); }

    // Builds the levels of a symmetric positive definite matrix stored whole.
    template <typename MatrixType>
    AssembledMultigrid& compute(const MatrixType& matrix) {
        Build(Matrix(matrix));
        return *this;
    }
    // One V-cycle from zero: an approximation of the matrix's inverse times load.
    Eigen::VectorXd solve(const Eigen::VectorXd& load) const { return Cycle(0, load); }
    Eigen::ComputationInfo info() const { return status; }

  private:
    struct Level {
        Matrix matrix;
        Eigen::VectorXd inverseDiagonal;
        std::vector<int> aggregate;  // per unknown, the unknown of the next level it joins
    };

    void Build(Matrix matrix);
    Eigen::VectorXd Cycle(std::size_t level, const Eigen::VectorXd& load) const;

    std::vector<Place> places;
    std::function<void()> step;
    std::vector<Level> levels;
    Eigen::SimplicialLDLT<Matrix> coarsest;
    Eigen::ComputationInfo status = Eigen::InvalidInput;
};

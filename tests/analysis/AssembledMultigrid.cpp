#include "tests/analysis/AssembledMultigrid.h"

#include <algorithm>
#include <cstddef>

namespace {

using Matrix = AssembledMultigrid::Matrix;
using Place = AssembledMultigrid::Place;

// The unknowns of the next level: the unknowns of each 2 x 2 x 2 block of places that the
// matrix joins within the block, one for each such group (a block that a wall or solid cells cut
// in two gives two, so that no coarse unknown stands for cells that do not exchange), numbered
// in the order of their first unknown. Answers the next level's places, each its block's, and
// fills aggregate with each unknown's.
std::vector<Place> Aggregate(const Matrix& matrix, const std::vector<Place>& places,
                             std::vector<int>& aggregate) {
    const auto blockOf = [&places](Eigen::Index i) {
        const Place& place = places[static_cast<std::size_t>(i)];
        return Place{place[0] / 2, place[1] / 2, place[2] / 2};
    };
    std::vector<Place> coarse;
    aggregate.assign(places.size(), -1);
    std::vector<Eigen::Index> pending;
    for (Eigen::Index first = 0; first < matrix.rows(); ++first) {
        if (aggregate[static_cast<std::size_t>(first)] >= 0) {
            continue;
        }
        const int unknown = static_cast<int>(coarse.size());
        const Place block = blockOf(first);
        coarse.push_back(block);
        aggregate[static_cast<std::size_t>(first)] = unknown;
        pending.assign(1, first);
        while (!pending.empty()) {
            const Eigen::Index i = pending.back();
            pending.pop_back();
            for (Matrix::InnerIterator entry(matrix, i); entry; ++entry) {
                int& joined = aggregate[static_cast<std::size_t>(entry.row())];
                if (joined < 0 && blockOf(entry.row()) == block) {
                    joined = unknown;
                    pending.push_back(entry.row());
                }
            }
        }
    }
    return coarse;
}

// The Galerkin product P^T A P of the aggregation P: each entry of matrix adds into the entry of
// its row's and its column's aggregates.
Matrix CoarseMatrix(const Matrix& matrix, const std::vector<int>& aggregate, Eigen::Index size) {
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<std::size_t>(matrix.nonZeros()));
    for (Eigen::Index column = 0; column < matrix.outerSize(); ++column) {
        for (Matrix::InnerIterator entry(matrix, column); entry; ++entry) {
            entries.emplace_back(aggregate[static_cast<std::size_t>(entry.row())],
                                 aggregate[static_cast<std::size_t>(column)], entry.value());
        }
    }
    Matrix coarse(size, size);
    coarse.setFromTriplets(entries.begin(), entries.end());
    return coarse;
}

// One Gauss-Seidel sweep over the unknowns, in their order or in the reverse order. The matrix
// is symmetric, so column i is row i.
void Sweep(const Matrix& matrix, const Eigen::VectorXd& inverseDiagonal,
           const Eigen::VectorXd& load, bool forward, Eigen::VectorXd& x) {
    const int* const starts = matrix.outerIndexPtr();
    const int* const rows = matrix.innerIndexPtr();
    const double* const values = matrix.valuePtr();
    const Eigen::Index size = matrix.rows();
    for (Eigen::Index k = 0; k < size; ++k) {
        const Eigen::Index i = forward ? k : size - 1 - k;
        double sum = load[i];
        for (int p = starts[i]; p < starts[i + 1]; ++p) {
            sum -= values[p] * x[rows[p]];
        }
        // The loop took the diagonal's term too; x[i] is the value the update replaces.
        x[i] += sum * inverseDiagonal[i];
    }
}

}  // namespace

void AssembledMultigrid::Build(Matrix matrix) {
    levels.clear();
    status = Eigen::InvalidInput;
    if (static_cast<Eigen::Index>(places.size()) != matrix.rows()) {
        return;
    }
    matrix.makeCompressed();
    std::vector<Place> levelPlaces = places;
    while (matrix.rows() > CoarsestUnknowns) {
        if (step) {
            step();
        }
        Level level;
        std::vector<Place> coarsePlaces = Aggregate(matrix, levelPlaces, level.aggregate);
        const auto coarseSize = static_cast<Eigen::Index>(coarsePlaces.size());
        if (coarseSize == matrix.rows()) {
            break;
        }
        Matrix coarse = CoarseMatrix(matrix, level.aggregate, coarseSize);
        level.inverseDiagonal = matrix.diagonal().cwiseInverse();
        level.matrix = std::move(matrix);
        levels.push_back(std::move(level));
        matrix = std::move(coarse);
        levelPlaces = std::move(coarsePlaces);
    }
    coarsest.compute(matrix);
    status = coarsest.info();
}

Eigen::VectorXd AssembledMultigrid::Cycle(std::size_t index, const Eigen::VectorXd& load) const {
    if (index == levels.size()) {
        return coarsest.solve(load);
    }
    const Level& level = levels[index];
    const Eigen::Index size = level.matrix.rows();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(size);
    Sweep(level.matrix, level.inverseDiagonal, load, true, x);

    const Eigen::VectorXd residual = load - level.matrix * x;
    Eigen::VectorXd coarseLoad = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(
        index + 1 == levels.size() ? coarsest.rows() : levels[index + 1].matrix.rows()));
    for (Eigen::Index i = 0; i < size; ++i) {
        coarseLoad[level.aggregate[static_cast<std::size_t>(i)]] += residual[i];
    }
    const Eigen::VectorXd correction = Cycle(index + 1, coarseLoad);
    for (Eigen::Index i = 0; i < size; ++i) {
        x[i] += correction[level.aggregate[static_cast<std::size_t>(i)]];
    }

    Sweep(level.matrix, level.inverseDiagonal, load, false, x);
    return x;
}

/*
 * Sets up and solves the balance of concentration over the pore cells that carry flow, with the
 * reservoir held at 1 and the exit at 0. NumberCarryingCells gives each such cell an index, and
 * that index is then its matrix row, its place in both link vectors and its place in the solution
 * u. AssembleBalance fills these from the links of each cell. SolvePlaneByCholesky runs the whole
 * chain, and ReferenceOf turns u into fluxes, a coefficient and, when asked, a field. The one
 * Numbering must therefore serve every stage of a solve.
 */
#include "analysis/AssembledBalance.h"

#include <Eigen/SparseCholesky>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"

namespace {

constexpr int ReservoirColumn = ReservoirWidth;

// The diffusivity of cell (row, column, layer): 1 in the reservoir and exit columns, and
// everywhere without phases; 0 for a phase the table does not have.
double Diffusivity(const Numbering& numbering, int row, int column, int layer) {
    // The test for no phases comes first because the table is then empty, and the column tests
    // keep the index below within the specimen, the only part the table covers.
    if (numbering.phases.cells.empty() || column <= ReservoirColumn ||
        column >= numbering.columns) {
        return 1.0;
    }
    // Lines here are as long as the specimen, not the lattice: with 109 columns, the specimen
    // starting at column 9, a line holds 100 cells, so row 2, column 9, layer 1 is cell 100.
    const std::size_t cell =
        (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(numbering.rows) +
         static_cast<std::size_t>(row - 1)) *
            static_cast<std::size_t>(numbering.columns - FirstSpecimenColumn) +
        static_cast<std::size_t>(column - FirstSpecimenColumn);
    const std::uint8_t phase = numbering.phases.cells[cell];
    return phase < numbering.phases.diffusivities.size() ? numbering.phases.diffusivities[phase]
                                                         : 0.0;
}

// The links of cell (row, column, layer), unknown i, into the balance.
void AddLinks(const Numbering& numbering, int row, int column, int layer, int i,
              std::vector<Eigen::Triplet<double>>& entries, Balance& balance) {
    const double here = Diffusivity(numbering, row, column, layer);
    double links = 0.0;
    for (const Move& step : MoveTable(numbering.moves)) {
        int r = row + step.deltaRow;
        const int c = column + step.deltaColumn;
        int l = layer + step.deltaLayer;
        // Indices count from 1, so they are shifted to 0 for the remainder, and adding the size
        // keeps it from going negative: of 5 rows, row 0 becomes 5 and row 6 becomes 1.
        if (numbering.sides == Sides::Periodic) {
            r = (r - 1 + numbering.rows) % numbering.rows + 1;
            l = (l - 1 + numbering.layers) % numbering.layers + 1;
        }
        // A move refused by a wall adds nothing to the diagonal either, so no flux crosses it.
        if (r < 1 || r > numbering.rows || l < 1 || l > numbering.layers) {
            continue;
        }
        const int j = c == ReservoirColumn || c == numbering.columns ? -1 : numbering.At(r, c, l);
        // In the specimen, -1 means a cell that is not an unknown, which refuses like a wall; for
        // the two fixed columns it is only a placeholder.
        if (c != ReservoirColumn && c != numbering.columns && j < 0) {
            continue;
        }
        const double weight = PhaseExchange(here, Diffusivity(numbering, r, c, l));
        if (c == ReservoirColumn) {
            balance.reservoirLinks[i] += weight;
        } else if (c == numbering.columns) {
            balance.exitLinks[i] += weight;
        } else {
            // On a periodic side of two rows, the moves up and down reach the same neighbour and
            // give two entries, which add up. On a side of one row a move can reach the cell
            // itself, and its entry cancels its share of the diagonal.
            entries.emplace_back(i, j, -weight);
        }
        links += weight;
    }
    // The diagonal counts the links to the fixed columns too: with weights of 1, three unknown
    // neighbours and one reservoir link give 4 here, three entries of -1 and a load of 1.
    entries.emplace_back(i, i, links);
}

std::vector<double> ConcentrationField(const Numbering& numbering, const Eigen::VectorXd& u) {
    // Cells that are neither unknowns nor in a fixed column stay NaN, so they cannot be mistaken
    // for a concentration of 0.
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

}  // namespace

Numbering NumberCarryingCells(const CLattice& lattice, const PoreConnectivity& pores, Sides sides,
                              const CellPhases& phases) {
    Numbering numbering;
    numbering.sides = sides;
    numbering.rows = lattice.rows;
    numbering.columns = lattice.columns;
    numbering.layers = lattice.layers;
    numbering.moves = lattice.moves;
    // Without a partial phase the table stays empty, and Diffusivity then answers 1 for every
    // cell.
    if (phases.HasPartial()) {
        if (phases.cells.size() !=
            static_cast<std::size_t>(lattice.rows) *
                static_cast<std::size_t>(SpecimenThickness(lattice.columns)) *
                static_cast<std::size_t>(lattice.layers)) {
            throw std::invalid_argument("a reference's phases must name every specimen cell");
        }
        numbering.phases = phases;
    }
    numbering.number.assign(static_cast<std::size_t>(lattice.rows) *
                                static_cast<std::size_t>(lattice.columns) *
                                static_cast<std::size_t>(lattice.layers),
                            -1);
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = ReservoirColumn + 1; column < lattice.columns; ++column) {
                if (pores.Carries(row, column, layer)) {
                    numbering.number[numbering.Cell(row, column, layer)] = numbering.count++;
                    // Written as a negation so that a NaN diffusivity is rejected as well. It
                    // needs the phases copied above.
                    if (!(Diffusivity(numbering, row, column, layer) > 0.0)) {
                        throw std::invalid_argument(
                            "a pore cell of a reference is of a solid or unknown phase");
                    }
                }
            }
        }
    }
    return numbering;
}

Balance AssembleBalance(const Numbering& numbering) {
    const int count = numbering.count;
    Balance balance{Eigen::SparseMatrix<double>(count, count), Eigen::VectorXd::Zero(count),
                    Eigen::VectorXd::Zero(count)};
    std::vector<Eigen::Triplet<double>> entries;
    // At most one entry for each move and one for the diagonal: 9 per unknown with 8 moves.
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
    // Entries at the same place are summed, which AddLinks relies on.
    balance.matrix.setFromTriplets(entries.begin(), entries.end());
    return balance;
}

MeanFieldReference ReferenceOf(const CLattice& lattice, const Numbering& numbering,
                               const Balance& balance, const Eigen::VectorXd& u, int iterations,
                               bool concentration) {
    MeanFieldReference reference;
    reference.unknowns = numbering.count;
    reference.iterations = iterations;
    // Each link carries 1/M of the concentration difference per tick.
    const double exchangeRate = 1.0 / static_cast<double>(lattice.moves);
    reference.exitFlux = exchangeRate * balance.exitLinks.dot(u);
    // The drop along a reservoir link is 1 - u, along an exit link u - 0. Summed over all cells
    // the inner links cancel, so the two fluxes agree up to the error left in u.
    reference.reservoirFlux =
        exchangeRate * balance.reservoirLinks.dot(Eigen::VectorXd::Ones(u.size()) - u);
    // Flux per cell of cross-section, times the length. The product of rows and layers is taken in
    // 64 bits, as it could overflow an int.
    reference.coefficient = reference.exitFlux /
                            static_cast<double>(std::int64_t{lattice.rows} * lattice.layers) *
                            static_cast<double>(FluxLength(lattice.columns));
    if (concentration) {
        reference.concentration = ConcentrationField(numbering, u);
    }
    return reference;
}

std::optional<MeanFieldReference> SolvePlaneByCholesky(const CLattice& lattice,
                                                       const PoreConnectivity& pores,
                                                       const MeanFieldOptions& options) {
    const Numbering numbering = NumberCarryingCells(lattice, pores, options.sides, options.phases);
    const Balance balance = AssembleBalance(numbering);
    // Reported before the factorization, which itself reports nothing; 1 is the relative residual
    // of the zero start.
    if (options.progress) {
        options.progress(0, 1.0);
    }
    // Only the lower triangle is read, which suffices because each link between unknowns is
    // entered from both of its ends.
    const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower> factor(balance.matrix);
    if (factor.info() != Eigen::Success) {
        return std::nullopt;
    }
    int iterations = 0;
    // Sets iterations by reference, for ReferenceOf to record.
    const std::optional<Eigen::VectorXd> u =
        ConjugateGradients(balance, factor, options.progress, iterations);
    if (!u) {
        return std::nullopt;
    }
    return ReferenceOf(lattice, numbering, balance, *u, iterations, options.concentration);
}

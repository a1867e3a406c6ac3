#include "analysis/MeanFieldReference.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>

#include "analysis/AssembledBalance.h"
#include "analysis/ClusterCells.h"
#include "analysis/MultigridPreconditioner.h"
#include "analysis/PoreConnectivity.h"
#include "analysis/SlabExchange.h"
#include "analysis/WorkerPool.h"
#include "core/Lattice.h"

namespace {

constexpr double Tolerance = 1e-12;

void Report(const MeanFieldProgress& progress, int step, double residual) {
    if (progress) {
        progress(step, residual);
    }
}

// Tells progress, every process at once: once one of them threw, each stops, with its own
// exception or SharedSolveStopped.
void AgreedReport(const MeanFieldProgress& progress, SlabExchange& exchange, int step,
                  double residual) {
    if (exchange.Ranks() == 1) {
        Report(progress, step, residual);
        return;
    }
    std::exception_ptr stopped;
    try {
        Report(progress, step, residual);
    } catch (...) {
        stopped = std::current_exception();
    }
    if (exchange.Any(stopped != nullptr)) {
        if (stopped) {
            std::rethrow_exception(stopped);
        }
        throw SharedSolveStopped{};
    }
}

// Each own line's sum of f(number) over its unknowns, into sums.
template <typename Term>
void LineSums(WorkerPool& pool, const ClusterCells& cells, std::vector<double>& sums,
              const Term& term) {
    const std::size_t own = cells.FirstOwnLine();
    pool.ForEach(cells.EndOwnLine() - own, [&](std::size_t first, std::size_t last) {
        for (std::size_t line = own + first; line < own + last; ++line) {
            double sum = 0.0;
            for (std::int64_t i = cells.LineStart(line); i < cells.LineEnd(line); ++i) {
                sum += term(i);
            }
            sums[line] = sum;
        }
    });
}

// The sum of the own lines' sums, in the order of the lines of the whole volume.
double OwnSum(const ClusterCells& cells, const std::vector<double>& sums) {
    return cells.Processes().SumInOrder([&](double sum) {
        for (std::size_t line = cells.FirstOwnLine(); line < cells.EndOwnLine(); ++line) {
            sum += sums[line];
        }
        return sum;
    });
}

// Of each line, the reservoir (deltaColumn -1) or exit (+1) links' weight of its unknown in the
// first (last) column times v there; the flux through that side is their sum over M.
double SideSum(const ClusterCells& cells, int deltaColumn, const double* v) {
    const int column = deltaColumn < 0 ? 0 : cells.Width() - 1;
    return cells.Processes().SumInOrder([&](double sum) {
        for (std::size_t line = cells.FirstOwnLine(); line < cells.EndOwnLine(); ++line) {
            if (cells.Has(line, column)) {
                const std::int64_t number = cells.Number(line, column);
                sum += cells.SideWeight(line, number, deltaColumn) * v[number];
            }
        }
        return sum;
    });
}

// Of the own layers.
std::vector<double> ConcentrationField(const CLattice& lattice, const ClusterCells& cells,
                                       const std::vector<double>& u) {
    const std::size_t own = cells.FirstOwnLine();
    const std::size_t lines = cells.EndOwnLine() - own;
    std::vector<double> field(lines * static_cast<std::size_t>(lattice.columns),
                              std::numeric_limits<double>::quiet_NaN());
    for (std::size_t line = own; line < own + lines; ++line) {
        double* const row = field.data() + (line - own) * static_cast<std::size_t>(lattice.columns);
        std::fill(row, row + FirstSpecimenColumn - 1, 1.0);
        row[lattice.columns - 1] = 0.0;
        cells.ForEachCell(line, true, [&](int column, std::int64_t number) {
            row[FirstSpecimenColumn - 1 + column] = u[static_cast<std::size_t>(number)];
        });
    }
    return field;
}

}  // namespace

// The vectors over the unknowns: the residual r, the direction p and one that holds A p and
// then the preconditioned residual, 8 bytes each a cell; the solution itself only for the
// concentration, as the fluxes are sums over it that each step's update carries along.
std::optional<MeanFieldReference> SolveMeanFieldReference(const CLattice& lattice,
                                                          const MeanFieldOptions& options) {
    if (lattice.layers > 1) {
        return SolveMatrixFreeReference(lattice, options);
    }
    Report(options.progress, 0, 1.0);
    const PoreConnectivity pores(lattice, options.sides, options.jobs);
    if (!pores.Percolates()) {
        return std::nullopt;
    }
    return SolvePlaneByCholesky(lattice, pores, options);
}

std::optional<MeanFieldReference> SolveMatrixFreeReference(const CLattice& lattice,
                                                           const MeanFieldOptions& options) {
    SoleProcess alone;
    SlabExchange& exchange = options.exchange != nullptr ? *options.exchange : alone;
    const SlabPlan* const slabs = options.slabs;
    const auto report = [&](int step, double residual) {
        AgreedReport(options.progress, exchange, step, residual);
    };
    report(0, 1.0);
    WorkerPool pool(options.jobs);
    std::unique_ptr<ClusterCells> cells;
    {
        const PoreConnectivity pores(lattice, options.sides, options.jobs);
        if (!pores.Percolates()) {
            return std::nullopt;
        }
        report(0, 1.0);
        if (slabs != nullptr) {
            const LayerWindow window = slabs->Window(exchange.Rank(), 0);
            cells = std::make_unique<ClusterCells>(lattice, pores, options.sides, pool,
                                                   options.phases, &window, &exchange);
        } else {
            cells =
                std::make_unique<ClusterCells>(lattice, pores, options.sides, pool, options.phases);
        }
    }
    report(0, 1.0);
    MultigridPreconditioner multigrid(
        *cells, pool, [&report] { report(0, 1.0); }, slabs);

    const auto count = static_cast<std::size_t>(cells->Count());
    // One value past the last unknown, which ClusterCells::Exchange reads.
    std::vector<double> residual(count + 1, 0.0);
    std::vector<double> direction(count + 1, 0.0);
    std::vector<double> product(count + 1, 0.0);
    std::vector<double> solution(options.concentration ? count : 0);
    std::vector<double> sums(cells->Lines());
    double* const r = residual.data();
    double* const p = direction.data();
    double* const q = product.data();
    double* const u = solution.data();
    const std::size_t own = cells->FirstOwnLine();
    pool.ForEach(cells->EndOwnLine() - own, [&](std::size_t first, std::size_t last) {
        for (std::size_t line = own + first; line < own + last; ++line) {
            if (cells->Has(line, 0)) {
                const std::int64_t number = cells->Number(line, 0);
                r[number] = cells->SideWeight(line, number, -1);
            }
        }
    });
    LineSums(pool, *cells, sums, [&](std::int64_t i) { return r[i]; });
    const double reservoirLinks = OwnSum(*cells, sums);

    LineSums(pool, *cells, sums, [&](std::int64_t i) { return r[i] * r[i]; });
    const double loadNorm2 = OwnSum(*cells, sums);
    const double threshold = Tolerance * Tolerance * loadNorm2;
    double residualNorm2 = loadNorm2;
    // The fluxes' sums over the solution, b . u and e . u for the reservoir and exit links.
    double reservoirSum = 0.0;
    double exitSum = 0.0;

    const std::int64_t unknowns =
        exchange.Total(cells->LineStart(cells->EndOwnLine()) - cells->LineStart(own));
    multigrid.Apply(r, p);
    LineSums(pool, *cells, sums, [&](std::int64_t i) { return r[i] * p[i]; });
    double absNew = OwnSum(*cells, sums);
    const int maxSteps = static_cast<int>(std::min<std::int64_t>(2 * unknowns, 1 << 30));
    int step = 0;
    bool converged = residualNorm2 < threshold;
    while (!converged && step < maxSteps) {
        report(step + 1, std::sqrt(residualNorm2 / loadNorm2));
        cells->Apply(pool, p, q, sums);
        const double alpha = absNew / OwnSum(*cells, sums);
        reservoirSum += alpha * SideSum(*cells, -1, p);
        exitSum += alpha * SideSum(*cells, +1, p);
        LineSums(pool, *cells, sums, [&](std::int64_t i) {
            if (u != nullptr) {
                u[i] += alpha * p[i];
            }
            r[i] -= alpha * q[i];
            return r[i] * r[i];
        });
        residualNorm2 = OwnSum(*cells, sums);
        if (residualNorm2 < threshold) {
            converged = true;
            break;
        }
        multigrid.Apply(r, q);
        const double absOld = absNew;
        LineSums(pool, *cells, sums, [&](std::int64_t i) { return r[i] * q[i]; });
        absNew = OwnSum(*cells, sums);
        const double beta = absNew / absOld;
        // The halos too, which so hold the new direction without a message.
        pool.ForEach(cells->Lines(), [&](std::size_t first, std::size_t last) {
            for (std::int64_t i = cells->LineStart(first); i < cells->LineStart(last); ++i) {
                p[i] = q[i] + beta * p[i];
            }
        });
        ++step;
    }
    if (!converged) {
        return std::nullopt;
    }

    MeanFieldReference reference;
    reference.unknowns = unknowns;
    reference.iterations = step;
    // Each link carries 1/M of the concentration difference per tick, times its weight.
    const double exchangeRate = 1.0 / static_cast<double>(lattice.moves);
    reference.exitFlux = exchangeRate * exitSum;
    reference.reservoirFlux = exchangeRate * (reservoirLinks - reservoirSum);
    reference.coefficient = reference.exitFlux /
                            static_cast<double>(std::int64_t{lattice.rows} * cells->Layers()) *
                            static_cast<double>(FluxLength(lattice.columns));
    if (options.concentration) {
        reference.concentration = ConcentrationField(lattice, *cells, solution);
    }
    return reference;
}

#pragma once

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "analysis/ClusterCells.h"

class WorkerPool;

// A preconditioner for conjugate gradients on the balance of ClusterCells: one multigrid
// V-cycle, built from the lattice's geometry alone. Each coarse grid merges the cells of the
// one above 2 x 2 x 2 (2 x 2 on a plane) by place; a coarse cell's balance is the sum of its
// cells' (plain aggregation, the Galerkin product), which leaves a balance of the same moves
// whose links are the summed weights of the links between merged cells: counts of links, or
// with phases (ClusterCells::Weighted) sums of their exchanges, so that a coarse link between
// blocks of pore carries the pore's conductance and one across gel the gel's, and the coarse
// correction still follows the fine balance at high contrast. A coarse grid is stored whole, a
// float a cell for its diagonal, for each forward move's link weight, for its correction and
// for its load (counts below 2^24 are exact in a float); the finest coarse grid of CoarsestCells
// or fewer is solved by its complete factor. Every grid is smoothed by one Gauss-Seidel sweep
// in line colours (LineColour) before the coarse correction and one in reverse after it, so
// that the cycle is symmetric and positive definite and does not depend on the threads.
//
// Shared between processes (SlabPlan), the first SlabPlan::DistributedLevels() coarse grids are
// split as the cells are, each process building, smoothing and restricting to its own layers
// and holding a halo layer each side; the next grid is built and loaded in parts and gathered
// whole, and from there every process cycles on the same values, so that the cycle gives every
// process the bits of the one-process cycle.
class MultigridPreconditioner {
  public:
    static constexpr std::size_t CoarsestCells = 4000;

    // levelBuilt is called after each grid is built; an exception it throws leaves the
    // constructor. slabs, shared between processes only, is the plan cells are shared by.
    MultigridPreconditioner(const ClusterCells& cells, WorkerPool& pool,
                            const std::function<void()>& levelBuilt,
                            const SlabPlan* slabs = nullptr);

    // z = one V-cycle from zero applied to r, both over the unknowns of cells.
    void Apply(const double* r, double* z);
    // The bytes its grids hold.
    std::size_t Bytes() const;

  private:
    // A grid's cells, a float each, are those of the layers its window holds; a process
    // builds, restricts to and smooths its own layers, [ownFirst, ownLast), the whole grid's
    // when every process works it whole.
    struct Grid {
        int rows = 0;
        int width = 0;
        LayerWindow window;
        int ownFirst = 0;
        int ownLast = 0;
        // Built and loaded by parts, then gathered whole on every process.
        bool gathered = false;
        std::vector<float> diagonal;
        std::vector<std::vector<float>> links;  // per forward move, each cell's
        std::vector<float> correction;
        std::vector<float> load;

        int Layers() const { return window.layers; }
        std::size_t Cells() const { return diagonal.size(); }
        std::size_t Lines() const { return LineIndex(0, window.Slots(), rows); }
        std::size_t Index(int row, int column, int layer) const {
            return CellIndex(row, column, window.SlotOf(layer), rows, width);
        }
        // The rows of the own layers, in order of layer then row: (row, layer) of a line.
        std::size_t OwnLines() const { return LineIndex(0, ownLast - ownFirst, rows); }
        int OwnRow(std::size_t line) const {
            return static_cast<int>(line % static_cast<std::size_t>(rows));
        }
        int OwnLayer(std::size_t line) const {
            return ownFirst + static_cast<int>(line / static_cast<std::size_t>(rows));
        }
    };
    struct CoarseLink {
        float weight;
        std::size_t index;
        int row, column, layer;
        bool rowWrapped, layerWrapped;
        const Move& move;  // from the cell, forward or backward
    };

    // The links of one line of a grid: per forward move, and per move back, the start of the
    // line it reaches (none beyond a wall), its change of column and whose link counts to read.
    struct LineLinks {
        std::size_t count = 0;
        std::array<std::size_t, 26> reached{};
        std::array<int, 26> deltaColumn{};
        std::array<const float*, 26> weights{};
        std::array<bool, 26> forward{};
    };
    LineLinks LinksOf(const Grid& grid, int row, int layer) const;
    // Sum of link count x v over the links of the cell here in column of a line.
    static float Exchange(const Grid& grid, const LineLinks& line, int column, std::size_t here,
                          const float* v);

    // The grid of a level (1 the first coarse one) of the plan's sizes, as this process holds
    // it.
    Grid CoarseGrid(int rows, int width, int level) const;
    // Hands the values of a grid's own first and last layer to the processes whose halo they
    // are, and takes theirs; gathers a grid built or loaded by parts whole.
    void ShareHalo(const Grid& grid, std::vector<float>& values) const;
    void Gather(const Grid& grid, std::vector<float>& values) const;
    void Built(Grid& grid) const;
    void BuildFirst(Grid& grid) const;
    void BuildNext(const Grid& fine, Grid& coarse) const;
    template <typename Visit>
    void ForEachLink(const Grid& grid, int row, int column, int layer, Visit&& visit) const;
    int ForwardIndex(int deltaRow, int deltaColumn, int deltaLayer) const;
    // Adds weight to the coarse balance at i for a link by move from fine cell (row, column,
    // layer) to the cell link names: to the diagonal of a link within the coarse cell (where
    // it cancels), to the forward link it becomes otherwise; a backward one is its neighbour's.
    template <typename FineLink>
    void AddCoarseLink(Grid& coarse, std::size_t i, int row, int column, int layer,
                       const Move& move, const FineLink& link, float weight) const;
    int ParentLayer(int layer) const { return volume ? layer / 2 : 0; }
    // Calls visit(row, layer) for every line a grid holds, halos included.
    template <typename Visit>
    void ForEachHeldLine(const Grid& grid, Visit&& visit) const;

    void Smooth(Grid& grid, bool forward);
    void SmoothLine(Grid& grid, int row, int layer, bool forward) const;
    void Restrict(const double* r, const double* z);
    void Restrict(const Grid& fine, Grid& coarse);
    void Cycle(std::size_t level);

    const ClusterCells& cells;
    WorkerPool& pool;
    const SlabPlan* plan;
    bool volume = false;
    std::vector<Move> forwardMoves;
    std::vector<Move> backwardMoves;
    std::vector<int> forwardIndex;  // of (dl + 1) * 9 + (dr + 1) * 3 + (dc + 1), or -1
    std::vector<Grid> grids;        // coarse grids, the first from cells
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> coarsest;
};

#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "analysis/Sides.h"
#include "core/CellPhases.h"

class CLattice;
class SlabExchange;
class SlabPlan;

// The steady state of the walk's mean-field equation on one lattice's pore space: each pore
// cell exchanges with each pore neighbour among its M moves at rate 1/M per tick, solid cells
// and the walls refuse (with periodic sides the first and last rows, and layers, are
// neighbours), reservoir column 8 is held at concentration 1 and exit column C at 0. Through
// phases (MeanFieldOptions::phases) two neighbours of relative diffusivities a and b exchange at
// rate (1/M) 2ab / (a + b) (PhaseExchange), the reservoir and exit columns being free liquid of
// diffusivity 1; the coefficient stays the free liquid's units, cells^2 per tick.
struct MeanFieldReference {
    // Ions per tick into the exit column at concentration 1; the equation is linear, so at
    // concentration c the flux is c times this.
    double exitFlux = 0.0;
    // Ions per tick out of the reservoir column; equal to exitFlux once solved.
    double reservoirFlux = 0.0;
    // exitFlux / (R x L) x (C - 8), in cells^2 per tick: the coefficient the flux relation
    // gives.
    double coefficient = 0.0;
    long long unknowns = 0;
    int iterations = 0;
    // Asked for only (MeanFieldOptions::concentration), else empty: the steady concentration of
    // every lattice cell, R x C x L values, layer 1 first, row 1 first within a layer and column
    // 1 first within a row: 1 in the reservoir, 0 in the exit column, NaN on the cells that
    // carry no flux (solid cells, pore cells cut off from reservoir or exit). Shared between
    // processes, the layers a process owns only.
    std::vector<double> concentration;
};

// Called between the stages of a solve (step 0) and before every step of its conjugate
// gradients with the step's number and the relative residual it starts from, a fraction of a
// second apart on the largest lattices; an exception it throws stops the solve and leaves
// SolveMeanFieldReference. Shared between processes, every process stops at the same step once
// one of them threw: that one with its own exception, the others with SharedSolveStopped.
using MeanFieldProgress = std::function<void(int step, double residual)>;
struct SharedSolveStopped {};

struct MeanFieldOptions {
    int jobs = 1;  // threads; the coefficient is the same, bit for bit, for any number
    Sides sides = Sides::Walls;
    bool concentration = false;  // fill MeanFieldReference::concentration
    // The specimen cells' phases; every pore cell's diffusivity must be above 0. Empty, or of
    // diffusivities 0 and 1 alone: every pore cell is free liquid, and the solve is the same,
    // bit for bit, as without phases.
    CellPhases phases;
    MeanFieldProgress progress;
    // Shared between processes: the plan of their layers, and the exchange between them. The
    // lattice (and phases) are then this process's window of layers (SlabPlan::Window of its
    // rank, level 0), and every process gets the one-process coefficient, bit for bit.
    const SlabPlan* slabs = nullptr;
    SlabExchange* exchange = nullptr;
};

// Solves the steady state by conjugate gradients over the pore cells that join reservoir and
// exit, to a relative residual of 1e-12: a plane's preconditioned by the sparse Cholesky factor
// of its assembled balance (analysis/AssembledBalance.h), which takes a step or two, a volume's
// by SolveMatrixFreeReference. No value when the pore space does not percolate, or when the
// solver does not converge.
std::optional<MeanFieldReference> SolveMeanFieldReference(const CLattice& lattice,
                                                          const MeanFieldOptions& options = {});

// The same without a matrix, on any lattice: each exchange is derived from the lattice as a step
// needs it, the vectors hold only the unknowns, and a multigrid cycle built from the lattice's
// geometry (analysis/MultigridPreconditioner.h) preconditions, on options.jobs threads.
std::optional<MeanFieldReference> SolveMatrixFreeReference(const CLattice& lattice,
                                                           const MeanFieldOptions& options = {});

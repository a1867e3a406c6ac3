#pragma once

#include <optional>

#include "analysis/MeanFieldReference.h"
#include "analysis/Sides.h"

class CLattice;

// The mean-field reference as it was solved before it went matrix-free, the oracle the
// matrix-free solve is tested against: the balance assembled as an Eigen sparse matrix, solved
// by conjugate gradients to a relative residual of 1e-12. Fast: preconditioned on a plane by
// the sparse Cholesky factor, on a volume by the assembled multigrid cycle
// (tests/analysis/AssembledMultigrid.h); Diagonal: by the diagonal alone. Fills the
// concentration too. No value when the pore space does not percolate. Through phases as
// MeanFieldOptions::phases.
enum class AssembledSolver { Fast, Diagonal };

std::optional<MeanFieldReference> SolveAssembledReference(
    const CLattice& lattice, AssembledSolver solver = AssembledSolver::Fast,
    Sides sides = Sides::Walls, const CellPhases& phases = {});

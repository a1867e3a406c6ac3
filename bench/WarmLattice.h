#pragma once

#include "core/Lattice.h"
#include "core/SimSettings.h"

// The default settings with the given lattice size.
SimSettings BenchSettings(int rows, int columns);

// A lattice of that size, seeded with seed 1 and ticked for its whole expected run (expected
// samples x 30 ticks, walk generator from state 1, as quellane-batch --seed 1 does): by then
// the ion count has stopped growing and the curve is complete. Built once per size.
const CLattice& WarmLattice(int rows, int columns);

// The tick number that follows the warm-up of lattice.
int TicksAfterWarmUp(const CLattice& lattice);

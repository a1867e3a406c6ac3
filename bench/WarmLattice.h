#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/Lattice.h"
#include "core/SimSettings.h"

// The benchmarks' runs: the default settings with the given lattice size, run for the whole
// expected run from seed 1 (lattice and walk), as quellane-batch --seed 1 does. A lattice of
// 1000 x 1000 would take days at the default porosity: it runs at porosity 60 for 20,000 ticks.

// The settings of the run at that size.
SimSettings BenchSettings(int rows, int columns);

// The default settings on a size^3 volume with moves moves: the volume benchmarks' settings.
SimSettings VolumeSettings(int size, int moves);

// The ticks of the whole run at that size.
int BenchTicks(int rows, int columns);

// A lattice of that size after its whole run: by then the ion count has stopped growing and the
// curve is complete (at 1000 x 1000, the ion front is well inside the specimen). Built once per
// size.
const CLattice& WarmLattice(int rows, int columns);

// The lattice's ion list, in its order.
std::vector<ParticlePos> IonList(const CLattice& lattice);

// The phase of every specimen cell of the lattice, for a walk through three: solid 0, and each
// pore cell free pore (1) or gel (2, of ThreeDiffusivities), one in two at random.
std::vector<std::uint8_t> ThreePhaseCells(const CLattice& lattice);
inline constexpr double ThreeDiffusivities[] = {0.0, 1.0, 0.0025};

// Seconds per ion, from the total number of ions handled (or ion-steps made) over all
// iterations.
benchmark::Counter PerIon(double ions);

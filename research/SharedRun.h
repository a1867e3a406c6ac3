#pragma once

#include <optional>
#include <string>

#include "analysis/SlabPlan.h"
#include "core/SimSettings.h"
#include "research/RunOptions.h"

class SlabExchange;

// A research run whose every volume is shared between the ranks of an MPI job
// (RunOptions::ranks), each holding a slab of its layers (analysis/SlabPlan.h).

// Why the options cannot run over their ranks, or "": a plain run, merge and generate, the
// breakthrough walk, planes, --generate, --subvolumes and --point are not shared, and every
// lattice needs two layers a rank. A specimen's layers are checked once it is read (the
// options' specimen and axes).
std::string SharedRunRefusal(const RunOptions& options);

// The plan of a lattice of settings over ranks processes; none when it cannot be shared so.
std::optional<SlabPlan> LatticeSlabs(const SimSettings& settings, Sides sides, int ranks);

// The layers of one rank's share of a lattice, halos included: the most any rank holds, which
// its memory plan counts.
int MostSlots(const SimSettings& settings, Sides sides, int ranks);

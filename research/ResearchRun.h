#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/SlabPlan.h"
#include "core/Lattice.h"
#include "core/SimSettings.h"
#include "research/FieldQuantities.h"
#include "research/LatticeField.h"
#include "research/ReplicaSeeds.h"
#include "research/RunOptions.h"
#include "research/Subvolumes.h"
#include "research/Sweep.h"

class SlabExchange;

// What every point of a research run shares: fixed by the options, and read back by merge.
struct ResearchPlan {
    SimSettings base;  // the settings of every point, the swept one aside
    std::optional<Sweep> sweep;
    std::uint32_t seed = 0;
    int replicas = 1;
    std::optional<std::int64_t> ticks;  // none: auto, from each point's expected run length
    EstimateWindow window;
    bool reference = false;
    // The image of a run on a specimen, "" for random lattices; and the specimen itself, to run
    // (a plan read back from JSON has the path alone).
    std::string specimenPath;
    std::shared_ptr<const Specimen> specimen;
    // Shared between ranks: specimen is this rank's window of the specimen's layers.
    std::optional<LayerWindow> specimenWindow;
    // The specimen's phases, with --phases; empty for pore and solid alone.
    std::vector<Phase> phases;
    std::string version;  // of the program that ran it
    // Physical units, when asked for: the cell's side in metres, the free diffusivity in m² / s.
    std::optional<double> cellSize;
    double freeDiffusivity = ChlorideFreeDiffusivity;
    // The replica (from 0) whose field --field asked for; none without --field.
    std::optional<int> fieldReplica;
    // --direction all: the specimen along each axis, x first (a plan read back from JSON has
    // the axes alone); empty for the one direction of the run.
    std::vector<AxisSpecimen> axes;
    // The faces parallel to the flow for the percolation check and the reference, and the
    // tracers'.
    Sides sides = Sides::Walls;
    WalkKind walk = WalkKind::Breakthrough;
    std::int64_t walkers = 0;  // of each replica, with WalkKind::Tracer
    int subvolumes = 0;        // --subvolumes, on a specimen with its reference; 0 without
    // --generate: each replica's microstructure, drawn from its lattice seed (GeneratedFor).
    std::optional<GeneratorRequest> generator;
    // The ranks of an MPI job that share each lattice, each counting its slab of the layers
    // (research/SharedRun.h); none for this process alone.
    SlabExchange* exchange = nullptr;

    int PointCount() const { return ::PointCount(sweep); }
    // Whether more than one rank shares each lattice.
    bool Shared() const;
    // Whether every replica of a point runs on one lattice, the specimen's: then the lattice's
    // values (its percolation, porosities and reference) are one measurement, not a sample.
    bool OneLattice() const { return !specimenPath.empty(); }
    // The seeds of a replica; on a specimen every replica has the run's seed as its lattice
    // seed, so that all of them start from one lattice and vary the walk only.
    ReplicaSeeds Seeds(const SimSettings& settings, int replica) const;
    SimSettings Settings(int point) const { return PointSettings(base, sweep, point); }
    // The ticks of point: --ticks, or the first length auto tries.
    std::int64_t Ticks(int point) const;
};

// The program's version, as --version gives it.
const char* ProgramVersion();

// The plan the options describe, with seed as the base seed.
ResearchPlan PlanFromOptions(const RunOptions& options, std::uint32_t seed);

// One replica: its seeds, whether its pore space percolates, and what its run gave. A replica
// that does not percolate is not ticked and has no estimate.
struct ReplicaOutcome {
    ReplicaSeeds seeds;
    bool percolates = false;
    std::int64_t ticks = 0;
    std::int64_t exits = 0;
    bool steady = false;  // its window met the steady-state criterion
    // Pore fractions of its specimen columns; every replica has them, percolating or not.
    std::optional<double> realisedPorosity;
    std::optional<double> connectedPorosity;
    std::vector<PhaseFraction> phaseFractions;  // on a specimen of phases, of each
    std::optional<double> running;              // the program's own estimate after the last tick
    std::optional<double> flux;                 // steady-state flux estimate
    std::optional<double> timeLag;              // time-lag estimate
    std::optional<double> concentration;        // mean ion density of column 8 over the window
    std::optional<double> reference;            // mean-field reference coefficient
    // A tracer walk's, along each axis of its lattice (columns, rows, then layers on a volume):
    // the diffusivity of each group of walkers over the second half of the walk, and the mean
    // squared displacement of every walker at each sample tick (TracerSampleTicks of ticks).
    std::vector<std::vector<double>> tracerGroups;
    std::vector<std::vector<double>> tracerSquaredShifts;
    bool operator==(const ReplicaOutcome&) const = default;
};

// The specimen crossed along one axis (--direction all): whether it percolates that way, the
// fraction of its cells that carry the flow, and its reference coefficient.
struct AxisOutcome {
    FlowDirection axis = FlowDirection::X;
    bool percolates = false;
    double connectedPorosity = 0.0;
    std::optional<double> reference;
    bool operator==(const AxisOutcome&) const = default;
};

struct ResearchPoint {
    int index = 0;
    SimSettings settings;
    std::int64_t ticks = 0;
    std::vector<ReplicaOutcome> replicas;
    // The field of the plan's field replica: its phase, and its occupancy and concentration
    // when it was ticked and its reference solved.
    std::optional<LatticeField> field;
    // Along each axis of the plan's, in its order (ResearchPlan::axes).
    std::vector<AxisOutcome> axes;
    // With --subvolumes: the specimen's blocks and growing boxes, each its own lattice.
    std::optional<SubvolumeSurvey> subvolumes;
    // Of each phase of the plan's, those of its one lattice.
    std::vector<PhaseFraction> phaseFractions;
};

// Called with the ticks done of all ticks to run, and the points done. A replica that does not
// percolate runs no tick: its ticks leave the total once it is found out.
struct ResearchProgress {
    std::int64_t ticksDone = 0;
    std::int64_t ticksTotal = 0;
    int pointsDone = 0;
    int points = 0;
    int replicasDone = 0;
    int replicas = 0;  // of all points together
    // The step and relative residual a reference's solve has reached, the last one told; step 0
    // while none has started.
    int solveStep = 0;
    double solveResidual = 0.0;
};
using ResearchProgressCallback = std::function<void(const ResearchProgress&)>;

// The generator's request for a replica of the plan at settings: its size (rows, specimen
// columns, layers), its porosity and latticeSeed as its seed, on threads threads.
GeneratorRequest GeneratedFor(const GeneratorRequest& generator, const SimSettings& settings,
                              std::uint32_t latticeSeed, int threads);

// A replica's lattice, seeded from latticeSeed (on the plan's specimen, if it has one), and
// whether its pore space percolates, found on threads threads. The sample array gets room for
// ticks ticks only when it does: a replica that is never ticked allocates none.
struct ReplicaLattice {
    CLattice lattice;
    bool percolates = false;
    Porosities porosities;
    std::vector<PhaseFraction> phaseFractions;
    // The specimen the lattice holds: the plan's, the one the plan's generator drew for the
    // replica, or none on a random lattice.
    std::shared_ptr<const Specimen> specimen;
    // When the plan's ranks share the lattice (ResearchPlan::Shared): lattice and specimen are
    // the rank's window of its layers, of the plan of slabs; whole is the whole lattice, which
    // a tracer walk needs.
    std::optional<LayerWindow> window;
    std::optional<SlabPlan> slabs;
    std::optional<CLattice> whole;
};
ReplicaLattice SeedReplicaLattice(const ResearchPlan& plan, const SimSettings& settings,
                                  std::int64_t ticks, std::uint32_t latticeSeed, int threads = 1);

// What a replica tells as it runs: ticked the ticks run now and then, extended the ticks that
// auto adds to its run.
struct ReplicaReports {
    std::function<void(std::int64_t ticks)> ticked;
    std::function<void(std::int64_t ticks)> extended;
    // A reference's solve before each step: the step and its relative residual.
    std::function<void(int step, double residual)> solving;
};

// Seeds, checks and ticks one replica on the calling thread, for the plan's run length, its
// percolation check and reference on threads threads (the walk takes one); fills
// field, when given, with the replica's phase, its occupancy over the window it is estimated
// from and its reference's concentration. On one lattice (ResearchPlan::OneLattice) it leaves
// the reference out: RunResearch solves it once for the point.
ReplicaOutcome RunReplica(const ResearchPlan& plan, const SimSettings& settings, int replica,
                          const ReplicaReports& reports, LatticeField* field = nullptr,
                          int threads = 1);

// Runs every replica of the given points on up to jobs threads, the costliest first, and
// answers the points in the order given; on one lattice, solves each point's reference once and
// gives it to every replica (and to the field). The results do not depend on jobs. Ranks that
// share each lattice (ResearchPlan::Shared) run the tasks one after the other on the calling
// thread, each on jobs threads, every rank in the same order. progress is
// called on the calling thread about ten times a second, and once at the end; an exception it
// throws stops the run (each worker within TicksPerProgressReport ticks) and leaves RunResearch.
std::vector<ResearchPoint> RunResearch(const ResearchPlan& plan, const std::vector<int>& points,
                                       int jobs, const ResearchProgressCallback& progress);

// The cores this process may run on.
int AvailableCores();

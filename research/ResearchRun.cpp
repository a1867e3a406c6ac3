#include "research/ResearchRun.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/MeanFieldReference.h"
#include "analysis/OccupancyWindow.h"
#include "analysis/PoreConnectivity.h"
#include "analysis/SlabExchange.h"
#include "analysis/SteadyStateFit.h"
#include "analysis/TracerEstimate.h"
#include "analysis/TracerWalk.h"
#include "core/Lattice.h"
#include "core/Random.h"
#include "research/BatchRun.h"
#include "research/GenerateCommand.h"
#include "research/RunLength.h"
#include "research/SharedRun.h"
#include "research/TracerReport.h"

namespace {

constexpr auto ReportInterval = std::chrono::milliseconds(100);

// A rough cost of one replica, to start the longest ones first: ticks times the ions a tick
// visits (the reservoir's, and about half the specimen's pore space filled to the reservoir's
// concentration) plus the reservoir scan.
double EstimatedCost(const SimSettings& s, std::int64_t ticks) {
    const double concentration = s.ionPercent * 0.01;
    const double porosity = s.PorosityFraction();
    const auto crossSection = static_cast<double>(s.CrossSection());
    const double ions =
        concentration * ReservoirWidth * crossSection +
        0.5 * porosity * concentration * SpecimenThickness(s.columns) * crossSection;
    return static_cast<double>(ticks) * (2.0 * ions + ReservoirWidth * crossSection);
}

struct Task {
    int slot;     // position of the point in the list asked for
    int replica;  // ReferenceTask: the point's one reference, on one lattice
    double cost;
};
constexpr int ReferenceTask = -1;
constexpr int SubvolumeTask = -2;  // the point's blocks and growing boxes, on one lattice

// A reference's solve tells its steps, and a stopped run stops it as it stops a walk.
MeanFieldProgress StopCheck(const ReplicaReports& reports) {
    return [&reports](int step, double residual) {
        if (reports.solving) {
            reports.solving(step, residual);
        }
        reports.ticked(0);
    };
}

// The lattice of a point whose replicas share one lattice: whether it percolates, its
// porosities, and its reference on jobs threads, none when it does not percolate.
struct LatticeReference {
    bool percolates = false;
    Porosities porosities;
    std::optional<MeanFieldReference> reference;
};

// The phases of a replica's specimen as the walk and the reference read them, diffusivities
// holding theirs; empty without a specimen of phases.
CellPhases SpecimenCellPhases(const Specimen* specimen, std::vector<double>& diffusivities) {
    if (specimen == nullptr || !specimen->HasPhases()) {
        return {};
    }
    diffusivities.clear();
    for (const Phase& phase : specimen->Phases()) {
        diffusivities.push_back(phase.diffusivity);
    }
    return {specimen->PhaseCells(), diffusivities};
}

// The reference of a seeded lattice: alone, of the whole lattice; over several ranks, of the
// rank's window together with the others, its concentration of the rank's own layers.
std::optional<MeanFieldReference> SolveReference(const ReplicaLattice& seeded,
                                                 SlabExchange* exchange, MeanFieldOptions options) {
    std::vector<double> diffusivities;
    options.phases = SpecimenCellPhases(seeded.specimen.get(), diffusivities);
    if (!seeded.slabs) {
        return SolveMeanFieldReference(seeded.lattice, options);
    }
    options.slabs = &*seeded.slabs;
    options.exchange = exchange;
    return SolveMatrixFreeReference(seeded.lattice, options);
}

LatticeReference SolveLatticeReference(const ResearchPlan& plan, const SimSettings& settings,
                                       const ReplicaReports& reports, int jobs) {
    const ReplicaLattice seeded =
        SeedReplicaLattice(plan, settings, 0, plan.Seeds(settings, 0).lattice, jobs);
    LatticeReference solved{seeded.percolates, seeded.porosities, std::nullopt};
    if (seeded.percolates) {
        MeanFieldOptions options;
        options.jobs = jobs;
        options.sides = plan.sides;
        options.concentration = plan.fieldReplica.has_value();
        options.progress = StopCheck(reports);
        solved.reference = SolveReference(seeded, plan.exchange, options);
    }
    return solved;
}

// The point's reference along one axis, on the lattice its specimen along that axis fills;
// concentration, when given, gets its field laid over the lattice along x.
AxisOutcome SolveAxisReference(const ResearchPlan& plan, const SimSettings& settings,
                               const AxisSpecimen& axis, const ReplicaReports& reports, int jobs,
                               std::vector<double>* concentration) {
    ResearchPlan along = plan;
    along.specimen = axis.specimen;
    along.specimenWindow = axis.window;
    SimSettings fitted = settings;
    FitLatticeToSpecimen(fitted, *axis.specimen);
    if (axis.window) {
        fitted.layers = axis.window->layers;
    }
    LatticeReference solved = SolveLatticeReference(along, fitted, reports, jobs);
    AxisOutcome outcome{axis.axis, solved.percolates, solved.porosities.connected, std::nullopt};
    if (solved.reference) {
        outcome.reference = solved.reference->coefficient;
        if (concentration && axis.window) {
            *concentration =
                SharedConcentrationAlongX(solved.reference->concentration, settings, fitted,
                                          axis.axis, plan.sides, *plan.exchange);
        } else if (concentration) {
            *concentration =
                ConcentrationAlongX(solved.reference->concentration, *plan.specimen, axis.axis);
        }
    }
    return outcome;
}

// The blocks and the growing boxes of the plan's specimen, each its own lattice with its
// percolation, porosities and reference, one after the other on jobs threads.
SubvolumeSurvey SurveySubvolumes(const ResearchPlan& plan, const SimSettings& settings,
                                 const ReplicaReports& reports, int jobs) {
    SubvolumeSurvey survey;
    survey.perAxis = BlocksPerAxis(plan.subvolumes, plan.specimen->Layers());
    const auto solve = [&](const SpecimenBox& box) {
        ResearchPlan within = plan;
        within.fieldReplica.reset();
        within.specimen = std::make_shared<const Specimen>(Cropped(*plan.specimen, box));
        SimSettings fitted = settings;
        FitLatticeToSpecimen(fitted, *within.specimen);
        const LatticeReference solved = SolveLatticeReference(within, fitted, reports, jobs);
        SubvolumeOutcome outcome{box, solved.percolates, solved.porosities.realised,
                                 solved.porosities.connected, std::nullopt};
        if (solved.reference) {
            outcome.reference = solved.reference->coefficient;
        }
        return outcome;
    };
    for (const SpecimenBox& box : SubvolumeBlocks(WholeBox(*plan.specimen), survey.perAxis)) {
        survey.blocks.push_back(solve(box));
    }
    for (const SpecimenBox& box : GrowingBoxes(WholeBox(*plan.specimen), survey.perAxis)) {
        survey.growing.push_back(solve(box));
    }
    return survey;
}

// Each phase's fractions averaged over the replicas, each of its own microstructure.
std::vector<PhaseFraction> MeanPhaseFractions(const std::vector<ReplicaOutcome>& replicas) {
    std::vector<PhaseFraction> mean(replicas.front().phaseFractions.size());
    for (const ReplicaOutcome& r : replicas) {
        for (std::size_t k = 0; k < mean.size(); ++k) {
            mean[k].fraction += r.phaseFractions[k].fraction / static_cast<double>(replicas.size());
            mean[k].connected +=
                r.phaseFractions[k].connected / static_cast<double>(replicas.size());
        }
    }
    return mean;
}

// Runs the replicas of a list of points on worker threads, taking the tasks costliest first
// from one shared counter, and tells the calling thread how far they are.
class ReplicaScheduler {
  public:
    ReplicaScheduler(const ResearchPlan& researchPlan, const std::vector<int>& points);

    // Starts up to jobs workers; with none to be had, runs every task on the calling thread.
    void Start(int jobs);
    // Runs every task on the calling thread in order, each on jobs threads, reporting progress
    // about ten times a second and once at the end.
    void RunInOrder(int jobs, const ResearchProgressCallback& progress);
    // Reports progress about ten times a second until the workers are done, then joins them.
    // Should progress throw, the workers stop at their next report and the exception is
    // rethrown once they are joined.
    void Wait(const ResearchProgressCallback& progress);
    // The points with their replicas; rethrows the first failure of a replica.
    std::vector<ResearchPoint> Results();

  private:
    void Work();
    // The totals of the tasks done so far.
    void Tally();
    void RunTask(const Task& task, const ReplicaReports& reports);
    // The point's reference along every axis; that along x is the replicas' reference.
    void SolveAxes(std::size_t slot, const ReplicaReports& reports);

    const ResearchPlan& plan;
    std::vector<ResearchPoint> results;
    // Of each point, on one lattice: its one reference, which Results gives its replicas.
    std::vector<std::optional<MeanFieldReference>> references;
    // Of each point, on every axis (ResearchPlan::axes): the concentrations its field takes.
    std::vector<std::vector<LatticeField::AxisConcentration>> axisConcentrations;
    std::vector<Task> tasks;
    ResearchProgress totals;
    std::atomic<std::int64_t> ticksPlanned{0};
    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::int64_t> ticksDone{0};
    std::atomic<std::int64_t> ticksSkipped{0};
    std::atomic<int> replicasDone{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> solveStep{0};
    std::atomic<double> solveResidual{0.0};
    std::vector<std::atomic<int>> tasksLeft;  // of each point
    std::vector<std::thread> workers;
    int referenceJobs = 1;
    int taskJobs = 1;  // of a replica's percolation check and reference
    // RunInOrder's: told from the calling thread as the tasks run.
    const ResearchProgressCallback* inOrderProgress = nullptr;
    std::chrono::steady_clock::time_point lastReport;

    std::mutex mutex;  // guards the three below
    std::condition_variable changed;
    int pointsDone = 0;
    int workersLeft = 0;
    std::exception_ptr failure;
};

ReplicaScheduler::ReplicaScheduler(const ResearchPlan& researchPlan, const std::vector<int>& points)
    : plan(researchPlan),
      results(points.size()),
      references(points.size()),
      axisConcentrations(points.size()),
      tasksLeft(points.size()) {
    totals.points = static_cast<int>(points.size());
    const bool oneReference = plan.reference && plan.OneLattice();
    for (std::size_t slot = 0; slot < points.size(); ++slot) {
        ResearchPoint& point = results[slot];
        point.index = points[slot];
        point.settings = plan.Settings(point.index);
        point.ticks = plan.Ticks(point.index);
        point.replicas.resize(static_cast<std::size_t>(plan.replicas));
        const bool subvolumes = oneReference && plan.subvolumes > 0;
        tasksLeft[slot] = plan.replicas + (oneReference ? 1 : 0) + (subvolumes ? 1 : 0);
        ticksPlanned += point.ticks * plan.replicas;
        for (int replica = 0; replica < plan.replicas; ++replica) {
            tasks.push_back(
                {static_cast<int>(slot), replica,
                 plan.walk == WalkKind::Tracer
                     ? static_cast<double>(plan.walkers) * static_cast<double>(point.ticks)
                     : EstimatedCost(point.settings, point.ticks)});
        }
        totals.replicas += plan.replicas;
        if (oneReference) {
            // First: the solve is a point's longest task when its walk is short or absent.
            tasks.push_back(
                {static_cast<int>(slot), ReferenceTask, std::numeric_limits<double>::infinity()});
        }
        if (subvolumes) {
            tasks.push_back(
                {static_cast<int>(slot), SubvolumeTask, std::numeric_limits<double>::infinity()});
        }
    }
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.cost > b.cost; });
}

void ReplicaScheduler::Start(int jobs) {
    referenceJobs = std::max(1, jobs);
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(tasks.size())));
    // Fewer tasks than threads, as for a large volume's one replica: each shares out the rest
    // to its percolation check and its reference.
    taskJobs = std::max(1, jobs / static_cast<int>(std::max<std::size_t>(tasks.size(), 1)));
    for (int t = 0; t < threads; ++t) {
        try {
            const std::lock_guard lock(mutex);
            workers.emplace_back([this] {
                Work();
                const std::lock_guard done(mutex);
                --workersLeft;
                changed.notify_one();
            });
            ++workersLeft;
        } catch (const std::system_error&) {
            break;  // the system has no more threads to give: go on with those there are
        }
    }
    if (workers.empty()) {
        Work();
    }
}

void ReplicaScheduler::RunInOrder(int jobs, const ResearchProgressCallback& progress) {
    referenceJobs = std::max(1, jobs);
    taskJobs = referenceJobs;
    inOrderProgress = progress ? &progress : nullptr;
    lastReport = std::chrono::steady_clock::now();
    Work();
    Tally();
    if (progress) {
        progress(totals);
    }
}

void ReplicaScheduler::Work() {
    struct Stopped {};
    const ReplicaReports reports = {[this](std::int64_t n) {
                                        ticksDone += n;
                                        if (stopping) {
                                            throw Stopped{};
                                        }
                                        const auto now = std::chrono::steady_clock::now();
                                        if (inOrderProgress && now - lastReport >= ReportInterval) {
                                            lastReport = now;
                                            Tally();
                                            (*inOrderProgress)(totals);
                                        }
                                    },
                                    [this](std::int64_t n) { ticksPlanned += n; },
                                    [this](int step, double residual) {
                                        solveStep = step;
                                        solveResidual = residual;
                                    }};
    for (std::size_t i = nextTask++; i < tasks.size(); i = nextTask++) {
        const Task& task = tasks[i];
        try {
            RunTask(task, reports);
        } catch (...) {
            const std::lock_guard lock(mutex);
            failure = failure ? failure : std::current_exception();
            nextTask = tasks.size();  // the other workers take no new task
        }
        replicasDone += task.replica < 0 ? 0 : 1;
        if (--tasksLeft[static_cast<std::size_t>(task.slot)] == 0) {
            const std::lock_guard lock(mutex);
            ++pointsDone;
            changed.notify_one();
        }
    }
}

void ReplicaScheduler::RunTask(const Task& task, const ReplicaReports& reports) {
    const auto slot = static_cast<std::size_t>(task.slot);
    ResearchPoint& point = results[slot];
    if (task.replica == SubvolumeTask) {
        point.subvolumes = SurveySubvolumes(plan, point.settings, reports, referenceJobs);
        return;
    }
    if (task.replica == ReferenceTask) {
        if (plan.axes.empty()) {
            references[slot] =
                SolveLatticeReference(plan, point.settings, reports, referenceJobs).reference;
        } else {
            SolveAxes(slot, reports);
        }
        return;
    }
    ReplicaOutcome& outcome = point.replicas[static_cast<std::size_t>(task.replica)];
    // Only this task touches its point's field: one replica of each point has one.
    LatticeField* field = nullptr;
    if (plan.fieldReplica == task.replica) {
        field = &point.field.emplace();
    }
    outcome = RunReplica(plan, point.settings, task.replica, reports, field, taskJobs);
    ticksSkipped += outcome.percolates ? 0 : point.ticks;
}

void ReplicaScheduler::SolveAxes(std::size_t slot, const ReplicaReports& reports) {
    ResearchPoint& point = results[slot];
    for (const AxisSpecimen& axis : plan.axes) {
        std::vector<double> concentration;
        const AxisOutcome outcome =
            SolveAxisReference(plan, point.settings, axis, reports, referenceJobs,
                               plan.fieldReplica ? &concentration : nullptr);
        point.axes.push_back(outcome);
        if (!concentration.empty()) {
            axisConcentrations[slot].push_back({AxisName(axis.axis), std::move(concentration)});
        }
    }
}

void ReplicaScheduler::Wait(const ResearchProgressCallback& progress) {
    std::exception_ptr stopped;
    for (bool running = true; running;) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, ReportInterval);
            running = workersLeft > 0;
        }
        Tally();
        if (progress && !stopped) {
            try {
                progress(totals);
            } catch (...) {
                stopped = std::current_exception();
                nextTask = tasks.size();
                stopping = true;
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (stopped) {
        std::rethrow_exception(stopped);
    }
}

void ReplicaScheduler::Tally() {
    {
        const std::lock_guard lock(mutex);
        totals.pointsDone = pointsDone;
    }
    totals.ticksDone = ticksDone;
    totals.ticksTotal = ticksPlanned - ticksSkipped;
    totals.replicasDone = replicasDone;
    totals.solveStep = solveStep;
    totals.solveResidual = solveResidual;
}

std::vector<ResearchPoint> ReplicaScheduler::Results() {
    if (failure) {
        std::rethrow_exception(failure);
    }
    for (std::size_t slot = 0; slot < results.size(); ++slot) {
        ResearchPoint& point = results[slot];
        point.phaseFractions = plan.OneLattice() ? point.replicas.front().phaseFractions
                                                 : MeanPhaseFractions(point.replicas);
        if (!point.axes.empty()) {
            for (ReplicaOutcome& outcome : point.replicas) {
                outcome.reference = point.axes.front().reference;
            }
            if (point.field) {
                point.field->axisConcentrations = std::move(axisConcentrations[slot]);
            }
            continue;
        }
        std::optional<MeanFieldReference>& reference = references[slot];
        if (!reference) {
            continue;
        }
        for (ReplicaOutcome& outcome : point.replicas) {
            outcome.reference = reference->coefficient;
        }
        if (point.field) {
            point.field->concentration = std::move(reference->concentration);
        }
    }
    return std::move(results);
}

}  // namespace

bool ResearchPlan::Shared() const {
    return exchange != nullptr && exchange->Ranks() > 1;
}

std::int64_t ResearchPlan::Ticks(int point) const {
    return ticks.value_or(FirstLength(Settings(point), walk));
}

ReplicaSeeds ResearchPlan::Seeds(const SimSettings& settings, int replica) const {
    ReplicaSeeds seeds = DeriveReplicaSeeds(seed, settings, replica);
    if (!specimenPath.empty()) {
        seeds.lattice = seed;
    }
    return seeds;
}

const char* ProgramVersion() {
    return QUELLANE_VERSION;
}

ResearchPlan PlanFromOptions(const RunOptions& options, std::uint32_t seed) {
    ResearchPlan plan;
    plan.base = options.settings;
    plan.sweep = options.sweep;
    plan.seed = seed;
    plan.replicas = options.replicas.value_or(1);
    plan.ticks = options.walk != WalkKind::None ? options.ticks : std::optional<std::int64_t>(0);
    plan.walk = options.walk;
    plan.subvolumes = options.subvolumes.value_or(0);
    plan.generator = options.generator;
    if (options.walk == WalkKind::Tracer) {
        plan.walkers = options.walkers.value_or(RunLimits::DefaultWalkers);
    }
    plan.window = options.window.value_or(EstimateWindow{});
    plan.reference = options.reference;
    plan.specimenPath = options.specimen ? options.specimenPath : std::string();
    plan.specimen = options.specimen;
    plan.specimenWindow = options.specimenWindow;
    if (options.specimen) {
        plan.phases = options.specimen->Phases();
    } else if (options.generator) {
        plan.phases = options.phaseRule.phases;
    }
    plan.version = ProgramVersion();
    plan.cellSize = options.cellSize;
    plan.freeDiffusivity = options.freeDiffusivity.value_or(ChlorideFreeDiffusivity);
    if (!options.fieldPath.empty()) {
        plan.fieldReplica = options.fieldReplica.value_or(0);
    }
    plan.axes = options.axes;
    plan.sides = options.sides;
    return plan;
}

GeneratorRequest GeneratedFor(const GeneratorRequest& generator, const SimSettings& settings,
                              std::uint32_t latticeSeed, int threads) {
    GeneratorRequest request = generator;
    request.width = SpecimenThickness(settings.columns);
    request.height = settings.rows;
    request.pages = settings.layers;
    request.porosity = settings.PorosityFraction();
    request.seed = latticeSeed;
    request.threads = threads;
    return request;
}

namespace {

// The lattice of a replica whose ranks share it: the rank's window of its layers, from the rank's
// window of the specimen, or drawn whole as alone and then cut, the whole kept for a tracer walk
// only; its percolation and counts over the ranks.
ReplicaLattice SeedSharedLattice(const ResearchPlan& plan, const SimSettings& settings,
                                 std::uint32_t latticeSeed, int threads) {
    SlabExchange& exchange = *plan.exchange;
    const SlabPlan slabs = LatticeSlabs(settings, plan.sides, exchange.Ranks()).value();
    const LayerWindow window = slabs.Window(exchange.Rank(), 0);
    SimSettings held = settings;
    held.layers = window.Slots();
    ReplicaLattice seeded{CLattice(plan.specimenWindow ? held : settings, 0),
                          false,
                          {},
                          {},
                          plan.specimen,
                          window,
                          slabs,
                          {}};
    SeedRandom(latticeSeed);
    if (plan.specimenWindow) {
        SeedLatticeOnSpecimen(seeded.lattice, held, *seeded.specimen);
    } else {
        if (seeded.specimen) {
            SeedLatticeOnSpecimen(seeded.lattice, settings, *seeded.specimen);
        } else {
            SeedLattice(seeded.lattice, settings);
        }
        CLattice part = LatticeWindow(seeded.lattice, window);
        if (plan.walk == WalkKind::Tracer) {
            seeded.whole.emplace(std::move(seeded.lattice));
        }
        seeded.lattice = std::move(part);
        if (seeded.specimen) {
            std::vector<int> layers;
            for (int slot = 0; slot < window.Slots(); ++slot) {
                layers.push_back(window.LayerAt(slot));
            }
            seeded.specimen =
                std::make_shared<const Specimen>(SpecimenLayers(*seeded.specimen, layers));
        }
    }
    const PoreConnectivity connectivity(seeded.lattice, plan.sides, threads, slabs, exchange);
    seeded.percolates = connectivity.Percolates();
    const CountShare share{window.FirstOwnedSlot() + 1, window.FirstOwnedSlot() + window.Owned(),
                           settings.layers, &exchange};
    seeded.porosities = MeasurePorosities(seeded.lattice, connectivity, threads, share);
    if (seeded.specimen) {
        seeded.phaseFractions = MeasurePhaseFractions(*seeded.specimen, connectivity, share);
    }
    return seeded;
}

}  // namespace

ReplicaLattice SeedReplicaLattice(const ResearchPlan& plan, const SimSettings& settings,
                                  std::int64_t ticks, std::uint32_t latticeSeed, int threads) {
    if (plan.Shared()) {
        return SeedSharedLattice(plan, settings, latticeSeed, threads);
    }
    ReplicaLattice seeded{CLattice(settings, 0), false, {}, {}, plan.specimen, {}, {}, {}};
    if (plan.generator) {
        PhaseRule rule;
        rule.phases = plan.phases;
        seeded.specimen = std::make_shared<const Specimen>(
            GenerateSpecimen(GeneratedFor(*plan.generator, settings, latticeSeed, threads), rule));
    }
    // The generator draws from streams of its own: a drawn specimen's reservoir is the random
    // lattice's.
    SeedRandom(latticeSeed);
    if (seeded.specimen) {
        SeedLatticeOnSpecimen(seeded.lattice, settings, *seeded.specimen);
    } else {
        SeedLattice(seeded.lattice, settings);
    }
    const PoreConnectivity connectivity(seeded.lattice, plan.sides, threads);
    seeded.percolates = connectivity.Percolates();
    seeded.porosities = MeasurePorosities(seeded.lattice, connectivity, threads);
    if (seeded.specimen) {
        seeded.phaseFractions = MeasurePhaseFractions(*seeded.specimen, connectivity);
    }
    if (seeded.percolates) {
        seeded.lattice.SizeSeries(ticks);
    }
    return seeded;
}

namespace {

// A replica's tracer walk on its lattice: run to each length auto may stop at, and stopped at
// the first along whose every axis it has settled (TracerSettled), or at the last; its ticks
// told as walker steps over its walkers.
void WalkTracers(const ResearchPlan& plan, const SimSettings& settings,
                 const ReplicaLattice& seeded, ReplicaOutcome& outcome,
                 const ReplicaReports& reports, int threads) {
    // Shared between ranks, each walks on the whole lattice, its specimen the plan's.
    const CLattice& lattice = seeded.whole ? *seeded.whole : seeded.lattice;
    std::vector<double> diffusivities;
    const CellPhases phases = SpecimenCellPhases(
        seeded.whole ? plan.specimen.get() : seeded.specimen.get(), diffusivities);
    TracerWalk walk(lattice, plan.walkers, outcome.seeds.walk, plan.sides, threads, phases,
                    plan.Shared() ? plan.exchange : nullptr);
    const std::vector<std::int64_t> lengths = RunLengths(plan.ticks, settings, plan.walk);
    std::int64_t told = 0;
    // Of this rank's own walkers, which rank 0, telling the progress, always has.
    const auto tell = [&](std::int64_t steps) {
        const std::int64_t ticks =
            walk.Ticks() + steps / std::max<std::int64_t>(1, walk.OwnWalkers());
        reports.ticked(ticks - told);
        told = ticks;
    };
    const auto groups = [&walk](bool atHalf) {
        std::vector<std::vector<double>> all;
        for (int axis = 0; axis < walk.Axes(); ++axis) {
            all.push_back(
                (atHalf ? EstimateTracerAxisAtHalf(walk, axis) : EstimateTracerAxis(walk, axis))
                    .groups);
        }
        return all;
    };
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        if (k > 0) {
            reports.extended(lengths[k] - lengths[k - 1]);
        }
        walk.RunTo(lengths[k], tell);
        tell(0);
        outcome.tracerGroups = groups(false);
        // A walk shorter than 8 ticks has no half before its second half to compare.
        outcome.steady = walk.Ticks() >= 8 && TracerSettled(outcome.tracerGroups, groups(true));
        if (outcome.steady) {
            break;
        }
    }
    outcome.ticks = walk.Ticks();
    outcome.tracerSquaredShifts.clear();
    for (int axis = 0; axis < walk.Axes(); ++axis) {
        outcome.tracerSquaredShifts.push_back(TracerMeanSquaredShifts(walk, axis));
    }
}

}  // namespace

ReplicaOutcome RunReplica(const ResearchPlan& plan, const SimSettings& settings, int replica,
                          const ReplicaReports& reports, LatticeField* field, int threads) {
    ReplicaOutcome outcome;
    outcome.seeds = plan.Seeds(settings, replica);
    const std::vector<std::int64_t> lengths = RunLengths(plan.ticks, settings);
    // Only the breakthrough walk ticks the lattice, and so needs its ion list and its series.
    const std::int64_t ticked = plan.walk == WalkKind::Breakthrough ? lengths.back() : 0;
    ReplicaLattice seeded =
        SeedReplicaLattice(plan, settings, ticked, outcome.seeds.lattice, threads);
    outcome.percolates = seeded.percolates;
    outcome.realisedPorosity = seeded.porosities.realised;
    outcome.connectedPorosity = seeded.porosities.connected;
    outcome.phaseFractions = std::move(seeded.phaseFractions);
    CLattice& lattice = seeded.lattice;
    if (field) {
        *field = PhaseField(lattice);
        if (seeded.window) {
            // The rank's piece: its own layers.
            *field = FieldLayers(*field, seeded.window->FirstOwnedSlot(), seeded.window->Owned());
            field->firstLayer = seeded.window->first;
        }
    }
    if (!outcome.percolates) {
        return outcome;
    }
    if (plan.reference && !plan.OneLattice()) {
        MeanFieldOptions options;
        options.jobs = threads;
        options.sides = plan.sides;
        options.concentration = field != nullptr;
        options.progress = StopCheck(reports);
        if (auto reference = SolveReference(seeded, plan.exchange, options)) {
            outcome.reference = reference->coefficient;
            if (field) {
                field->concentration = std::move(reference->concentration);
            }
        }
    }

    if (plan.walk == WalkKind::Tracer) {
        WalkTracers(plan, settings, seeded, outcome, reports, threads);
        return outcome;
    }

    if (seeded.specimen) {
        WalkThroughPhases(lattice, *seeded.specimen);
    }
    SeedRandom(outcome.seeds.walk);
    std::vector<LengthWindow> windows;
    // The occupancy of each length's window, for the field only; each window's counts are
    // dropped once the run goes past its length, and allocated only once it opens.
    std::vector<std::optional<OccupancyWindow>> occupancies;
    for (const std::int64_t length : lengths) {
        const LengthWindow& window = windows.emplace_back(length, plan.window);
        if (field) {
            occupancies.emplace_back(std::in_place, window.First(), window.Last());
        }
    }
    // The run stops at the first length whose window is steady, or at the last.
    std::size_t chosen = 0;
    std::int64_t reported = 0;
    for (std::int64_t tick = 0;; ++tick) {
        if (tick == windows[chosen].Length()) {
            if (chosen + 1 == windows.size() || windows[chosen].Steady()) {
                break;
            }
            if (field) {
                occupancies[chosen].reset();
            }
            ++chosen;
            reports.extended(windows[chosen].Length() - tick);
        }
        outcome.exits += RunTick(lattice, settings.ionPercent, static_cast<int>(tick));
        for (std::size_t k = chosen; k < windows.size(); ++k) {
            windows[k].Observe(tick + 1, outcome.exits, lattice);
        }
        for (std::size_t k = chosen; k < occupancies.size(); ++k) {
            occupancies[k]->Observe(tick + 1, lattice);
        }
        if ((tick + 1) % TicksPerProgressReport == 0) {
            reports.ticked(tick + 1 - reported);
            reported = tick + 1;
        }
    }
    const LengthWindow& window = windows[chosen];
    outcome.ticks = window.Length();
    reports.ticked(outcome.ticks - reported);
    outcome.steady = window.Steady();
    if (field) {
        field->occupancy = occupancies[chosen]->Mean(lattice);
    }

    if (lattice.GetCoefficient() != NoEstimate) {
        outcome.running = lattice.GetCoefficient();
    }
    outcome.concentration = window.Estimates().Concentration();
    if (outcome.concentration) {
        const SteadyStateEstimates estimates =
            EstimateSteadyState(window.Estimates().Fit(), *outcome.concentration,
                                settings.CrossSection(), settings.columns);
        outcome.flux = estimates.flux;
        outcome.timeLag = estimates.timeLag;
    }
    return outcome;
}

std::vector<ResearchPoint> RunResearch(const ResearchPlan& plan, const std::vector<int>& points,
                                       int jobs, const ResearchProgressCallback& progress) {
    ReplicaScheduler scheduler(plan, points);
    if (plan.Shared()) {
        scheduler.RunInOrder(jobs, progress);
    } else {
        scheduler.Start(jobs);
        scheduler.Wait(progress);
    }
    return scheduler.Results();
}

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

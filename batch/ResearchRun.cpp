/*
 * Runs the replicas of the points asked for on worker threads and returns their outcomes in the
 * order the points were given. RunResearch makes one task per point and replica, sorts the tasks
 * by estimated cost and lets the workers draw them from a shared counter, while the calling thread
 * reports progress. RunReplica carries out one task: it draws the lattice, gives up if that does
 * not percolate, and otherwise walks the ions and fits the estimates.
 */
#include "batch/ResearchRun.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/MeanFieldReference.h"
#include "analysis/PoreConnectivity.h"
#include "analysis/SteadyStateFit.h"
#include "batch/BatchRun.h"
#include "core/Lattice.h"
#include "core/Random.h"

namespace {

// Ticks between two calls of ticked, so that the counter the workers share is seldom touched: a
// walk of 2500 ticks reports 1024, 1024 and then 452.
constexpr std::int64_t TicksPerReport = 1024;
constexpr auto ReportInterval = std::chrono::milliseconds(100);

// A rough cost of one replica, to start the longest ones first: ticks times the ions a tick
// visits (the reservoir's, and about half the specimen's pore space filled to the reservoir's
// concentration) plus the reservoir scan.
double EstimatedCost(const SimSettings& s, std::int64_t ticks) {
    const double concentration = s.ionPercent * 0.01;
    const double porosity = (100 - s.solidPercent) * 0.01;
    const double ions = concentration * ReservoirWidth * s.rows +
                        0.5 * porosity * concentration * (s.columns - 9) * s.rows;
    return static_cast<double>(ticks) * (2.0 * ions + ReservoirWidth * s.rows);
}

// The slot is not the point's number in the plan: when points 3 and 5 are asked for, slot 0 holds
// the point of index 3.
struct Task {
    int slot;  // position of the point in the list asked for
    int replica;
    double cost;
};

}  // namespace

// Hands TicksToRun the settings of this point, not the base ones, so that a count derived from
// them follows the sweep.
std::int64_t ResearchPlan::Ticks(int point) const {
    BatchOptions options;
    options.settings = Settings(point);
    options.ticks = ticks;
    return TicksToRun(options);
}

ResearchPlan PlanFromOptions(const BatchOptions& options, std::uint32_t seed) {
    ResearchPlan plan;
    plan.base = options.settings;
    plan.sweep = options.sweep;
    plan.seed = seed;
    plan.replicas = options.replicas.value_or(1);
    plan.ticks = options.ticks;
    plan.window = options.window.value_or(EstimateWindow{});
    plan.reference = options.reference;
    return plan;
}

ReplicaOutcome RunReplica(const ResearchPlan& plan, const SimSettings& settings, std::int64_t ticks,
                          int replica, const std::function<void(std::int64_t ticks)>& ticked) {
    ReplicaOutcome outcome;
    outcome.seeds = DeriveReplicaSeeds(plan.seed, settings, replica);
    CLattice lattice(settings);
    SeedRandom(outcome.seeds.lattice);
    SeedLattice(lattice, settings);
    outcome.percolates = PoreConnectivity(lattice).Percolates();
    if (!outcome.percolates) {
        // The ticks that will not be run still count as done, or the progress would never reach
        // ticksTotal.
        ticked(ticks);
        return outcome;
    }
    if (plan.reference) {
        if (const auto reference = SolveMeanFieldReference(lattice)) {
            outcome.reference = reference->coefficient;
        }
    }

    // The walk has a seed of its own, so its draws do not depend on how many numbers the lattice
    // used up.
    SeedRandom(outcome.seeds.walk);
    // Multiplying first keeps the precision: 50 % of 150 ticks is 7500 / 100 = 75, while 150 / 100
    // * 50 would give 50.
    SteadyStateWindow window(ticks * plan.window.from / 100, ticks * plan.window.to / 100);
    std::int64_t reported = 0;
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        outcome.exits += RunTick(lattice, settings.ionPercent, static_cast<int>(tick));
        window.Observe(tick + 1, outcome.exits, lattice);
        if ((tick + 1) % TicksPerReport == 0) {
            ticked(tick + 1 - reported);
            reported = tick + 1;
        }
    }
    ticked(ticks - reported);

    outcome.ticks = ticks;
    // -1.0 is kept out of running, so that it cannot pass for a measured coefficient.
    if (lattice.GetCoefficient() != -1.0) {
        outcome.running = lattice.GetCoefficient();
    }
    outcome.concentration = window.Concentration();
    if (outcome.concentration) {
        const SteadyStateEstimates estimates = EstimateSteadyState(
            window.Fit(), *outcome.concentration, settings.rows, settings.columns);
        outcome.flux = estimates.flux;
        outcome.timeLag = estimates.timeLag;
    }
    return outcome;
}

std::vector<ResearchPoint> RunResearch(const ResearchPlan& plan, const std::vector<int>& points,
                                       int jobs, const ResearchProgressCallback& progress) {
    // Sized before the workers start and not resized after, so they can hold references into it.
    // Each task writes its own replica, which needs no lock.
    std::vector<ResearchPoint> results(points.size());
    std::vector<Task> tasks;
    ResearchProgress totals;
    totals.points = static_cast<int>(points.size());
    for (std::size_t slot = 0; slot < points.size(); ++slot) {
        ResearchPoint& point = results[slot];
        point.index = points[slot];
        point.settings = plan.Settings(point.index);
        point.ticks = plan.Ticks(point.index);
        point.replicas.resize(static_cast<std::size_t>(plan.replicas));
        totals.ticksTotal += point.ticks * plan.replicas;
        for (int replica = 0; replica < plan.replicas; ++replica) {
            tasks.push_back(
                {static_cast<int>(slot), replica, EstimatedCost(point.settings, point.ticks)});
        }
    }
    totals.replicas = static_cast<int>(tasks.size());
    // Starting a long replica last would leave the other workers idle. Tasks of equal cost keep
    // the order of the points.
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.cost > b.cost; });

    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::int64_t> ticksDone{0};
    std::vector<std::atomic<int>> replicasLeft(points.size());
    for (auto& left : replicasLeft) {
        left = plan.replicas;
    }
    std::atomic<int> replicasDone{0};
    std::mutex mutex;  // guards pointsDone, workersLeft and failure
    std::condition_variable changed;
    int pointsDone = 0;
    std::exception_ptr failure;

    const auto work = [&] {
        const auto ticked = [&](std::int64_t n) { ticksDone += n; };
        // The atomic increment gives each index to one worker; an index past the end tells the
        // worker to stop.
        for (std::size_t i = nextTask++; i < tasks.size(); i = nextTask++) {
            const Task& task = tasks[i];
            ResearchPoint& point = results[static_cast<std::size_t>(task.slot)];
            try {
                point.replicas[static_cast<std::size_t>(task.replica)] =
                    RunReplica(plan, point.settings, point.ticks, task.replica, ticked);
            } catch (...) {
                const std::lock_guard lock(mutex);
                // The first exception is kept and later ones are dropped. Replicas already running
                // go on to their end.
                failure = failure ? failure : std::current_exception();
                nextTask = tasks.size();  // the other workers take no new task
            }
            ++replicasDone;
            if (--replicasLeft[static_cast<std::size_t>(task.slot)] == 0) {
                const std::lock_guard lock(mutex);
                ++pointsDone;
                changed.notify_one();
            }
        }
    };

    // At least one worker, even with no task: 8 jobs for 3 tasks make 3 threads.
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(tasks.size())));
    int workersLeft = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        try {
            // Holding the lock makes a worker that ends at once wait to decrement workersLeft
            // until it has been incremented here.
            const std::lock_guard lock(mutex);
            workers.emplace_back([&] {
                work();
                const std::lock_guard lock(mutex);
                --workersLeft;
                changed.notify_one();
            });
            ++workersLeft;
        } catch (const std::system_error&) {
            break;  // the system has no more threads to give: go on with those there are
        }
    }
    if (workers.empty()) {
        work();
    }
    for (bool running = true; running;) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, ReportInterval);
            totals.pointsDone = pointsDone;
            running = workersLeft > 0;
        }
        // Read after workersLeft, so the pass that finds no worker left reports the final totals.
        // progress runs on the calling thread, outside the lock, and does not hold up the workers.
        totals.ticksDone = ticksDone;
        totals.replicasDone = replicasDone;
        if (progress) {
            progress(totals);
        }
    }
    // Joining comes first: failure is then read without the lock, and no worker can still touch
    // the local variables.
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return results;
}

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the cores this process may use, which can be fewer than the machine
    // has.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    // hardware_concurrency may return 0 when it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

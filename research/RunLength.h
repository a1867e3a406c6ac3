#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/SteadyStateFit.h"
#include "core/SimSettings.h"
#include "research/RunOptions.h"

class CLattice;

// How long the replicas of a research run go on: --ticks N runs each exactly N ticks; --ticks
// auto (ticks none, the default) runs each for the point's expected length, and doubles that,
// at most AutoDoublings times, until the replica's window is steady.
inline constexpr int AutoDoublings = 4;  // at most 16 times the expected length

// A tracer walk (--walk tracer) under auto starts at TracerFirstTicks instead, whatever the
// lattice (its estimate needs the walkers to pass the structure's correlation length, not to
// cross the specimen), and doubles, at most TracerDoublings times, until along every axis its
// estimate over the second half differs from that over the half before by no more than the
// half-width of its 95 % interval over the groups of walkers (TracerSettled).
inline constexpr std::int64_t TracerFirstTicks = 1024;
inline constexpr int TracerDoublings = 10;  // at most 1,048,576 ticks

// The length a replica at settings starts at under auto.
std::int64_t FirstLength(const SimSettings& settings, WalkKind walk);

// The lengths a replica at settings may stop at, shortest first.
std::vector<std::int64_t> RunLengths(const std::optional<std::int64_t>& ticks,
                                     const SimSettings& settings,
                                     WalkKind walk = WalkKind::Breakthrough);

// The steady-state criterion, read on a run's window: at least MinExits ions leave over the
// window, so that its flux is known to 5 % (Poisson counts) and the two tests below can tell;
// the window starts at least LagsBefore time lags into the run (the transient of a specimen
// filling from empty decays as exp(-pi² t / 6 t_lag), under 1.4 % of the flux past 3 t_lag);
// and the crossing rate over the second half of the window does not exceed that over the first
// by more than RiseTolerance standard errors, which a flux still rising does.
struct SteadyCriterion {
    static constexpr double MinExits = 400.0;
    static constexpr double LagsBefore = 3.0;
    static constexpr double RiseTolerance = 3.0;
};

// The window of one run length, watched tick by tick: the estimates' fit and concentration,
// and the exits at the start, middle and end of the window that the criterion compares.
class LengthWindow {
  public:
    LengthWindow(std::int64_t ticks, const EstimateWindow& percent);

    // Called after every tick with the ticks elapsed, the exits so far and the lattice.
    void Observe(std::int64_t elapsed, std::int64_t cumulativeExits, const CLattice& lattice);

    std::int64_t Length() const { return length; }
    // The window, (First(), Last()] in elapsed ticks.
    std::int64_t First() const { return first; }
    std::int64_t Last() const { return last; }
    const SteadyStateWindow& Estimates() const { return window; }
    // Whether the run was steady over the window, by the criterion above.
    bool Steady() const;

  private:
    std::int64_t length;
    std::int64_t first;
    std::int64_t middle;
    std::int64_t last;
    SteadyStateWindow window;
    std::int64_t exitsAtFirst = 0;
    std::int64_t exitsAtMiddle = 0;
    std::int64_t exitsAtLast = 0;
};

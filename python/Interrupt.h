#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>

#include "research/ResearchRun.h"

// Lets Ctrl+C reach a run that released the GIL, and tells a Python callable how far the run
// is. Called from the run's progress callback or a solve's step, it takes the GIL back at most
// every 100 ms (and for a run's last report) to run Python's signal handlers and then the
// callable; a handler's or the callable's exception (KeyboardInterrupt) is thrown as
// pybind11::error_already_set, which unwinds the run and is raised in Python once the run has
// let go of everything.
class InterruptCheck {
  public:
    // report: none (or None), or a callable given (ticks done, ticks total, points done, points,
    // replicas done, replicas), the last four None for a plain run; the caller keeps it alive.
    explicit InterruptCheck(pybind11::handle callable = {})
        : report(callable && !callable.is_none() ? callable : pybind11::handle()) {}

    // Checks for Ctrl+C only.
    void operator()();
    // A plain run's ticks.
    void operator()(std::int64_t ticksDone, std::int64_t ticksTotal);
    // A research run's progress.
    void operator()(const ResearchProgress& progress);

  private:
    // Whether the GIL is to be taken now: a last report always is.
    bool Due(bool last);
    // Runs the signal handlers, with the GIL held.
    static void CheckSignals();

    pybind11::handle report;
    std::chrono::steady_clock::time_point next{};
};

/*
 * Lets a running computation call back into Python at a limited rate: Due decides without the GIL,
 * and a due call then takes it.
 */
#include "python/Interrupt.h"

namespace {

constexpr auto CheckInterval = std::chrono::milliseconds(100);

}  // namespace

bool InterruptCheck::Due(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next && !last) {
        return false;
    }
    // Counted from now, not from the old deadline: a call 250 ms late brings no burst of catch-up
    // checks.
    next = now + CheckInterval;
    return true;
}

void InterruptCheck::CheckSignals() {
    // A nonzero answer means a handler raised; the throw carries that Python exception out.
    if (PyErr_CheckSignals() != 0) {
        throw pybind11::error_already_set();
    }
}

void InterruptCheck::operator()() {
    if (Due(false)) {
        const pybind11::gil_scoped_acquire gil;
        CheckSignals();
    }
}

void InterruptCheck::operator()(std::int64_t ticksDone, std::int64_t ticksTotal) {
    if (Due(ticksDone >= ticksTotal)) {
        const pybind11::gil_scoped_acquire gil;
        CheckSignals();
        if (report) {
            report(ticksDone, ticksTotal, pybind11::none(), pybind11::none(), pybind11::none(),
                   pybind11::none(), pybind11::none(), pybind11::none());
        }
    }
}

void InterruptCheck::operator()(const ResearchProgress& progress) {
    // At 12 of 12 points the call is due, even 5 ms after another.
    if (Due(progress.pointsDone == progress.points)) {
        const pybind11::gil_scoped_acquire gil;
        CheckSignals();
        if (report) {
            report(progress.ticksDone, progress.ticksTotal, progress.pointsDone, progress.points,
                   progress.replicasDone, progress.replicas, progress.solveStep,
                   progress.solveResidual);
        }
    }
}

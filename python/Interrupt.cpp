/*
 * Polls Python for pending signals, testing the clock before taking the GIL so that frequent calls
 * cost little more than a clock reading.
 */
#include "python/Interrupt.h"

#include <pybind11/pybind11.h>

namespace {

constexpr auto CheckInterval = std::chrono::milliseconds(100);

}  // namespace

void InterruptCheck::operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) {
        return;
    }
    next = now + CheckInterval;
    const pybind11::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
        throw pybind11::error_already_set();
    }
}

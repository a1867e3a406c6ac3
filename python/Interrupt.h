#pragma once

#include <chrono>

// Lets Ctrl+C reach a run that released the GIL. Called from the run's progress callback, it
// takes the GIL back at most every 100 ms to run Python's signal handlers; a handler's exception
// (KeyboardInterrupt) is thrown as pybind11::error_already_set, which unwinds the run and is
// raised in Python once the run has let go of everything.
class InterruptCheck {
  public:
    void operator()();

  private:
    std::chrono::steady_clock::time_point next{};
};

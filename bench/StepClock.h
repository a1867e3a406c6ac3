#pragma once

#include <chrono>

#include "analysis/MeanFieldReference.h"

// The times of a reference's solve, taken from its progress: to its first step of conjugate
// gradients (the percolation check, the numbering, the coarse grids) and per step after it.
class StepClock {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts the clock; the solve's progress then marks its steps.
    MeanFieldProgress Start() {
        start = firstStep = lastStep = Clock::now();
        lastNumber = 0;
        return [this](int step, double) {
            if (step == 1) {
                firstStep = Clock::now();
            } else if (step > 1) {
                lastStep = Clock::now();
                lastNumber = step;
            }
        };
    }
    double SetUpSeconds() const { return std::chrono::duration<double>(firstStep - start).count(); }
    // 0 for a solve of one step.
    double StepSeconds() const {
        return lastNumber > 1
                   ? std::chrono::duration<double>(lastStep - firstStep).count() / (lastNumber - 1)
                   : 0.0;
    }

  private:
    Clock::time_point start;
    Clock::time_point firstStep;
    Clock::time_point lastStep;
    int lastNumber = 0;
};

#pragma once

#include <cstdint>
#include <vector>

class CLattice;

// The time-averaged ion occupancy of every lattice cell over a window of elapsed ticks (first,
// last], the window the steady-state estimates read: after each tick of the window every ion
// adds one to its cell, and the mean is that count over the window's ticks. Column C always
// reads 0, since a tick ends by removing the ions that reached it. The counts take four bytes
// per cell, allocated at the window's first tick, so a window that never opens costs nothing.
class OccupancyWindow {
  public:
    OccupancyWindow(std::int64_t firstTick, std::int64_t lastTick)
        : first(firstTick), last(lastTick) {}

    // Called after every tick with the ticks elapsed and the lattice; counts inside the window
    // only.
    void Observe(std::int64_t elapsed, const CLattice& lattice);

    // The fraction of the window's ticks each cell held an ion, R x C x L values in the order
    // of MeanFieldReference::concentration (layer 1 first, then row 1 first, then column 1
    // first); empty when the window saw no tick.
    std::vector<float> Mean() const;

  private:
    std::int64_t first;
    std::int64_t last;
    std::int64_t ticks = 0;
    std::vector<std::uint32_t> counts;
};

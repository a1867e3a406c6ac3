#pragma once

#include <cstdint>
#include <vector>

class CLattice;

// The time-averaged ion occupancy of every lattice cell over a window of elapsed ticks (first,
// last], the window the steady-state estimates read: after each tick of the window every ion
// adds one to its cell, and the mean is that count over the window's ticks. Column C always
// reads 0, since a tick ends by removing the ions that reached it. The counts take five bytes
// per cell of the lattice's grid (CLattice::GridCells), allocated at the window's first tick, so
// a window that never opens costs nothing.
class OccupancyWindow {
  public:
    OccupancyWindow(std::int64_t firstTick, std::int64_t lastTick)
        : first(firstTick), last(lastTick) {}

    // Called after every tick with the ticks elapsed and the lattice; counts inside the window
    // only.
    void Observe(std::int64_t elapsed, const CLattice& lattice);

    // The fraction of the window's ticks each cell of the lattice observed held an ion, R x C x
    // L values in the order of MeanFieldReference::concentration (layer 1 first, then row 1
    // first, then column 1 first); empty when the window saw no tick.
    std::vector<float> Mean(const CLattice& lattice) const;

  private:
    std::int64_t first;
    std::int64_t last;
    // Adds the recent counts to the totals and clears them.
    void AddRecent();

    // The counts of the last ticks, at most RecentTicks of them, one byte a cell so that the
    // counting at every tick touches no more memory than the walk does; and the totals of the
    // window's earlier ticks. Both by the lattice's grid index.
    static constexpr std::int64_t RecentTicks = 255;
    std::int64_t ticks = 0;
    std::vector<std::uint8_t> recent;
    std::vector<std::uint32_t> totals;
};

#include "analysis/OccupancyWindow.h"

#include "core/Lattice.h"

void OccupancyWindow::Observe(std::int64_t elapsed, const CLattice& lattice) {
    if (elapsed <= first || elapsed > last) {
        return;
    }
    if (totals.empty()) {
        recent.assign(lattice.GridCells(), 0);
        totals.assign(lattice.GridCells(), 0);
    }
    // The list is in no order of the grid once the run has gone on a while: each count is a
    // cache miss, so the cells of the ions a little further on are fetched meanwhile.
    constexpr int Ahead = 32;  // as many as the walk fetches ahead
    const int ions = lattice.particleCount;
    std::uint8_t* const counts = recent.data();
    for (int i = 0; i < ions; ++i) {
        if (i + Ahead < ions) {
            __builtin_prefetch(counts + lattice.ParticleCell(i + Ahead), 1);
        }
        ++counts[lattice.ParticleCell(i)];
    }
    if (++ticks % RecentTicks == 0) {
        AddRecent();
    }
}

void OccupancyWindow::AddRecent() {
    for (std::size_t cell = 0; cell < totals.size(); ++cell) {
        totals[cell] += recent[cell];
        recent[cell] = 0;
    }
}

std::vector<float> OccupancyWindow::Mean(const CLattice& lattice) const {
    std::vector<float> mean;
    if (ticks == 0) {
        return mean;
    }
    mean.reserve(static_cast<std::size_t>(lattice.rows) *
                 static_cast<std::size_t>(lattice.columns) *
                 static_cast<std::size_t>(lattice.layers));
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                const auto cell = static_cast<std::size_t>(lattice.CellIndex(row, column, layer));
                const std::uint32_t count = totals[cell] + recent[cell];
                mean.push_back(
                    static_cast<float>(static_cast<double>(count) / static_cast<double>(ticks)));
            }
        }
    }
    return mean;
}

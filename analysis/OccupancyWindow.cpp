#include "analysis/OccupancyWindow.h"

#include "core/Lattice.h"

void OccupancyWindow::Observe(std::int64_t elapsed, const CLattice& lattice) {
    if (elapsed <= first || elapsed > last) {
        return;
    }
    const auto rows = static_cast<std::size_t>(lattice.rows);
    const auto columns = static_cast<std::size_t>(lattice.columns);
    if (counts.empty()) {
        counts.assign(rows * columns * static_cast<std::size_t>(lattice.layers), 0);
    }
    for (int i = 0; i < lattice.particleCount; ++i) {
        const ParticlePos ion = lattice.Particle(i);
        ++counts[(static_cast<std::size_t>(ion.layer - 1) * rows +
                  static_cast<std::size_t>(ion.row - 1)) *
                     columns +
                 static_cast<std::size_t>(ion.column - 1)];
    }
    ++ticks;
}

std::vector<float> OccupancyWindow::Mean() const {
    std::vector<float> mean(counts.size());
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        mean[cell] =
            static_cast<float>(static_cast<double>(counts[cell]) / static_cast<double>(ticks));
    }
    return mean;
}

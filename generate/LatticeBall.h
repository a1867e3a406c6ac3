#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "generate/GeneratorDraws.h"

// Discs and spheres on the lattice: a ball of radius r about a cell is every cell whose centre
// lies within r of its centre, dx² + dy² + dz² ≤ r², painted a row of a page at a time on the
// period of the page.

// The largest d with dz² + dy² + d² ≤ radiusSquared, or -1 when row dy of slice dz misses the
// ball.
inline int HalfWidth(double radiusSquared, int dz, int dy) {
    const double rest = radiusSquared - static_cast<double>(dz) * dz - static_cast<double>(dy) * dy;
    if (rest < 0.0) {
        return -1;
    }
    auto half = static_cast<int>(std::sqrt(rest));
    // The root may round either way at a perfect square.
    while (static_cast<double>(half + 1) * (half + 1) <= rest) {
        ++half;
    }
    while (static_cast<double>(half) * half > rest) {
        --half;
    }
    return half;
}

// Cells centre - half to centre + half of a row of width cells set to level, on its period;
// 2 half + 1 is at most width.
inline void PaintRun(std::uint8_t* row, int width, int centre, int half, std::uint8_t level) {
    int from = centre - half;
    int to = centre + half + 1;  // one past
    if (from < 0) {
        std::memset(row + from + width, level, static_cast<std::size_t>(-from));
        from = 0;
    }
    if (to > width) {
        std::memset(row, level, static_cast<std::size_t>(to - width));
        to = width;
    }
    std::memset(row + from, level, static_cast<std::size_t>(to - from));
}

// The slice dz of the ball of radiusSquared about (x, y) onto a page of width x height, on its
// period; the ball is narrower than the page.
inline void PaintSlice(std::uint8_t* page, int width, int height, int x, int y,
                       double radiusSquared, int dz, std::uint8_t level) {
    const int reach = HalfWidth(radiusSquared, dz, 0);
    for (int dy = -reach; dy <= reach; ++dy) {
        const int half = HalfWidth(radiusSquared, dz, dy);
        const int row = Wrap(y + dy, height);
        PaintRun(page + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), width, x,
                 half, level);
    }
}

// The cells of the ball of radius r: a disc on a plane, a sphere in a volume.
inline std::int64_t BallCells(double radius, bool volume) {
    const double squared = radius * radius;
    const int reach = HalfWidth(squared, 0, 0);
    std::int64_t cells = 0;
    for (int dz = volume ? -reach : 0; dz <= (volume ? reach : 0); ++dz) {
        const int rows = HalfWidth(squared, dz, 0);
        for (int dy = -rows; dy <= rows; ++dy) {
            cells += HalfWidth(squared, dz, dy) * 2 + 1;
        }
    }
    return cells;
}

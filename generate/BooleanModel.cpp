/*
 * Fills pages with overlapping balls whose centres, the germs, fall at random on lattice cells.
 * Paint draws a page from the germs of each plane within reach, wrapping at the ends; Germs draws
 * a plane on first use and keeps it in window, which Paint trims for the next page. Painting in
 * page order thus saves redrawing.
 */
#include "generate/BooleanModel.h"

#include <cmath>
#include <cstring>

#include "generate/GeneratorDraws.h"
#include "generate/LatticeBall.h"

BooleanModel::BooleanModel(const GeneratorRequest& r)
    : Microstructure(r),
      reach(HalfWidth(r.radius * r.radius, 0, 0)),
      planeReach(r.pages > 1 ? reach : 0),
      ballCells(BallCells(r.radius, r.pages > 1)) {
    // A cell stays uncovered when none of the ballCells cells around it holds a germ, so (1 -
    // p)^ballCells = poreLaw: 0.5 with 7 cells gives p near 0.094.
    const double poreLaw = r.grainsArePores ? 1.0 - r.porosity : r.porosity;
    germProbability = -std::expm1(std::log(poreLaw) / static_cast<double>(ballCells));
}

std::vector<std::uint32_t> BooleanModel::DrawGerms(int plane) const {
    std::vector<std::uint32_t> germs;
    RandomStream stream =
        LineStream(request.seed, DrawPurpose::Germs, static_cast<std::uint64_t>(plane), 0);
    const double cells = static_cast<double>(request.width) * request.height;
    const double logMiss = std::log1p(-germProbability);
    double cell = -1.0;
    for (;;) {
        // Skips straight to the next germ: at p = 0.5 a draw of 0.2 gives floor(2.32) = 2 misses,
        // so the first germ is cell 2.
        cell += 1.0 + std::floor(std::log(Uniform45(stream)) / logMiss);
        if (cell >= cells) {
            return germs;
        }
        germs.push_back(static_cast<std::uint32_t>(cell));
    }
}

const std::vector<std::uint32_t>& BooleanModel::Germs(int plane) {
    auto found = window.find(plane);
    if (found == window.end()) {
        found = window.emplace(plane, DrawGerms(plane)).first;
    }
    return found->second;
}

void BooleanModel::Paint(int page, std::uint8_t* pixels) {
    const std::uint8_t grain = request.grainsArePores ? PoreLevel : SolidLevel;
    const std::uint8_t rest = request.grainsArePores ? SolidLevel : PoreLevel;
    const int width = request.width;
    const int height = request.height;
    std::memset(pixels, rest, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double squared = request.radius * request.radius;
    for (int dz = -planeReach; dz <= planeReach; ++dz) {
        for (const std::uint32_t germ : Germs(Wrap(page + dz, request.pages))) {
            PaintSlice(pixels, width, height, static_cast<int>(germ % static_cast<unsigned>(width)),
                       static_cast<int>(germ / static_cast<unsigned>(width)), squared, dz, grain);
        }
    }
    // Counts the page's own plane only, so that a ball spanning several pages counts once.
    counts.grains += static_cast<std::int64_t>(Germs(page).size());
    // The next page needs the planes within reach of it; a plane left behind is drawn again
    // only when the period brings the last pages round to the first.
    std::erase_if(window, [&](const auto& entry) {
        // The distance goes round the period: of 10 pages, after page 9, plane 8 is 2 from page 0,
        // not 8.
        const int apart = Wrap(entry.first - (page + 1), request.pages);
        return std::min(apart, request.pages - apart) > planeReach;
    });
}

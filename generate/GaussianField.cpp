/*
 * Filters Gaussian noise into a smooth periodic field and marks its lowest cells as pore, by rank
 * rather than by a fixed level. FieldPage builds a page from the filtered planes around it, which
 * FilteredPlane supplies and the planes map keeps while they are in reach. Prepare runs through
 * the whole field twice to find the level key and the number of ties to accept; Paint then
 * recomputes the same values and compares them. The recomputed values must match bit for bit, so
 * the order of the float sums matters.
 */
#include "generate/GaussianField.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "generate/GeneratorDraws.h"

namespace {

// A float's bits turned so that unsigned order is the numbers' order.
std::uint32_t OrderKey(float value) {
    // Negative numbers have all bits flipped, the others only the sign bit set: -2 gives
    // 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000. -0 comes just below +0.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
}

// The histogram's bins: the top 20 bits of a key, about 2^-11 of a value's magnitude.
constexpr int BinShift = 12;
constexpr std::size_t Bins = std::size_t{1} << (32 - BinShift);

std::size_t Cells(const GeneratorRequest& r) {
    return static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
}

}  // namespace

GaussianField::GaussianField(const GeneratorRequest& r)
    : Microstructure(r),
      kernelReach(static_cast<int>(std::ceil(4.0 * r.correlation))),
      pool(r.threads),
      field(Cells(r)),
      columnPass(Cells(r)) {
    // The weights are not normalised: a common positive factor leaves the order of the values
    // unchanged, and only the order decides what is pore. A correlation of 3 gives a reach of 12
    // and 13 weights, the last about 0.0003.
    for (int d = 0; d <= kernelReach; ++d) {
        weights.push_back(
            static_cast<float>(std::exp(-0.5 * d * d / (r.correlation * r.correlation))));
    }
    const double cells = static_cast<double>(Cells(r)) * r.pages;
    poreTarget = std::llround(r.porosity * cells);
}

std::int64_t GaussianField::PreparationWork() const {
    return 2 * static_cast<std::int64_t>(request.pages);
}

// The tie count must start at 0 with page 0, or Paint would accept too few ties.
void GaussianField::Restart() {
    planes.clear();
    equalSeen = 0;
}

std::vector<float> GaussianField::FilteredPlane(int plane) {
    const int width = request.width;
    const int height = request.height;
    std::vector<float> rows(Cells(request));
    // Noise and the pass along each row, row by row, each row drawn from its own stream.
    pool.ForEach(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t last) {
        std::vector<float> padded(static_cast<std::size_t>(width + 2 * kernelReach));
        // One spare place: NormalPair fills two at a time, and an odd width writes one past the
        // row.
        std::vector<float> noise(static_cast<std::size_t>(width) + 1);
        for (std::size_t y = first; y < last; ++y) {
            RandomStream stream =
                LineStream(request.seed, DrawPurpose::Noise, static_cast<std::uint64_t>(plane), y);
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); x += 2) {
                std::tie(noise[x], noise[x + 1]) = NormalPair(stream);
            }
            // The row is extended by the reach on both sides, so the filter's inner loop needs no
            // wrapping. A reach longer than the row repeats it as often as needed.
            for (int i = 0; i < width + 2 * kernelReach; ++i) {
                padded[static_cast<std::size_t>(i)] =
                    noise[static_cast<std::size_t>(Wrap(i - kernelReach, width))];
            }
            float* out = rows.data() + y * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                const float* centre = padded.data() + x + kernelReach;
                float sum = weights[0] * centre[0];
                for (int d = 1; d <= kernelReach; ++d) {
                    sum += weights[static_cast<std::size_t>(d)] * (centre[-d] + centre[d]);
                }
                out[x] = sum;
            }
        }
    });
    std::vector<float> filtered(Cells(request));
    // A loop of its own, since a row here reads filtered rows that belong to other ranges of the
    // first loop. Whole rows are added at a time, and each range writes only its own.
    pool.ForEach(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t last) {
        for (std::size_t y = first; y < last; ++y) {
            float* out = filtered.data() + y * static_cast<std::size_t>(width);
            for (int d = -kernelReach; d <= kernelReach; ++d) {
                const float weight = weights[static_cast<std::size_t>(std::abs(d))];
                const float* in =
                    rows.data() + static_cast<std::size_t>(Wrap(static_cast<int>(y) + d, height)) *
                                      static_cast<std::size_t>(width);
                for (int x = 0; x < width; ++x) {
                    out[x] += weight * in[x];
                }
            }
        }
    });
    return filtered;
}

// The reference returned is to a member's storage and holds only until the next call or Restart.
// With a reach of 12 and 100 pages, page 5 needs planes 93 to 99 and 0 to 17; going on to page 6
// drops 93 and filters only 18.
const std::vector<float>& GaussianField::FieldPage(int z) {
    const int pages = request.pages;
    std::erase_if(planes, [&](const auto& entry) {
        const int apart = Wrap(entry.first - z, pages);
        return std::min(apart, pages - apart) > kernelReach;
    });
    const int planeReach = pages > 1 ? kernelReach : 0;
    for (int d = -planeReach; d <= planeReach; ++d) {
        const int plane = Wrap(z + d, pages);
        // In a volume of few pages several offsets wrap to the same plane: it is filtered once,
        // but summed below for each offset.
        if (planes.find(plane) == planes.end()) {
            planes.emplace(plane, FilteredPlane(plane));
        }
    }
    if (pages == 1) {
        return planes.at(0);
    }
    // Across the pages, in the same order of offsets for every cell whatever the threads.
    pool.ForEach(field.size(), [&](std::size_t first, std::size_t last) {
        std::fill(field.begin() + static_cast<std::ptrdiff_t>(first),
                  field.begin() + static_cast<std::ptrdiff_t>(last), 0.0f);
        for (int d = -kernelReach; d <= kernelReach; ++d) {
            const float weight = weights[static_cast<std::size_t>(std::abs(d))];
            const float* in = planes.at(Wrap(z + d, pages)).data();
            for (std::size_t i = first; i < last; ++i) {
                field[i] += weight * in[i];
            }
        }
    });
    return field;
}

template <typename Visit>
void GaussianField::EveryValue(const GenerateProgress& progress, std::int64_t& done,
                               const Visit& visit) {
    Restart();
    for (int z = 0; z < request.pages; ++z) {
        for (const float value : FieldPage(z)) {
            visit(OrderKey(value));
        }
        if (progress) {
            progress(++done, PreparationWork() + request.pages);
        }
    }
}

std::string GaussianField::Prepare(const GenerateProgress& progress) {
    std::int64_t done = 0;
    // A small specimen can round to no pore cell: 256 cells at porosity 0.0001 ask for 0.0256. No
    // key is below 0 and no tie is accepted, so Paint gives solid throughout.
    if (poreTarget == 0) {
        levelKey = 0;
        equalPore = 0;
        return "";
    }
    std::vector<std::int64_t> histogram(Bins);
    EveryValue(progress, done, [&](std::uint32_t key) { ++histogram[key >> BinShift]; });
    std::size_t bin = 0;
    std::int64_t below = 0;
    // Finds the bin holding the last pore cell. With bins of 3, 5 and 4 values and a target of 6,
    // it stops at the second bin with below = 3.
    while (below + histogram[bin] < poreTarget) {
        below += histogram[bin++];
    }
    std::vector<std::uint32_t> inBin;
    inBin.reserve(static_cast<std::size_t>(histogram[bin]));
    histogram = {};
    EveryValue(progress, done, [&](std::uint32_t key) {
        if ((key >> BinShift) == bin) {
            inBin.push_back(key);
        }
    });
    std::sort(inBin.begin(), inBin.end());
    // Continuing that example, sorted keys a, b, b, b, c put the level at index 2, which is b. One
    // key is less, so equalPore is 6 - 3 - 1 = 2, and 3 + 1 + 2 gives the 6 cells.
    levelKey = inBin[static_cast<std::size_t>(poreTarget - below - 1)];
    const auto less = std::lower_bound(inBin.begin(), inBin.end(), levelKey) - inBin.begin();
    equalPore = poreTarget - below - less;
    Restart();
    return "";
}

void GaussianField::Paint(int page, std::uint8_t* pixels) {
    for (const float value : FieldPage(page)) {
        const std::uint32_t key = OrderKey(value);
        // equalSeen advances only on a key equal to the level and carries over from page to page,
        // which is why pages must be painted in order, each once.
        const bool pore = key < levelKey || (key == levelKey && equalSeen++ < equalPore);
        *pixels++ = pore ? PoreLevel : SolidLevel;
    }
}

/*
 * Places the aggregates of a concrete at random on a periodic lattice, then paints its pages in
 * three grey levels. The constructor splits the grading into size classes and lays out a grid of
 * bins; Prepare draws diameters class by class, tests each position with Clear against the bins it
 * covers and records what it accepts through Insert. Paint reads the page lists that Insert
 * filled, so Prepare has to run first. The draws share one stream, so each aggregate depends on
 * those before it.
 */
#include "generate/ConcreteMeso.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FixedFormat.h"
#include "generate/GeneratorDraws.h"
#include "generate/LatticeBall.h"

namespace {

// A bin is about the smallest aggregate wide, and there are at most this many along an axis.
constexpr int MaxBinsPerAxis = 64;

bool IsVolume(const GeneratorRequest& r) {
    return r.pages > 1;
}

// The grading's dimension minus its exponent: n(d) ∝ d^(-k - 1).
double NumberExponent(const GeneratorRequest& r) {
    return (IsVolume(r) ? 3.0 : 2.0) - 0.5;
}

// A diameter of class [a, b] by the inverse of the number density's distribution.
double DrawDiameter(RandomStream& stream, double a, double b, double k) {
    // A grading with equal smallest and largest diameters gives a class of a single size: no
    // number is drawn.
    if (b <= a) {
        return a;
    }
    // u near 0 gives a and u near 1 gives b, with small diameters favoured: for a = 8, b = 16, k =
    // 2.5, u = 0.5 gives about 9.89, not 12.
    const double u = Uniform45(stream);
    const double low = std::pow(a, -k);
    return std::pow(low - u * (low - std::pow(b, -k)), -1.0 / k);
}

// The shortest offset from a to b on a period of n.
int Apart(int a, int b, int n) {
    // On a period of 10, from 1 to 9 is d = 8, more than half the period, so -2.
    const int d = Wrap(b - a, n);
    return d > n / 2 ? d - n : d;
}

}  // namespace

// Halves down from the largest diameter, the last class cut short at the smallest. Diameters 4 to
// 16 give [8, 16] and [4, 8] with shares 0.586 and 0.414; the square roots telescope, so the
// shares sum to 1. The loop tests at its end so that equal diameters still make one class, of
// share 1.
std::vector<SizeClass> GradingClasses(const GeneratorRequest& r) {
    const double cells = static_cast<double>(r.width) * r.height * r.pages;
    const double total = r.fraction * cells;
    const double span = std::sqrt(r.maxDiameter) - std::sqrt(r.minDiameter);
    std::vector<SizeClass> classes;
    double upper = r.maxDiameter;
    do {
        const double lower = std::max(upper / 2.0, r.minDiameter);
        SizeClass size;
        size.fromDiameter = lower;
        size.toDiameter = upper;
        const double share = span > 0.0 ? (std::sqrt(upper) - std::sqrt(lower)) / span : 1.0;
        size.targetCells = std::llround(total * share);
        classes.push_back(size);
        upper = lower;
    } while (upper > r.minDiameter);
    return classes;
}

ConcreteMeso::ConcreteMeso(const GeneratorRequest& r)
    : Microstructure(r), sides{r.width, r.height, r.pages} {
    const int binSide = std::max(1, static_cast<int>(std::ceil(r.minDiameter)));
    std::size_t binTotal = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // An axis shorter than a bin, as the pages of a plane can be, still gets one bin.
        binCounts[axis] = std::clamp(sides[axis] / binSide, 1, MaxBinsPerAxis);
        binTotal *= static_cast<std::size_t>(binCounts[axis]);
    }
    bins.resize(binTotal);
    byPage.resize(static_cast<std::size_t>(r.pages));
    // Filled here rather than in Prepare because PreparationWork reports the number of classes.
    counts.classes = GradingClasses(r);
    if (IsVolume(r)) {
        // Measured for the largest diameter with its shell, so it holds for every aggregate drawn.
        pageReach = HalfWidth(std::pow(r.maxDiameter / 2.0 + r.itz, 2.0), 0, 0);
    }
}

// The first bin may be negative; EveryBin wraps it. With 256 cells in 64 bins, centre 2 and radius
// 8 give first -2 and count 5: bins 62, 63, 0, 1, 2.
std::pair<int, int> ConcreteMeso::BinSpan(int centre, double radius, int axis) const {
    const double scale = static_cast<double>(binCounts[axis]) / sides[axis];
    const auto first = static_cast<int>(std::floor((centre - radius) * scale));
    const auto last = static_cast<int>(std::floor((centre + radius) * scale));
    // A box as long as the axis would wrap onto its own bins, and Insert would then list the
    // aggregate twice in one of them.
    if (last - first + 1 >= binCounts[axis]) {
        return {0, binCounts[axis]};
    }
    return {first, last - first + 1};
}

template <typename Visit>
void ConcreteMeso::EveryBin(const Aggregate& ball, const Visit& visit) const {
    const int centre[3] = {ball.x, ball.y, ball.z};
    std::pair<int, int> spans[3];
    for (int axis = 0; axis < 3; ++axis) {
        spans[axis] = BinSpan(centre[axis], ball.radius, axis);
    }
    for (int k = 0; k < spans[2].second; ++k) {
        const int bz = Wrap(spans[2].first + k, binCounts[2]);
        for (int j = 0; j < spans[1].second; ++j) {
            const int by = Wrap(spans[1].first + j, binCounts[1]);
            for (int i = 0; i < spans[0].second; ++i) {
                const int bx = Wrap(spans[0].first + i, binCounts[0]);
                visit((static_cast<std::size_t>(bz) * static_cast<std::size_t>(binCounts[1]) +
                       static_cast<std::size_t>(by)) *
                          static_cast<std::size_t>(binCounts[0]) +
                      static_cast<std::size_t>(bx));
            }
        }
    }
}

// Two balls that meet have boxes that overlap, hence a bin in common, so the bins of the
// candidate's box are enough to search. Only the radii count here: ITZ shells may overlap each
// other.
bool ConcreteMeso::Clear(const Aggregate& candidate) const {
    bool clear = true;
    EveryBin(candidate, [&](std::size_t bin) {
        for (const int index : bins[bin]) {
            const Aggregate& other = aggregates[static_cast<std::size_t>(index)];
            const double dx = Apart(candidate.x, other.x, sides[0]);
            const double dy = Apart(candidate.y, other.y, sides[1]);
            const double dz = Apart(candidate.z, other.z, sides[2]);
            const double reach = candidate.radius + other.radius;
            // Balls that just touch are refused too.
            if (dx * dx + dy * dy + dz * dz <= reach * reach) {
                clear = false;
                // Leaves this bin only; the other bins are still visited, but nothing sets clear
                // back to true.
                return;
            }
        }
    });
    return clear;
}

// The aggregate must already be in the list. Indices are kept rather than pointers, since the list
// reallocates as it grows.
void ConcreteMeso::Insert(int index) {
    const Aggregate& ball = aggregates[static_cast<std::size_t>(index)];
    EveryBin(ball, [&](std::size_t bin) { bins[bin].push_back(index); });
    byPage[static_cast<std::size_t>(ball.z)].push_back(index);
}

std::string ConcreteMeso::Prepare(const GenerateProgress& progress) {
    RandomStream stream = LineStream(request.seed, DrawPurpose::Aggregates, 0, 0);
    const double k = NumberExponent(request);
    const bool volume = IsVolume(request);
    std::int64_t placedCells = 0;
    for (std::size_t c = 0; c < counts.classes.size(); ++c) {
        SizeClass& size = counts.classes[c];
        for (;;) {
            const double diameter = DrawDiameter(stream, size.fromDiameter, size.toDiameter, k);
            const std::int64_t cells = BallCells(diameter / 2.0, volume);
            // Stop where one more would overshoot the class by more than it falls short.
            if (size.placedCells + cells - size.targetCells > size.targetCells - size.placedCells) {
                // The diameter just drawn is dropped and the class closed. With 80 of 100 cells
                // placed, a ball of 45 would overshoot by 25 against a shortfall of 20 and stops
                // the class; one of 40 ties at 20 and is placed.
                break;
            }
            Aggregate candidate;
            candidate.radius = diameter / 2.0;
            candidate.sizeClass = static_cast<int>(c);
            int attempt = 0;
            do {
                // The count restarts for each aggregate, and the diameter is kept from one
                // position to the next: redrawing it on refusal would favour small aggregates and
                // bend the grading.
                if (++attempt > GeneratorLimits::PlacementAttempts) {
                    const double cellsAll =
                        static_cast<double>(request.width) * request.height * request.pages;
                    return "l'addition séquentielle aléatoire ne place plus de granulat de " +
                           FrenchDecimal(diameter, 2) + " cellules de diamètre après " +
                           std::to_string(GeneratorLimits::PlacementAttempts) +
                           " essais : fraction atteinte " +
                           FrenchDecimal(100.0 * static_cast<double>(placedCells) / cellsAll, 2) +
                           " % sur " + FrenchDecimal(100.0 * request.fraction, 2) +
                           " % demandés (--fraction plus petite, ou --dmin plus petit)";
                }
                candidate.x = Below(stream, request.width);
                candidate.y = Below(stream, request.height);
                candidate.z = volume ? Below(stream, request.pages) : 0;
            } while (!Clear(candidate));
            aggregates.push_back(candidate);
            Insert(static_cast<int>(aggregates.size()) - 1);
            size.placedCells += cells;
            placedCells += cells;
            ++size.aggregates;
        }
        if (progress) {
            progress(static_cast<std::int64_t>(c) + 1, PreparationWork() + request.pages);
        }
    }
    counts.grains = static_cast<std::int64_t>(aggregates.size());
    return "";
}

void ConcreteMeso::Paint(int page, std::uint8_t* pixels) {
    const int width = request.width;
    const int height = request.height;
    std::memset(pixels, PasteLevel,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Every ITZ first, then every aggregate over them: a shell never covers an aggregate.
    for (const bool shells : {true, false}) {
        // Offsets do not reach the same page twice, as GeneratorRefusal turns away a largest
        // aggregate that, shell included, is wider than the pages. A ball that misses this page
        // has no rows in PaintSlice and paints nothing.
        for (int d = -pageReach; d <= pageReach; ++d) {
            for (const int index :
                 byPage[static_cast<std::size_t>(Wrap(page + d, request.pages))]) {
                const Aggregate& ball = aggregates[static_cast<std::size_t>(index)];
                // With an ITZ of 0 both passes cover the same cells, and the second leaves no
                // shell.
                const double reach = ball.radius + (shells ? request.itz : 0.0);
                PaintSlice(pixels, width, height, ball.x, ball.y, reach * reach, d,
                           shells ? ItzLevel : AggregateLevel);
            }
        }
    }
}

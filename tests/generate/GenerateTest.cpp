/*
 * Holds three generators of random microstructures (Boolean grains, a thresholded field, concrete
 * aggregates) to properties the tests work out for themselves: probabilities, exact cell counts,
 * distances. Most tests fill a GeneratorRequest, build a generator from it, and let AllPages
 * prepare it and copy its pages into one buffer that At indexes. Counts and aggregates are read
 * only after that, since preparing comes first. The grading and refusal tests need no pages, and
 * the statistical ones rest on a fixed seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "generate/BooleanModel.h"
#include "generate/ConcreteMeso.h"
#include "generate/LatticeBall.h"
#include "generate/Microstructure.h"

namespace {

// Sets what the kinds share; each test then adds the fields its own kind needs. The fixed seed
// makes a statistical test give the same verdict on each run.
GeneratorRequest Request(GeneratorKind kind, int width, int height, int pages) {
    GeneratorRequest r;
    r.kind = kind;
    r.width = width;
    r.height = height;
    r.pages = pages;
    r.seed = 20240611;
    return r;
}

// Every page of a prepared microstructure, page after page.
std::vector<std::uint8_t> AllPages(Microstructure& generated) {
    const GeneratorRequest& r = generated.Request();
    const std::size_t page = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    std::vector<std::uint8_t> levels(page * static_cast<std::size_t>(r.pages));
    // Prepare has to come before the first FillPage, and answers an empty string when it succeeds.
    // This is an EXPECT because googletest's ASSERT macros return without a value, which a
    // function returning a vector cannot do.
    EXPECT_EQ(generated.Prepare({}), "");
    for (int k = 0; k < r.pages; ++k) {
        generated.FillPage(k, levels.data() + page * static_cast<std::size_t>(k));
    }
    return levels;
}

// x runs fastest, then y, then z, as AllPages lays the pages out. In a 40 x 36 x 24 volume, cell
// (1, 2, 3) is at (3 * 36 + 2) * 40 + 1 = 4401.
std::uint8_t At(const std::vector<std::uint8_t>& levels, const GeneratorRequest& r, int x, int y,
                int z) {
    return levels[(static_cast<std::size_t>(z) * static_cast<std::size_t>(r.height) +
                   static_cast<std::size_t>(y)) *
                      static_cast<std::size_t>(r.width) +
                  static_cast<std::size_t>(x)];
}

TEST(LatticeBall, CountsTheCellsWithinTheRadius) {
    struct Case {
        double radius;
        bool volume;
        std::int64_t cells;
    };
    // 1: the cell and its 4 or 6 neighbours; 1.5 adds the diagonals (2 and, in 3-D, the 8
    // corners at √3 stay out); 2 adds the cells two away along the axes.
    for (const Case c : {Case{1.0, false, 5}, Case{1.5, false, 9}, Case{2.0, false, 13},
                         Case{1.0, true, 7}, Case{1.5, true, 19}, Case{2.0, true, 33}}) {
        EXPECT_EQ(BallCells(c.radius, c.volume), c.cells) << c.radius << " " << c.volume;
    }
}

// Cells further apart than a ball's diameter see disjoint sets of germs: on such a sub-grid the
// pore cells are a binomial draw with the model's pore probability, which the test holds to 4σ.
TEST(BooleanModel, PoreFractionIsTheModelsWithinBinomialError) {
    struct Case {
        int width, height, pages;
        double radius, porosity;
        bool grainsArePores;
    };
    for (const Case c : {Case{512, 512, 1, 3.0, 0.4, false}, Case{96, 96, 96, 2.0, 0.6, false},
                         Case{512, 512, 1, 2.5, 0.3, true}}) {
        GeneratorRequest r = Request(GeneratorKind::Boolean, c.width, c.height, c.pages);
        r.radius = c.radius;
        r.porosity = c.porosity;
        r.grainsArePores = c.grainsArePores;
        BooleanModel model(r);
        const bool volume = c.pages > 1;
        const double ball = static_cast<double>(BallCells(c.radius, volume));
        // A cell stays uncovered only if none of the cells of the ball around it holds a germ,
        // which has probability (1 - p)^ball. That is the porosity when grains are solid, and the
        // solid share when grains are pores: the last case asks for porosity 0.3 and so expects
        // 0.7.
        EXPECT_NEAR(std::pow(1.0 - model.GermProbability(), ball),
                    c.grainsArePores ? 1.0 - c.porosity : c.porosity, 1e-12);
        const std::vector<std::uint8_t> levels = AllPages(model);
        // Radius 2.5 gives 2 * 3 + 1 = 7, so the balls around two sampled cells share no cell. A
        // smaller step would correlate the samples, and the binomial sigma below would no longer
        // apply.
        const int step = 2 * static_cast<int>(std::ceil(c.radius)) + 1;
        std::int64_t sampled = 0;
        std::int64_t pore = 0;
        for (int z = 0; z < c.pages; z += volume ? step : 1) {
            // Stopping a whole step before the edge also keeps the first and last samples of a row
            // or column apart across a wrapped edge. On 512 cells with step 7 the last sample is
            // at 504, which makes 73 a side.
            for (int y = 0; y + step <= c.height; y += step) {
                for (int x = 0; x + step <= c.width; x += step) {
                    ++sampled;
                    pore += At(levels, r, x, y, z) == PoreLevel;
                }
            }
        }
        // The standard deviation of a binomial fraction. For the first case, 73 * 73 = 5329
        // samples at 0.4 give about 0.0067, so the test allows about 0.027.
        const double sigma =
            std::sqrt(c.porosity * (1.0 - c.porosity) / static_cast<double>(sampled));
        EXPECT_NEAR(static_cast<double>(pore) / static_cast<double>(sampled), c.porosity,
                    4.0 * sigma)
            << c.width << "x" << c.height << "x" << c.pages;
        // The whole image's porosity is correlated over a ball, so held more loosely.
        const GeneratedCounts& counts = model.Counts();
        EXPECT_NEAR(static_cast<double>(counts.pore) / static_cast<double>(counts.cells),
                    c.porosity, 0.02);
        EXPECT_EQ(counts.pore + counts.solid, counts.cells);
    }
}

// The pore count must be exact, not just close on average. The cases include a correlation shorter
// than a cell, one close to the depth of the volume, and a porosity too small for a single pore
// cell.
TEST(GaussianField, PorosityIsTheTargetToACell) {
    struct Case {
        int width, height, pages;
        double correlation, porosity;
    };
    for (const Case c : {Case{200, 150, 1, 3.0, 0.37}, Case{48, 40, 32, 2.0, 0.25},
                         Case{31, 17, 9, 6.5, 0.5}, Case{64, 64, 1, 0.5, 0.0001}}) {
        GeneratorRequest r = Request(GeneratorKind::Field, c.width, c.height, c.pages);
        r.correlation = c.correlation;
        r.porosity = c.porosity;
        r.threads = 3;
        const auto field = MakeMicrostructure(r);
        // Called for the preparation; the levels themselves are not needed, only the counts.
        AllPages(*field);
        const double cells = static_cast<double>(c.width) * c.height * c.pages;
        // llround sends halves away from zero: 31 * 17 * 9 = 4743 cells at 0.5 ask for 2371.5, so
        // 2372 pores. The last case asks for 0.41 of a cell, so none.
        EXPECT_EQ(field->Counts().pore, std::llround(c.porosity * cells));
        EXPECT_EQ(field->Counts().pore + field->Counts().solid, field->Counts().cells);
    }
}

// A field with a long correlation has large blobs: neighbouring cells agree far more often
// than white noise thresholded at the same porosity would.
TEST(GaussianField, IsCorrelatedOverItsLength) {
    GeneratorRequest r = Request(GeneratorKind::Field, 256, 256, 1);
    r.correlation = 4.0;
    r.porosity = 0.5;
    const auto field = MakeMicrostructure(r);
    const std::vector<std::uint8_t> levels = AllPages(*field);
    std::int64_t agree = 0;
    std::int64_t pairs = 0;
    for (int y = 0; y < 256; ++y) {
        // Only pairs along x within a row are compared, 255 a row; the pair across the edge is
        // left out. White noise at porosity 0.5 would agree in about half of them.
        for (int x = 0; x + 1 < 256; ++x) {
            ++pairs;
            agree += At(levels, r, x, y, 0) == At(levels, r, x + 1, y, 0);
        }
    }
    // exp(-1/4ℓ²) ≈ 0.98 for the field; its threshold at the median agrees with probability
    // 1/2 + asin(ρ)/π ≈ 0.94.
    EXPECT_GT(static_cast<double>(agree) / static_cast<double>(pairs), 0.9);
}

TEST(Generators, SameSeedSameBytesForAnyThreadCount) {
    for (const GeneratorKind kind :
         {GeneratorKind::Boolean, GeneratorKind::Field, GeneratorKind::Concrete}) {
        // One request carries the settings of all three kinds, so the loop only has to change the
        // kind.
        GeneratorRequest r = Request(kind, 40, 36, 24);
        r.radius = 2.0;
        r.correlation = 2.5;
        r.minDiameter = 3.0;
        r.maxDiameter = 9.0;
        r.fraction = 0.3;
        r.threads = 1;
        const auto one = MakeMicrostructure(r);
        r.threads = 5;
        const auto five = MakeMicrostructure(r);
        const std::vector<std::uint8_t> first = AllPages(*one);
        EXPECT_EQ(first, AllPages(*five)) << GeneratorNames[static_cast<int>(kind)];
        // Without this second comparison, a generator that ignored its seed would pass the test.
        r.seed += 1;
        const auto other = MakeMicrostructure(r);
        EXPECT_NE(first, AllPages(*other)) << GeneratorNames[static_cast<int>(kind)];
    }
}

// The periodic offset from a to b.
int Apart(int a, int b, int n) {
    // The remainder of a negative number is negative in C++, so n is added before the second one.
    // With n = 160, from 1 to 159 gives 158, past the half, hence -2. With n = 1 the result is 0,
    // so a single page adds nothing to the distances.
    int d = ((b - a) % n + n) % n;
    return d > n / 2 ? d - n : d;
}

TEST(ConcreteMeso, AggregatesApartGradedAndShelledAsAsked) {
    struct Case {
        int width, height, pages;
        double itz;
    };
    for (const Case c : {Case{160, 160, 1, 2.0}, Case{48, 48, 48, 1.5}}) {
        GeneratorRequest r = Request(GeneratorKind::Concrete, c.width, c.height, c.pages);
        r.minDiameter = 3.0;
        r.maxDiameter = 12.0;
        r.fraction = 0.35;
        r.itz = c.itz;
        ConcreteMeso concrete(r);
        const std::vector<std::uint8_t> levels = AllPages(concrete);
        const std::vector<Aggregate>& aggregates = concrete.Aggregates();
        const GeneratedCounts& counts = concrete.Counts();
        // With few aggregates the checks below would pass while proving little, so the test stops
        // here.
        ASSERT_GT(aggregates.size(), 10U);
        for (std::size_t i = 0; i < aggregates.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                const Aggregate& a = aggregates[i];
                const Aggregate& b = aggregates[j];
                const double dx = Apart(a.x, b.x, c.width);
                const double dy = Apart(a.y, b.y, c.height);
                const double dz = Apart(a.z, b.z, c.pages);
                // Strictly greater: aggregates may not even touch. Only the radii count here, so
                // the ITZ shells of two neighbours may overlap.
                ASSERT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), a.radius + b.radius);
            }
        }
        // Each class holds its share of the grading, to within half its largest aggregate.
        std::int64_t placed = 0;
        for (const SizeClass& size : counts.classes) {
            const double largest =
                static_cast<double>(BallCells(size.toDiameter / 2.0, c.pages > 1));
            // Aggregates are placed whole, so a class can seldom meet its target exactly. In the
            // plane, a class reaching diameter 12 has a largest aggregate of 113 cells and may
            // miss by 57.5.
            EXPECT_LE(std::abs(static_cast<double>(size.placedCells - size.targetCells)),
                      largest / 2.0 + 1.0);
            placed += size.placedCells;
        }
        // As no two aggregates overlap, the classes' cells add up without counting one twice. ITZ
        // cells are not part of the solid count.
        EXPECT_EQ(counts.solid, placed);
        // Every cell's label from its distances to the aggregates: inside one, aggregate; within
        // the ITZ's thickness of one, ITZ; paste otherwise.
        for (int z = 0; z < c.pages; ++z) {
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    std::uint8_t expected = PasteLevel;
                    for (const Aggregate& a : aggregates) {
                        const double dx = Apart(a.x, x, c.width);
                        const double dy = Apart(a.y, y, c.height);
                        const double dz = Apart(a.z, z, c.pages);
                        const double squared = dx * dx + dy * dy + dz * dz;
                        // Aggregate wins over ITZ, so the search can end here. An ITZ match must
                        // go on, because a later aggregate may hold the cell. For radius 3 and
                        // thickness 2, a squared distance of 9 is aggregate, 25 is still ITZ and
                        // 26 is paste.
                        if (squared <= a.radius * a.radius) {
                            expected = AggregateLevel;
                            break;
                        }
                        if (squared <= (a.radius + c.itz) * (a.radius + c.itz)) {
                            expected = ItzLevel;
                        }
                    }
                    // ASSERT stops at the first wrong cell; the volume has 110592 that could each
                    // report a failure.
                    ASSERT_EQ(At(levels, r, x, y, z), expected) << x << "," << y << "," << z;
                }
            }
        }
    }
}

TEST(ConcreteMeso, GradingSharesFollowFuller) {
    GeneratorRequest r = Request(GeneratorKind::Concrete, 100, 100, 100);
    r.minDiameter = 2.0;
    r.maxDiameter = 16.0;
    r.fraction = 0.5;
    const std::vector<SizeClass> classes = GradingClasses(r);
    ASSERT_EQ(classes.size(), 3U);
    // Fuller's curve, cut off at the smallest diameter, makes the share below d grow as the square
    // root of d. A class from 8 to 16 would get (4 - 2.83) / (4 - 1.41), about 0.453 of the 500000
    // aggregate cells.
    const double span = std::sqrt(16.0) - std::sqrt(2.0);
    for (const SizeClass& size : classes) {
        EXPECT_NEAR(static_cast<double>(size.targetCells),
                    0.5 * 1e6 * (std::sqrt(size.toDiameter) - std::sqrt(size.fromDiameter)) / span,
                    1.0);
    }
}

// Equal spheres dropped at random without overlap jam at a fraction of roughly 0.38, so 0.7 is out
// of reach. Prepare must then end and say so in its answer, which is why it is called directly:
// AllPages expects an empty one.
TEST(ConcreteMeso, SaysWhenRandomSequentialAdditionStops) {
    GeneratorRequest r = Request(GeneratorKind::Concrete, 40, 40, 40);
    r.minDiameter = 8.0;
    r.maxDiameter = 8.0;
    r.fraction = 0.7;
    ConcreteMeso concrete(r);
    const std::string refusal = concrete.Prepare({});
    EXPECT_NE(refusal.find("fraction atteinte"), std::string::npos) << refusal;
}

TEST(Generators, RefuseGrainsWiderThanTheSpecimen) {
    GeneratorRequest r = Request(GeneratorKind::Boolean, 64, 20, 1);
    // A grain of radius 10 spans 21 cells, one more than the height of 20, while radius 9 spans 19
    // and fits. The single page does not count as a side too narrow for the grain.
    r.radius = 10.0;
    EXPECT_NE(GeneratorRefusal(r).find("--radius"), std::string::npos);
    r.radius = 9.0;
    EXPECT_EQ(GeneratorRefusal(r), "");
    r.kind = GeneratorKind::Concrete;
    // The smallest diameter is above the largest, and the refusal must name the option to correct.
    r.minDiameter = 8.0;
    r.maxDiameter = 6.0;
    EXPECT_NE(GeneratorRefusal(r).find("--dmin"), std::string::npos);
}

}  // namespace

#pragma once

#include <cstdint>
#include <vector>

#include "generate/Microstructure.h"

// An aggregate of a concrete: its centre cell (z 0 on a plane), radius in cells and size class.
struct Aggregate {
    int x = 0;
    int y = 0;
    int z = 0;
    double radius = 0.0;
    int sizeClass = 0;
};

// A concrete's meso-structure: non-overlapping aggregates (discs on a plane, spheres in a
// volume) whose sizes follow Fuller's grading, P(d) = (d / d_max)^½ of the aggregate volume
// passing a sieve of size d, between d_min and d_max; each wrapped in an ITZ shell of the
// thickness asked for, paste elsewhere. Labelled AggregateLevel, ItzLevel and PasteLevel.
//
// The grading's size classes halve from d_max down to d_min; class [a, b] holds the share
// (√b - √a) / (√d_max - √d_min) of the aggregate cells, fraction · N. From the largest class
// down, diameters are drawn by the number density of the grading within the class,
// n(d) ∝ d^(q - 1 - D) (q = ½, D the dimension), each placed by random sequential addition at a
// uniform cell where its ball keeps clear of every other (centres more than r + r' apart, on the
// period), until the class's cells are reached to within half an aggregate. An aggregate that
// finds no place in PlacementAttempts positions ends the generation with why.
class ConcreteMeso final : public Microstructure {
  public:
    explicit ConcreteMeso(const GeneratorRequest& request);

    std::int64_t PreparationWork() const override {
        return static_cast<std::int64_t>(counts.classes.size());
    }
    std::string Prepare(const GenerateProgress& progress) override;
    const std::vector<Aggregate>& Aggregates() const { return aggregates; }

  private:
    void Paint(int page, std::uint8_t* pixels) override;
    bool Clear(const Aggregate& candidate) const;
    void Insert(int index);
    // The bins a ball's box covers along one axis, each once: first and count.
    std::pair<int, int> BinSpan(int centre, double radius, int axis) const;
    // Visits the index of every bin a ball's box meets.
    template <typename Visit>
    void EveryBin(const Aggregate& ball, const Visit& visit) const;

    std::vector<Aggregate> aggregates;
    int sides[3];
    int binCounts[3];
    std::vector<std::vector<int>> bins;    // the aggregates whose box meets each bin
    std::vector<std::vector<int>> byPage;  // the aggregates centred on each page
    int pageReach = 0;  // the most pages an ITZ reaches from its aggregate's centre
};

// The grading's size classes of a request, each with the aggregate cells it asks for.
std::vector<SizeClass> GradingClasses(const GeneratorRequest& request);

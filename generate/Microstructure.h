#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "specimen/Specimen.h"

// Microstructures drawn from a seed, as 8-bit grey images of pages of width x height pixels
// (one page a plane, several a volume), filled a page at a time so that no volume is held
// whole. Every generator takes the specimen as one period of a periodic medium: a grain, a
// filter or an aggregate that crosses a face comes back through the opposite one.

// What is generated: overlapping discs or spheres of solid (the Boolean model), a smoothed
// Gaussian field thresholded at a porosity, or concrete (aggregates, their ITZ, paste).
enum class GeneratorKind { Boolean, Field, Concrete };

// The names the command line and Python give the kinds, in the order of GeneratorKind.
inline constexpr std::string_view GeneratorNames[] = {"boolean", "field", "concrete"};

// The grey levels of a generated image. A two-phase image is solid and pore, as the program
// writes a specimen's (specimen/Specimen.h); a concrete one has three, read by --phases, or by
// --threshold 128 as pore (paste and ITZ) against aggregate.
inline constexpr std::uint8_t ItzLevel = 128;
inline constexpr std::uint8_t AggregateLevel = SolidLevel;
inline constexpr std::uint8_t PasteLevel = PoreLevel;

// Bounds of what a generator takes, the command line's and Python's; lengths are in cells.
struct GeneratorLimits {
    static constexpr double MinPorosity = 0.0001;  // fractions, 0.01 % to 99.99 %
    static constexpr double MaxPorosity = 0.9999;
    static constexpr double MinRadius = 0.5;
    static constexpr double MaxRadius = 256.0;
    static constexpr double MinCorrelation = 0.5;
    static constexpr double MaxCorrelation = 64.0;
    static constexpr double MinDiameter = 1.0;
    static constexpr double MaxDiameter = 1024.0;
    static constexpr double MinFraction = 0.0001;  // the aggregates' volume fraction
    static constexpr double MaxFraction = 0.8;
    static constexpr double MaxItz = 64.0;
    // Random sequential addition gives up on an aggregate after so many positions refused.
    static constexpr int PlacementAttempts = 200000;
};

// What to generate. Porosity and fraction are fractions of the cells, between 0 and 1.
struct GeneratorRequest {
    GeneratorKind kind = GeneratorKind::Boolean;
    int width = 256;  // pixels of a page: columns, along the flow
    int height = 256;
    int pages = 1;
    std::uint32_t seed = 1;
    int threads = 1;  // the field's filter; the bytes are the same for any count
    double porosity = 0.5;
    double radius = 4.0;          // boolean: of each disc or sphere
    bool grainsArePores = false;  // boolean: the union is pore, the rest solid
    double correlation = 3.0;     // field: the filter's standard deviation
    double minDiameter = 4.0;     // concrete: the grading's sieve sizes
    double maxDiameter = 16.0;
    double fraction = 0.4;  // concrete: the aggregates' volume fraction
    double itz = 1.0;       // concrete: the ITZ's thickness around each aggregate
    bool operator==(const GeneratorRequest&) const = default;
};

// One size class of a concrete's grading: the diameters it takes, the aggregate cells the
// grading asks of it and those placed.
struct SizeClass {
    double fromDiameter = 0.0;
    double toDiameter = 0.0;
    std::int64_t targetCells = 0;
    std::int64_t placedCells = 0;
    std::int64_t aggregates = 0;
};

// What a generated image holds, counted as its pages are filled.
struct GeneratedCounts {
    std::int64_t cells = 0;
    std::int64_t solid = 0;          // level 0: solid, or aggregate
    std::int64_t itz = 0;            // level 128
    std::int64_t pore = 0;           // level 255: pore, or paste
    std::int64_t grains = 0;         // discs or spheres drawn, or aggregates placed
    std::vector<SizeClass> classes;  // concrete
};

// Pages done of the work in all (the passes before the first page, then the pages).
using GenerateProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// A microstructure being generated. Pages are filled in order, 0 first, each once.
class Microstructure {
  public:
    virtual ~Microstructure() = default;

    const GeneratorRequest& Request() const { return request; }
    // The work before the first page, in the units GenerateProgress counts.
    virtual std::int64_t PreparationWork() const { return 0; }
    // What must be known before the first page (the field's level, the aggregates' places):
    // "" or why it cannot be reached, one line of French.
    virtual std::string Prepare(const GenerateProgress& progress) = 0;
    // Page k's width x height levels, row-major, top row first, and counts them.
    void FillPage(int page, std::uint8_t* pixels);
    const GeneratedCounts& Counts() const { return counts; }

  protected:
    explicit Microstructure(const GeneratorRequest& r) : request(r) {}
    virtual void Paint(int page, std::uint8_t* pixels) = 0;

    GeneratorRequest request;
    GeneratedCounts counts;
};

// Why the request cannot be generated (a grain wider than the specimen, a diameter range
// upside down), one line of French naming the option, or "".
std::string GeneratorRefusal(const GeneratorRequest& request);

// The generator of an admitted request.
std::unique_ptr<Microstructure> MakeMicrostructure(const GeneratorRequest& request);

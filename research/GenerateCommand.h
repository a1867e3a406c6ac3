#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generate/Microstructure.h"
#include "research/Command.h"
#include "specimen/Specimen.h"

// What `quellane-batch generate` asks for: the microstructure and where to write its image.
struct GenerateOptions {
    GeneratorRequest request;
    std::string outPath;
    bool json = false;
    bool quiet = false;
};

// The specimen that request draws, read by rule as --specimen reads an image (a two-phase one:
// pore the brighter level; a concrete by its --phases), a page at a time; CommandRefusal when it
// cannot be drawn or read.
Specimen GenerateSpecimen(const GeneratorRequest& request, const PhaseRule& rule);

// A microstructure generated for either front: prepared (its field's level found, its
// aggregates placed), then its pages written, then reported from what the pages hold.
class GenerateCommand {
  public:
    explicit GenerateCommand(const GeneratorRequest& request);

    // The work of Prepare and of the pages, in the units of the progress.
    std::int64_t Work() const;
    // What the first page needs. Throws CommandRefusal when it cannot be reached (random
    // sequential addition that places no more aggregates), with why.
    void Prepare(const GenerateProgress& progress);
    // Has output write the image a page at a time as --specimen reads it: a PNG for one page,
    // a TIFF stack for a volume.
    void WriteInto(CommandOutput& output, const GenerateProgress& progress);
    // Every page's levels at once, page after page, each row-major, top row first.
    std::vector<std::uint8_t> Levels(const GenerateProgress& progress);

    const GeneratedCounts& Counts() const { return generated->Counts(); }
    // What the pages held, once written: one line in French, and one for each size class of a
    // concrete; or one JSON object.
    std::vector<std::string> Report(bool json, const std::string& path) const;

  private:
    std::unique_ptr<Microstructure> generated;
};

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specimen/RawVolume.h"
#include "specimen/Specimen.h"

// The sizes a lattice can take: rows, specimen columns (lattice columns less 9) and layers,
// and the most cells (rows x lattice columns x layers) there may be, 0 for no such limit.
struct SpecimenLimits {
    int minRows = 1;
    int maxRows = 1;
    int minWidth = 1;
    int maxWidth = 1;
    int maxLayers = 1;
    std::int64_t maxCells = 0;
};

// Why an image of pages of width x height pixels cannot be the specimen within the limits, or
// "": one line of French that names the limit.
std::string SpecimenSizeRefusal(int width, int height, int pages, FlowDirection direction,
                                const SpecimenLimits& limits);

// The bytes of a small text file at path, such as a table of phases: a regular file (checked
// before and after it is opened, so that a pipe or a device never blocks nor floods) of at most
// maxBytes. Answers "" or why not, one line of French.
std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Reads the image file at path (or, with a raw size, the raw volume) and splits it into pore
// and solid (SpecimenFromImage). Refused with one line of French, which the caller prefixes
// with the file's name: a file that cannot be read, an unknown format, a damaged or ambiguous
// image, a file of several images that is no TIFF stack, a raw volume of another size, and one
// whose rows, specimen columns, layers or cells lie outside the limits, which the line names.
SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits,
                          const std::optional<RawSize>& rawSize = std::nullopt);

// The layers to hold of a specimen of rows x width x layers cells (as LoadSpecimen gives it
// along the direction), from 0, in the order to hold them: any of its layers, some twice if
// need be (a halo below, a process's own layers, a halo above, wrapped round the ends).
using LayerChoice = std::function<std::vector<int>(int rows, int width, int layers)>;

// Only the layers keep names of the specimen LoadSpecimen gives, once it knows the size: layer
// k + 1 is LoadSpecimen's layer keep()[k] + 1, cell for cell and phase for phase, and the
// refusals are LoadSpecimen's. Which level is pore is decided on the levels of the whole image,
// so that without a threshold, or with phases, every page is decoded (one at a time) for its
// levels; with a threshold along x or y, the pages of layers not kept are not decoded at all
// (a TIFF's tags are still read), so that damage in them goes unseen. Along z a layer is a
// column of every page: every page is decoded, and only the kept columns held. Holds the kept
// layers (a bit a cell, a byte more with phases), one page and the file's tags. keep naming no
// layer, or one outside the specimen, is a fault of the caller, refused all the same.
SpecimenRead LoadSpecimenLayers(const std::string& path, const PhaseRule& rule,
                                FlowDirection direction, const SpecimenLimits& limits,
                                const std::optional<RawSize>& rawSize, const LayerChoice& keep);

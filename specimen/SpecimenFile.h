#pragma once

#include <string>

#include "specimen/Specimen.h"

// The sizes a lattice can take: rows, and specimen columns (lattice columns less 9).
struct SpecimenLimits {
    int minRows = 1;
    int maxRows = 1;
    int minWidth = 1;
    int maxWidth = 1;
};

// Reads the image file at path and splits it into pore and solid (SpecimenFromImage). Refused
// with one line of French, which the caller prefixes with the file's name: a file that cannot be
// read, an unknown format, a damaged or ambiguous image, one of several pages or images, and one
// whose rows or specimen columns lie outside the limits, which the line names.
SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits);

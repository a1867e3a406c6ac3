#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specimen/GreyImage.h"

class CLattice;
struct SimSettings;

// Which phase of a segmented image is pore space.
struct PhaseRule {
    bool poreDark = false;                   // the darker phase is pore, not the brighter
    std::optional<std::uint32_t> threshold;  // pore >= threshold (< threshold when poreDark)
};

// How the flow crosses the image: from its left edge to its right (x), from its top edge to its
// bottom (y), or from its first page to its last (z).
enum class FlowDirection { X, Y, Z };

// The pore space of a specimen as the lattice holds it: rows x width cells in each of its
// layers, row 1 the lowest lattice row, column 1 the first specimen column (lattice column 9),
// layer 1 the first.
class Specimen {
  public:
    Specimen(int rowCount, int rowWidth, int layerCount = 1);

    int Rows() const { return rows; }
    int Width() const { return width; }
    int Layers() const { return layers; }
    bool IsPore(int row, int column, int layer = 1) const {
        return pore[Index(row, column, layer)] != 0;
    }
    void SetPore(int row, int column, bool isPore) { SetPore(row, column, 1, isPore); }
    void SetPore(int row, int column, int layer, bool isPore) {
        pore[Index(row, column, layer)] = isPore ? 1 : 0;
    }
    // Every cell, 1 for pore and 0 for solid: layer by layer, each rows of width cells, row 1
    // first.
    const std::uint8_t* Cells() const { return pore.data(); }

    // Pore cells over all cells.
    double Porosity() const;
    // The porosity in whole percent, halves rounded up.
    int PorosityPercent() const;

  private:
    std::size_t Index(int row, int column, int layer) const {
        return (static_cast<std::size_t>(layer - 1) * static_cast<std::size_t>(rows) +
                static_cast<std::size_t>(row - 1)) *
                   static_cast<std::size_t>(width) +
               static_cast<std::size_t>(column - 1);
    }

    int rows;
    int width;
    int layers;
    std::vector<std::uint8_t> pore;
};

// The specimen an image shows, or why it cannot say (one line of French).
struct SpecimenRead {
    std::optional<Specimen> specimen;
    std::string error;
    bool unreadable = false;  // the file itself could not be read, whatever it holds
    bool ambiguous = false;   // the image's levels do not say which is pore without a threshold
};

// Splits the image into pore and solid, over all its pages at once. With a threshold, pore is
// level >= threshold. Without one, two levels: the brighter is pore; one level: white is all
// pore, black all solid; other images are ambiguous and refused. poreDark swaps the phases.
// Page k is layer k + 1. With FlowDirection::X a page's top row is the lattice's top row (R)
// and its left column the first specimen column; with Y each page is turned a quarter left, so
// that its top edge faces the reservoir.
SpecimenRead SpecimenFromImage(const GreyImage& image, const PhaseRule& rule,
                               FlowDirection direction);

// The lattice the specimen fills, in settings: its rows and layers, and its width between the
// reservoir and the exit column (width + FirstSpecimenColumn columns). The rest stays.
void FitLatticeToSpecimen(SimSettings& settings, const Specimen& specimen);

// Seeds the lattice as SeedLattice does, with the same draws, then gives the specimen columns
// the specimen's cells. The lattice must be fitted to the specimen (FitLatticeToSpecimen).
void SeedLatticeOnSpecimen(CLattice& lattice, const SimSettings& settings,
                           const Specimen& specimen);

// The specimen columns of a lattice: pore where a cell is not solid.
Specimen SpecimenOfLattice(const CLattice& lattice);

// The specimen as an 8-bit grey image, pore 255 and solid 0, which SpecimenFromImage with
// FlowDirection::X reads back as the same specimen: a PNG for one layer, a TIFF of one page a
// layer for a volume.
std::string SpecimenImage(const Specimen& specimen);

// The specimen's grey levels (pore 255, solid 0) as a viewer shows its pages: layer by layer,
// each top row first. The bytes of the raw volume that --raw-size reads.
std::vector<std::uint8_t> SpecimenPixels(const Specimen& specimen);

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specimen/GreyImage.h"
#include "specimen/PhaseTable.h"
#include "specimen/TiffFile.h"

class CLattice;
struct SimSettings;

// The grey levels of a two-phase specimen's image as the program writes it.
inline constexpr std::uint8_t SolidLevel = 0;
inline constexpr std::uint8_t PoreLevel = 255;

// Which phase of a segmented image is pore space.
struct PhaseRule {
    bool poreDark = false;                   // the darker phase is pore, not the brighter
    std::optional<std::uint32_t> threshold;  // pore >= threshold (< threshold when poreDark)
    // A labelled specimen's phases (--phases), in place of the two above: each level is the
    // phase of that level, pore when its diffusivity is above 0. Empty: pore and solid alone.
    std::vector<Phase> phases;
};

// How the flow crosses the image: from its left edge to its right (x), from its top edge to
// its bottom (y), or a volume from its first page to its last (z).
enum class FlowDirection { X, Y, Z };

// The pore space of a specimen as the lattice holds it: rows x width cells in each of its
// layers, row 1 the lowest lattice row, column 1 the first specimen column (lattice column 9),
// layer 1 the first. One bit a cell, so that a volume costs an eighth of its lattice; a
// specimen of several phases adds one byte a cell naming its phase, and the table of phases.
class Specimen {
  public:
    Specimen(int rowCount, int rowWidth, int layerCount = 1);

    int Rows() const { return rows; }
    int Width() const { return width; }
    int Layers() const { return layers; }
    bool IsPore(int row, int column, int layer = 1) const {
        const std::size_t cell = Index(row, column, layer);
        return ((pore[cell / WordBits] >> (cell % WordBits)) & 1) != 0;
    }
    void SetPore(int row, int column, bool isPore) { SetPore(row, column, 1, isPore); }
    void SetPore(int row, int column, int layer, bool isPore) {
        const std::size_t cell = Index(row, column, layer);
        // Without a branch, which the random cells of a specimen would mispredict half the time.
        const unsigned shift = cell % WordBits;
        std::uint64_t& word = pore[cell / WordBits];
        word = (word & ~(std::uint64_t{1} << shift)) | (std::uint64_t{isPore} << shift);
    }
    // Pore becomes solid and solid pore, in every cell.
    void Invert();
    // A copy of every cell, 1 for pore and 0 for solid: layer by layer, each rows of width
    // cells, row 1 first.
    std::vector<std::uint8_t> Cells() const;

    // Gives the specimen the phases, every cell of the first until set (SetPhase).
    void GivePhases(std::vector<Phase> table);
    bool HasPhases() const { return !phaseTable.empty(); }
    const std::vector<Phase>& Phases() const { return phaseTable; }
    // The index in Phases() of a cell's phase.
    int PhaseAt(int row, int column, int layer = 1) const {
        return phaseCells[Index(row, column, layer)];
    }
    // A cell is pore where its phase's diffusivity is above 0.
    void SetPhase(int row, int column, int layer, int phase) {
        phaseCells[Index(row, column, layer)] = static_cast<std::uint8_t>(phase);
        SetPore(row, column, layer, phaseTable[static_cast<std::size_t>(phase)].diffusivity > 0.0);
    }
    // The phase of every cell, in the order of Cells(); empty without phases.
    const std::vector<std::uint8_t>& PhaseCells() const { return phaseCells; }

    std::int64_t PoreCount() const;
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

    static constexpr std::size_t WordBits = 64;

    std::size_t CellCount() const {
        return static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
               static_cast<std::size_t>(layers);
    }

    int rows;
    int width;
    int layers;
    std::vector<std::uint64_t> pore;  // cell k is bit k % 64 of word k / 64; past the last, 0
    std::vector<Phase> phaseTable;
    std::vector<std::uint8_t> phaseCells;  // cell k's phase is byte k
};

// The specimen an image shows, or why it cannot say (one line of French).
struct SpecimenRead {
    std::optional<Specimen> specimen;
    std::string error;
    bool unreadable = false;  // the file itself could not be read, whatever it holds
    bool ambiguous = false;   // the image's levels do not say which is pore without a threshold
};

// The rows, specimen columns and layers of the specimen that an image of pages of width x height
// pixels gives along direction (SpecimenFromImage).
struct SpecimenSize {
    int rows = 0;
    int width = 0;
    int layers = 0;
};
SpecimenSize OrientedSize(int width, int height, int pages, FlowDirection direction);

// Builds the specimen of an image page by page, so that a volume need not be held whole: the
// same specimen as SpecimenFromImage of all its pages at once, or only some of its layers. Begin
// once the size is known, then each page it wants in order, then Finish.
class SpecimenBuilder {
  public:
    SpecimenBuilder(const PhaseRule& rule, FlowDirection direction);

    // An image of pages of width x height pixels, which must fit the direction (a volume for
    // z): the whole specimen.
    void Begin(int width, int height, int pages);
    // The same, holding only the layers named (from 0, of the whole specimen along the
    // direction), in their order: layer k + 1 is the whole specimen's layer layers[k] + 1, one
    // layer may be named twice. At least one, and each within the whole specimen's layers.
    void Begin(int width, int height, int pages, const std::vector<int>& layers);
    // Whether page (from 0) must be decoded and added: it holds a kept layer (along z every page
    // does), or its levels count in the split of the whole image (without a threshold, or with
    // phases).
    bool Wants(int page) const;
    // The next page wanted, in order: width x height levels on the scale of white, as every
    // page's.
    void AddPage(const GreyImage& page);
    // The pages wanted of an image of several, held whole.
    void AddImage(const GreyImage& image);
    SpecimenRead Finish();

  private:
    int NextWanted(int page) const;
    template <typename Decide, typename Set>
    void Spread(const GreyImage& page, int index, const Decide& decide, const Set& set);

    PhaseRule rule;
    FlowDirection direction;
    std::optional<Specimen> specimen;
    int pageCount = 0;
    int nextPage = 0;
    // The slots (layers of the specimen, from 0) that hold layer l of the whole specimen are
    // layerSlots[slotStart[l]] up to layerSlots[slotStart[l + 1]].
    std::vector<int> slotStart;
    std::vector<int> layerSlots;
    std::vector<std::uint8_t> decided;  // a page's bits or phases, before they are placed
    std::uint32_t white = 255;
    // Without a threshold a cell's bit says whether its level differs from the first pixel's,
    // and which levels occur decides at the end which side is pore.
    std::vector<std::uint8_t> seen;
    std::uint16_t firstLevel = 0;
    // With phases: the phase of each level, NoPhase for a level the table does not name, and
    // the first such level met.
    static constexpr std::int16_t NoPhase = -1;
    std::vector<std::int16_t> phaseOfLevel;
    std::optional<std::uint16_t> unnamedLevel;
};

// Splits the image into pore and solid, over all its pages at once. With phases, each cell is the
// phase of its level, and an image with a level the table does not name is refused. With a
// threshold, pore is
// level >= threshold. Without one, two levels: the brighter is pore; one level: white is all
// pore, black all solid; other images are ambiguous and refused. poreDark swaps the phases.
// Page k is layer k + 1. With FlowDirection::X a page's top row is the lattice's top row (R)
// and its left column the first specimen column; with Y each page is turned a quarter left, so
// that its top edge faces the reservoir. With Z, for a volume, the stack is turned a quarter
// about the pages' vertical axis, so that its first page faces the reservoir: a page's rows
// stay the lattice's rows (its top row is row R), page k is specimen column k + 1, and the
// pages' right-most column is layer 1, their left-most the last.
SpecimenRead SpecimenFromImage(const GreyImage& image, const PhaseRule& rule,
                               FlowDirection direction);

// The specimen that reading its image along direction gives, from the one read along x, its
// phases with it.
Specimen Oriented(const Specimen& alongX, FlowDirection direction);

// A box of a specimen's cells: its first row, column and layer (from 1) and its sizes.
struct SpecimenBox {
    int row = 1;
    int column = 1;
    int layer = 1;
    int rows = 0;
    int width = 0;
    int layers = 0;
    bool operator==(const SpecimenBox&) const = default;
};

// The cells of box, with their phases, as a specimen of their own.
Specimen Cropped(const Specimen& specimen, const SpecimenBox& box);
// The layers (from 0) of a specimen, in that order, with their phases, as a specimen of their
// own: what a process sharing the specimen holds of it.
Specimen SpecimenLayers(const Specimen& specimen, const std::vector<int>& layers);

// The porosity in whole percent, halves rounded up, of pores pore cells among cells.
int PorosityPercentOf(std::int64_t pores, std::int64_t cells);

// The lattice the specimen fills, in settings: its rows and layers, and its width between the
// reservoir and the exit column (width + FirstSpecimenColumn columns). The rest stays.
void FitLatticeToSpecimen(SimSettings& settings, const Specimen& specimen);

// Seeds the lattice as SeedLattice does, with the same draws, then gives the specimen columns
// the specimen's cells. The lattice must be fitted to the specimen (FitLatticeToSpecimen).
void SeedLatticeOnSpecimen(CLattice& lattice, const SimSettings& settings,
                           const Specimen& specimen);

// Gives the walk of a lattice seeded on the specimen (SeedLatticeOnSpecimen) the specimen's
// phases (CLattice::GivePhases): a byte a grid cell when a phase lies strictly between solid and
// free, nothing otherwise. Only a lattice that walks needs them.
void WalkThroughPhases(CLattice& lattice, const Specimen& specimen);

// The specimen columns of a lattice: pore where a cell is not solid.
Specimen SpecimenOfLattice(const CLattice& lattice);

// An 8-bit grey image of pages of width x height pixels into output, each page filled when its
// turn comes: a PNG for a single page, as a plane image always was, a TIFF stack for more.
// False when output did not take it.
bool WriteGreyPages(ImageOutput& output, int width, int height, int pages, const PageFill& fill);

// The specimen as an 8-bit grey image, pore 255 and solid 0, which SpecimenFromImage with
// FlowDirection::X reads back as the same specimen: a PNG for one layer, a TIFF of one page a
// layer for a volume, encoded a page at a time.
std::string SpecimenImage(const Specimen& specimen);

// The same image of the lattice's specimen columns, the bytes of SpecimenImage(
// SpecimenOfLattice(lattice)), into output: a volume's stack a page at a time straight from the
// lattice, so that neither its specimen nor its file is ever held whole. False when output did
// not take it.
bool WriteSpecimenImage(ImageOutput& output, const CLattice& lattice);

// The grey levels (pore 255, solid 0) of one layer as a viewer shows its page, top row first:
// rows x width bytes into page. Layer after layer, the bytes of the raw volume that --raw-size
// reads.
void SpecimenPage(const Specimen& specimen, int layer, std::uint8_t* page);

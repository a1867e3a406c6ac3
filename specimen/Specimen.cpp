/*
 * Turns grey images into bit-packed specimens and carries specimens to and from lattices and image
 * files. SpecimenBuilder does the reading: Begin lays out the kept layers, AddPage takes the
 * wanted pages in order, and Finish settles which phase is pore. Its constructor fills one lookup
 * table, or none when a plain threshold decides, and the later steps choose their path by which
 * table is non-empty. Without a threshold the bits stay provisional until the whole image has been
 * seen, so Finish may have to invert them. Specimen rows, columns and layers count from 1, while
 * image pages and layer lists count from 0.
 */
#include "specimen/Specimen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <new>
#include <numeric>
#include <span>

#include "core/Lattice.h"
#include "specimen/PngFile.h"
#include "specimen/TiffFile.h"

namespace {

// The levels that occur, lowest first, from the mark of each level that does.
std::vector<std::uint16_t> LevelsPresent(const std::vector<std::uint8_t>& seen) {
    std::vector<std::uint16_t> present;
    for (std::size_t level = 0; level < seen.size(); ++level) {
        if (seen[level] != 0) {
            present.push_back(static_cast<std::uint16_t>(level));
        }
    }
    return present;
}

std::string ScaleText(std::uint32_t white) {
    return "0 à " + std::to_string(white);
}

// The lowest level that is pore when the brighter phase is pore, or why there is none.
std::optional<std::uint32_t> PoreFrom(const std::vector<std::uint8_t>& seen, std::uint32_t white,
                                      const PhaseRule& rule, std::string& error) {
    // A threshold equal to white is accepted and leaves only pure white on the bright side. On a 0
    // to 255 scale, 255 passes and 256 is refused.
    if (rule.threshold) {
        if (*rule.threshold > white) {
            error = "--threshold " + std::to_string(*rule.threshold) +
                    " dépasse l'échelle de gris de l'image (" + ScaleText(white) + ")";
            return std::nullopt;
        }
        return rule.threshold;
    }
    // Reached only without a threshold, which is when the builder sizes and marks the table of
    // seen levels.
    const std::vector<std::uint16_t> present = LevelsPresent(seen);
    // The levels come lowest first, so the second is the brighter: with 40 and 200 the answer is
    // 200.
    if (present.size() == 2) {
        return present[1];
    }
    if (present.size() == 1 && (present[0] == 0 || present[0] == white)) {
        // All white is all pore: the threshold lies at or below white. All black: above it.
        return present[0] == 0 ? white + 1 : white;
    }
    if (present.size() == 1) {
        error = "l'image n'a qu'un niveau de gris, " + std::to_string(present[0]) +
                ", ni noir ni blanc : indiquez --threshold T (pore si niveau ≥ T, " +
                ScaleText(white) + ")";
    } else {
        // An image without a single pixel also ends here, reported with 0 levels.
        error = "l'image a " + std::to_string(present.size()) +
                " niveaux de gris : indiquez --threshold T (pore si niveau ≥ T, " +
                ScaleText(white) + ")";
    }
    return std::nullopt;
}

// The specimen columns of a lattice: those between the reservoir and the exit column.
int SpecimenWidth(const CLattice& lattice) {
    // Takes off the columns before the specimen and the exit column after it: 109 lattice columns
    // with a first specimen column of 9 leave 100, lattice columns 9 to 108. A lattice too narrow
    // to hold any gives 0 rather than a negative width.
    return std::max(lattice.columns - FirstSpecimenColumn, 0);
}

// A cell of the lattice's specimen columns (column 1 the first of them) is pore where it is not
// solid.
bool IsPoreCell(const CLattice& lattice, int row, int column, int layer) {
    return lattice.GetCell(row, FirstSpecimenColumn + column - 1, layer) != CellSolid;
}

// The grey levels of one page, top row first, from whether cell (row, column) of its layer is
// pore.
template <typename IsPore>
void FillPage(int rows, int width, std::uint8_t* page, const IsPore& isPore) {
    // Counts rows downwards because row 1 is the lowest of the lattice while an image starts with
    // its top row. Exactly rows x width bytes are written, so the caller's buffer must have room
    // for them.
    for (int row = rows; row >= 1; --row) {
        for (int column = 1; column <= width; ++column) {
            *page++ = isPore(row, column) ? PoreLevel : SolidLevel;
        }
    }
}

}  // namespace

bool WriteGreyPages(ImageOutput& output, int width, int height, int pages, const PageFill& fill) {
    if (pages > 1) {
        return WriteGreyTiff(output, width, height, pages, fill);
    }
    // Each factor is widened before the product, so that a large page does not overflow int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) *
                                     static_cast<std::size_t>(width));
    fill(0, pixels.data());
    const std::string png = WriteGreyPng(width, height, pixels);
    return output.Write(0, png.data(), png.size());
}

Specimen::Specimen(int rowCount, int rowWidth, int layerCount)
    : rows(rowCount), width(rowWidth), layers(layerCount) {
    // Rounds up to whole words: 65 cells give (65 + 63) / 64 = 2 words. The bits past the last
    // cell start at 0, as PoreCount needs.
    pore.assign((CellCount() + WordBits - 1) / WordBits, 0);
}

void Specimen::Invert() {
    for (std::uint64_t& word : pore) {
        word = ~word;
    }
    // Flipping whole words also sets the spare bits of the last one, which PoreCount would then
    // count as pores. With 70 cells, 6 bits of the second word are in use and the mask keeps just
    // those. When the cells fill their words exactly there is nothing to clear, and a mask built
    // from 0 would wipe a full word.
    if (const std::size_t used = CellCount() % WordBits; used != 0) {
        pore.back() &= (std::uint64_t{1} << used) - 1;
    }
}

std::vector<std::uint8_t> Specimen::Cells() const {
    std::vector<std::uint8_t> cells(CellCount());
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        cells[cell] = static_cast<std::uint8_t>((pore[cell / WordBits] >> (cell % WordBits)) & 1);
    }
    return cells;
}

// The table must hold at least one phase, since its first entry becomes the phase of every cell.
// Whatever pore bits were set before are overwritten, so this comes before any SetPhase, which
// also needs the byte per cell allocated here.
void Specimen::GivePhases(std::vector<Phase> table) {
    phaseTable = std::move(table);
    phaseCells.assign(CellCount(), 0);
    // Read from the member, as the argument has just been moved from.
    const bool firstIsPore = phaseTable.front().diffusivity > 0.0;
    std::fill(pore.begin(), pore.end(), firstIsPore ? ~std::uint64_t{0} : 0);
    // The same trimming as in Invert, needed only when the fill was all ones.
    if (const std::size_t used = CellCount() % WordBits; used != 0 && firstIsPore) {
        pore.back() &= (std::uint64_t{1} << used) - 1;
    }
}

std::int64_t Specimen::PoreCount() const {
    std::int64_t porous = 0;
    // Counts whole words without looking at single cells, which is right only while the bits past
    // the last cell are 0.
    for (const std::uint64_t word : pore) {
        porous += std::popcount(word);
    }
    return porous;
}

double Specimen::Porosity() const {
    if (CellCount() == 0) {
        return 0.0;
    }
    return static_cast<double>(PoreCount()) / static_cast<double>(CellCount());
}

int Specimen::PorosityPercent() const {
    return PorosityPercentOf(PoreCount(), static_cast<std::int64_t>(CellCount()));
}

int PorosityPercentOf(std::int64_t pores, std::int64_t cells) {
    if (cells == 0) {
        return 0;
    }
    // Adds one half before the integer division, with both sides doubled to stay in whole numbers.
    // For 1 pore among 8 cells, 12.5 %, it gives (200 + 8) / 16 = 13.
    return static_cast<int>((200 * pores + cells) / (2 * cells));
}

SpecimenBuilder::SpecimenBuilder(const PhaseRule& phaseRule, FlowDirection flow)
    : rule(phaseRule), direction(flow) {
    if (!rule.phases.empty()) {
        // One entry for every 16-bit level, so a pixel's level indexes the table without a range
        // check. Phases take precedence: when there are some, the threshold is not consulted. If
        // two phases name the same level, the later one wins.
        phaseOfLevel.assign(std::size_t{65536}, NoPhase);
        for (std::size_t phase = 0; phase < rule.phases.size(); ++phase) {
            phaseOfLevel[rule.phases[phase].level] = static_cast<std::int16_t>(phase);
        }
    } else if (!rule.threshold) {
        seen.assign(std::size_t{65536}, 0);
    }
}

// For pages 100 wide and 50 high, 20 of them, x gives 50 rows, width 100 and 20 layers; y gives
// 100 rows, width 50 and 20 layers; z gives 50 rows, width 20 and 100 layers.
SpecimenSize OrientedSize(int width, int height, int pages, FlowDirection direction) {
    switch (direction) {
        case FlowDirection::X:
            break;
        case FlowDirection::Y:
            return {width, height, pages};
        case FlowDirection::Z:
            return {height, pages, width};
    }
    return {height, width, pages};
}

void SpecimenBuilder::Begin(int width, int height, int pages) {
    std::vector<int> layers(
        static_cast<std::size_t>(OrientedSize(width, height, pages, direction).layers));
    std::iota(layers.begin(), layers.end(), 0);
    Begin(width, height, pages, layers);
}

void SpecimenBuilder::Begin(int width, int height, int pages, const std::vector<int>& layers) {
    const SpecimenSize size = OrientedSize(width, height, pages, direction);
    assert(!layers.empty() && std::ranges::all_of(layers, [&size](int layer) {
        return layer >= 0 && layer < size.layers;
    }));
    pageCount = pages;
    // A counting sort of the slots by layer. Each count is stored one place further on, so that
    // the running sum leaves at slotStart[l] the start of layer l. Keeping layers {2, 0, 2} out of
    // 3 gives counts 0 1 0 2, then starts 0 1 1 3, and layerSlots 1 0 2: layer 0 is in slot 1,
    // layer 1 nowhere, layer 2 in slots 0 and 2.
    slotStart.assign(static_cast<std::size_t>(size.layers) + 1, 0);
    for (const int layer : layers) {
        ++slotStart[static_cast<std::size_t>(std::clamp(layer, 0, size.layers - 1)) + 1];
    }
    std::partial_sum(slotStart.begin(), slotStart.end(), slotStart.begin());
    layerSlots.assign(layers.size(), 0);
    // A working copy of the starts, advanced as slots are placed, so that slotStart itself stays
    // intact for Wants and Spread.
    std::vector<int> next(slotStart.begin(), slotStart.end() - 1);
    for (std::size_t slot = 0; slot < layers.size(); ++slot) {
        const auto layer = static_cast<std::size_t>(std::clamp(layers[slot], 0, size.layers - 1));
        layerSlots[static_cast<std::size_t>(next[layer]++)] = static_cast<int>(slot);
    }
    specimen.emplace(size.rows, size.width, static_cast<int>(layers.size()));
    if (!rule.phases.empty()) {
        specimen->GivePhases(rule.phases);
    }
    // Must come after slotStart is filled, because Wants reads it. The first page wanted need not
    // be page 0.
    nextPage = NextWanted(0);
}

bool SpecimenBuilder::Wants(int page) const {
    // Along z every page holds a column of every layer; along x and y a page is a layer.
    if (direction == FlowDirection::Z || !phaseOfLevel.empty() || !seen.empty()) {
        return true;
    }
    const auto layer = static_cast<std::size_t>(page);
    // Equal starts mean that no slot holds the layer, so the page can be skipped.
    return slotStart[layer] < slotStart[layer + 1];
}

int SpecimenBuilder::NextWanted(int page) const {
    // Answers page itself when it is wanted, and pageCount when no wanted page is left, which is
    // the state Finish expects.
    while (page < pageCount && !Wants(page)) {
        ++page;
    }
    return page;
}

// Gives every pixel of page `index` to decide, then what it answered to set for each slot that
// holds the pixel's cell: a page's slots one after the other along x and y, whose layers are
// pages, each column's slots along z, whose layers are the pages' columns.
template <typename Decide, typename Set>
void SpecimenBuilder::Spread(const GreyImage& page, int index, const Decide& decide,
                             const Set& set) {
    // Every pixel is decided once, before any placing, even when the page has no slot to fill. The
    // deciding functions also record seen or unnamed levels, so a page whose layer is not kept
    // still counts in the verdict on the whole image. The buffer is reused from page to page.
    decided.resize(page.levels.size());
    std::ranges::transform(page.levels, decided.begin(), decide);
    const auto slotsOf = [this](int layer) {
        const auto from = static_cast<std::size_t>(layer);
        return std::span(layerSlots)
            .subspan(static_cast<std::size_t>(slotStart[from]),
                     static_cast<std::size_t>(slotStart[from + 1] - slotStart[from]));
    };
    if (direction == FlowDirection::Z) {
        // Each pixel column belongs to one layer, counted from the right: in a page 4 wide, x = 3
        // is layer 0 and x = 0 is layer 3. The values are read down the column, one page width
        // apart, and the page number gives the specimen column.
        for (int x = 0; x < page.width; ++x) {
            for (const int slot : slotsOf(page.width - 1 - x)) {
                const std::uint8_t* value = decided.data() + x;
                for (int y = 0; y < page.height; ++y, value += page.width) {
                    set(page.height - y, index + 1, slot + 1, *value);
                }
            }
        }
        return;
    }
    const bool alongY = direction == FlowDirection::Y;
    for (const int slot : slotsOf(index)) {
        const std::uint8_t* value = decided.data();
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x, ++value) {
                // Along y the top line of pixels becomes specimen column 1 and the left-most pixel
                // the lowest row. Along x the lines only change order: in a page 50 high, y = 0
                // goes to row 50. Oriented applies the same mapping to a finished specimen, so the
                // two must agree.
                if (alongY) {
                    set(x + 1, y + 1, slot + 1, *value);
                } else {
                    set(page.height - y, x + 1, slot + 1, *value);
                }
            }
        }
    }
}

void SpecimenBuilder::AddPage(const GreyImage& page) {
    assert(specimen && nextPage < pageCount);
    white = page.white;
    const int index = nextPage;
    // Moves on past the pages not wanted, so the caller must pass over the same ones, as Wants
    // tells it.
    nextPage = NextWanted(index + 1);
    // Page 0 is always added when there is no threshold, the one case in which Finish uses this
    // level.
    if (index == 0 && !page.levels.empty()) {
        firstLevel = page.levels.front();
    }
    if (!phaseOfLevel.empty()) {
        Spread(
            page, index,
            [this](std::uint16_t level) {
                int phase = phaseOfLevel[level];
                if (phase == NoPhase) {
                    // Keeps the first unnamed level for the message in Finish. Phase 0 merely
                    // gives the cell a valid index, since the whole image is then refused.
                    unnamedLevel = unnamedLevel.value_or(level);
                    phase = 0;
                }
                return static_cast<std::uint8_t>(phase);
            },
            [this](int row, int column, int layer, std::uint8_t phase) {
                specimen->SetPhase(row, column, layer, phase);
            });
        return;
    }
    // The bit is the brighter side of the threshold, or, without one, a level other than the
    // first pixel's; Finish turns it into pore.
    const std::uint32_t split = rule.threshold.value_or(0);
    Spread(
        page, index,
        [this, split](std::uint16_t level) {
            if (rule.threshold) {
                return static_cast<std::uint8_t>(level >= split);
            }
            // One bit can tell only two levels apart. Marking each level here lets Finish find out
            // whether there were more and refuse the image.
            seen[level] = 1;
            return static_cast<std::uint8_t>(level != firstLevel);
        },
        [this](int row, int column, int layer, std::uint8_t bit) {
            specimen->SetPore(row, column, layer, bit != 0);
        });
}

void SpecimenBuilder::AddImage(const GreyImage& image) {
    const std::size_t pageLevels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    GreyImage page;
    page.width = image.width;
    page.height = image.height;
    page.white = image.white;
    // AddPage advances nextPage, so the loop steps from one wanted page to the next and copies no
    // other.
    for (int k = nextPage; k < image.pages; k = nextPage) {
        const auto start = image.levels.begin() +
                           static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * pageLevels);
        page.levels.assign(start, start + static_cast<std::ptrdiff_t>(pageLevels));
        AddPage(page);
    }
}

SpecimenRead SpecimenBuilder::Finish() {
    assert(specimen && nextPage == pageCount);
    if (!phaseOfLevel.empty()) {
        // An unnamed level refuses the image even if it occurred only in layers that are not kept.
        if (unnamedLevel) {
            return {std::nullopt, "le niveau de gris " + std::to_string(*unnamedLevel) +
                                      " de l'image n'est nommé par aucune phase de --phases"};
        }
        return {std::move(specimen), ""};
    }
    std::string error;
    const std::optional<std::uint32_t> firstPore = PoreFrom(seen, white, rule, error);
    if (!firstPore) {
        // Without a threshold the only refusal is an image whose levels cannot be split.
        return {std::nullopt, error, false, !rule.threshold};
    }
    // Without a threshold the bits mark the level of the first pixel as 0: the other level, if
    // any, is the brighter one unless the first pixel's is pore.
    const bool brightIsSet = rule.threshold || firstLevel < *firstPore;
    // The bits must end up set on the pore side. Take levels 40 and 200 with a first pixel of 200:
    // the set bits mark 40, so brightIsSet is false. When the brighter phase is pore the bits are
    // inverted; with poreDark they already mark the pores and stay. An all-white image also has no
    // bit set and is inverted to all pore.
    if (brightIsSet == rule.poreDark) {
        specimen->Invert();
    }
    return {std::move(specimen), ""};
}

SpecimenRead SpecimenFromImage(const GreyImage& image, const PhaseRule& rule,
                               FlowDirection direction) {
    SpecimenBuilder builder(rule, direction);
    builder.Begin(image.width, image.height, image.pages);
    builder.AddImage(image);
    return builder.Finish();
}

Specimen Oriented(const Specimen& alongX, FlowDirection direction) {
    const int rows = alongX.Rows();
    const int width = alongX.Width();
    const int layers = alongX.Layers();
    if (direction == FlowDirection::X) {
        return alongX;
    }
    const bool alongY = direction == FlowDirection::Y;
    // Along y the rows and the width change places; along z the layers become the width and the
    // width becomes the layers.
    Specimen turned = alongY ? Specimen(width, rows, layers) : Specimen(rows, layers, width);
    if (alongX.HasPhases()) {
        turned.GivePhases(alongX.Phases());
    }
    for (int layer = 1; layer <= layers; ++layer) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= width; ++column) {
                // The mapping of Spread, written from cells read along x. With 50 rows, the
                // top-left cell (row 50, column 1) goes along y to row 1, column 1. With a width
                // of 100, column 100 of layer 3 goes along z to column 3 of layer 1.
                const std::array<int, 3> at = alongY ? std::array{column, rows + 1 - row, layer}
                                                     : std::array{row, layer, width + 1 - column};
                // SetPhase sets the pore bit too, so one call is enough.
                if (alongX.HasPhases()) {
                    turned.SetPhase(at[0], at[1], at[2], alongX.PhaseAt(row, column, layer));
                } else {
                    turned.SetPore(at[0], at[1], at[2], alongX.IsPore(row, column, layer));
                }
            }
        }
    }
    return turned;
}

// The box must lie within the specimen, as its cells are read without a range check.
Specimen Cropped(const Specimen& specimen, const SpecimenBox& box) {
    Specimen cropped(box.rows, box.width, box.layers);
    if (specimen.HasPhases()) {
        cropped.GivePhases(specimen.Phases());
    }
    for (int layer = 1; layer <= box.layers; ++layer) {
        for (int row = 1; row <= box.rows; ++row) {
            for (int column = 1; column <= box.width; ++column) {
                // Both the box's origin and the loop count from 1, hence the -1: a box starting at
                // row 5 reads row 5 first.
                const int r = box.row + row - 1;
                const int c = box.column + column - 1;
                const int l = box.layer + layer - 1;
                if (specimen.HasPhases()) {
                    cropped.SetPhase(row, column, layer, specimen.PhaseAt(r, c, l));
                } else {
                    cropped.SetPore(row, column, layer, specimen.IsPore(r, c, l));
                }
            }
        }
    }
    return cropped;
}

Specimen SpecimenLayers(const Specimen& specimen, const std::vector<int>& layers) {
    Specimen held(specimen.Rows(), specimen.Width(), static_cast<int>(layers.size()));
    if (specimen.HasPhases()) {
        held.GivePhases(specimen.Phases());
    }
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const int layer = static_cast<int>(k) + 1;
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                if (specimen.HasPhases()) {
                    // The layers asked for count from 0 and the specimen's from 1. A layer listed
                    // twice is copied twice.
                    held.SetPhase(row, column, layer, specimen.PhaseAt(row, column, layers[k] + 1));
                } else {
                    held.SetPore(row, column, layer, specimen.IsPore(row, column, layers[k] + 1));
                }
            }
        }
    }
    return held;
}

void FitLatticeToSpecimen(SimSettings& settings, const Specimen& specimen) {
    settings.rows = specimen.Rows();
    // A specimen 100 wide with a first specimen column of 9 needs 109 columns, the last being the
    // exit column. SpecimenWidth undoes this sum.
    settings.columns = specimen.Width() + FirstSpecimenColumn;
    settings.layers = specimen.Layers();
}

void SeedLatticeOnSpecimen(CLattice& lattice, const SimSettings& settings,
                           const Specimen& specimen) {
    assert(lattice.rows == specimen.Rows() && lattice.layers == specimen.Layers() &&
           lattice.columns == specimen.Width() + FirstSpecimenColumn);
    SeedLattice(lattice, settings);
    for (int layer = 1; layer <= specimen.Layers(); ++layer) {
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                // Written after the seeding, so the specimen columns end up as the specimen's
                // cells whatever the seeding put there. The columns on either side keep what it
                // gave them.
                lattice.SetCell(row, FirstSpecimenColumn + column - 1, layer,
                                specimen.IsPore(row, column, layer) ? CellEmpty : CellSolid);
            }
        }
    }
}

void WalkThroughPhases(CLattice& lattice, const Specimen& specimen) {
    // Kept in the order of the table, because each byte of PhaseCells is an index into it.
    std::vector<double> diffusivities;
    for (const Phase& phase : specimen.Phases()) {
        diffusivities.push_back(phase.diffusivity);
    }
    lattice.GivePhases({specimen.PhaseCells(), diffusivities});
}

Specimen SpecimenOfLattice(const CLattice& lattice) {
    Specimen specimen(lattice.rows, SpecimenWidth(lattice), lattice.layers);
    for (int layer = 1; layer <= specimen.Layers(); ++layer) {
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                // Any cell that is not solid counts as pore, whatever it holds. Only the pore bits
                // are taken, so the result has no phases.
                specimen.SetPore(row, column, layer, IsPoreCell(lattice, row, column, layer));
            }
        }
    }
    return specimen;
}

void SpecimenPage(const Specimen& specimen, int layer, std::uint8_t* page) {
    FillPage(specimen.Rows(), specimen.Width(), page,
             [&](int row, int column) { return specimen.IsPore(row, column, layer); });
}

std::string SpecimenImage(const Specimen& specimen) {
    ImageOutput output = ImageOutput::InMemory();
    // Writing to memory fails only for want of it.
    if (!WriteGreyPages(output, specimen.Width(), specimen.Rows(), specimen.Layers(),
                        [&specimen](int page, std::uint8_t* pixels) {
                            // Pages count from 0 and specimen layers from 1.
                            SpecimenPage(specimen, page + 1, pixels);
                        })) {
        throw std::bad_alloc();
    }
    return output.TakeMemory();
}

bool WriteSpecimenImage(ImageOutput& output, const CLattice& lattice) {
    const int width = SpecimenWidth(lattice);
    // Shares WriteGreyPages and FillPage with SpecimenImage, which keeps the two outputs the same
    // byte for byte. A change to the row order or the grey levels belongs in those shared
    // functions.
    return WriteGreyPages(output, width, lattice.rows, lattice.layers,
                          [&lattice, width](int page, std::uint8_t* pixels) {
                              FillPage(lattice.rows, width, pixels, [&](int row, int column) {
                                  return IsPoreCell(lattice, row, column, page + 1);
                              });
                          });
}

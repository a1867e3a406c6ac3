#include "specimen/Specimen.h"

#include <algorithm>
#include <cassert>

#include "core/Lattice.h"
#include "specimen/PngFile.h"
#include "specimen/TiffFile.h"

namespace {

constexpr std::uint8_t PoreLevel = 255;
constexpr std::uint8_t SolidLevel = 0;

// The levels that occur in the image, lowest first.
std::vector<std::uint16_t> LevelsPresent(const GreyImage& image) {
    std::vector<bool> seen(std::size_t{65536}, false);
    for (const std::uint16_t level : image.levels) {
        seen[level] = true;
    }
    std::vector<std::uint16_t> present;
    for (std::size_t level = 0; level < seen.size(); ++level) {
        if (seen[level]) {
            present.push_back(static_cast<std::uint16_t>(level));
        }
    }
    return present;
}

std::string ScaleText(const GreyImage& image) {
    return "0 à " + std::to_string(image.white);
}

// The lowest level that is pore when the brighter phase is pore, or why there is none.
std::optional<std::uint32_t> PoreFrom(const GreyImage& image, const PhaseRule& rule,
                                      std::string& error) {
    if (rule.threshold) {
        if (*rule.threshold > image.white) {
            error = "--threshold " + std::to_string(*rule.threshold) +
                    " dépasse l'échelle de gris de l'image (" + ScaleText(image) + ")";
            return std::nullopt;
        }
        return rule.threshold;
    }
    const std::vector<std::uint16_t> present = LevelsPresent(image);
    if (present.size() == 2) {
        return present[1];
    }
    if (present.size() == 1 && (present[0] == 0 || present[0] == image.white)) {
        // All white is all pore: the threshold lies at or below white. All black: above it.
        return present[0] == 0 ? image.white + 1 : image.white;
    }
    if (present.size() == 1) {
        error = "l'image n'a qu'un niveau de gris, " + std::to_string(present[0]) +
                ", ni noir ni blanc : indiquez --threshold T (pore si niveau ≥ T, " +
                ScaleText(image) + ")";
    } else {
        error = "l'image a " + std::to_string(present.size()) +
                " niveaux de gris : indiquez --threshold T (pore si niveau ≥ T, " +
                ScaleText(image) + ")";
    }
    return std::nullopt;
}

}  // namespace

Specimen::Specimen(int rowCount, int rowWidth, int layerCount)
    : rows(rowCount),
      width(rowWidth),
      layers(layerCount),
      pore(static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(rowWidth) *
               static_cast<std::size_t>(layerCount),
           0) {}

double Specimen::Porosity() const {
    if (pore.empty()) {
        return 0.0;
    }
    return static_cast<double>(std::count(pore.begin(), pore.end(), 1)) /
           static_cast<double>(pore.size());
}

int Specimen::PorosityPercent() const {
    const auto cells = static_cast<std::int64_t>(pore.size());
    if (cells == 0) {
        return 0;
    }
    const std::int64_t porous = std::count(pore.begin(), pore.end(), 1);
    return static_cast<int>((200 * porous + cells) / (2 * cells));
}

SpecimenRead SpecimenFromImage(const GreyImage& image, const PhaseRule& rule,
                               FlowDirection direction) {
    std::string error;
    const std::optional<std::uint32_t> firstPore = PoreFrom(image, rule, error);
    if (!firstPore) {
        // Without a threshold the only refusal is an image whose levels cannot be split.
        return {std::nullopt, error, false, !rule.threshold};
    }
    const bool alongX = direction == FlowDirection::X;
    Specimen specimen(alongX ? image.height : image.width, alongX ? image.width : image.height,
                      image.pages);
    for (int page = 0; page < image.pages; ++page) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool bright = image.Level(x, y, page) >= *firstPore;
                const bool pore = bright != rule.poreDark;
                if (alongX) {
                    specimen.SetPore(image.height - y, x + 1, page + 1, pore);
                } else {
                    specimen.SetPore(x + 1, y + 1, page + 1, pore);
                }
            }
        }
    }
    return {std::move(specimen), ""};
}

void FitLatticeToSpecimen(SimSettings& settings, const Specimen& specimen) {
    settings.rows = specimen.Rows();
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
                lattice.SetCell(row, FirstSpecimenColumn + column - 1, layer,
                                specimen.IsPore(row, column, layer) ? CellEmpty : CellSolid);
            }
        }
    }
}

Specimen SpecimenOfLattice(const CLattice& lattice) {
    Specimen specimen(lattice.rows, std::max(lattice.columns - FirstSpecimenColumn, 0),
                      lattice.layers);
    for (int layer = 1; layer <= specimen.Layers(); ++layer) {
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                specimen.SetPore(
                    row, column, layer,
                    lattice.GetCell(row, FirstSpecimenColumn + column - 1, layer) != CellSolid);
            }
        }
    }
    return specimen;
}

std::vector<std::uint8_t> SpecimenPixels(const Specimen& specimen) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(specimen.Rows()) *
                   static_cast<std::size_t>(specimen.Width()) *
                   static_cast<std::size_t>(specimen.Layers()));
    for (int layer = 1; layer <= specimen.Layers(); ++layer) {
        for (int row = specimen.Rows(); row >= 1; --row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                pixels.push_back(specimen.IsPore(row, column, layer) ? PoreLevel : SolidLevel);
            }
        }
    }
    return pixels;
}

std::string SpecimenImage(const Specimen& specimen) {
    if (specimen.Layers() == 1) {
        return WriteGreyPng(specimen.Width(), specimen.Rows(), SpecimenPixels(specimen));
    }
    return WriteGreyTiff(specimen.Width(), specimen.Rows(), specimen.Layers(),
                         SpecimenPixels(specimen));
}

#include "specimen/SpecimenFile.h"

#include <fstream>
#include <iterator>

namespace {

// Far more than the largest image the limits let through, in any format: a larger file is not
// read into memory.
constexpr std::streamoff MaxFileBytes = std::streamoff{1} << 28;

std::string OutsideLimits(int value, int low, int high, const std::string& what) {
    if (value >= low && value <= high) {
        return "";
    }
    return std::to_string(value) + " " + what + " alors que le réseau en admet " +
           std::to_string(low) + " à " + std::to_string(high);
}

// "16777216 (256³)": a number of cells, and its side when it is a cube.
std::string CellsText(std::int64_t cells) {
    std::int64_t side = 1;
    while ((side + 1) * (side + 1) * (side + 1) <= cells) {
        ++side;
    }
    const std::string text = std::to_string(cells);
    return side * side * side == cells ? text + " (" + std::to_string(side) + "³)" : text;
}

}  // namespace

std::string SpecimenSizeRefusal(int width, int height, int pages, FlowDirection direction,
                                const SpecimenLimits& limits) {
    const bool alongX = direction == FlowDirection::X;
    const int rows = alongX ? height : width;
    const int thickness = alongX ? width : height;
    const std::string size =
        pages == 1
            ? "l'image de " + std::to_string(width) + " × " + std::to_string(height) + " pixels"
            : "le volume de " + std::to_string(width) + " × " + std::to_string(height) + " × " +
                  std::to_string(pages) + " pixels";
    if (pages > limits.maxLayers && limits.maxLayers == 1) {
        return "fichier de " + std::to_string(pages) +
               " pages : c'est un volume, alors que seule une image en deux dimensions (d'une "
               "page) "
               "est admise";
    }
    std::string outside = OutsideLimits(rows, limits.minRows, limits.maxRows, "lignes");
    if (outside.empty()) {
        outside =
            OutsideLimits(thickness, limits.minWidth, limits.maxWidth, "colonnes d'éprouvette");
    }
    if (!outside.empty()) {
        // The lattice adds the reservoir and the exit column to the specimen's columns.
        return size + " donne " + outside + " (soit " + std::to_string(limits.minWidth + 9) +
               " à " + std::to_string(limits.maxWidth + 9) +
               " colonnes avec le réservoir et la sortie)";
    }
    if (pages < 1 || pages > limits.maxLayers) {
        return size + " donne " + OutsideLimits(pages, 1, limits.maxLayers, "couches");
    }
    const std::int64_t cells = std::int64_t{rows} * (thickness + 9) * pages;
    if (limits.maxCells > 0 && cells > limits.maxCells) {
        return size + " donne un réseau de " + std::to_string(rows) + " × " +
               std::to_string(thickness + 9) + " × " + std::to_string(pages) + " = " +
               std::to_string(cells) + " cellules alors qu'il en admet au plus " +
               CellsText(limits.maxCells);
    }
    return "";
}

SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits, const std::optional<RawSize>& rawSize) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {std::nullopt, "impossible de lire le fichier", true};
    }
    const std::streamoff size = in.tellg();
    if (size > MaxFileBytes) {
        return {std::nullopt, "fichier de plus de 256 Mio : trop gros pour une image du réseau"};
    }
    in.seekg(0);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || static_cast<std::streamoff>(bytes.size()) != size) {
        return {std::nullopt, "impossible de lire le fichier", true};
    }

    const auto sizeCheck = [&](int width, int height, int pages) {
        return SpecimenSizeRefusal(width, height, pages, direction, limits);
    };
    GreyImageRead image =
        rawSize ? ReadRawVolume(bytes, *rawSize, sizeCheck) : ReadGreyImage(bytes, sizeCheck);
    if (!image.image) {
        return {std::nullopt, image.error};
    }
    return SpecimenFromImage(*image.image, rule, direction);
}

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

}  // namespace

SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits) {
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

    const auto sizeCheck = [&](int width, int height) {
        const bool alongX = direction == FlowDirection::X;
        std::string outside =
            OutsideLimits(alongX ? height : width, limits.minRows, limits.maxRows, "lignes");
        if (outside.empty()) {
            outside = OutsideLimits(alongX ? width : height, limits.minWidth, limits.maxWidth,
                                    "colonnes d'éprouvette");
        }
        if (outside.empty()) {
            return outside;
        }
        // The lattice adds the reservoir and the exit column to the specimen's columns.
        return "l'image de " + std::to_string(width) + " × " + std::to_string(height) +
               " pixels donne " + outside + " (soit " + std::to_string(limits.minWidth + 9) +
               " à " + std::to_string(limits.maxWidth + 9) +
               " colonnes avec le réservoir et la sortie)";
    };
    GreyImageRead image = ReadGreyImage(bytes, sizeCheck);
    if (!image.image) {
        return {std::nullopt, image.error};
    }
    return SpecimenFromImage(*image.image, rule, direction);
}

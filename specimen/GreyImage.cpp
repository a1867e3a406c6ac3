#include "specimen/GreyImage.h"

#include "specimen/BmpFile.h"
#include "specimen/PngFile.h"
#include "specimen/PnmFile.h"
#include "specimen/TiffFile.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

}  // namespace

std::string PaletteIndexDamage(std::uint32_t index, std::uint32_t colours) {
    return "indice de palette " + std::to_string(index) + " alors que la palette a " +
           std::to_string(colours) + " couleurs";
}

GreyImageRead ReadGreyImage(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) {
        return ReadPng(bytes, sizeCheck);
    }
    if (StartsWith(bytes, "II*\0"sv) || StartsWith(bytes, "MM\0*"sv) ||
        StartsWith(bytes, "II+\0"sv) || StartsWith(bytes, "MM\0+"sv)) {
        return ReadTiff(bytes, sizeCheck);
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') {
        return ReadPnm(bytes, sizeCheck);
    }
    if (StartsWith(bytes, "BM")) {
        return ReadBmpImage(bytes, sizeCheck);
    }
    return {std::nullopt, "format d'image inconnu (PNG, TIFF, PGM, PBM, PPM ou BMP attendu)"};
}

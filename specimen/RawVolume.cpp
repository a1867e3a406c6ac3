/*
 * Turns headerless bytes into a stack of grey pages, one byte a level. As nothing in the data
 * tells its shape, the size given is first put to the size check, then its product must equal the
 * byte count.
 */
#include "specimen/RawVolume.h"

#include <cstdint>
#include <string>

GreyImageRead ReadRawVolume(std::string_view bytes, const RawSize& size,
                            const ImageSizeCheck& sizeCheck) {
    if (std::string refusal = sizeCheck(size.columns, size.rows, size.layers); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    // The 64-bit first factor makes the whole product 64-bit: 2000 x 2000 x 2000 does not fit in
    // 32.
    const std::uint64_t expected = std::uint64_t{static_cast<std::uint32_t>(size.rows)} *
                                   static_cast<std::uint32_t>(size.columns) *
                                   static_cast<std::uint32_t>(size.layers);
    if (bytes.size() != expected) {
        return {std::nullopt,
                "volume brut de " + std::to_string(bytes.size()) + " octets alors que --raw-size " +
                    std::to_string(size.rows) + "x" + std::to_string(size.columns) + "x" +
                    std::to_string(size.layers) + " en demande " + std::to_string(expected) +
                    (bytes.size() < expected ? " : fichier tronqué ?" : "")};
    }
    GreyImage volume;
    volume.width = size.columns;
    volume.height = size.rows;
    volume.pages = size.layers;
    volume.white = 255;
    volume.levels.reserve(bytes.size());
    for (const char voxel : bytes) {
        // Where char is signed, byte 0xFF would otherwise become 65535 instead of 255.
        volume.levels.push_back(static_cast<unsigned char>(voxel));
    }
    return {std::move(volume), ""};
}

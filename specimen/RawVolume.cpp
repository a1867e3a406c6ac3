/*
 * Reads a headerless volume of one byte per voxel, layer after layer, and hands each layer on as a
 * grey page. ReadRawPages does the checks and holds a single layer at a time; ReadRawVolume runs
 * it over memory with a sink that gathers the layers into one image.
 */
#include "specimen/RawVolume.h"

#include <cstdint>
#include <string>
#include <vector>

std::string ReadRawPages(const ImageBytes& bytes, const RawSize& size,
                         const ImageSizeCheck& sizeCheck, const PageSink& sink,
                         const PageWanted& wanted) {
    if (std::string refusal = sizeCheck(size.columns, size.rows, size.layers); !refusal.empty()) {
        return refusal;
    }
    // Widened to 64 bits before multiplying, as an int product could overflow. 2 rows of 3 columns
    // make 6 bytes a page, so 4 layers expect exactly 24, and layer 2 starts at byte 12.
    const std::uint64_t pageBytes = std::uint64_t{static_cast<std::uint32_t>(size.rows)} *
                                    static_cast<std::uint32_t>(size.columns);
    const std::uint64_t expected = pageBytes * static_cast<std::uint32_t>(size.layers);
    if (bytes.size != expected) {
        return "volume brut de " + std::to_string(bytes.size) + " octets alors que --raw-size " +
               std::to_string(size.rows) + "x" + std::to_string(size.columns) + "x" +
               std::to_string(size.layers) + " en demande " + std::to_string(expected) +
               (bytes.size < expected ? " : fichier tronqué ?" : "");
    }
    std::vector<std::uint8_t> voxels(static_cast<std::size_t>(pageBytes));
    GreyImage page;
    page.width = size.columns;
    page.height = size.rows;
    page.white = 255;
    page.levels.resize(voxels.size());
    for (int layer = 0; layer < size.layers; ++layer) {
        if (wanted && !wanted(layer)) {
            continue;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(layer) * pageBytes;
        // A short count and the -1 of a failed read both differ from the page size.
        if (bytes.Read(offset, voxels.data(), voxels.size()) !=
            static_cast<std::int64_t>(voxels.size())) {
            // The file was cut short after it was opened.
            return "volume brut illisible à partir de l'octet " + std::to_string(offset);
        }
        // Widens each byte to a 16-bit level. The same page is refilled for the next layer, so a
        // sink must copy what it keeps.
        page.levels.assign(voxels.begin(), voxels.end());
        sink(page);
    }
    return "";
}

GreyImageRead ReadRawVolume(std::string_view bytes, const RawSize& size,
                            const ImageSizeCheck& sizeCheck) {
    GreyImage volume;
    volume.width = size.columns;
    volume.height = size.rows;
    volume.pages = size.layers;
    volume.white = 255;
    std::string error = ReadRawPages(
        ImageBytes::InMemory(bytes), size, sizeCheck, [&volume](const GreyImage& page) {
            // Layers arrive in order, so appending gives the page-by-page layout that Level
            // indexes.
            volume.levels.insert(volume.levels.end(), page.levels.begin(), page.levels.end());
        });
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    return {std::move(volume), ""};
}

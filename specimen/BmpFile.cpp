#include "specimen/BmpFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "render/Dib.h"

namespace {

// The size that the file's info header states, 0 if the file is too short to state one: the
// reader takes the classic header of 40 bytes only, and editors write 108 or 124 (the headers
// of versions 4 and 5) as well; a larger one is damage.
std::uint32_t StatedInfoHeaderSize(std::string_view bytes) {
    constexpr std::size_t At = 14;  // after the file header
    if (bytes.size() < At + 4) {
        return 0;
    }
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        size |= std::uint32_t{static_cast<unsigned char>(bytes[At + i])} << (8 * i);
    }
    return size;
}

}  // namespace

GreyImageRead ReadBmpImage(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    std::istringstream in{std::string(bytes)};
    CDib dib;
    // The reader's own message ("Read error") would be a second line beside ours.
    auto previous = SetDibMessageHandler([](std::string_view) {});
    const bool read = dib.ReadBmp(in);
    SetDibMessageHandler(std::move(previous));
    if (!read) {
        if (const std::uint32_t header = StatedInfoHeaderSize(bytes);
            header > 40 && header <= 124) {
            return {std::nullopt, "image BMP d'un en-tête de " + std::to_string(header) +
                                      " octets : seul l'en-tête classique de 40 octets est lu "
                                      "(enregistrez-la en BMP version 3, ou en PNG)"};
        }
        return {std::nullopt, "image BMP endommagée ou tronquée"};
    }
    GreyImage image;
    image.width = dib.Width();
    image.height = std::abs(dib.Height());
    if (std::string refusal = sizeCheck(image.width, image.height, 1); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    if (dib.Compression() != 0) {
        return {std::nullopt,
                "image BMP compressée : seules les images BMP non compressées sont lues"};
    }
    image.levels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    std::uint16_t* out = image.levels.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x, ++out) {
            // PixelColor counts rows from the bottom of the picture.
            const std::uint32_t rgb = dib.PixelColor(x, image.height - 1 - y);
            *out = Luma(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff);
        }
    }
    return {std::move(image), ""};
}

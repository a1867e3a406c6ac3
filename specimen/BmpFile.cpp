#include "specimen/BmpFile.h"

#include <sstream>
#include <string>

#include "render/Dib.h"

GreyImageRead ReadBmpImage(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    std::istringstream in{std::string(bytes)};
    CDib dib;
    // The reader's own message ("Read error") would be a second line beside ours.
    auto previous = SetDibMessageHandler([](std::string_view) {});
    const bool read = dib.ReadBmp(in);
    SetDibMessageHandler(std::move(previous));
    if (!read) {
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

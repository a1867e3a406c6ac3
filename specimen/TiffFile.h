#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "specimen/GreyImage.h"

// A TIFF through libtiff: grey (min-is-black or min-is-white, 1 to 16 bits), palette or RGB
// (8 or 16 bits, extra samples ignored), strips or tiles, any compression that libtiff decodes.
// Several pages are the layers of a volume, first page first, and must all have the first's
// size, samples, bits and interpretation. Anything libtiff warns about is refused, save tags
// it does not know.
GreyImageRead ReadTiff(std::string_view bytes, const ImageSizeCheck& sizeCheck);

// The bytes of an 8-bit grey (min-is-black) little-endian TIFF of pages of width x height
// pixels, each page one deflated strip; pixels page by page, each row-major, top row first.
// Always the same bytes for the same pixels.
std::string WriteGreyTiff(int width, int height, int pages,
                          const std::vector<std::uint8_t>& pixels);

#pragma once

#include <string_view>

#include "specimen/GreyImage.h"

// A single-page TIFF through libtiff: grey (min-is-black or min-is-white, 1 to 16 bits),
// palette or RGB (8 or 16 bits, extra samples ignored), strips or tiles, any compression that
// libtiff decodes. Several pages are a volume and refused; so is anything libtiff warns about,
// save tags it does not know.
GreyImageRead ReadTiff(std::string_view bytes, const ImageSizeCheck& sizeCheck);

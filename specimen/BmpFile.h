#pragma once

#include <string_view>

#include "specimen/GreyImage.h"

// An uncompressed BMP through the program's own reader.
GreyImageRead ReadBmpImage(std::string_view bytes, const ImageSizeCheck& sizeCheck);

#pragma once

#include <string_view>

#include "specimen/GreyImage.h"

// A Netpbm image: PBM, PGM or PPM, plain (ASCII) or raw (binary), 1 to 16 bits. A file that
// goes on after its image (a stack of several) is refused.
GreyImageRead ReadPnm(std::string_view bytes, const ImageSizeCheck& sizeCheck);

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "specimen/GreyImage.h"

// A PNG of any kind (grey, palette, colour; 1 to 16 bits; alpha ignored; interlaced or not),
// through libpng. Every warning of libpng counts as damage.
GreyImageRead ReadPng(std::string_view bytes, const ImageSizeCheck& sizeCheck);

// The bytes of an 8-bit grey PNG of width x height pixels, rows top first; always the same
// bytes for the same pixels.
std::string WriteGreyPng(int width, int height, const std::vector<std::uint8_t>& pixels);

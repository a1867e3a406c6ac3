#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "specimen/GreyImage.h"

// A TIFF through libtiff: grey (min-is-black or min-is-white, 1 to 16 bits), palette or RGB
// (8 or 16 bits, extra samples ignored), strips or tiles, any compression that libtiff decodes.
// Several pages are the layers of a volume, first page first, and must all have the first's
// size, samples, bits and interpretation. Anything libtiff warns about is refused, save tags
// it does not know. Each page goes to the sink once decoded, so that only one is held at a
// time; answers why the file cannot be read, or "" once the sink has every page wanted. The
// pages not wanted are not decoded: their tags alone are read and checked.
std::string ReadTiffPages(const ImageBytes& bytes, const ImageSizeCheck& sizeCheck,
                          const PageSink& sink, const PageWanted& wanted = {});

// The same, every page of the TIFF held in memory into one image.
GreyImageRead ReadTiff(std::string_view bytes, const ImageSizeCheck& sizeCheck);

// Writes the pixels of page k (0 the first) into pixels, width x height bytes, row-major, top
// row first.
using PageFill = std::function<void(int page, std::uint8_t* pixels)>;

// An 8-bit grey (min-is-black) little-endian TIFF of pages of width x height pixels into output,
// each page one deflated strip, filled, encoded and written one after the other, so that only
// one page is held at a time. Always the same bytes for the same pixels. False when output did
// not take them or libtiff failed (for want of memory).
bool WriteGreyTiff(ImageOutput& output, int width, int height, int pages, const PageFill& fillPage);

// The bytes of that TIFF, held in memory.
std::string WriteGreyTiff(int width, int height, int pages, const PageFill& fillPage);

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/DrawTarget.h"

class CDib;

// A raster of 0xffRRGGBB pixels, rows top-down, stride counted in pixels.
struct Rgb32Raster {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// Converts count pixels of 3 bytes (blue, green, red) to 0xffRRGGBB, reading no byte past the
// last pixel: with SSSE3 where the processor has it, otherwise with the portable form below.
void ConvertPixels(const std::uint8_t* in, std::uint32_t* out, int count);
void ConvertPixelsPortable(const std::uint8_t* in, std::uint32_t* out, int count);

// Stretches the whole image into the rectangle (x, y, width, height) of the raster with
// nearest-neighbour sampling, the image's top row at y; what falls outside the raster is
// clipped. Nothing is drawn for an empty rectangle or an image without pixels.
void StretchNearest(const CDib& image, const Rgb32Raster& raster, int x, int y, int width,
                    int height);

// Draws, as StretchNearest would, only the pixels of the rectangle whose samples fall in one of
// rects, given in the image's stored rows; every other pixel of the raster is left as it is.
void StretchNearestRects(const CDib& image, const Rgb32Raster& raster, int x, int y, int width,
                         int height, std::span<const ImageRect> rects);

#pragma once

#include <cstdint>
#include <string_view>

class CDib;

// A rectangle in a drawing target's coordinates, right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Red, green and blue, 0 to 255 each.
struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// What the program draws on: the view's window surface, a printer page, a test raster.
// Coordinates are the target's own units, from its top-left corner.
class DrawTarget {
  public:
    virtual ~DrawTarget() = default;

    // Stretches the whole image into (x, y, width, height) with nearest-neighbour sampling.
    virtual void StretchImage(const CDib& image, int x, int y, int width, int height) = 0;
    // Fills the rectangle with one solid colour.
    virtual void FillRect(const PixelRect& rect, RgbColor color) = 0;
    // Draws text in the target's default font, black, left-aligned at the top of the
    // rectangle and clipped to it.
    virtual void DrawText(const PixelRect& rect, std::string_view text) = 0;
};

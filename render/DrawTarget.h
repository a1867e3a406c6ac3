#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// A rectangle of an image's pixels, in its stored rows (row 0 first, the bottom row of a
// bottom-up image).
struct ImageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What changed in an image since an earlier frame of it. Every frame has a number of its own,
// never 0 and never reused in the process; previous is 0 when no earlier frame is known, and
// then everything changed.
struct FrameChanges {
    std::uint64_t number = 0;
    std::uint64_t previous = 0;
    std::vector<ImageRect> rects;
};

// What the program draws on: the view's window surface, a printer page, a test raster.
// Coordinates are the target's own units, from its top-left corner.
class DrawTarget {
  public:
    virtual ~DrawTarget() = default;

    // Stretches the whole image into (x, y, width, height) with nearest-neighbour sampling.
    virtual void StretchImage(const CDib& image, int x, int y, int width, int height) = 0;
    // Stretches the image, frame changes.number, as StretchImage does. A target that still
    // shows the frame changes.previous of it in that rectangle may redraw only the changes.
    virtual void StretchChanges(const CDib& image, int x, int y, int width, int height,
                                const FrameChanges& changes) {
        static_cast<void>(changes);
        StretchImage(image, x, y, width, height);
    }
    // Fills the rectangle with one solid colour.
    virtual void FillRect(const PixelRect& rect, RgbColor color) = 0;
    // Draws text in the target's default font, black, left-aligned at the top of the
    // rectangle and clipped to it.
    virtual void DrawText(const PixelRect& rect, std::string_view text) = 0;
};

#include "fuzz/BmpExercise.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "render/Dib.h"
#include "render/DrawTarget.h"
#include "render/Stretch.h"

namespace {

constexpr std::uint32_t Opaque = 0xff000000u;
// Large enough for a few rows and columns of padding and palette cases, small enough that a
// huge accepted image costs no more than this to draw.
constexpr int RasterSide = 48;

struct Raster {
    explicit Raster(int w, int h)
        : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
    Rgb32Raster View() { return {pixels.data(), width, height, width}; }
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

class RasterTarget : public DrawTarget {
  public:
    explicit RasterTarget(Raster& raster) : raster_(raster) {}
    void StretchImage(const CDib& image, int x, int y, int width, int height) override {
        StretchNearest(image, raster_.View(), x, y, width, height);
    }
    void FillRect(const PixelRect&, RgbColor) override {}
    void DrawText(const PixelRect&, std::string_view) override {}

  private:
    Raster& raster_;
};

std::string Written(const CDib& dib, bool& ok) {
    std::ostringstream out;
    ok = dib.WriteBmp(out);
    return out.str();
}

// Draws the image shifted past every edge of a small raster and stretched, then samples a
// few pixels: nothing may be read or written outside the buffers.
void DrawClipped(const CDib& dib) {
    Raster raster(RasterSide, RasterSide);
    RasterTarget target(raster);
    dib.Draw(target, -3, -2, RasterSide + 7, RasterSide + 5);
    dib.Draw(target, RasterSide / 2, RasterSide / 2, 3, RasterSide * 2);
    for (int y = -1; y <= 2; ++y) {
        for (int x = -1; x <= 2; ++x) {
            dib.PixelColor(x, y);
        }
    }
}

// At its own size, the drawn image is its pixels top row first, whichever path drew it, or
// nothing at all when it has no pixels.
std::string CheckDrawnPixels(const CDib& dib) {
    const int width = dib.Width();
    const int height = std::abs(dib.Height());
    if (width > RasterSide || height > RasterSide) {
        return {};
    }
    Raster raster(width, height);
    RasterTarget target(raster);
    if (!dib.Draw(target, 0, 0, width, height)) {
        return "Draw refused an accepted image";
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t drawn = raster.pixels[static_cast<std::size_t>(y * width + x)];
            // An image without pixel memory draws nothing.
            const std::uint32_t expected =
                dib.Bits() == nullptr ? 0 : Opaque | dib.PixelColor(x, height - 1 - y);
            if (drawn != expected) {
                return "drawn pixel differs from PixelColor at (" + std::to_string(x) + ", " +
                       std::to_string(y) + ")";
            }
        }
    }
    return {};
}

std::string CheckRoundTrip(const CDib& dib) {
    if (dib.PixelBytes() != dib.ImageSize()) {
        return "accepted image holds " + std::to_string(dib.PixelBytes()) +
               " pixel bytes for an image size of " + std::to_string(dib.ImageSize());
    }
    bool ok = false;
    const std::string first = Written(dib, ok);
    if (!ok) {
        return "WriteBmp failed on an accepted image";
    }
    CDib back;
    std::istringstream in(first);
    if (!back.ReadBmp(in)) {
        return "ReadBmp refused what WriteBmp wrote";
    }
    const std::size_t headerBytes =
        CDib::InfoHeaderSize + 4 * static_cast<std::size_t>(dib.ColorEntries());
    if (back.HeaderBlock().size() != headerBytes ||
        !std::equal(back.HeaderBlock().begin(), back.HeaderBlock().end(),
                    dib.HeaderBlock().begin())) {
        return "header block changed on the way back";
    }
    if (back.ImageSize() != dib.ImageSize() || back.ColorEntries() != dib.ColorEntries() ||
        back.Palette().size() != dib.Palette().size() ||
        !std::equal(back.Bits(), back.Bits() + back.PixelBytes(), dib.Bits())) {
        return "sizes or pixels changed on the way back";
    }
    const std::string second = Written(back, ok);
    if (!ok || second != first) {
        return "writing the image read back gave other bytes";
    }
    return {};
}

}  // namespace

BmpExercise ExerciseBmp(std::string_view bytes) {
    BmpExercise result;
    CDib dib;
    std::istringstream in{std::string(bytes)};
    result.accepted = dib.ReadBmp(in);
    DrawClipped(dib);
    if (!result.accepted) {
        bool ignored = false;
        Written(dib, ignored);
        return result;
    }
    result.fault = CheckDrawnPixels(dib);
    if (result.fault.empty()) {
        result.fault = CheckRoundTrip(dib);
    }
    return result;
}

// Nearest-neighbour stretching of a whole image into a rectangle of an in-memory raster, and
// CDib::Draw through a drawing target built on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SimSettings.h"
#include "render/Dib.h"
#include "render/DrawTarget.h"
#include "render/Scene.h"
#include "render/Stretch.h"

namespace {

constexpr std::uint32_t Sentinel = 0x12345678u;

// A top-down raster with a margin on the right of each row, so that writes past a row show.
struct Raster {
    Raster(int w, int h)
        : width(w), height(h), pixels(static_cast<std::size_t>(Stride() * h), Sentinel) {}
    int Stride() const { return width + 3; }
    Rgb32Raster View() { return {pixels.data(), width, height, Stride()}; }
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * Stride() + x)];
    }

    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// A 3 x 2 image at 24 bits (rows padded to 12 bytes) whose pixel (x, y), y counted from the
// bottom row, has the colour 0xRRGGBB = Colour(x, y).
std::uint32_t Colour(int x, int y) {
    return 0x102030u * static_cast<std::uint32_t>(x + 1) +
           0x0B0000u * static_cast<std::uint32_t>(y) + 1;
}

void PaintSmallImage(CDib& dib) {
    std::uint8_t* bits = dib.AllocateSection();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = bits + y * 12 + x * 3;
            const std::uint32_t c = Colour(x, y);
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
}

// Checks that the rectangle (x, y, 3k, 2k) holds the image at k times its size, top row first,
// and that every other raster pixel kept the sentinel.
void ExpectScaled(const Raster& raster, int left, int top, int k) {
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.Stride(); ++x) {
            const int u = x - left;
            const int v = y - top;
            const bool inside = x < raster.width && u >= 0 && u < 3 * k && v >= 0 && v < 2 * k;
            const std::uint32_t expected =
                inside ? 0xFF000000u | Colour(u / k, 1 - v / k) : Sentinel;
            ASSERT_EQ(raster.At(x, y), expected) << "raster pixel (" << x << ", " << y << ")";
        }
    }
}

void ExpectUntouched(const Raster& raster) {
    for (std::uint32_t pixel : raster.pixels) {
        ASSERT_EQ(pixel, Sentinel);
    }
}

TEST(Stretch, ConversionMatchesThePortableFormAtEveryRunLength) {
    std::uint32_t noise = 12345;
    for (int count = 0; count <= 64; ++count) {
        SCOPED_TRACE(count);
        // Exactly the run's bytes on the heap, so that a sanitizer sees any read past it.
        const auto bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(3 * count));
        for (int i = 0; i < 3 * count; ++i) {
            noise = noise * 1103515245u + 12345u;
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(noise >> 16);
        }
        std::vector<std::uint32_t> converted(static_cast<std::size_t>(count) + 1, 7);
        std::vector<std::uint32_t> portable(static_cast<std::size_t>(count) + 1, 7);
        ConvertPixels(bytes.get(), converted.data(), count);
        ConvertPixelsPortable(bytes.get(), portable.data(), count);
        EXPECT_EQ(converted, portable);
        EXPECT_EQ(converted.back(), 7u);  // nothing written past the run
        if (count > 0) {
            EXPECT_EQ(portable[0], 0xff000000u | std::uint32_t{bytes[2]} << 16 |
                                       std::uint32_t{bytes[1]} << 8 | bytes[0]);
        }
    }
}

TEST(Stretch, CopiesAndEnlargesWithNearestNeighbours) {
    CDib image(3, 2, 24);
    PaintSmallImage(image);
    for (int k : {1, 2, 3, 5}) {
        SCOPED_TRACE(k);
        Raster raster(20, 14);
        StretchNearest(image, raster.View(), 2, 1, 3 * k, 2 * k);
        ExpectScaled(raster, 2, 1, k);
    }
}

TEST(Stretch, ClipsToTheRaster) {
    CDib image(3, 2, 24);
    PaintSmallImage(image);
    Raster raster(7, 5);
    // 4 times the size, from (-3, -2): parts fall off the top-left and off the bottom-right.
    StretchNearest(image, raster.View(), -3, -2, 12, 8);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int u = x + 3;
            const int v = y + 2;
            ASSERT_EQ(raster.At(x, y), 0xFF000000u | Colour(u / 4, 1 - v / 4)) << x << ", " << y;
        }
        for (int x = 7; x < raster.Stride(); ++x) {
            ASSERT_EQ(raster.At(x, y), Sentinel);
        }
    }
    Raster outside(7, 5);
    StretchNearest(image, outside.View(), 7, 0, 6, 4);
    StretchNearest(image, outside.View(), -6, 0, 6, 4);
    StretchNearest(image, outside.View(), 0, 5, 6, 4);
    StretchNearest(image, outside.View(), 0, -4, 6, 4);
    ExpectUntouched(outside);
}

TEST(Stretch, DrawsNothingForAnEmptyRectangleOrAnImageWithoutPixels) {
    CDib image(3, 2, 24);
    PaintSmallImage(image);
    Raster raster(8, 8);
    StretchNearest(image, raster.View(), 1, 1, 0, 4);
    StretchNearest(image, raster.View(), 1, 1, 4, 0);
    StretchNearest(image, raster.View(), 1, 1, -4, 4);
    const CDib headerOnly(3, 2, 24);
    StretchNearest(headerOnly, raster.View(), 0, 0, 8, 8);
    const CDib empty;
    StretchNearest(empty, raster.View(), 0, 0, 8, 8);
    ExpectUntouched(raster);
}

// Redrawing only the pixels of changed rectangles over the stretch of the image before gives
// the stretch of the changed image, at every kind of sampling and clipped too.
TEST(Stretch, RedrawingChangedRectanglesMatchesAWholeStretch) {
    struct Placement {
        int x;
        int y;
        int width;
        int height;
    };
    const Placement placements[] = {
        {0, 0, 23, 17},    // the image's size
        {0, 0, 22, 16},    // one pixel smaller, as the view draws the frame
        {1, 2, 69, 34},    // enlarged
        {0, 0, 9, 7},      // shrunk
        {-5, -3, 40, 30},  // clipped on every side
    };
    const std::vector<ImageRect> rects = {{0, 0, 23, 2},  {5, 4, 5, 5},  {10, 4, 1, 1},
                                          {22, 16, 1, 1}, {11, 8, 1, 9}, {3, 12, 7, 1}};
    CDib before(23, 17, 24);
    CDib after(23, 17, 24);
    std::uint8_t* old = before.AllocateSection();
    std::uint8_t* changed = after.AllocateSection();
    std::uint32_t noise = 99;
    for (std::size_t i = 0; i < before.ImageSize(); ++i) {
        noise = noise * 1103515245u + 12345u;
        old[i] = static_cast<std::uint8_t>(noise >> 16);
        changed[i] = old[i];
    }
    for (const ImageRect& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                changed[static_cast<std::size_t>(y) * after.RowBytes() +
                        static_cast<std::size_t>(3 * x)] ^= 0x5a;
            }
        }
    }
    for (const Placement& p : placements) {
        SCOPED_TRACE(testing::Message()
                     << p.width << " x " << p.height << " at " << p.x << ", " << p.y);
        Raster partial(30, 25);
        StretchNearest(before, partial.View(), p.x, p.y, p.width, p.height);
        StretchNearestRects(after, partial.View(), p.x, p.y, p.width, p.height, rects);
        Raster whole(30, 25);
        StretchNearest(after, whole.View(), p.x, p.y, p.width, p.height);
        EXPECT_EQ(partial.pixels, whole.pixels);
    }
}

// A drawing target on an in-memory raster, as the desktop program's window surface is.
class RasterTarget : public DrawTarget {
  public:
    explicit RasterTarget(Raster& target) : raster(target) {}
    void StretchImage(const CDib& image, int x, int y, int width, int height) override {
        StretchNearest(image, raster.View(), x, y, width, height);
    }
    void FillRect(const PixelRect&, RgbColor) override {}
    void DrawText(const PixelRect&, std::string_view) override {}

  private:
    Raster& raster;
};

TEST(Stretch, DrawPutsTheFrameOnTheTargetTopRowFirst) {
    SimSettings settings;
    SetDefaultSettings(settings);
    CScene scene(settings);
    scene.ResetFrame();
    Raster raster(400, 470);
    RasterTarget target(raster);
    ASSERT_TRUE(scene.frame->Draw(target, 0, 0, 400, 470));

    // Frame row 0 (the x axis) is the raster's last line; the tinted reservoir is at the top.
    EXPECT_EQ(raster.At(1, 469), 0xFFFFFFFFu);
    EXPECT_EQ(raster.At(2, 469), 0xFF000000u);
    EXPECT_EQ(raster.At(399, 469), 0xFF000000u);
    EXPECT_EQ(raster.At(0, 0), 0xFFCC3399u);
    EXPECT_EQ(raster.At(39, 349), 0xFFCC3399u);
    EXPECT_EQ(raster.At(40, 0), 0xFFFFFFFFu);
    EXPECT_EQ(raster.At(0, 350), 0xFFFFFFFFu);
    for (int y = 0; y < 470; ++y) {
        for (int x = 0; x < 400; ++x) {
            ASSERT_EQ(raster.At(x, y) & 0xFFFFFFu, scene.frame->PixelColor(x, 469 - y));
        }
    }
}

TEST(Stretch, FrameDrawnOnePixelSmallerKeepsItsEdgesAndLosesOneMiddleRowAndColumn) {
    // The view draws the W x H frame into (W - 1) x (H - 1): the x axis in the bottom row and
    // the time caption at the right edge must stay on screen.
    SimSettings settings;
    SetDefaultSettings(settings);
    CScene scene(settings);
    scene.ResetFrame();
    Raster raster(399, 469);
    RasterTarget target(raster);
    ASSERT_TRUE(scene.frame->Draw(target, 0, 0, 399, 469));

    for (int x = 2; x < 399; ++x) {
        ASSERT_EQ(raster.At(x, 468), 0xFF000000u) << "x axis at column " << x;
    }
    // Each destination pixel shows the frame pixel under its centre: before the middle the
    // same index, after it the next one; columns and rows of the image are skipped once each.
    const auto sourceOf = [](int i, int n) { return (2 * i + 1) * (n + 1) / (2 * n); };
    for (int y = 0; y < 469; ++y) {
        for (int x = 0; x < 399; ++x) {
            const std::uint32_t expected =
                scene.frame->PixelColor(sourceOf(x, 399), 469 - sourceOf(y, 469));
            ASSERT_EQ(raster.At(x, y) & 0xFFFFFFu, expected) << "(" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(sourceOf(0, 399), 0);
    EXPECT_EQ(sourceOf(398, 399), 399);
}

}  // namespace

// The scene canvas: geometry, frame image, sprites, grey square and background.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/SimSettings.h"
#include "render/Captions.h"
#include "render/Scene.h"

namespace {

struct Bgr {
    std::uint8_t blue, green, red;
    bool operator==(const Bgr&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bgr& c) {
    return out << "(b " << int{c.blue} << ", g " << int{c.green} << ", r " << int{c.red} << ")";
}

constexpr Bgr White{255, 255, 255};
constexpr Bgr Black{0, 0, 0};
constexpr Bgr Tint{153, 51, 204};
constexpr Bgr Ink{1, 1, 1};

// The disc sprite of a 5-pixel cell, row 0 first.
constexpr const char* Disc[5] = {"..X..", "XXXXX", "XXXXX", "XXXXX", "..X.."};

SimSettings Shape(int rows, int columns) {
    SimSettings settings;
    SetDefaultSettings(settings);
    settings.rows = rows;
    settings.columns = columns;
    return settings;
}

// A W x H picture of 3-byte pixels, row 0 the lowest.
class Picture {
  public:
    Picture(int w, int h, Bgr fill)
        : width(w), height(h), bytes(static_cast<std::size_t>(w * h * 3)) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                Set(x, y, fill);
            }
        }
    }
    // Writes off the picture are dropped.
    void Set(int x, int y, Bgr c) {
        if (x < 0 || x >= width || y < 0 || y >= height) {
            return;
        }
        std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 3)];
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    }

    int width;
    int height;
    std::vector<std::uint8_t> bytes;
};

Bgr PixelOf(const std::vector<std::uint8_t>& block, int width, int x, int y) {
    const std::uint8_t* p = &block[static_cast<std::size_t>((y * width + x) * 3)];
    return {p[0], p[1], p[2]};
}

// Whether pixel j of row k of a caption picture is ink.
bool Inked(const std::array<std::string_view, CaptionHeight>& caption, int k, int j) {
    return caption[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] == 'X';
}

// The background as the layout describes it: white, the tinted reservoir band, the captions,
// then the axes and the arrow head.
std::vector<std::uint8_t> ExpectedBackground(int rows, int columns) {
    const int w = columns * 5;
    const int h = rows * 5 + 120;
    Picture picture(w, h, White);
    for (int x = 0; x < 40; ++x) {
        for (int y = 120; y < h; ++y) {
            picture.Set(x, y, Tint);
        }
    }
    for (int k = 0; k < 18; ++k) {
        for (int j = 0; j < 39; ++j) {
            picture.Set(w - 39 + j, 20 - k, Inked(TimeCaption, k, j) ? Ink : White);
        }
        for (int j = 0; j < 84; ++j) {
            picture.Set(3 + j, 114 - k, Inked(CountCaption, k, j) ? Ink : White);
        }
    }
    for (int x = 2; x < w; ++x) {
        picture.Set(x, 0, Black);
    }
    for (int y = 0; y < 100; ++y) {
        picture.Set(2, y, Black);
    }
    for (const auto& [row, column] : {std::pair{98, 1}, {97, 0}, {98, 3}, {97, 4}}) {
        picture.Set(column, row, Black);
    }
    return picture.bytes;
}

// The first pixel where two pictures differ, as text, or "" when they are equal.
std::string FirstDifference(const std::vector<std::uint8_t>& actual,
                            const std::vector<std::uint8_t>& expected, int width) {
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    for (std::size_t i = 0; i < actual.size(); i += 3) {
        const int pixel = static_cast<int>(i / 3);
        const Bgr a = PixelOf(actual, width, pixel % width, pixel / width);
        const Bgr e = PixelOf(expected, width, pixel % width, pixel / width);
        if (!(a == e)) {
            testing::Message m;
            m << "pixel (" << pixel % width << ", " << pixel / width << ") is " << a << ", not "
              << e;
            return m.GetString();
        }
    }
    return "";
}

// The pixel bytes of a background, without the padding that ends each row of an odd width.
std::vector<std::uint8_t> Unpadded(const CScene& scene) {
    std::vector<std::uint8_t> packed;
    const auto rowBytes = static_cast<std::ptrdiff_t>(scene.width) * 3;
    for (std::size_t y = 0; y < static_cast<std::size_t>(scene.height); ++y) {
        const auto row = scene.background.begin() + static_cast<std::ptrdiff_t>(y * scene.pitch);
        packed.insert(packed.end(), row, row + rowBytes);
    }
    return packed;
}

struct Size {
    int rows;
    int columns;
    int width;
    int height;
};

class SceneLayout : public testing::TestWithParam<Size> {};

TEST_P(SceneLayout, GeometryAndFrameImage) {
    const Size s = GetParam();
    const CScene scene(Shape(s.rows, s.columns));
    EXPECT_EQ(scene.width, s.width);
    EXPECT_EQ(scene.height, s.height);
    EXPECT_EQ(scene.graphHeadroom, 0);
    EXPECT_EQ(scene.graphHeight, 100);
    EXPECT_EQ(scene.cellSize, 5);
    EXPECT_EQ(scene.graphGap, 20);
    ASSERT_NE(scene.frame, nullptr);
    EXPECT_EQ(scene.frame->Width(), s.width);
    EXPECT_EQ(scene.frame->Height(), s.height);
    EXPECT_EQ(scene.frame->BitCount(), 24);
    EXPECT_EQ(scene.frame->ColorEntries(), 0);
    EXPECT_EQ(scene.frame->ImageSize(), static_cast<std::uint32_t>(s.width * s.height * 3));
    EXPECT_NE(scene.frame->Bits(), nullptr);
    EXPECT_EQ(scene.background.size(), static_cast<std::size_t>(s.width * s.height * 3));
}

TEST_P(SceneLayout, BackgroundHoldsTintCaptionsAndAxes) {
    const Size s = GetParam();
    const CScene scene(Shape(s.rows, s.columns));
    EXPECT_EQ(FirstDifference(scene.background, ExpectedBackground(s.rows, s.columns), s.width),
              "");

    const auto at = [&](int x, int y) { return PixelOf(scene.background, s.width, x, y); };
    // Reservoir band: lattice columns 1 to 8 over the lattice area only.
    EXPECT_EQ(at(0, 120), Tint);
    EXPECT_EQ(at(39, s.height - 1), Tint);
    EXPECT_EQ(at(40, 120), White);
    EXPECT_EQ(at(0, 119), White);
    // The x axis starts at column 2; the y axis rises to row 99 with the arrow head below it.
    EXPECT_EQ(at(0, 0), White);
    EXPECT_EQ(at(1, 0), White);
    EXPECT_EQ(at(2, 0), Black);
    EXPECT_EQ(at(s.width - 1, 0), Black);
    EXPECT_EQ(at(2, 99), Black);
    EXPECT_EQ(at(2, 100), White);
    EXPECT_EQ(at(1, 98), Black);
    EXPECT_EQ(at(0, 97), Black);
    EXPECT_EQ(at(3, 98), Black) << "drawn over the count caption's paper";
    EXPECT_EQ(at(4, 97), Black);
    EXPECT_EQ(at(1, 99), White);
    // "temps": the stem of its t, top line of the picture in row 20.
    EXPECT_EQ(at(s.width - 36, 16), Ink);
    EXPECT_EQ(at(s.width - 36, 17), White);
    EXPECT_EQ(at(s.width - 15, 5), Ink);
    EXPECT_EQ(at(s.width - 13, 5), Ink);
    EXPECT_EQ(at(s.width - 12, 5), White);
    // "nombre d'ions": the 1 of its b in row 112, the foot of its first n in row 102.
    EXPECT_EQ(at(31, 112), Ink);
    EXPECT_EQ(at(5, 102), Ink);
    EXPECT_EQ(at(7, 102), Ink);
    EXPECT_EQ(at(8, 102), White);
}

TEST_P(SceneLayout, SpritesAreDiscsAndTheSolidSquareIsGrey) {
    const Size s = GetParam();
    const CScene scene(Shape(s.rows, s.columns));
    EXPECT_TRUE(scene.sprites[0].empty());
    const Bgr colours[5] = {{}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}};
    for (int code = 1; code <= 4; ++code) {
        SCOPED_TRACE(code);
        const std::vector<std::uint8_t>& sprite = scene.sprites[static_cast<std::size_t>(code)];
        ASSERT_EQ(sprite.size(), 75u);
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                EXPECT_EQ(PixelOf(sprite, 5, j, i), Disc[i][j] == 'X' ? colours[code] : White)
                    << "sprite row " << i << ", column " << j;
            }
        }
    }
    EXPECT_EQ(scene.solidSprite, std::vector<std::uint8_t>(75, 200));
}

INSTANTIATE_TEST_SUITE_P(DialogSizes, SceneLayout,
                         testing::Values(Size{70, 80, 400, 470}, Size{40, 52, 260, 320},
                                         Size{100, 140, 700, 620}),
                         [](const testing::TestParamInfo<Size>& testInfo) {
                             return std::to_string(testInfo.param.rows) + "x" +
                                    std::to_string(testInfo.param.columns);
                         });

TEST(SceneNarrow, FramesNarrowerThanTheCaptionsClipThem) {
    for (int columns : {10, 12, 16}) {
        SCOPED_TRACE(columns);
        const SimSettings settings = Shape(12, columns);
        const CScene scene(settings);
        EXPECT_EQ(FirstDifference(Unpadded(scene), ExpectedBackground(12, columns), scene.width),
                  "");
        CLattice lattice(settings);
        SeedRandom(4);
        SeedLattice(lattice, settings);
        CScene composed(settings);
        ComposeFrame(lattice, composed);
    }
}

}  // namespace

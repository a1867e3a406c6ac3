// Frame composition: lines, channels, sprites, the lattice and the breakthrough curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/SimSettings.h"
#include "render/Scene.h"
#include "render/Stretch.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y), y counted from the bottom row

// Checks how a scene turns a lattice and its exit counts into a 24-bit frame, comparing the
// composed bytes with values worked out by hand or with a second scene drawn the plain way. The
// default frame is 400 x 470 pixels: the lowest 120 rows are for the curve, and the cell at
// lattice row r, column c covers 5 x 5 pixels from (5(c - 1), 120 + 5(r - 1)). Single drawing
// operations come first, then whole frames, then composition over many ticks with change tracking,
// and last the curve. Frame memory runs from the bottom row up and holds blue, green, red for a
// pixel.
SimSettings Defaults() {
    SimSettings settings;
    SetDefaultSettings(settings);
    return settings;
}

// The test framework builds a new fixture for each test, so pixels or cells changed by one test do
// not reach the next. The lattice is cleared on construction, so cells that a test does not set
// are empty.
class Compose : public testing::Test {
  protected:
    Compose() : settings(Defaults()), scene(settings), lattice(settings) { lattice.Clear(); }

    // The pointer leads into the frame's own memory, so a write through it changes the scene.
    // Frame() takes a copy instead, which stays as it was while drawing goes on.
    std::uint8_t* Bytes() { return scene.frame->Bits(); }
    std::vector<std::uint8_t> Frame() { return {Bytes(), Bytes() + scene.frame->ImageSize()}; }
    // Blue, green and red of frame pixel (x, y).
    std::vector<int> At(int x, int y) {
        // Stepping by width * 3 bytes per row is right only where rows carry no padding. The
        // default width gives 400 * 3 = 1200 bytes, a multiple of 4, so pixel (7, 11) starts at
        // byte (11 * 400 + 7) * 3 = 13221.
        const std::uint8_t* p = Bytes() + static_cast<std::size_t>((y * scene.width + x) * 3);
        return {p[0], p[1], p[2]};
    }
    // Pick a value that the drawing under test does not write, such as 0x77 against the 0 and 255
    // of line colours. Changed() cannot see a pixel that is drawn with three bytes equal to the
    // fill.
    void Fill(std::uint8_t value) { std::memset(Bytes(), value, scene.frame->ImageSize()); }
    // The pixels whose three bytes are no longer all equal to value.
    std::set<Pixel> Changed(std::uint8_t value) {
        std::set<Pixel> changed;
        const std::uint8_t* bytes = Bytes();
        // Walks bytes rather than pixels, so a single changed channel is enough to report the
        // pixel; the set folds the up to three hits on one pixel into one entry. Byte 13223 gives
        // pixel 4407, which is (4407 % 400, 4407 / 400) = (7, 11).
        for (std::size_t i = 0; i < scene.frame->ImageSize(); ++i) {
            if (bytes[i] != value) {
                const int pixel = static_cast<int>(i / 3);
                changed.insert({pixel % scene.width, pixel / scene.width});
            }
        }
        return changed;
    }

    // Members are initialised in the order declared here, and both the scene and the lattice are
    // built from settings, so settings must stay first.
    SimSettings settings;
    CScene scene;
    CLattice lattice;
};

TEST_F(Compose, DrawLinePlotsBresenhamsPixelsFromTheLowerEnd) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    };
    // Each list is the path for both directions of its line. The walk follows the longer axis from
    // its smaller coordinate, and an exact half takes the step on the other axis: from (0, 0) to
    // (4, 2), x = 1 has the ideal y of 0.5 and is plotted at y = 1. In falling, x = 1 has the
    // ideal y of 1.5 and is plotted at y = 1, again the step taken.
    const std::vector<Pixel> shallow = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    const std::vector<Pixel> steep = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}};
    const std::vector<Pixel> falling = {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 0}};
    const std::vector<Pixel> steepFalling = {{2, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}};
    // Beyond the slopes and their reversed twins, the cases cover a diagonal, a horizontal and a
    // vertical line, a line of one pixel, and the top right corner of the default frame, (399,
    // 469).
    const Case cases[] = {
        {0, 0, 4, 2, shallow},
        {4, 2, 0, 0, shallow},
        {0, 0, 2, 4, steep},
        {2, 4, 0, 0, steep},
        {0, 2, 4, 0, falling},
        {4, 0, 0, 2, falling},
        {0, 4, 2, 0, steepFalling},
        {2, 0, 0, 4, steepFalling},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {5, 5, 5, 5, {{5, 5}}},
        {9, 7, 2, 7, {{2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}}},
        {4, 1, 4, 6, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}}},
        {399, 469, 399, 469, {{399, 469}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "DrawLine(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
        Fill(0x77);
        scene.DrawLine(c.x1, c.y1, c.x2, c.y2, ColorGreen);
        // Comparing the whole set catches stray pixels as well as missing ones; the loop below
        // then checks that the plotted pixels have the full colour and not just one altered
        // channel.
        EXPECT_EQ(Changed(0x77), std::set<Pixel>(c.pixels.begin(), c.pixels.end()));
        for (const auto& [x, y] : c.pixels) {
            EXPECT_EQ(At(x, y), (std::vector<int>{0, 255, 0}));
        }
    }
}

TEST_F(Compose, LineColoursAreTheColourCodes) {
    struct Case {
        ColorCode code;
        std::vector<int> blueGreenRed;
    };
    // Expected bytes are in memory order, so red is {0, 0, 255}. Black is told apart from an
    // undrawn pixel by the 0x77 fill.
    const Case cases[] = {{ColorRed, {0, 0, 255}},
                          {ColorGreen, {0, 255, 0}},
                          {ColorBlue, {255, 0, 0}},
                          {ColorBlack, {0, 0, 0}}};
    for (const Case& c : cases) {
        Fill(0x77);
        scene.DrawLine(6, 8, 6, 8, c.code);
        EXPECT_EQ(At(6, 8), c.blueGreenRed) << int{c.code};
    }
}

TEST_F(Compose, SetChannelWritesOneByteOfOnePixel) {
    Fill(0x77);
    // Worked out with unsigned constants instead of At(), so that the test pins the byte position
    // itself: (11 * 400 + 7) * 3 = 13221 for blue, with green and red in the two bytes after it.
    const std::size_t pixel = (11u * 400u + 7u) * 3u;
    scene.SetChannel(7, 11, 0, 10);
    EXPECT_EQ(Bytes()[pixel + 2], 10) << "channel 0 is red";
    scene.SetChannel(7, 11, 1, 20);
    EXPECT_EQ(Bytes()[pixel + 1], 20) << "channel 1 is green";
    scene.SetChannel(7, 11, 2, 30);
    EXPECT_EQ(Bytes()[pixel], 30) << "channel 2 is blue";
    // A channel outside 0 to 2 must leave the frame as it is. With the mapping 2 - channel, an
    // unchecked 3 would hit the red byte of the pixel to the left and -1 the blue byte of the
    // pixel to the right, so the whole frame is compared.
    const std::vector<std::uint8_t> before = Frame();
    scene.SetChannel(7, 11, 3, 40);
    scene.SetChannel(7, 11, -1, 40);
    EXPECT_EQ(Frame(), before);
}

TEST_F(Compose, ResetFrameCopiesTheBackground) {
    Fill(0x11);
    scene.ResetFrame();
    // Vector equality compares the lengths too, so the background must be exactly as long as the
    // frame's pixel memory.
    EXPECT_EQ(Frame(), scene.background);
}

TEST_F(Compose, BlitSpriteCopiesTheCodesBlockRowZeroLowest) {
    struct Case {
        CellCode code;
        const std::vector<std::uint8_t>* block;
    };
    // Codes 1 to 4 pick the sprite of that index, while 0, CellSolid and CellOutside share the
    // solid block. BlitSprite therefore draws something even for 0; leaving out empty cells is up
    // to its caller.
    const Case cases[] = {{1, &scene.sprites[1]},           {2, &scene.sprites[2]},
                          {3, &scene.sprites[3]},           {4, &scene.sprites[4]},
                          {0, &scene.solidSprite},          {CellSolid, &scene.solidSprite},
                          {CellOutside, &scene.solidSprite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.code});
        Fill(0x77);
        // The second argument counts pixel rows from the bottom of the lattice area, not of the
        // frame: 15 lands on frame rows 120 + 15 = 135 to 139. The first is a plain frame column.
        scene.BlitSprite(10, 15, c.code);
        std::set<Pixel> area;
        for (int k = 0; k < 5; ++k) {
            for (int j = 0; j < 5; ++j) {
                area.insert({10 + j, 135 + k});
                // A block holds 5 rows of 5 pixels of 3 bytes with no padding between rows, 75
                // bytes in all. Row k, column j starts at (k * 5 + j) * 3, so row 2, column 1 is
                // at byte 33.
                const std::uint8_t* s = &(*c.block)[static_cast<std::size_t>((k * 5 + j) * 3)];
                EXPECT_EQ(At(10 + j, 135 + k), (std::vector<int>{s[0], s[1], s[2]}));
            }
        }
        // Inclusion is tested rather than equality, because a sprite pixel equal to the fill would
        // not show up as changed. What matters is that nothing outside the 5 x 5 area was touched.
        // std::includes needs sorted ranges, which the sets provide.
        const std::set<Pixel> changed = Changed(0x77);
        EXPECT_TRUE(std::includes(area.begin(), area.end(), changed.begin(), changed.end()));
    }

    // A sprite whose rows differ shows that row 0 lands on the lowest frame row of the cell.
    for (int k = 0; k < 5; ++k) {
        // Gives the five sprite rows the values 10, 20, 30, 40 and 50, 15 bytes each. A block
        // drawn upside down would then put 50 on frame row 120.
        std::memset(&scene.sprites[2][static_cast<std::size_t>(k * 15)], 10 * (k + 1), 15);
    }
    scene.BlitSprite(0, 0, 2);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(At(0, 120 + k), (std::vector<int>{10 * (k + 1), 10 * (k + 1), 10 * (k + 1)}));
    }
}

TEST_F(Compose, CellsShowAsSpritesOnTheBackground) {
    // By the cell formula, (1, 9) starts at pixel (40, 120), (1, 1) at (0, 120) and (70, 79) at
    // (390, 465). The last one reaches frame row 469, the topmost.
    lattice.SetCell(1, 9, CellSolid);
    lattice.SetCell(1, 1, CellIon);
    lattice.SetCell(70, 79, CellIon);
    ComposeFrame(lattice, scene);

    // The solid square at lattice row 1, column 9.
    for (int x = 40; x <= 44; ++x) {
        for (int y = 120; y <= 124; ++y) {
            EXPECT_EQ(At(x, y), (std::vector<int>{200, 200, 200})) << x << ", " << y;
        }
    }
    // The blue disc at row 1, column 1: its white corners cover the tint.
    const char* disc[5] = {"..X..", "XXXXX", "XXXXX", "XXXXX", "..X.."};
    for (int k = 0; k < 5; ++k) {
        for (int j = 0; j < 5; ++j) {
            const std::vector<int> expected =
                disc[k][j] == 'X' ? std::vector<int>{255, 0, 0} : std::vector<int>{255, 255, 255};
            EXPECT_EQ(At(j, 120 + k), expected) << j << ", " << 120 + k;
            EXPECT_EQ(At(390 + j, 465 + k), expected) << "row 70, column 79";
        }
    }
    // Empty cells show the background: the tint in the reservoir, white beyond.
    EXPECT_EQ(At(5, 120), (std::vector<int>{153, 51, 204}));
    EXPECT_EQ(At(45, 120), (std::vector<int>{255, 255, 255}));

    // Nothing of the previous frame survives.
    lattice.SetCell(1, 1, CellEmpty);
    // Composes into the same scene again, so the pixels of the removed ion must go back to the
    // background. Both a corner, (0, 120), and the centre, (2, 122), are checked, since the sprite
    // had written white to one and blue to the other.
    ComposeFrame(lattice, scene);
    EXPECT_EQ(At(0, 120), (std::vector<int>{153, 51, 204}));
    EXPECT_EQ(At(2, 122), (std::vector<int>{153, 51, 204}));
}

TEST_F(Compose, ASeededLatticeComposesAsBackgroundPlusSprites) {
    SeedRandom(31);
    SeedLattice(lattice, settings);
    ComposeFrame(lattice, scene);

    // A second scene supplies untouched sprites and background, and the cells are copied into it
    // by hand, so neither ComposeFrame nor BlitSprite takes part in making the expected frame.
    CScene expected(settings);
    expected.ResetFrame();
    for (int r = 1; r <= 70; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const CellCode code = lattice.GetCell(r, c);
            const std::vector<std::uint8_t>& block =
                code == CellIon ? expected.sprites[3] : expected.solidSprite;
            // An empty cell leaves the background in place. Without this skip it would be painted
            // with the solid block, which is what the choice above gives for any code other than
            // CellIon.
            if (code == CellEmpty) {
                continue;
            }
            for (int k = 0; k < 5; ++k) {
                // Copies one sprite row of 5 pixels. For r = 2, c = 3, k = 1 the target is ((120 +
                // 5 + 1) * 400 + 10) * 3 = byte 151230. The fixed 400 ties this to the default
                // width, whose rows have no padding.
                std::memcpy(
                    expected.frame->Bits() + ((120 + 5 * (r - 1) + k) * 400 + 5 * (c - 1)) * 3,
                    &block[static_cast<std::size_t>(k * 15)], 15);
            }
        }
    }
    EXPECT_TRUE(Frame() ==
                std::vector<std::uint8_t>(expected.frame->Bits(), expected.frame->Bits() + 564000));
}

// A width of 41 columns makes rows of 615 pixel bytes, which a BMP pads to 616: every lattice
// pixel reads back where a 44-column frame of the same cells has it, and the padding stays 0.
TEST(ComposeWidth, AFrameWhoseRowsNeedPaddingIsAValidBmp) {
    SimSettings narrow = Defaults();
    narrow.rows = 40;
    narrow.columns = 41;
    // 44 columns give rows of 44 * 5 * 3 = 660 bytes, already a multiple of 4, so the reference
    // frame has no padding and differs from the narrow one just in what is under test.
    SimSettings wide = narrow;
    wide.columns = 44;
    CLattice lattice(narrow);
    CLattice same(wide);
    SeedRandom(5);
    SeedLattice(lattice, narrow);
    same.Clear();
    // The cells are copied instead of seeding the wide lattice with the same number, because
    // another column count would spread the random draws over other cells. Columns 42 to 44 stay
    // empty from Clear().
    for (int r = 1; r <= narrow.rows; ++r) {
        for (int c = 1; c <= narrow.columns; ++c) {
            same.SetCell(r, c, lattice.GetCell(r, c));
        }
    }
    CScene scene(narrow);
    CScene reference(wide);
    ComposeFrame(lattice, scene);
    ComposeFrame(same, reference);

    std::stringstream bmp;
    ASSERT_TRUE(scene.frame->WriteBmp(bmp));
    const std::string bytes = bmp.str();
    const std::size_t pitch = 616;
    // 54 bytes of headers, then 120 + 40 * 5 = 320 rows of 616 bytes. This must hold before the
    // loop below may index the padding byte, which sits at offset 615 of its row.
    ASSERT_EQ(bytes.size(), 54 + pitch * 320);
    for (std::size_t row = 0; row < 320; ++row) {
        EXPECT_EQ(bytes[54 + row * pitch + 615], 0) << "padding of row " << row;
    }
    CDib back;
    ASSERT_TRUE(back.ReadBmp(bmp));
    // Starts at row 120 because the part below is laid out by the frame's width and so differs
    // between the two frames. The 205 columns are the narrow lattice's 41 * 5.
    for (int y = 120; y < 320; ++y) {
        for (int x = 0; x < 205; ++x) {
            ASSERT_EQ(back.PixelColor(x, y), reference.frame->PixelColor(x, y)) << x << ", " << y;
        }
    }
    EXPECT_EQ(back.PixelColor(204, 0), 0u);  // the x axis runs to the last column
}

// ---- the cached layer ----

// The frame as ResetFrame, DrawLattice and PlotSeries build it, with no layer.
std::vector<std::uint8_t> UncachedFrame(const CLattice& lattice, const SimSettings& settings) {
    // A new scene has no earlier frame to build on, so this result depends on the lattice and
    // settings alone. It serves as the reference for frames that ComposeFrame makes by updating.
    CScene plain(settings);
    plain.ResetFrame();
    plain.DrawLattice(lattice);
    plain.PlotSeries(lattice.series, lattice.expectedSamples, lattice.fullScale);
    return {plain.frame->Bits(), plain.frame->Bits() + plain.frame->ImageSize()};
}

// The frame one pixel smaller on a raster that follows it as the view's surface does: only the
// changes when it shows the frame they are counted from, the whole frame otherwise.
class FollowingSurface {
  public:
    // One pixel less in both directions keeps the stretch from being a plain copy, so a changed
    // frame rectangle must be mapped to the right raster pixels.
    explicit FollowingSurface(const CScene& scene)
        : width(scene.width - 1),
          height(scene.height - 1),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

    void Follow(const CScene& scene) {
        const FrameChanges& changes = scene.changes;
        // The rectangles describe the step from frame number previous to the current one, so they
        // suffice only if the raster shows exactly that frame. 0 stands for no frame on both
        // sides; without the first test, a new surface with shown at 0 would match a previous of 0
        // and stay mostly blank.
        if (changes.previous != 0 && changes.previous == shown) {
            StretchNearestRects(*scene.frame, On(pixels.data()), 0, 0, width, height,
                                changes.rects);
        } else {
            StretchNearest(*scene.frame, On(pixels.data()), 0, 0, width, height);
        }
        shown = changes.number;
    }

    // Whether the raster holds the whole stretch of the frame.
    bool ShowsFrame(const CScene& scene) const {
        // Stretches the current frame from scratch into a second raster. A rectangle missing from
        // the change list leaves an old pixel in the first one and makes the two differ.
        std::vector<std::uint32_t> whole(pixels.size());
        StretchNearest(*scene.frame, On(whole.data()), 0, 0, width, height);
        return whole == pixels;
    }

  private:
    Rgb32Raster On(std::uint32_t* target) const { return {target, width, height, width}; }

    // The constructor sizes pixels from width and height, so these two must stay declared before
    // it.
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::uint64_t shown = 0;
};

TEST(FrameLayer, ComposesTheFramesOfTheUncachedCompositionTickAfterTick) {
    struct Case {
        int rows;
        int columns;
        int solidPercent;
        std::uint32_t seed;
        int ticks;  // the run, reseeded with seed + 1 half-way
        int every;  // ticks between two comparisons
    };
    const Case cases[] = {
        {40, 52, 10, 42, 6900, 7},  // the whole expected run: the curve goes to full scale
        {70, 80, 50, 7, 4000, 13},  // the defaults
        {100, 140, 35, 2026, 3000, 29}, {40, 100, 60, 5, 1500, 1},  // every tick
        {40, 41, 30, 9, 1200, 3},                                   // rows padded to whole words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << ", seed " << c.seed);
        SimSettings settings;
        SetDefaultSettings(settings);
        settings.rows = c.rows;
        settings.columns = c.columns;
        settings.solidPercent = c.solidPercent;
        CLattice lattice(settings);
        SeedRandom(c.seed);
        SeedLattice(lattice, settings);
        CScene scene(settings);
        FollowingSurface surface(scene);
        for (int tick = 0; tick < c.ticks; ++tick) {
            // Cells change all over the lattice here without a new scene, so anything kept from
            // the earlier cells has to be noticed as outdated. For 1500 ticks this happens at tick
            // 750.
            if (tick == c.ticks / 2) {
                // New solid cells under the same scene, the series going on.
                SeedRandom(c.seed + 1);
                SeedLattice(lattice, settings);
            }
            RunTick(lattice, settings.ionPercent, tick);
            ComposeFrame(lattice, scene);
            // Follows at each tick, not just at the compared ones, so that the raster is carried
            // along by many partial updates. After a skipped frame, previous would no longer match
            // and a whole stretch would hide errors in the rectangles.
            surface.Follow(scene);
            if (tick % c.every == 0 || tick == c.ticks - 1) {
                // The three-iterator form of std::equal lets the reference be a single temporary,
                // which lives until the comparison is done. A failed ASSERT ends the test at the
                // first wrong tick.
                ASSERT_TRUE(std::equal(scene.frame->Bits(),
                                       scene.frame->Bits() + scene.frame->ImageSize(),
                                       UncachedFrame(lattice, settings).begin()))
                    << "tick " << tick;
                ASSERT_TRUE(surface.ShowsFrame(scene)) << "tick " << tick;
            }
        }
    }
}

TEST(FrameLayer, FollowsCellsAndSeriesChangedBetweenFrames) {
    SimSettings settings;
    SetDefaultSettings(settings);
    CLattice lattice(settings);
    SeedRandom(3);
    SeedLattice(lattice, settings);
    for (int tick = 0; tick < 1000; ++tick) {
        RunTick(lattice, settings.ionPercent, tick);
    }
    CScene scene(settings);
    FollowingSurface surface(scene);
    // Composes, updates the raster and compares both, so one call checks the frame against the
    // plain composition and the change list against a whole stretch.
    const auto composesAsUncached = [&] {
        ComposeFrame(lattice, scene);
        surface.Follow(scene);
        return std::equal(scene.frame->Bits(), scene.frame->Bits() + scene.frame->ImageSize(),
                          UncachedFrame(lattice, settings).begin()) &&
               surface.ShowsFrame(scene);
    };
    ASSERT_TRUE(composesAsUncached());

    struct Change {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*apply)(CLattice&);
    };
    // The changes build on each other and must keep their order: the ion added at (1, 9) is the
    // one moved to (2, 9) and then recoloured. The count changes leave the samples themselves in
    // place, so raising the count from 1 to 33 brings the curve back.
    const Change changes[] = {
        {"a solid cell emptied", [](CLattice& l) { l.SetCell(30, 40, CellEmpty); }},
        {"a solid cell added", [](CLattice& l) { l.SetCell(31, 41, CellSolid); }},
        {"an ion added", [](CLattice& l) { l.SetCell(1, 9, CellIon); }},
        {"an ion moved",
         [](CLattice& l) {
             l.SetCell(1, 9, CellEmpty);
             l.SetCell(2, 9, CellIon);
         }},
        {"an ion in another colour", [](CLattice& l) { l.SetCell(2, 9, ColorBlack); }},
        {"a complete sample changed", [](CLattice& l) { l.series.samples[3] += 2000; }},
        {"the live sample changed",
         [](CLattice& l) {
             l.series.samples[static_cast<std::size_t>(l.series.sampleCount - 1)] += 900;
         }},
        {"fewer samples", [](CLattice& l) { l.series.sampleCount -= 5; }},
        {"no curve", [](CLattice& l) { l.series.sampleCount = 1; }},
        {"the samples back", [](CLattice& l) { l.series.sampleCount = 33; }},
        {"another full scale", [](CLattice& l) { l.fullScale /= 2; }},
        {"another x scale", [](CLattice& l) { l.expectedSamples /= 3; }},
        {"an emptied lattice", [](CLattice& l) { l.Clear(); }},
    };
    for (const Change& change : changes) {
        change.apply(lattice);
        EXPECT_TRUE(composesAsUncached()) << change.name;
    }
    // A frame drawn on between two compositions counts as a new frame, changed everywhere.
    scene.SetChannel(7, 300, 0, 17);
    // No ComposeFrame comes before this call, so the direct write alone must have given the frame
    // a new number. The composition after it must then remove the pixel again, although the cell
    // there, row 37, column 2, has not changed in the lattice.
    surface.Follow(scene);
    EXPECT_TRUE(surface.ShowsFrame(scene));
    EXPECT_TRUE(composesAsUncached());
}

// ---- the breakthrough curve ----

class Curve : public Compose {
  protected:
    // A frame showing the background and the given segments in blue, drawn by a second scene.
    std::vector<std::uint8_t> BackgroundWith(const std::vector<std::vector<int>>& segments) {
        // A segment is {x1, y1, x2, y2} in frame pixels. The lines are drawn in the order given,
        // as PlotSeries is expected to do, though in one colour the order does not affect the
        // result.
        CScene reference(settings);
        reference.ResetFrame();
        for (const std::vector<int>& s : segments) {
            reference.DrawLine(s[0], s[1], s[2], s[3], ColorBlue);
        }
        return {reference.frame->Bits(), reference.frame->Bits() + reference.frame->ImageSize()};
    }

    BreakthroughSeries Series(std::vector<std::int32_t> samples) {
        BreakthroughSeries series;
        // The count has to be read before the vector is moved from on the next line.
        series.sampleCount = static_cast<std::int32_t>(samples.size());
        series.samples = std::move(samples);
        return series;
    }

    void Plot(const BreakthroughSeries& series, int expectedSamples, int fullScale) {
        // Starts from the background, so the frame holds the curve and nothing of an earlier case.
        scene.ResetFrame();
        scene.PlotSeries(series, expectedSamples, fullScale);
    }
};

TEST_F(Curve, NoCurveBeforeTwoSamples) {
    ComposeFrame(lattice, scene);
    EXPECT_TRUE(Frame() == scene.background);
    // Even a count as high as 4000 draws nothing while it is the sole sample, because a segment
    // needs two ends.
    lattice.RecordExits(0, 4000, 0.4);
    ComposeFrame(lattice, scene);
    EXPECT_TRUE(Frame() == scene.background);
}

TEST_F(Curve, EachPairOfSamplesIsOneSegmentFromColumn3) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> samples;
        int expectedSamples;
        int fullScale;
        std::vector<std::vector<int>> segments;
    };
    // Sample i sits at column 400 * i / expectedSamples + 3 and row min(sample * 100 / fullScale,
    // 100), in integer division. With 3 expected samples, i = 1 gives 133 + 3 = 136; a sample of 2
    // at full scale 3 gives row 66. In the last case i = 4 gives column 403, beyond the frame, so
    // its segment is left out whole instead of being clipped.
    const Case cases[] = {
        {"one segment", {0, 50}, 4, 100, {{3, 0, 103, 50}}},
        {"counts above full scale stop at row 100", {0, 500}, 4, 100, {{3, 0, 103, 100}}},
        {"rows are truncated", {1, 2}, 4, 3, {{3, 33, 103, 66}}},
        {"columns are truncated", {0, 10, 20}, 3, 20, {{3, 0, 136, 50}, {136, 50, 269, 100}}},
        {"segments reaching column 400 are skipped",
         {0, 1, 2, 3, 4},
         4,
         4,
         {{3, 0, 103, 25}, {103, 25, 203, 50}, {203, 50, 303, 75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plot(Series(c.samples), c.expectedSamples, c.fullScale);
        EXPECT_TRUE(Frame() == BackgroundWith(c.segments));
    }
}

TEST_F(Curve, AFullDefaultSeriesDrawsSegments0To2105) {
    // 3 crossings per sample: the curve passes full scale (4771) near sample 1590.
    for (int tick = 0; tick < 63660; ++tick) {
        lattice.RecordExits(tick, tick % 30 == 0 ? 3 : 0, 0.4);
    }
    ASSERT_EQ(lattice.series.sampleCount, 2122);
    ComposeFrame(lattice, scene);

    std::vector<std::vector<int>> segments;
    // Segment 2105 ends at 400 * 2106 / 2122 + 3 = 399, the last column. The next would end at 400
    // * 2107 / 2122 + 3 = 400 and is skipped, so the 15 segments from 2106 on are not drawn.
    for (int i = 0; i <= 2105; ++i) {
        const int yRight = std::min(3 * (i + 2) * 100 / 4771, 100);
        const int yLeft = std::min(3 * (i + 1) * 100 / 4771, 100);
        segments.push_back({400 * i / 2122 + 3, yLeft, 400 * (i + 1) / 2122 + 3, yRight});
    }
    ASSERT_EQ(segments.back()[2], 399);
    EXPECT_TRUE(Frame() == BackgroundWith(segments));
    EXPECT_EQ(At(399, 100), (std::vector<int>{255, 0, 0}));
}

}  // namespace

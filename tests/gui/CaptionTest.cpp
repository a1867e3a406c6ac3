/*
 * Checks the caption that shows the diffusion coefficient by drawing it on a target that only
 * records calls. Each test hands DrawCoefficientCaption an estimate and a frame size, then
 * compares the recorded rectangles, colour and text with exact values. No window or image is
 * needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/DrawTarget.h"
#include "run/SimThread.h"

namespace {

// Records what is drawn on it.
class RecordingTarget final : public DrawTarget {
  public:
    struct Fill {
        PixelRect rect;
        RgbColor color;
    };
    struct Text {
        PixelRect rect;
        std::string text;
    };

    void StretchImage(const CDib&, int, int, int, int) override { ++stretches; }
    void FillRect(const PixelRect& rect, RgbColor color) override {
        fills.push_back({rect, color});
    }
    void DrawText(const PixelRect& rect, std::string_view text) override {
        // The text arrives as a view, so it is copied to outlive the call.
        texts.push_back({rect, std::string(text)});
    }

    int stretches = 0;
    std::vector<Fill> fills;
    std::vector<Text> texts;
};

void ExpectRect(const PixelRect& rect, int left, int top, int right, int bottom) {
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST(DrawCoefficientCaptionTest, FillsTheRectangleWhiteThenWritesTheEstimate) {
    struct Case {
        double estimate;
        const char* text;
    };
    const Case cases[] = {
        {0.253571, "Coefficient de diffusion : 0.253571"},
        {0.0000004, "Coefficient de diffusion : 0.000000"},
        {0.0000006, "Coefficient de diffusion : 0.000001"},
        {12.5, "Coefficient de diffusion : 12.500000"},
        {0.0, "Coefficient de diffusion : 0.000000"},
    };
    // The estimate is printed with six decimals and rounded: 0.0000004 becomes 0.000000 and
    // 0.0000006 becomes 0.000001. A new target each time keeps the counts at one.
    for (const Case& c : cases) {
        RecordingTarget target;
        DrawCoefficientCaption(target, c.estimate, 400, 470);
        ASSERT_EQ(target.fills.size(), 1u);
        // For a 400 by 470 frame, the left edge is 5, the top 470 + 5 = 475, the right 400 - 1 =
        // 399 and the bottom 475 + 13 = 488.
        ExpectRect(target.fills[0].rect, 5, 475, 399, 488);
        EXPECT_EQ(target.fills[0].color.red, 255);
        EXPECT_EQ(target.fills[0].color.green, 255);
        EXPECT_EQ(target.fills[0].color.blue, 255);
        ASSERT_EQ(target.texts.size(), 1u);
        ExpectRect(target.texts[0].rect, 5, 475, 399, 488);
        EXPECT_EQ(target.texts[0].text, c.text);
        EXPECT_EQ(target.stretches, 0);
    }
}

TEST(DrawCoefficientCaptionTest, TheRectangleFollowsTheFrameSize) {
    RecordingTarget target;
    DrawCoefficientCaption(target, 0.5, 700, 620);
    ASSERT_EQ(target.texts.size(), 1u);
    // The same offsets apply to a 700 by 620 frame: 620 + 5 = 625, 700 - 1 = 699 and 625 + 13 =
    // 638.
    ExpectRect(target.texts[0].rect, 5, 625, 699, 638);
}

}  // namespace

/*
 * Runs the image reader over one input and judges the outcome. ExerciseImage passes ReadGreyImage
 * a size limit as a callback; a decoded image then goes to CheckImage, while a refusal is judged
 * only by its message and is no fault in itself.
 */
#include "fuzz/ImageExercise.h"

#include <cstddef>
#include <cstdint>

#include "specimen/GreyImage.h"

namespace {

constexpr std::int64_t MaxVoxels = std::int64_t{1} << 24;

std::string CheckImage(const GreyImage& image) {
    // The range tests come first, so that no negative size reaches the casts to size_t.
    if (image.width < 1 || image.width > 1000 || image.height < 1 || image.height > 1000 ||
        image.pages < 1 ||
        image.levels.size() != static_cast<std::size_t>(image.width) *
                                   static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.pages)) {
        return "one level per pixel of every page, within the size check";
    }
    if (image.white < 1 || image.white > 65535) {
        return "white within 1 to 65535";
    }
    for (const std::uint16_t level : image.levels) {
        if (level > image.white) {
            return "no level above white";
        }
    }
    return "";
}

}  // namespace

ImageExercise ExerciseImage(std::string_view bytes) {
    // The sides are bounded before the product is formed, so that it fits in 64 bits: 1000 x 1000
    // x 16 pages, 16,000,000 cells, passes, and 17 pages are refused.
    const auto sizeCheck = [](int width, int height, int pages) {
        return width >= 1 && width <= 1000 && height >= 1 && height <= 1000 && pages >= 1 &&
                       std::int64_t{width} * height * pages <= MaxVoxels
                   ? std::string()
                   : std::string("size");
    };
    const GreyImageRead read = ReadGreyImage(bytes, sizeCheck);
    ImageExercise result;
    result.accepted = read.image.has_value();
    result.refusal = read.error;
    if (!read.image) {
        if (read.error.empty() || read.error.find('\n') != std::string::npos) {
            result.fault = "a refusal is one line";
        }
        return result;
    }
    result.fault = CheckImage(*read.image);
    return result;
}

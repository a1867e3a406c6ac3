// libFuzzer target: any byte stream fed to the segmented-image reader, within the lattice's
// limits; a TIFF of several pages is read as a volume. A decoded image must hold one level per pixel, none above its white; a refusal must
// be one line. A failed check aborts, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "specimen/GreyImage.h"

namespace {

constexpr std::int64_t MaxVoxels = std::int64_t{1} << 24;

void Fail(const char* what) {
    std::fprintf(stderr, "image check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A stack of pages is a volume: at most as many cells as a 256^3 lattice.
    const auto sizeCheck = [](int width, int height, int pages) {
        return width >= 1 && width <= 1000 && height >= 1 && height <= 1000 && pages >= 1 &&
                       std::int64_t{width} * height * pages <= MaxVoxels
                   ? std::string()
                   : std::string("size");
    };
    const GreyImageRead read =
        ReadGreyImage(std::string_view(reinterpret_cast<const char*>(data), size), sizeCheck);
    if (!read.image) {
        if (read.error.empty() || read.error.find('\n') != std::string::npos) {
            Fail("a refusal is one line");
        }
        return 0;
    }
    const GreyImage& image = *read.image;
    if (image.width < 1 || image.width > 1000 || image.height < 1 || image.height > 1000 ||
        image.pages < 1 ||
        image.levels.size() != static_cast<std::size_t>(image.width) *
                                   static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.pages)) {
        Fail("one level per pixel of every page, within the size check");
    }
    if (image.white < 1 || image.white > 65535) {
        Fail("white within 1 to 65535");
    }
    for (const std::uint16_t level : image.levels) {
        if (level > image.white) {
            Fail("no level above white");
        }
    }
    return 0;
}

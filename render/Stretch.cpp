#include "render/Stretch.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "render/Dib.h"

namespace {

constexpr std::uint32_t Opaque = 0xff000000u;

// Source column or row under the centre of destination pixel i of n, over a source of size s.
// Sampling at centres keeps both edges of the image when it is drawn smaller: a frame drawn one
// pixel short loses a middle row and column, not its x axis.
int Sample(int i, int n, int s) {
    return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * s /
                            (2 * static_cast<std::int64_t>(n)));
}

// The first destination column whose sample is not the column of the same index.
int FirstShiftedColumn(int width, int sourceWidth) {
    int column = 0;
    while (column < width && Sample(column, width, sourceWidth) == column) {
        ++column;
    }
    return column;
}

}  // namespace

// Four pixels at a time from three 32-bit words (little-endian), which takes a third of the
// loads of a byte at a time.
static_assert(std::endian::native == std::endian::little);
void ConvertPixelsPortable(const std::uint8_t* in, std::uint32_t* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4, in += 12) {
        std::uint32_t a, b, c;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + 4, 4);
        std::memcpy(&c, in + 8, 4);
        out[i] = Opaque | (a & 0xffffffu);
        out[i + 1] = Opaque | a >> 24 | (b & 0xffffu) << 8;
        out[i + 2] = Opaque | b >> 16 | (c & 0xffu) << 16;
        out[i + 3] = Opaque | c >> 8;
    }
    for (; i < count; ++i, in += 3) {
        out[i] = Opaque | static_cast<std::uint32_t>(in[2]) << 16 |
                 static_cast<std::uint32_t>(in[1]) << 8 | in[0];
    }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// One byte shuffle per four pixels, for processors with SSSE3 (nearly every x86-64 processor
// since 2006); twice as fast as the portable form on a 700 x 620 frame.
__attribute__((target("ssse3"))) void ConvertPixelsShuffled(const std::uint8_t* in,
                                                            std::uint32_t* out, int count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(Opaque));
    int i = 0;
    // Each load reads 16 bytes for the 12 of four pixels: the loop stops while two more pixels
    // remain, so that no load reaches past the run.
    for (; i + 6 <= count; i += 4, in += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque));
    }
    ConvertPixelsPortable(in, out + i, count - i);
}
#endif

using ConvertFunction = void (*)(const std::uint8_t*, std::uint32_t*, int);

// Chosen once, by what the processor offers.
ConvertFunction ChooseConversion() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        return ConvertPixelsShuffled;
    }
#endif
    return ConvertPixelsPortable;
}

const ConvertFunction Conversion = ChooseConversion();

bool IsPlainBottomUp24(const CDib& image) {
    return image.BitCount() == 24 && image.Compression() == 0 && image.Height() > 0 &&
           image.Bits() != nullptr &&
           static_cast<std::uint64_t>(image.RowBytes()) *
                   static_cast<std::uint64_t>(image.Height()) <=
               image.PixelBytes();
}

}  // namespace

void ConvertPixels(const std::uint8_t* in, std::uint32_t* out, int count) {
    Conversion(in, out, count);
}

namespace {

// Sampling along one axis: n destination pixels over s source pixels. Up to one pixel shorter
// than the source, as when a frame is drawn one pixel smaller, the samples are two straight
// runs: pixel i samples i before the shifted pixel and i + s - n from it on, which skips one
// source pixel in the middle.
struct Axis {
    int n;
    int s;
    bool straight;
    int shifted;

    int At(int i) const {
        if (straight) {
            return i < shifted ? i : i + s - n;
        }
        return Sample(i, n, s);
    }

    // The first destination pixel whose sample is at or after source pixel first (n if none):
    // Sample(i, n, s) >= first exactly when (2i + 1) s >= 2 n first.
    int First(int first) const {
        if (straight) {
            return std::clamp(first <= shifted ? first : first - (s - n), 0, n);
        }
        const std::int64_t excess = 2 * static_cast<std::int64_t>(n) * first - s;
        if (excess <= 0) {
            return 0;
        }
        const std::int64_t step = 2 * static_cast<std::int64_t>(s);
        return static_cast<int>(std::min<std::int64_t>((excess + step - 1) / step, n));
    }
};

Axis MakeAxis(int n, int s) {
    const bool straight = s == n || s == n + 1;
    return {n, s, straight, straight ? FirstShiftedColumn(n, s) : 0};
}

// One image stretched into one rectangle of a raster: what every part of the stretch shares.
struct StretchPlan {
    const CDib& image;
    const Rgb32Raster& raster;
    int x;
    int y;
    Axis rows;
    Axis columns;
    // The rows and columns of the rectangle, counted from its corner, that fall in the raster.
    int firstRow;
    int endRow;
    int firstColumn;
    int endColumn;
    bool fast;
};

StretchPlan MakePlan(const CDib& image, const Rgb32Raster& raster, int x, int y, int width,
                     int height) {
    return {image,
            raster,
            x,
            y,
            MakeAxis(height, std::abs(image.Height())),
            MakeAxis(width, image.Width()),
            std::max(0, -y),
            std::min(height, raster.height - y),
            std::max(0, -x),
            std::min(width, raster.width - x),
            IsPlainBottomUp24(image)};
}

bool DrawsNothing(const StretchPlan& plan) {
    return plan.rows.n <= 0 || plan.columns.n <= 0 || plan.rows.s <= 0 || plan.columns.s <= 0 ||
           plan.image.Bits() == nullptr;
}

// Draws the rows [firstRow, endRow) and columns [firstColumn, endColumn) of the rectangle, as
// far as they fall in the raster.
void StretchPart(const StretchPlan& plan, int firstRow, int endRow, int firstColumn,
                 int endColumn) {
    firstRow = std::max(firstRow, plan.firstRow);
    endRow = std::min(endRow, plan.endRow);
    firstColumn = std::max(firstColumn, plan.firstColumn);
    endColumn = std::min(endColumn, plan.endColumn);
    const CDib& image = plan.image;
    const Axis& columns = plan.columns;
    // A straight row is two runs: the columns before the skipped one, then those after it.
    const int splitColumn =
        std::clamp(columns.shifted, firstColumn, std::max(firstColumn, endColumn));
    const int skip = columns.s - columns.n;
    for (int row = firstRow; row < endRow; ++row) {
        std::uint32_t* out = plan.raster.pixels +
                             static_cast<std::ptrdiff_t>(plan.y + row) * plan.raster.stride +
                             plan.x;
        // Destination rows run top-down, the image's rows bottom-up.
        const int sourceRow = plan.rows.s - 1 - plan.rows.At(row);
        if (plan.fast) {
            const std::uint8_t* in =
                image.Bits() + static_cast<std::size_t>(sourceRow) * image.RowBytes();
            if (columns.straight) {
                if (splitColumn > firstColumn) {
                    ConvertPixels(in + 3 * firstColumn, out + firstColumn,
                                  splitColumn - firstColumn);
                }
                if (endColumn > splitColumn) {
                    ConvertPixels(in + 3 * (splitColumn + skip), out + splitColumn,
                                  endColumn - splitColumn);
                }
                continue;
            }
            for (int column = firstColumn; column < endColumn; ++column) {
                const std::uint8_t* p = in + 3 * columns.At(column);
                out[column] = Opaque | static_cast<std::uint32_t>(p[2]) << 16 |
                              static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
            continue;
        }
        for (int column = firstColumn; column < endColumn; ++column) {
            out[column] = Opaque | image.PixelColor(columns.At(column), sourceRow);
        }
    }
}

}  // namespace

void StretchNearest(const CDib& image, const Rgb32Raster& raster, int x, int y, int width,
                    int height) {
    const StretchPlan plan = MakePlan(image, raster, x, y, width, height);
    if (DrawsNothing(plan)) {
        return;
    }
    StretchPart(plan, 0, height, 0, width);
}

void StretchNearestRects(const CDib& image, const Rgb32Raster& raster, int x, int y, int width,
                         int height, std::span<const ImageRect> rects) {
    const StretchPlan plan = MakePlan(image, raster, x, y, width, height);
    if (DrawsNothing(plan)) {
        return;
    }
    const int sourceHeight = plan.rows.s;
    for (const ImageRect& rect : rects) {
        // Stored rows [y0, y1) are sampled by the destination rows whose samples, counted from
        // the top, lie in [sourceHeight - y1, sourceHeight - y0).
        const int top = std::clamp(sourceHeight - (rect.y + rect.height), 0, sourceHeight);
        const int bottom = std::clamp(sourceHeight - rect.y, 0, sourceHeight);
        const int left = std::clamp(rect.x, 0, plan.columns.s);
        const int right = std::clamp(rect.x + rect.width, 0, plan.columns.s);
        StretchPart(plan, plan.rows.First(top), plan.rows.First(bottom), plan.columns.First(left),
                    plan.columns.First(right));
    }
}

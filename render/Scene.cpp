#include "render/Scene.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Lattice.h"
#include "core/SimSettings.h"
#include "render/Captions.h"

namespace {

struct Bgr {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
};

constexpr Bgr ColorBytes(ColorCode color) {
    switch (color) {
        case ColorRed:
            return {0, 0, 255};
        case ColorGreen:
            return {0, 255, 0};
        case ColorBlue:
            return {255, 0, 0};
        default:
            return {0, 0, 0};
    }
}

constexpr std::uint8_t White = 255;
constexpr std::uint8_t SolidGrey = 200;
constexpr Bgr ReservoirTint = {153, 51, 204};
constexpr std::uint8_t CaptionInk = 1;

// Rounds halves up.
int RoundHalfUp(double v) {
    const double whole = std::floor(v);
    return static_cast<int>(v - whole < 0.5 ? whole : whole + 1);
}

}  // namespace

CScene::CScene(const SimSettings& settings)
    : width(settings.columns * 5), height(settings.rows * 5 + 120) {
    frame = std::make_unique<CDib>(width, height, 24);
    framePixels = frame->AllocateSection();
    pitch = frame->RowBytes();

    for (ColorCode color = ColorRed; color <= ColorBlack; ++color) {
        sprites[static_cast<std::size_t>(color)] = MakeDisc(color);
    }
    solidSprite.assign(static_cast<std::size_t>(cellSize * cellSize * 3), SolidGrey);
    PaintBackground();
}

std::vector<std::uint8_t> CScene::MakeDisc(ColorCode color) const {
    const int n = cellSize;
    const double centre = (n - 1) / 2.0;
    const Bgr ink = ColorBytes(color);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n * n * 3));
    for (int i = 0; i < n; ++i) {
        const double halfChord = std::sqrt(static_cast<double>(i * (n - 1 - i)));
        const int left = RoundHalfUp(centre - halfChord);
        const int right = RoundHalfUp(centre + halfChord);
        for (int j = 0; j < n; ++j) {
            const bool inside = left <= j && j <= right;
            std::uint8_t* p = &block[static_cast<std::size_t>((i * n + j) * 3)];
            p[0] = inside ? ink.blue : White;
            p[1] = inside ? ink.green : White;
            p[2] = inside ? ink.red : White;
        }
    }
    return block;
}

void CScene::SetBackgroundPixel(int x, int y, std::uint8_t blue, std::uint8_t green,
                                std::uint8_t red) {
    // Frames narrower than the captions clip them.
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return;
    }
    std::uint8_t* p =
        &background[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 3];
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

void CScene::PaintBackground() {
    // Rows of a width not a multiple of 4 end in padding bytes, which a BMP leaves zero.
    background.assign(frame->ImageSize(), 0);
    const auto rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        std::fill_n(background.begin() + static_cast<std::ptrdiff_t>(y * pitch), rowBytes, White);
    }
    for (int x = 0; x < ReservoirWidth * cellSize; ++x) {
        for (int y = LatticeBase(); y < height; ++y) {
            SetBackgroundPixel(x, y, ReservoirTint.blue, ReservoirTint.green, ReservoirTint.red);
        }
    }
    if (graphHeadroom <= 0 && graphHeight <= 0) {
        return;
    }

    // Captions first: the arrow head drawn afterwards lands on the count caption's paper.
    const auto copyCaption = [this](const auto& picture, int firstColumn, int topRow) {
        for (int k = 0; k < CaptionHeight; ++k) {
            const std::string_view line = picture[static_cast<std::size_t>(k)];
            for (std::size_t j = 0; j < line.size(); ++j) {
                const std::uint8_t v = line[j] == 'X' ? CaptionInk : White;
                SetBackgroundPixel(firstColumn + static_cast<int>(j), topRow - k, v, v, v);
            }
        }
    };
    copyCaption(TimeCaption, width - TimeCaptionWidth, 20);
    copyCaption(CountCaption, 3, graphHeight + 14);
    DrawAxes();
}

void CScene::DrawAxes() {
    const int half = cellSize / 2;
    const int top = graphHeight + graphHeadroom;
    const auto black = [this](int row, int column) { SetBackgroundPixel(column, row, 0, 0, 0); };

    for (int x = half; x < width; ++x) {
        black(0, x);
    }
    for (int y = 0; y < top; ++y) {
        black(y, half);
    }
    if (half >= 1) {
        black(top - 2, half - 1);
    }
    if (half >= 2) {
        black(top - 3, half - 2);
    }
    black(top - 2, half + 1);
    black(top - 3, half + 2);
}

namespace {

std::uint64_t NextFrameNumber() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

void CScene::ResetFrame() {
    ForgetChanges();
    std::memcpy(framePixels, background.data(), background.size());
}

void CScene::DrawLattice(const CLattice& lattice) {
    for (int r = 1; r <= lattice.rows; ++r) {
        for (int c = 1; c <= lattice.columns; ++c) {
            const CellCode code = lattice.GetCell(r, c);
            if (code != CellEmpty) {
                BlitSprite((c - 1) * cellSize, (r - 1) * cellSize, code);
            }
        }
    }
}

void CScene::BlitSprite(int x, int y, CellCode code) {
    ForgetChanges();
    Blit(framePixels,
         static_cast<std::size_t>(LatticeBase() + y) * pitch + static_cast<std::size_t>(x) * 3,
         code);
}

void CScene::Blit(std::uint8_t* pixels, std::size_t offset, CellCode code) const {
    // Only codes 1 to 4 have a disc; the lattice never stores another positive code.
    assert(code <= ColorBlack);
    if (code > ColorBlack) {
        return;
    }
    const std::vector<std::uint8_t>& sprite =
        code > 0 ? sprites[static_cast<std::size_t>(code)] : solidSprite;
    constexpr std::size_t rowBytes = static_cast<std::size_t>(cellSize) * 3;
    // Both ends and the pitch in locals: a byte store may alias any field, which would be read
    // again for every row.
    const std::size_t rowPitch = pitch;
    const std::uint8_t* in = sprite.data();
    std::uint8_t* out = pixels + offset;
    for (int k = 0; k < cellSize; ++k, in += rowBytes, out += rowPitch) {
        std::memcpy(out, in, rowBytes);
    }
}

std::size_t CScene::CellOffset(int row, int column) const {
    return static_cast<std::size_t>(LatticeBase() + (row - 1) * cellSize) * pitch +
           static_cast<std::size_t>((column - 1) * cellSize) * 3;
}

void CScene::ComposeOnLayer(const CLattice& lattice) {
    const Curve curve{lattice.series, lattice.expectedSamples, lattice.fullScale};
    discCells.swap(composedDiscCells);
    discRowEnds.swap(composedDiscRowEnds);
    const bool sameLayer = NoteCells(lattice) && LayerCurveHolds(curve);
    if (!sameLayer) {
        RedrawLayer(lattice);
    }
    NoteChanges(sameLayer && composed);
    composed = true;
    if (graphHeight > 0) {
        GrowLayerCurve(curve);
    }
    // Band by band, five frame rows per lattice row, so that the discs land on rows that the
    // copy has just brought into the cache.
    const std::uint8_t* layer = frameLayer.data();
    const std::size_t bandBytes = static_cast<std::size_t>(cellSize) * pitch;
    std::size_t copied = CellOffset(1, 1);
    std::memcpy(framePixels, layer, copied);
    std::size_t disc = 0;
    for (int r = 1; r <= lattice.rows; ++r) {
        std::memcpy(framePixels + copied, layer + copied, bandBytes);
        copied += bandBytes;
        for (const std::size_t end = discRowEnds[static_cast<std::size_t>(r)]; disc < end; ++disc) {
            const std::uint64_t cell = discCells[disc];
            Blit(framePixels, static_cast<std::size_t>(cell >> 8),
                 static_cast<CellCode>(static_cast<std::uint8_t>(cell)));
        }
    }
    if (copied < frameLayer.size()) {
        std::memcpy(framePixels + copied, layer + copied, frameLayer.size() - copied);
    }
    if (graphHeight > 0) {
        PlotSegments(framePixels, curve, LayerSegments(), curve.series.sampleCount - 1);
    }
}

// Reads every cell once: notes the cells that show a disc, row by row, and answers whether the
// layer shows exactly the lattice's solid cells. Branch-free per cell, since codes follow no
// pattern. The notes are 64-bit words, whose stores the compiler knows cannot change the
// lattice's size (byte or 32-bit stores could), so the bounds test of GetCell folds away.
bool CScene::NoteCells(const CLattice& lattice) {
    const std::size_t cellCount =
        static_cast<std::size_t>(lattice.rows) * static_cast<std::size_t>(lattice.columns);
    const bool sameSize = lattice.rows == layerRows && lattice.columns == layerColumns;
    if (discCells.size() < cellCount) {
        discCells.resize(cellCount);
    }
    discRowEnds.resize(static_cast<std::size_t>(lattice.rows) + 1);
    std::uint64_t* discs = discCells.data();
    const std::uint8_t* solids = layerSolids.data();
    constexpr std::uint64_t cellBytes = cellSize * 3;
    std::uint64_t found = 0;
    std::uint64_t differences = 0;
    std::size_t i = 0;
    for (int r = 1; r <= lattice.rows; ++r) {
        std::uint64_t offset = CellOffset(r, 1);
        for (int c = 1; c <= lattice.columns; ++c, offset += cellBytes, ++i) {
            const CellCode code = lattice.GetCell(r, c);
            discs[found] = offset << 8 | static_cast<std::uint8_t>(code);
            found += code > 0 ? 1u : 0u;
            if (sameSize) {
                differences |= static_cast<std::uint64_t>(code < 0) ^ solids[i];
            }
        }
        discRowEnds[static_cast<std::size_t>(r)] = found;
    }
    return sameSize && differences == 0;
}

void CScene::RedrawLayer(const CLattice& lattice) {
    frameLayer = background;
    layerRows = lattice.rows;
    layerColumns = lattice.columns;
    layerSolids.assign(static_cast<std::size_t>(layerRows) * static_cast<std::size_t>(layerColumns),
                       0);
    std::size_t i = 0;
    for (int r = 1; r <= layerRows; ++r) {
        for (int c = 1; c <= layerColumns; ++c, ++i) {
            const CellCode code = lattice.GetCell(r, c);
            if (code < 0) {
                layerSolids[i] = 1;
                Blit(frameLayer.data(), CellOffset(r, c), code);
            }
        }
    }
    layerSamples.clear();
}

// The layer is the same as for the frame before, so the frames differ only where the curve may
// have grown and in the cells whose disc differs.
void CScene::NoteChanges(bool sinceComposed) {
    changes.previous = sinceComposed ? changes.number : 0;
    changes.number = NextFrameNumber();
    changes.rects.clear();
    if (!sinceComposed) {
        return;
    }
    changes.rects.push_back({0, 0, width, LatticeBase()});
    for (int r = 1; r < static_cast<int>(discRowEnds.size()); ++r) {
        NoteRowChanges(r);
    }
}

// Both rows of notes run in order of offset: one merge finds the cells in one and not the
// other, or in both with different codes.
void CScene::NoteRowChanges(int row) {
    const auto r = static_cast<std::size_t>(row);
    std::size_t before = composedDiscRowEnds[r - 1];
    const std::size_t beforeEnd = composedDiscRowEnds[r];
    std::size_t now = discRowEnds[r - 1];
    const std::size_t nowEnd = discRowEnds[r];
    constexpr std::uint64_t none = ~std::uint64_t{0};
    while (before < beforeEnd || now < nowEnd) {
        const std::uint64_t was = before < beforeEnd ? composedDiscCells[before] : none;
        const std::uint64_t is = now < nowEnd ? discCells[now] : none;
        if (was >> 8 == is >> 8) {
            if (was != is) {
                NoteChangedCell(was >> 8);
            }
            ++before;
            ++now;
        } else if (was < is) {
            NoteChangedCell(was >> 8);
            ++before;
        } else {
            NoteChangedCell(is >> 8);
            ++now;
        }
    }
}

// Cells of a row come in order: one that follows the last rectangle widens it.
void CScene::NoteChangedCell(std::uint64_t offset) {
    const int y = static_cast<int>(offset / pitch);
    const int x = static_cast<int>(offset % pitch / 3);
    ImageRect& last = changes.rects.back();
    if (last.y == y && last.height == cellSize && last.x + last.width == x) {
        last.width += cellSize;
        return;
    }
    changes.rects.push_back({x, y, cellSize, cellSize});
}

void CScene::ForgetChanges() {
    composed = false;
    changes.previous = 0;
    changes.number = NextFrameNumber();
    changes.rects.clear();
}

int CScene::LayerSegments() const {
    return layerSamples.empty() ? 0 : static_cast<int>(layerSamples.size()) - 1;
}

// The layer's segments are those of the curve when the samples they join and the scales are
// unchanged, and the curve still reaches as far.
bool CScene::LayerCurveHolds(const Curve& curve) const {
    if (layerSamples.empty()) {
        return true;
    }
    return graphHeight > 0 && curve.expectedSamples == layerExpectedSamples &&
           curve.fullScale == layerFullScale &&
           curve.series.sampleCount >= static_cast<int>(layerSamples.size()) &&
           std::equal(layerSamples.begin(), layerSamples.end(), curve.series.samples.begin());
}

// Draws on the layer the segments between complete samples, all but the last one, which is
// still counting.
void CScene::GrowLayerCurve(const Curve& curve) {
    const int complete = curve.series.sampleCount - 2;
    const int drawn = LayerSegments();
    if (complete <= drawn) {
        return;
    }
    PlotSegments(frameLayer.data(), curve, drawn, complete);
    const auto samples = curve.series.samples.begin();
    layerSamples.insert(layerSamples.end(), samples + (layerSamples.empty() ? 0 : drawn + 1),
                        samples + complete + 1);
    layerExpectedSamples = curve.expectedSamples;
    layerFullScale = curve.fullScale;
}

void CScene::PlotSeries(const BreakthroughSeries& series, int expectedSamples, int fullScale) {
    ForgetChanges();
    PlotSegments(framePixels, {series, expectedSamples, fullScale}, 0, series.sampleCount - 1);
}

void CScene::PlotSegments(std::uint8_t* pixels, const Curve& curve, int first, int end) const {
    const BreakthroughSeries& series = curve.series;
    if (first >= end) {
        return;
    }
    const auto row = [&](int k) {
        if (curve.fullScale <= 0) {
            return graphHeight;  // every count is at or above a full scale of 0
        }
        const long long count = series.samples[static_cast<std::size_t>(k)];
        return static_cast<int>(
            std::min<long long>(count * graphHeight / curve.fullScale, graphHeight));
    };
    const auto column = [&](int k) {
        return static_cast<int>(static_cast<long long>(width) * k / curve.expectedSamples) + 3;
    };
    // Consecutive segments share their ends, so each end is computed once.
    int xLeft = column(first);
    int yLeft = row(first);
    for (int i = first; i < end; ++i) {
        const int xRight = column(i + 1);
        if (xRight >= width) {
            break;  // xRight never decreases: every later segment would be skipped too
        }
        const int yRight = row(i + 1);
        // Most segments of a long run are a single point, the right end of the segment before,
        // which is drawn already.
        if (i == 0 || xRight != xLeft || yRight != yLeft) {
            DrawLineOn(pixels, xLeft, yLeft, xRight, yRight, ColorBlue);
        }
        xLeft = xRight;
        yLeft = yRight;
    }
}

void CScene::DrawLine(int x1, int y1, int x2, int y2, ColorCode color) {
    ForgetChanges();
    DrawLineOn(framePixels, x1, y1, x2, y2, color);
}

void CScene::DrawLineOn(std::uint8_t* pixels, int x1, int y1, int x2, int y2,
                        ColorCode color) const {
    const Bgr bytes = ColorBytes(color);
    const std::size_t rowPitch = pitch;
    const auto plot = [&](int x, int y) {
        std::uint8_t* p =
            pixels + static_cast<std::size_t>(y) * rowPitch + static_cast<std::size_t>(x) * 3;
        p[2] = bytes.red;
        p[1] = bytes.green;
        p[0] = bytes.blue;
    };
    int dx = x2 - x1;
    int dy = y2 - y1;
    if (std::abs(dx) > std::abs(dy)) {
        int x = x1;
        int y = y1;
        if (dx < 0) {
            x = x2;
            y = y2;
            dx = -dx;
            dy = -dy;
        }
        const int ystep = dy > 0 ? 1 : -1;
        int e = dx / 2;
        for (int n = 0; n <= dx; ++n) {
            plot(x, y);
            e += std::abs(dy);
            if (e >= dx) {
                y += ystep;
                e -= dx;
            }
            ++x;
        }
        return;
    }
    int x = x1;
    int y = y1;
    if (dy < 0) {
        x = x2;
        y = y2;
        dx = -dx;
        dy = -dy;
    }
    const int xstep = dx > 0 ? 1 : -1;
    int e = dy / 2;
    for (int n = 0; n <= dy; ++n) {
        plot(x, y);
        e += std::abs(dx);
        if (e >= dy) {
            x += xstep;
            e -= dy;
        }
        ++y;
    }
}

void CScene::SetChannel(int x, int y, int channel, std::uint8_t value) {
    ForgetChanges();
    if (channel < 0 || channel > 2) {
        return;
    }
    framePixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 3 +
                static_cast<std::size_t>(2 - channel)] = value;
}

void ComposeFrame(const CLattice& lattice, CScene& scene) {
    scene.ComposeOnLayer(lattice);
}

#include "render/Scene.h"

#include <algorithm>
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

void CScene::ResetFrame() {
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
    // Only codes 1 to 4 have a disc; the lattice never stores another positive code.
    assert(code <= ColorBlack);
    if (code > ColorBlack) {
        return;
    }
    const std::vector<std::uint8_t>& sprite =
        code > 0 ? sprites[static_cast<std::size_t>(code)] : solidSprite;
    constexpr std::size_t rowBytes = static_cast<std::size_t>(cellSize) * 3;
    // Both ends in locals: a byte store may alias any field, which would be read again for
    // every row.
    const std::uint8_t* in = sprite.data();
    std::uint8_t* out = framePixels + static_cast<std::size_t>(LatticeBase() + y) * pitch +
                        static_cast<std::size_t>(x) * 3;
    for (int k = 0; k < cellSize; ++k, in += rowBytes, out += pitch) {
        std::memcpy(out, in, rowBytes);
    }
}

void CScene::PlotSeries(const BreakthroughSeries& series, int expectedSamples, int fullScale) {
    if (series.sampleCount - 1 <= 0) {
        return;
    }
    const auto row = [&](int k) {
        if (fullScale <= 0) {
            return graphHeight;  // every count is at or above a full scale of 0
        }
        const long long count = series.samples[static_cast<std::size_t>(k)];
        return static_cast<int>(std::min<long long>(count * graphHeight / fullScale, graphHeight));
    };
    const auto column = [&](int k) {
        return static_cast<int>(static_cast<long long>(width) * k / expectedSamples) + 3;
    };
    // Consecutive segments share their ends, so each end is computed once.
    int xLeft = column(0);
    int yLeft = row(0);
    for (int i = 0; i <= series.sampleCount - 2; ++i) {
        const int xRight = column(i + 1);
        if (xRight >= width) {
            break;  // xRight never decreases: every later segment would be skipped too
        }
        const int yRight = row(i + 1);
        // Most segments of a long run are a single point, the right end of the segment before,
        // which is drawn already.
        if (i == 0 || xRight != xLeft || yRight != yLeft) {
            DrawLine(xLeft, yLeft, xRight, yRight, ColorBlue);
        }
        xLeft = xRight;
        yLeft = yRight;
    }
}

void CScene::DrawLine(int x1, int y1, int x2, int y2, ColorCode color) {
    const Bgr bytes = ColorBytes(color);
    const auto plot = [&](int x, int y) {
        SetChannel(x, y, 0, bytes.red);
        SetChannel(x, y, 1, bytes.green);
        SetChannel(x, y, 2, bytes.blue);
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
    if (channel < 0 || channel > 2) {
        return;
    }
    framePixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 3 +
                static_cast<std::size_t>(2 - channel)] = value;
}

void ComposeFrame(const CLattice& lattice, CScene& scene) {
    scene.ResetFrame();
    scene.DrawLattice(lattice);
    if (scene.graphHeight > 0) {
        scene.PlotSeries(lattice.series, lattice.expectedSamples, lattice.fullScale);
    }
}

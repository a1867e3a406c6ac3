#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/BreakthroughSeries.h"
#include "core/CellCode.h"
#include "render/Dib.h"
#include "render/DrawTarget.h"

class CLattice;
struct SimSettings;

// Colours of sprites and lines.
using ColorCode = std::int8_t;
inline constexpr ColorCode ColorRed = 1;
inline constexpr ColorCode ColorGreen = 2;
inline constexpr ColorCode ColorBlue = 3;
inline constexpr ColorCode ColorBlack = 4;

// The picture the user watches: the frame image, W = 5 x columns by H = 5 x rows + 120 pixels,
// bottom-up, with the graph in rows 0 to 119 and the lattice above it (lattice row 1 lowest);
// and everything that stays fixed during a run: the disc sprites, the grey square for solid
// cells, and the background with the tinted reservoir band, the axis captions and the axes.
// Pixel blocks hold 3 bytes per pixel (blue, green, red), row 0 first; the sprites' rows are
// packed, the background's rows are padded like the frame's, pitch bytes apart.
class CScene {
  public:
    // Lays out the frame for the settings' rows and columns and renders the fixed parts;
    // captions that do not fit a narrow frame are clipped.
    explicit CScene(const SimSettings& settings);

    // Copies the background into the frame.
    void ResetFrame();
    // Stamps the sprite of every non-empty cell.
    void DrawLattice(const CLattice& lattice);
    // The frame that ResetFrame, DrawLattice and, when the scene has a graph, PlotSeries give,
    // drawn from frameLayer: a copy of it, the discs of the positive codes and the curve's
    // segments that the layer does not hold yet.
    void ComposeOnLayer(const CLattice& lattice);
    // Copies the sprite of code to (x, y) of the lattice area; positive codes have discs,
    // 0 and negative codes the grey square.
    void BlitSprite(int x, int y, CellCode code);
    // Draws the cumulative curve, one segment per pair of consecutive samples, in blue.
    void PlotSeries(const BreakthroughSeries& series, int expectedSamples, int fullScale);
    // Integer line, both ends included, always drawn from its lower end; no clipping.
    void DrawLine(int x1, int y1, int x2, int y2, ColorCode color);
    // Writes one colour byte of frame pixel (x, y): channel 0 red, 1 green, 2 blue; any other
    // channel writes nothing.
    void SetChannel(int x, int y, int channel, std::uint8_t value);

    std::unique_ptr<CDib> frame;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t graphHeadroom = 0;
    std::int32_t graphHeight = 100;
    // Fixed, so that a sprite row is copied with a size known when compiling.
    static constexpr std::int32_t cellSize = 5;
    std::int32_t graphGap = 20;
    // Slot 0 stays empty; slots 1 to 4 hold the discs of colour codes 1 to 4.
    std::array<std::vector<std::uint8_t>, 5> sprites;
    std::vector<std::uint8_t> solidSprite;
    std::vector<std::uint8_t> background;
    // Bytes from one frame row to the next: 3 x width rounded up to whole 32-bit words.
    std::size_t pitch = 0;
    // The background with what stays in place from one frame to the next: the solid cells
    // (negative codes), which never move during a run, and the curve between complete samples,
    // which grows on it as samples complete. ComposeOnLayer redraws it when the lattice's solid
    // cells or the curve's samples are no longer those it shows, as after a new lattice or a
    // new seeding.
    std::vector<std::uint8_t> frameLayer;
    // The frame's number and what changed in it since the frame before, as ComposeOnLayer and
    // the drawing functions above leave it: after a composition that followed a composition,
    // the graph band and the cells whose disc came, went or changed colour; after anything
    // else, everything.
    FrameChanges changes;

  private:
    struct Curve {
        const BreakthroughSeries& series;
        int expectedSamples;
        int fullScale;
    };

    bool NoteCells(const CLattice& lattice);
    void RedrawLayer(const CLattice& lattice);
    void NoteChanges(bool sinceComposed);
    void NoteRowChanges(int row);
    void NoteChangedCell(std::uint64_t offset);
    void ForgetChanges();
    int LayerSegments() const;
    bool LayerCurveHolds(const Curve& curve) const;
    void GrowLayerCurve(const Curve& curve);
    // Draws the segments i in [first, end) on pixels, as PlotSeries draws them; those before
    // first must be there already.
    void PlotSegments(std::uint8_t* pixels, const Curve& curve, int first, int end) const;
    void DrawLineOn(std::uint8_t* pixels, int x1, int y1, int x2, int y2, ColorCode color) const;
    void Blit(std::uint8_t* pixels, std::size_t offset, CellCode code) const;
    std::size_t CellOffset(int row, int column) const;
    int LatticeBase() const { return graphGap + graphHeight + graphHeadroom; }
    std::vector<std::uint8_t> MakeDisc(ColorCode color) const;
    void PaintBackground();
    void SetBackgroundPixel(int x, int y, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    void DrawAxes();
    std::uint8_t* framePixels = nullptr;
    // Per lattice cell, row-major, 1 where the layer shows a solid square; the lattice size it
    // was drawn for.
    std::vector<std::uint8_t> layerSolids;
    int layerRows = -1;
    int layerColumns = -1;
    // The samples that the layer's segments join, and the scales they were drawn with.
    std::vector<std::int32_t> layerSamples;
    int layerExpectedSamples = 0;
    int layerFullScale = 0;
    // The cells of the latest frame that show a disc, as frame byte offset x 256 + code; kept
    // so that a frame allocates nothing.
    std::vector<std::uint64_t> discCells;
    // Per lattice row r, the end of its cells in discCells.
    std::vector<std::uint64_t> discRowEnds;
    // The same for the frame composed before it, and whether the frame still is the latest
    // composition.
    std::vector<std::uint64_t> composedDiscCells;
    std::vector<std::uint64_t> composedDiscRowEnds;
    bool composed = false;
};

// Rebuilds the frame from the lattice: background, occupied cells, then the curve. The solid
// cells come from the scene's cached solid layer; the pixels are those of ResetFrame,
// DrawLattice and PlotSeries.
void ComposeFrame(const CLattice& lattice, CScene& scene);

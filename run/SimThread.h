#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/SimSettings.h"
#include "render/DrawTarget.h"

class CLattice;
class CScene;
class CView;
class CWorkerThread;

// What the view hands to the worker. The worker only reads it. "Initialiser" rewrites lattice
// and scene under the lock; the options command rewrites ionPercent while the worker is paused.
struct SimThreadParams {
    std::recursive_mutex* lock = nullptr;
    CLattice* lattice = nullptr;
    CScene* scene = nullptr;
    CView* window = nullptr;
    std::atomic<std::uint8_t>* stopRequest = nullptr;
    std::atomic<std::int32_t>* speedCommand = nullptr;
    std::atomic<std::int32_t> ionPercent{0};
    SimSettings* settings = nullptr;
    std::int32_t* stepCount = nullptr;
};

// The sleep after each tick: 400 ms at the slow pace ("Lente", command 32777), 10 ms for any
// other speed command.
std::chrono::milliseconds PaceSleep(std::int32_t speedCommand);

// The worker's procedure. Ticks the lattice until it sees the stop request, which it looks at
// with the lock held before each tick; draws each tick's frame into the window and the caption
// when the estimate has changed; sleeps the pace between ticks, without the lock. Answers 0.
int SimThreadProc(SimThreadParams& params, CWorkerThread& self);

// The caption rectangle under a frame of width x height pixels: (5, height + 5) to
// (width - 1, height + 18), its right and bottom edges left out.
PixelRect CoefficientCaptionRect(int width, int height);

// Writes "Coefficient de diffusion : 0.253571" for estimate in the caption rectangle under a
// frame of width x height pixels: a white fill of the rectangle, then the text, left-aligned at
// the top and clipped.
void DrawCoefficientCaption(DrawTarget& dc, double estimate, int width, int height);

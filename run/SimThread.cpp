/*
 * Runs the simulation on the worker thread: each round advances the lattice, composes the frame,
 * draws the changes and then sleeps with the lock released. The caption's rectangle and drawing
 * live here too, so the worker and the view's repaint place and format it identically.
 */
#include "run/SimThread.h"

#include <string>

#include "core/FixedFormat.h"
#include "core/Lattice.h"
#include "platform/ClientDC.h"
#include "platform/View.h"
#include "platform/WorkerThread.h"
#include "render/Scene.h"
#include "res/ResourceIds.h"
#include "run/RunState.h"

namespace {

// One tick, with the lock held: the walk, refill and exit count, the frame, its drawing into
// the window with the caption rule, and the count of the tick.
void Tick(SimThreadParams& params, CView& window) {
    CLattice& lattice = *params.lattice;
    CScene& scene = *params.scene;
    RunTick(lattice, params.ionPercent.load(), *params.stepCount);
    ComposeFrame(lattice, scene);
    {
        CClientDC dc(window);
        dc.StretchChanges(*scene.frame, 0, 0, scene.width - 1, scene.height - 1, scene.changes);
        g_lastCoefficient = lattice.GetCoefficient();
        // Redrawn only when the value changes, which avoids repainting identical text on every
        // tick.
        if (g_lastCoefficient != NoEstimate && g_lastCoefficient != g_lastShownCoefficient) {
            g_lastShownCoefficient = g_lastCoefficient;
            DrawCoefficientCaption(dc, g_lastCoefficient, scene.width, scene.height);
        }
    }
    // Counted last, so RunTick is given the number of ticks completed before this one.
    ++*params.stepCount;
}

}  // namespace

// Any command other than CommandSlow, 32776 included, gets the short pause.
std::chrono::milliseconds PaceSleep(std::int32_t speedCommand) {
    return std::chrono::milliseconds(speedCommand == CommandSlow ? 400 : 10);
}

int SimThreadProc(SimThreadParams& params, CWorkerThread& self) {
    std::unique_lock lock(*params.lock, std::defer_lock);
    // The lock is created unlocked and taken here, so the stop test and the first tick run with it
    // held.
    self.PauseThenLock(lock);
    CView& window = *params.window;
    while (params.stopRequest->load() == 0) {
        Tick(params, window);
        lock.unlock();
        self.Sleep(PaceSleep(params.speedCommand->load()));
        self.PauseThenLock(lock);
    }
    return 0;
}

// A 200 by 100 frame gives left 5, top 105, right 199, bottom 118.
PixelRect CoefficientCaptionRect(int width, int height) {
    return {5, height + 5, width - 1, height + 18};
}

void DrawCoefficientCaption(DrawTarget& dc, double estimate, int width, int height) {
    const std::string text = "Coefficient de diffusion : " + FormatFixed6(estimate);
    const PixelRect caption = CoefficientCaptionRect(width, height);
    // Erases the old text first, since a new value may be narrower.
    dc.FillRect(caption, RgbColor{255, 255, 255});
    dc.DrawText(caption, text);
}

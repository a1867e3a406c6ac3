// One frame to the window at 100 x 140, the largest lattice of the options dialog: the frame
// stretched onto the view's surface as the worker does, then the surface presented by a
// synchronous repaint, through the window system's own path. Each is set against the 10 ms
// period of the fast pace, in wall time; the stretch also in the thread's processor time, which
// a busy machine does not inflate.
//
// Run it from a Release build under the window system to measure, for example
//     xvfb-run -a env QT_QPA_PLATFORM=xcb build/release/gui_surface_bench
// It picks the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>
#include <chrono>
#include <mutex>

#include "app/MainFrame.h"
#include "app/QuellaneApp.h"
#include "core/Lattice.h"
#include "platform/ClientDC.h"
#include "render/Scene.h"
#include "run/QuellaneView.h"
#include "run/RunState.h"

namespace {

constexpr double PeriodSeconds = 0.010;

// The calling thread's processor time: what the stretch costs whatever else the machine runs.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_FrameToWindow(benchmark::State& state, int rows, int columns) {
    CQuellaneApp app;
    app.InitInstance({});
    CQuellaneView& view = app.MainFrame()->View();
    g_settings.rows = rows;
    g_settings.columns = columns;
    view.OnInitialise();
    QApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    double stretch = 0;
    double stretchProcessor = 0;
    double present = 0;
    int tick = 0;
    for (auto _ : state) {
        // Walked and composed first, untimed, as in the worker's tick: the frame differs from
        // the last one as in a run, and meets the stretch in the cache state the tick leaves.
        const std::lock_guard guard(g_simLock);
        RunTick(*g_lattice, g_settings.ionPercent, tick++);
        ComposeFrame(*g_lattice, *g_scene);
        const auto start = Clock::now();
        const double processorStart = ThreadSeconds();
        {
            CClientDC dc(view, CClientDC::Present::No);
            dc.StretchChanges(*g_scene->frame, 0, 0, g_scene->width - 1, g_scene->height - 1,
                              g_scene->changes);
        }
        stretchProcessor += ThreadSeconds() - processorStart;
        const auto drawn = Clock::now();
        view.repaint();
        const auto presented = Clock::now();
        stretch += std::chrono::duration<double>(drawn - start).count();
        present += std::chrono::duration<double>(presented - drawn).count();
    }
    const auto perPeriod = [&](double seconds) {
        return seconds / static_cast<double>(state.iterations()) / PeriodSeconds;
    };
    state.counters["stretch_share"] = perPeriod(stretch);
    state.counters["stretch_cpu_share"] = perPeriod(stretchProcessor);
    state.counters["present_share"] = perPeriod(present);
    state.counters["period_share"] = perPeriod(stretch + present);
}

BENCHMARK_CAPTURE(BM_FrameToWindow, rows100_columns140, 100, 140)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameToWindow, defaults_70x80, 70, 80)->Unit(benchmark::kMicrosecond);

}  // namespace

// Pace of the desktop program at the fast pace ("Rapide"): the real application, view and worker
// run offscreen for about 10 s, and the achieved ticks per second are set against the
// sleep-bound rate of 100 per second (one 10 ms sleep per tick and nothing else).
//
// Run it from a Release build: gui_pace_bench. It picks the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <mutex>

#include "app/MainFrame.h"
#include "app/QuellaneApp.h"
#include "res/ResourceIds.h"
#include "run/QuellaneView.h"
#include "run/RunState.h"

namespace {

constexpr int RunSeconds = 10;
constexpr double SleepBoundTicksPerSecond = 100.0;

void BM_FastPace(benchmark::State& state, int rows, int columns) {
    for (auto _ : state) {
        CQuellaneApp app;
        app.InitInstance({});
        CQuellaneView& view = app.MainFrame()->View();
        // A larger lattice arrives the way the options command brings it: new settings, then
        // "Initialiser".
        g_settings.rows = rows;
        g_settings.columns = columns;
        view.OnInitialise();
        view.OnSpeed(CommandFast);

        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(RunSeconds), &loop, &QEventLoop::quit);
        const auto start = std::chrono::steady_clock::now();
        view.OnStart();
        loop.exec();
        view.OnStop();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        std::int32_t ticks = 0;
        {
            const std::lock_guard guard(g_simLock);
            ticks = g_stepCount;
        }
        state.SetIterationTime(elapsed.count());
        const double ticksPerSecond = ticks / elapsed.count();
        state.counters["ticks_per_s"] = ticksPerSecond;
        state.counters["pace_ratio"] = ticksPerSecond / SleepBoundTicksPerSecond;
    }
}

BENCHMARK_CAPTURE(BM_FastPace, defaults_70x80, 70, 80)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FastPace, rows100_columns140, 100, 140)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

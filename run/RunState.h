#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/SimSettings.h"

class CLattice;
class CScene;
class CWorkerThread;
class Specimen;
struct SimThreadParams;

// The run, shared by the UI thread and the worker, one of each item per process.
//
// g_simLock guards every item below and what it points to, and the view's window surface as
// well. The worker holds it for a whole tick, from the walk until the step count is counted,
// drawing into the window included, and releases it only to sleep; so a thread that takes it
// waits at most for the rest of one tick and never sees half a tick. On the UI thread every
// handler that touches the run (the repaint, Start, Stop, Initialise, the pace handlers, the
// menu update and the CSV export) takes it for its whole body; it is re-entrant because
// Initialise repaints through OnDraw, which takes it again. It is the program's only lock.
//
// Three values are touched outside it, and are atomics: g_stopRequest (set by teardown), the
// parameter block's ionPercent (written by the options command while the worker is paused) and
// g_speedCommand (read by the worker after it released the lock). g_running belongs to the UI
// thread alone. The options and microstructure commands write g_settings without the lock while the
// worker is paused; the worker never reads g_settings.
extern std::recursive_mutex g_simLock;

extern SimSettings g_settings;
extern std::unique_ptr<CLattice> g_lattice;
extern std::unique_ptr<CScene> g_scene;
extern std::unique_ptr<SimThreadParams> g_threadParams;
extern std::unique_ptr<CWorkerThread> g_worker;
// The specimen of a run built on an image ("Microstructure…"), which every rebuild of the run
// keeps; null for a random lattice.
extern std::unique_ptr<Specimen> g_specimen;
extern bool g_running;
extern std::atomic<std::uint8_t> g_stopRequest;
extern std::atomic<std::int32_t> g_speedCommand;
extern std::int32_t g_stepCount;
// The estimate the worker last wrote into the caption; "Initialiser" clears the caption and
// resets it to -1 (no estimate), so that the new run's first estimate is always drawn.
extern double g_lastShownCoefficient;
// The estimate read in the latest tick; the worker's alone.
extern double g_lastCoefficient;

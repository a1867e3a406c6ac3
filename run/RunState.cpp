/*
 * Defines the shared run with its idle starting values: no objects, worker not running, slow pace.
 * The full class headers are needed because destroying a unique_ptr requires the complete type.
 */
#include "run/RunState.h"

#include "core/Lattice.h"
#include "platform/WorkerThread.h"
#include "render/Scene.h"
#include "res/ResourceIds.h"
#include "run/SimThread.h"
#include "specimen/Specimen.h"

std::recursive_mutex g_simLock;

SimSettings g_settings;
std::unique_ptr<CLattice> g_lattice;
std::unique_ptr<CScene> g_scene;
std::unique_ptr<SimThreadParams> g_threadParams;
std::unique_ptr<CWorkerThread> g_worker;
std::unique_ptr<Specimen> g_specimen;
bool g_running = false;
std::atomic<std::uint8_t> g_stopRequest{0};
std::atomic<std::int32_t> g_speedCommand{CommandSlow};
std::int32_t g_stepCount = 0;
double g_lastShownCoefficient = NoEstimate;
double g_lastCoefficient = 0.0;

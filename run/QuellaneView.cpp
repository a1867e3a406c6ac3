#include "run/QuellaneView.h"

#include <cassert>
#include <ctime>

#include "core/Lattice.h"
#include "core/Random.h"
#include "platform/ClientDC.h"
#include "platform/CmdUI.h"
#include "platform/SaveDialog.h"
#include "platform/WorkerThread.h"
#include "render/Scene.h"
#include "res/ResourceIds.h"
#include "run/CsvExport.h"
#include "run/RunState.h"
#include "run/SimThread.h"
#include "specimen/Specimen.h"

namespace {

constexpr RgbColor White{255, 255, 255};

PixelRect CaptionRectOf(const CScene& scene) {
    return CoefficientCaptionRect(scene.width, scene.height);
}

// The client area that shows the whole frame of scene and its caption, with the same margin
// under the caption as above it.
QSize ClientSizeFor(const CScene& scene) {
    const PixelRect caption = CaptionRectOf(scene);
    return QSize(scene.width, caption.bottom + (caption.top - scene.height));
}

bool RunExists() {
    assert(g_worker != nullptr && "the view's initial update creates the run");
    return g_worker != nullptr;
}

}  // namespace

CQuellaneView::CQuellaneView(QPrinter& sharedPrinter, QWidget* parent)
    : CView(g_simLock, sharedPrinter, parent) {}

CQuellaneView::~CQuellaneView() {
    OnFinalRelease();
}

void CQuellaneView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (g_worker != nullptr) {
        const std::lock_guard guard(g_simLock);
        SeedRandom(static_cast<std::uint32_t>(std::time(nullptr)));
        SetDefaultSettings(g_settings);
        g_threadParams->ionPercent = g_settings.ionPercent;
        g_specimen.reset();
        OnInitialise();
        return;
    }
    // The worker does not exist yet, so nothing here needs the lock.
    SeedRandom(static_cast<std::uint32_t>(std::time(nullptr)));
    SetDefaultSettings(g_settings);
    g_scene = std::make_unique<CScene>(g_settings);
    g_lattice = std::make_unique<CLattice>(g_settings);
    SeedLattice(*g_lattice, g_settings);
    ComposeFrame(*g_lattice, *g_scene);

    g_threadParams = std::make_unique<SimThreadParams>();
    SimThreadParams& params = *g_threadParams;
    params.scene = g_scene.get();
    params.lattice = g_lattice.get();
    params.window = this;
    params.stopRequest = &g_stopRequest;
    params.speedCommand = &g_speedCommand;
    params.stepCount = &g_stepCount;
    params.lock = &g_simLock;
    params.settings = &g_settings;
    params.ionPercent = g_settings.ionPercent;

    // A new run starts at step count 0 and without a stop request, even where an earlier view
    // of the same process has ended its own run.
    g_stepCount = 0;
    g_stopRequest = 0;
    g_worker = std::make_unique<CWorkerThread>(
        [&params](CWorkerThread& self) { return SimThreadProc(params, self); });
    FitClientSize(ClientSizeFor(*g_scene));
}

void CQuellaneView::OnDraw(DrawTarget& dc) {
    const std::lock_guard guard(g_simLock);
    if (g_scene == nullptr) {
        return;  // a repaint before the run exists
    }
    g_scene->frame->Draw(dc, 0, 0, g_scene->width - 1, g_scene->height - 1);
    const double estimate = g_lattice->GetCoefficient();
    if (estimate != NoEstimate) {
        DrawCoefficientCaption(dc, estimate, g_scene->width, g_scene->height);
    }
}

void CQuellaneView::OnStart() {
    const std::lock_guard guard(g_simLock);
    if (RunExists() && !g_running) {
        g_worker->Resume();
        g_running = true;
    }
}

void CQuellaneView::OnStop() {
    const std::lock_guard guard(g_simLock);
    if (RunExists() && g_running) {
        g_worker->Suspend();
        g_running = false;
    }
}

void CQuellaneView::OnInitialise() {
    const std::lock_guard guard(g_simLock);
    if (!RunExists()) {
        return;
    }
    const PixelRect previousCaption = CaptionRectOf(*g_scene);
    g_scene.reset();
    g_scene = std::make_unique<CScene>(g_settings);
    g_lattice.reset();
    g_lattice = std::make_unique<CLattice>(g_settings);
    g_stepCount = 0;
    g_threadParams->scene = g_scene.get();
    g_threadParams->lattice = g_lattice.get();
    if (g_specimen != nullptr) {
        SeedLatticeOnSpecimen(*g_lattice, g_settings, *g_specimen);
    } else {
        SeedLattice(*g_lattice, g_settings);
    }
    ComposeFrame(*g_lattice, *g_scene);
    FitClientSize(ClientSizeFor(*g_scene));
    CClientDC dc(*this);
    // The previous run's estimate does not stand under the new lattice, and the new run's first
    // estimate is drawn whatever its value.
    dc.FillRect(previousCaption, White);
    dc.FillRect(CaptionRectOf(*g_scene), White);
    g_lastShownCoefficient = NoEstimate;
    OnDraw(dc);
}

void CQuellaneView::ClearClientArea() {
    const std::lock_guard guard(g_simLock);
    CClientDC dc(*this);
    dc.FillRect({0, 0, width(), height()}, White);
}

void CQuellaneView::OnSpeed(int id) {
    const std::lock_guard guard(g_simLock);
    g_speedCommand = id;
}

void CQuellaneView::OnUpdateSpeed(CCmdUI& item) {
    const std::lock_guard guard(g_simLock);
    item.SetRadio(item.Id() == g_speedCommand);
}

void CQuellaneView::OnSave() {
    const QString path = AskSaveFileName(this, CsvSaveDialogOptions());
    if (!path.isEmpty()) {
        ExportBreakthroughCsv(this, path);
    }
}

void CQuellaneView::OnFinalRelease() {
    if (g_worker == nullptr) {
        return;  // no run: the view never had its initial update, or has ended it already
    }
    g_stopRequest = 1;
    // A paused or never started worker would not look at the request; released, it runs on
    // to its stop check, and a sleep in progress ends at once.
    g_worker->Release();
    g_worker->Join();
    g_worker.reset();
    g_running = false;
    g_threadParams.reset();
    g_scene.reset();
    g_lattice.reset();
    g_specimen.reset();
}

bool CQuellaneView::OnCmdMsg(int id) {
    switch (id) {
        case CommandStart:
            OnStart();
            return true;
        case CommandStop:
            OnStop();
            return true;
        case CommandInitialise:
            OnInitialise();
            return true;
        case CommandOptions:
            OnOptions();
            return true;
        case CommandMicrostructure:
            OnMicrostructure();
            return true;
        case CommandSave:
            OnSave();
            return true;
        case CommandFilePrint:
            OnFilePrint();
            return true;
        case CommandFilePrintDirect:
            OnFilePrintDirect();
            return true;
        case CommandFilePrintPreview:
            OnFilePrintPreview();
            return true;
        case CommandFast:
        case CommandFast + 1:
        case CommandSlow:
            OnSpeed(id);
            return true;
        default:
            return false;
    }
}

bool CQuellaneView::OnUpdateCmdUI(CCmdUI& item) {
    if (item.Id() >= CommandFast && item.Id() <= CommandSlow) {
        OnUpdateSpeed(item);
        return true;
    }
    return false;
}

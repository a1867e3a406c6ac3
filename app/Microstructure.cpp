#include "app/Microstructure.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "app/OptionsDlg.h"
#include "core/SimSettings.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialog.h"
#include "run/QuellaneView.h"
#include "run/RunState.h"

namespace {

QString Quoted(const QString& path) {
    return QStringLiteral("« ") + QFileInfo(path).fileName() + QStringLiteral(" »");
}

QString RefusalText(const QString& path, const SpecimenRead& read) {
    if (read.unreadable) {
        return QStringLiteral("Impossible de lire le fichier ") + Quoted(path) +
               QStringLiteral(".");
    }
    if (read.ambiguous) {
        return QStringLiteral("L'image ") + Quoted(path) +
               QStringLiteral(
                   " ne sépare pas le pore du solide : elle a plus de deux niveaux de gris, ou "
                   "un seul qui n'est ni blanc ni noir.\n\nIl faut une image segmentée : deux "
                   "niveaux, dont le plus clair est le pore, ou un seul, blanc (tout pore) ou "
                   "noir (tout solide).");
    }
    return QStringLiteral("L'image ") + Quoted(path) +
           QStringLiteral(" ne peut pas servir d'éprouvette : ") +
           QString::fromStdString(read.error) + QStringLiteral(".");
}

}  // namespace

SpecimenLimits DesktopSpecimenLimits() {
    return {RowRange.low, RowRange.high, SpecimenThickness(FewestColumns),
            SpecimenThickness(ColumnRange.high)};
}

std::unique_ptr<Specimen> ReadMicrostructure(QWidget* owner, const QString& path) {
    SpecimenRead read = LoadSpecimen(QFile::encodeName(path).toStdString(), PhaseRule{},
                                     FlowDirection::X, DesktopSpecimenLimits());
    if (!read.specimen) {
        ShowMessageBox(owner, RefusalText(path, read), QStringLiteral("Erreur à l'ouverture"),
                       MessageButtons::Ok);
        return nullptr;
    }
    return std::make_unique<Specimen>(std::move(*read.specimen));
}

// The view's "Microstructure…" command lives with the reading of its image.
void CQuellaneView::OnMicrostructure() {
    const bool pausedHere = g_running;
    if (pausedHere) {
        OnStop();
    }
    const QString path = AskOpenFileName(
        this, QStringLiteral("Microstructure"),
        {QStringLiteral("Images (*.png *.tif *.tiff *.pgm *.pbm *.ppm *.pnm *.bmp)"),
         QStringLiteral("Tous (*)")});
    if (!path.isEmpty()) {
        if (std::unique_ptr<Specimen> specimen = ReadMicrostructure(this, path)) {
            // The worker is paused or has never run: it reads none of this until it is resumed.
            FitLatticeToSpecimen(g_settings, *specimen);
            g_settings.solidPercent = 100 - specimen->PorosityPercent();
            ClearClientArea();
            {
                const std::lock_guard guard(g_simLock);
                g_specimen = std::move(specimen);
            }
            OnInitialise();
        }
    }
    if (pausedHere) {
        OnStart();
    }
}

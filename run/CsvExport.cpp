/*
 * Describes the save dialog for CSV files and writes the breakthrough series of the current run to
 * the chosen path. The export checks the path, formats the text in memory under g_simLock, then
 * commits it with the lock released, so neither the disk nor a message box holds up the worker.
 */
#include "run/CsvExport.h"

#include <QFile>
#include <mutex>
#include <string>

#include "files/AtomicFile.h"
#include "core/BreakthroughCsv.h"
#include "platform/MessageBox.h"
#include "run/RunState.h"

SaveDialogOptions CsvSaveDialogOptions() {
    return {QString(),
            QStringLiteral("csv"),
            QStringLiteral("*.csv"),
            {QStringLiteral("Fichiers CSV (*.csv)"), QStringLiteral("Tous (*.*)")},
            false};
}

bool ExportBreakthroughCsv(QWidget* owner, const QString& path) {
    const QString caption = QStringLiteral("Erreur à l'enregistrement");
    AtomicFile file(QFile::encodeName(path).toStdString());
    const QString cannotOpen =
        QStringLiteral("Impossible d'ouvrir en écriture le fichier spécifié.");
    // Checked first, so that a path that cannot be written is reported before the lock is taken or
    // any text is formatted.
    if (!file.Writable()) {
        ShowMessageBox(owner, cannotOpen, caption, MessageButtons::Ok);
        return false;
    }
    std::string bytes;
    {
        // The dimensions, settings and series of one moment; the file is written after.
        const std::lock_guard guard(g_simLock);
        // The run must exist by now, as g_lattice is dereferenced here.
        bytes = FormatBreakthroughCsv(*g_lattice, g_settings);
    }
    switch (file.Commit(bytes)) {
        case AtomicFile::Result::Saved:
            return true;
        case AtomicFile::Result::CannotOpen:
            // The path changed after the check and cannot be opened now.
            ShowMessageBox(owner, cannotOpen, caption, MessageButtons::Ok);
            return false;
        case AtomicFile::Result::WriteFailed:
            // Leaves the switch for the write error message below.
            break;
    }
    ShowMessageBox(owner, QStringLiteral("Erreur lors de l'écriture du fichier spécifié."), caption,
                   MessageButtons::Ok);
    return false;
}

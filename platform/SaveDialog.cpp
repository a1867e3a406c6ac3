#include "platform/SaveDialog.h"

#include <QFileDialog>

#include "platform/FileDialog.h"

QString AskSaveFileName(QWidget* owner, const SaveDialogOptions& options) {
    QFileDialog dialog(owner, options.caption);
    // Qt's own dialog, so that the filters, the initial name and the overwrite rule are the
    // same on every desktop.
    UseFrenchQtDialog(dialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(options.filters);
    dialog.setDefaultSuffix(options.defaultSuffix);
    dialog.selectFile(options.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

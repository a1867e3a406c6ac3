/*
 * Asks for one existing file through a modal dialog that lives only for the call.
 */
#include "platform/OpenDialog.h"

#include <QFileDialog>

#include "platform/FileDialog.h"

QString AskOpenFileName(QWidget* owner, const QString& caption, const QStringList& filters) {
    QFileDialog dialog(owner, caption);
    // Qt wants its options set before the dialog's other properties change.
    UseFrenchQtDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

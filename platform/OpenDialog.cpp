#include "platform/OpenDialog.h"

#include <QFileDialog>

QString AskOpenFileName(QWidget* owner, const QString& caption, const QStringList& filters) {
    QFileDialog dialog(owner, caption);
    // Qt's own dialog, as for saving: the same on every desktop, in Qt's French translation.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

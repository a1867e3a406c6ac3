#include "app/QuellaneDoc.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "app/ResourceText.h"
#include "core/AtomicFile.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

bool CQuellaneDoc::OnNewDocument() {
    title = QStringLiteral("Sans titre");
    pathName.clear();
    return true;
}

bool CQuellaneDoc::OnOpenDocument(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    pathName = QFileInfo(path).absoluteFilePath();
    title = QFileInfo(path).fileName();
    return true;
}

bool CQuellaneDoc::OnSaveDocument(const QString& path) {
    if (AtomicFile::Write(QFile::encodeName(path).toStdString(), {}) != AtomicFile::Result::Saved) {
        return false;
    }
    pathName = QFileInfo(path).absoluteFilePath();
    title = QFileInfo(path).fileName();
    return true;
}

bool CQuellaneDoc::OnCmdMsg(int id, QWidget* owner) {
    if (id != CommandFileSave) {
        return false;
    }
    OnFileSave(owner);
    return true;
}

void CQuellaneDoc::OnFileSave(QWidget* owner) {
    QString path = pathName;
    if (path.isEmpty()) {
        path = QFileDialog::getSaveFileName(owner, QStringLiteral("Enregistrer sous"), title,
                                            QStringLiteral("Tous les fichiers (*.*)"));
        if (path.isEmpty()) {
            return;
        }
    }
    if (!OnSaveDocument(path)) {
        ShowMessageBox(owner,
                       QStringLiteral("Impossible d'enregistrer le document « %1 ».").arg(path),
                       ResourceString(IdsAppName), MessageButtons::Ok, MessageIcon::Warning);
    }
}

#include "app/QuellaneDoc.h"

#include <QFile>
#include <QFileInfo>

#include "app/ResourceText.h"
#include "core/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/SaveDialog.h"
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
        path = AskSaveFileName(owner, {QStringLiteral("Enregistrer sous"),
                                       QString(),
                                       title,
                                       {QStringLiteral("Tous les fichiers (*.*)")},
                                       true});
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

#include "app/QuellaneDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "app/ResourceText.h"
#include "core/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/SaveDialog.h"
#include "res/ResourceIds.h"

namespace {

// Whether path names a regular file that this process may read. Opening without blocking and
// asking the open file what it is: a FIFO or a device would otherwise hold the opening (a FIFO
// until a writer comes), and a file swapped for one between a look and the opening is caught.
bool IsReadableRegularFile(const QString& path) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    return regular;
}

}  // namespace

bool CQuellaneDoc::OnNewDocument() {
    title = QStringLiteral("Sans titre");
    pathName.clear();
    return true;
}

bool CQuellaneDoc::OnOpenDocument(const QString& path) {
    if (!IsReadableRegularFile(path)) {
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

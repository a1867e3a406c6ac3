#include "app/QuellaneDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/SaveDialog.h"
#include "res/ResourceIds.h"
#include "run/CsvExport.h"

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

QString CQuellaneDoc::Untitled() {
    return QStringLiteral("Sans titre");
}

void CQuellaneDoc::SetTitle(const QString& text) {
    title = text;
    if (onTitleChanged) {
        onTitleChanged();
    }
}

bool CQuellaneDoc::OnNewDocument() {
    pathName.clear();
    SetTitle(Untitled());
    return true;
}

bool CQuellaneDoc::OnOpenDocument(const QString& path) {
    if (!IsReadableRegularFile(path)) {
        return false;
    }
    pathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    return true;
}

bool CQuellaneDoc::OnSaveDocument(const QString& path, QWidget* owner) {
    if (!ExportBreakthroughCsv(owner, path)) {
        return false;
    }
    pathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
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
        SaveDialogOptions options = CsvSaveDialogOptions();
        options.caption = QStringLiteral("Enregistrer sous");
        options.initialName = title;
        options.confirmOverwrite = true;
        path = AskSaveFileName(owner, options);
        if (path.isEmpty()) {
            return;
        }
    }
    OnSaveDocument(path, owner);
}

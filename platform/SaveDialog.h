#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a save form of the file dialog offers.
struct SaveDialogOptions {
    QString caption;
    QString defaultSuffix;  // added to a name typed without an extension
    QString initialName;
    QStringList filters;  // "Name (*.ext)" entries, the first one selected
    bool confirmOverwrite = false;
};

// Shows the save dialog owned by owner, in Qt's own French dialog; answers the chosen file's
// full path, or an empty text when the user cancels.
QString AskSaveFileName(QWidget* owner, const SaveDialogOptions& options);

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Shows the open dialog owned by owner, in Qt's own French dialog, with caption and filters
// ("Name (*.ext)" entries, the first one selected); answers the chosen file's full path, or an
// empty text when the user cancels.
QString AskOpenFileName(QWidget* owner, const QString& caption, const QStringList& filters);

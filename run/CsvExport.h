#pragma once

#include "platform/SaveDialog.h"

class QString;
class QWidget;

// The save form of the file dialog that "Sauvegarder" shows: CSV files or everything, the name
// "*.csv" to start from, ".csv" added to a name typed without an extension, and no question
// before an existing file is replaced.
SaveDialogOptions CsvSaveDialogOptions();

// Writes the breakthrough series of the run as it stands into path, replacing an earlier file
// only once the new one is complete. A file that cannot be opened or written is reported in a
// message box owned by owner, and any earlier file is left as it was. Answers whether the file
// was written.
bool ExportBreakthroughCsv(QWidget* owner, const QString& path);

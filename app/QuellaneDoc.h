#pragma once

#include <QString>

class QWidget;

// The program's document. It holds no data: the run belongs to the view. What it has is the
// framework document's name and path, and its new, open and save commands, which store and
// read nothing: open checks that the file can be read, save writes an empty file.
class CQuellaneDoc {
  public:
    // A new, untitled document ("Sans titre"); always succeeds.
    bool OnNewDocument();
    // Takes path as the document's file once it is a regular file that can be opened for
    // reading; reads nothing. Anything else (a folder, a FIFO, a device) is refused unopened.
    bool OnOpenDocument(const QString& path);
    // Writes the document to path: an empty file. Answers false when it cannot be written.
    bool OnSaveDocument(const QString& path);

    // The command table: Ctrl+S, the framework's save command. Runs it and answers true, or
    // answers false for a command that is not the document's.
    bool OnCmdMsg(int id, QWidget* owner);

    // The title shown in the frame's title: the file's name, or "Sans titre".
    const QString& Title() const { return title; }
    const QString& PathName() const { return pathName; }

  private:
    // Saves to the document's file, asking for one first when it has none.
    void OnFileSave(QWidget* owner);

    QString title = QStringLiteral("Sans titre");
    QString pathName;
};

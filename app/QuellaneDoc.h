#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's document. It holds no data: the run belongs to the view. What it has is the
// framework document's name and path, and its new, open and save commands. Open reads nothing;
// save writes the breakthrough series of the run, exactly as "Sauvegarder" does.
class CQuellaneDoc {
  public:
    // Called whenever new, open or save gives the document its title, even an unchanged one:
    // the frame that shows the document sets its own title again from it.
    std::function<void()> onTitleChanged;

    // A new, untitled document ("Sans titre"); always succeeds.
    bool OnNewDocument();
    // Takes path as the document's file once it is a regular file that can be opened for
    // reading; reads nothing. Anything else (a folder, a FIFO, a device) is refused unopened.
    bool OnOpenDocument(const QString& path);
    // Writes the breakthrough series of the run to path and takes path as the document's file;
    // a file that cannot be written is reported in a message box owned by owner, any earlier
    // file kept, and the answer is false.
    bool OnSaveDocument(const QString& path, QWidget* owner);

    // The command table: Ctrl+S, the framework's save command. Runs it and answers true, or
    // answers false for a command that is not the document's.
    bool OnCmdMsg(int id, QWidget* owner);

    // The title shown in the frame's title: the file's name, or "Sans titre".
    const QString& Title() const { return title; }
    const QString& PathName() const { return pathName; }

  private:
    // "Sans titre", the title of a document that has no file.
    static QString Untitled();
    void SetTitle(const QString& text);
    // Saves to the document's file, asking for one first when it has none: a CSV file, with a
    // question before an existing one is replaced.
    void OnFileSave(QWidget* owner);

    QString title = Untitled();
    QString pathName;
};

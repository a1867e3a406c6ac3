#pragma once

#include <QStringList>
#include <memory>

#include "platform/Profile.h"

class CMainFrame;
class CQuellaneDoc;
class QPrinter;

// The application: its start-up, its profile and the one document, main frame and view.
class CQuellaneApp {
  public:
    CQuellaneApp();
    // Saves the profile; the frame goes first, and its view ends the run.
    ~CQuellaneApp();

    CQuellaneApp(const CQuellaneApp&) = delete;
    CQuellaneApp& operator=(const CQuellaneApp&) = delete;

    // Start-up: profile with a recent-file list of 4 entries, the command line carried out (no
    // argument: a new document, whose view builds the first run, paused; one file: opened),
    // the main window titled and shown. Answers false, with no main window, when the command
    // line cannot be carried out: an invalid argument (reported on standard error) or a file
    // that cannot be opened (reported in a message box).
    bool InitInstance(const QStringList& arguments);

    // The application's command table: runs the handler of id and answers true, or false.
    bool OnCmdMsg(int id);

    // "&A propos...": the About box.
    void OnAppAbout();
    // Ctrl+N: a new document in the one frame; the view rebuilds the run in place.
    void OnFileNew();
    // Ctrl+O: asks for a file and opens it as the document.
    void OnFileOpen();
    // "C&onfiguration de l'impression...": the page set-up dialog of the application's printer.
    void OnFilePrintSetup();

    CMainFrame* MainFrame() const { return frame.get(); }
    // The print settings, kept from one print job to the next.
    QPrinter& Printer() const { return *printer; }
    const CProfile& Profile() const { return *profile; }

  private:
    void CreateDocumentAndFrame();
    bool OpenDocumentFile(const QString& path);

    std::unique_ptr<CProfile> profile;
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<CQuellaneDoc> document;
    std::unique_ptr<CMainFrame> frame;
};

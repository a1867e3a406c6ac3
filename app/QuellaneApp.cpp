/*
 * Starts the application, carries out its menu commands and owns the one document and the one
 * frame that shows it. InitInstance prepares the profile, then lets the parsed command line choose
 * between a new document and an opened file. Both routes build the document and the frame on first
 * use and end in the view's OnInitialUpdate. Later commands arrive through OnCmdMsg and reuse the
 * same pair, so a new or opened document replaces the content and not the window.
 */
#include "app/QuellaneApp.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include "app/AboutDlg.h"
#include "app/CommandLine.h"
#include "app/MainFrame.h"
#include "app/QuellaneDoc.h"
#include "app/ResourceText.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialog.h"
#include "res/ResourceIds.h"
#include "run/QuellaneView.h"

namespace {

const char* const RegistryKey = "Local AppWizard-Generated Applications";
constexpr int RecentFileCount = 4;

const char* const MainTitle =
    "Ostrale - Simulation et détermination du coefficient de diffusion d'un béton";

}  // namespace

CQuellaneApp::CQuellaneApp() : printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

CQuellaneApp::~CQuellaneApp() {
    // profile stays null until InitInstance runs, so an application that was never started has
    // nothing to save.
    if (profile) {
        profile->SaveStdProfileSettings();
    }
    // The frame was built on the document and goes before it; the printer and the profile outlive
    // both.
    frame.reset();
    document.reset();
}

bool CQuellaneApp::InitInstance(const QStringList& arguments) {
    // Embedded controls and three-dimensional dialog controls have no counterpart here:
    // Qt's widgets need neither.
    profile =
        std::make_unique<CProfile>(QString::fromLatin1(RegistryKey), ResourceString(IdsAppName));
    profile->LoadStdProfileSettings(RecentFileCount);

    const CCommandLineInfo info = ParseCommandLine(arguments);
    switch (info.command) {
        case CCommandLineInfo::Shell::FileNew:
            OnFileNew();
            break;
        case CCommandLineInfo::Shell::FileOpen:
            if (!OpenDocumentFile(info.fileName)) {
                // OpenDocumentFile has already told the user and released the frame it built, so
                // there is no window left to show.
                return false;
            }
            break;
        case CCommandLineInfo::Shell::Version:
        case CCommandLineInfo::Shell::Help:
            AnswerInformationRequest(info);
            return false;
        case CCommandLineInfo::Shell::Invalid:
            ReportInvalidCommandLine(info);
            return false;
    }

    frame->setWindowTitle(QString::fromUtf8(MainTitle));
    // Sized by hand: Qt's automatic first size keeps a window within two thirds of the screen,
    // which on a small screen would cut the frame and its caption.
    frame->resize(frame->sizeHint());
    // Showing the window is enough: its first paint follows at once.
    frame->show();
    return true;
}

bool CQuellaneApp::OnCmdMsg(int id) {
    switch (id) {
        case CommandAppAbout:
            OnAppAbout();
            return true;
        case CommandFileNew:
            OnFileNew();
            return true;
        case CommandFileOpen:
            OnFileOpen();
            return true;
        case CommandFilePrintSetup:
            OnFilePrintSetup();
            return true;
        case CommandAppExit:
            frame->close();
            return true;
        default:
            return false;
    }
}

void CQuellaneApp::OnAppAbout() {
    CAboutDlg about(frame.get());
    about.DoModal();
}

void CQuellaneApp::CreateDocumentAndFrame() {
    document = std::make_unique<CQuellaneDoc>();
    frame = std::make_unique<CMainFrame>(*this, *document);
}

void CQuellaneApp::OnFileNew() {
    // Null only before the first document; afterwards the same objects are refilled in place.
    if (!frame) {
        CreateDocumentAndFrame();
    }
    document->OnNewDocument();
    frame->View().OnInitialUpdate();
}

void CQuellaneApp::OnFileOpen() {
    const QString path = AskOpenFileName(frame.get(), QStringLiteral("Ouvrir"),
                                         {QStringLiteral("Tous les fichiers (*.*)")});
    // An empty path means that no file was chosen, and the current document stays as it is.
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
}

void CQuellaneApp::OnFilePrintSetup() {
    QPageSetupDialog dialog(printer.get(), frame.get());
    dialog.exec();
}

bool CQuellaneApp::OpenDocumentFile(const QString& path) {
    // Noted before anything is built, because a failure undoes only what this call created: at
    // start-up both objects go, while a later failed open leaves the current document and its
    // window in place.
    const bool created = !frame;
    if (created) {
        CreateDocumentAndFrame();
    }
    if (!document->OnOpenDocument(path)) {
        ShowMessageBox(created ? nullptr : frame.get(),
                       QStringLiteral("Impossible d'ouvrir le document « %1 ».").arg(path),
                       ResourceString(IdsAppName), MessageButtons::Ok, MessageIcon::Warning);
        if (created) {
            frame.reset();
            document.reset();
        }
        return false;
    }
    // PathName() is the absolute path stored by OnOpenDocument, so the entry does not depend on
    // the working directory.
    profile->AddToRecentFileList(document->PathName());
    frame->View().OnInitialUpdate();
    return true;
}

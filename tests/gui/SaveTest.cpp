// "Sauvegarder" and the document's save (Ctrl+S): the save dialog, the file and the failures.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include "DesktopFixture.h"
#include "core/BreakthroughCsv.h"

namespace {

using namespace std::chrono_literals;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SaveTest : public DesktopTest {
  protected:
    // Runs command ("Sauvegarder" or the document's save), choosing name in the save dialog;
    // answers yes to a question before replacing a file, and records any other message box.
    void Save(const QString& name, int command = CommandSave) {
        WhenModalAppears([this, name](QWidget& modal) {
            auto& dialog = dynamic_cast<QFileDialog&>(modal);
            TypeIntoFileDialog(dialog, name);
            // Watched for only now: while the name is typed, the modal window is the dialog.
            RecordMessages();
            AcceptFileDialog(dialog);
        });
        Frame().OnCommand(command);
        // A message box that was not asked for would show here.
        Pump(50ms);
        CancelModalHandlers();
    }

    void RecordMessages() {
        WhenModalAppears([this](QWidget& box) {
            auto& message = dynamic_cast<QMessageBox&>(box);
            if (QAbstractButton* yes = message.button(QMessageBox::Yes)) {
                replaceQuestions << message.text();
                RecordMessages();
                yes->click();
                return;
            }
            messages << message.text();
            captions << message.windowTitle();
            icons << message.icon();
            buttons << message.standardButtons();
            message.button(QMessageBox::Ok)->click();
        });
    }

    // The file that "Sauvegarder" must write for the run as it stands.
    static QByteArray ExpectedBytes() {
        const std::lock_guard guard(g_simLock);
        const std::string bytes = FormatBreakthroughCsv(*g_lattice, g_settings);
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // Runs on for `ticks` ticks, then Ctrl+S writes the series into `path` without a dialog.
    void RunOnThenSaveWithoutAQuestion(int ticks, const QString& path) {
        View().OnSpeed(CommandFast);
        View().OnStart();
        WaitForTicks(ticks);
        View().OnStop();
        bool asked = false;
        WhenModalAppears([&](QWidget& modal) {
            asked = true;
            modal.close();
        });
        Frame().OnCommand(CommandFileSave);
        Pump(50ms);
        EXPECT_FALSE(asked);
        EXPECT_EQ(ReadAll(path), ExpectedBytes());
    }

    QTemporaryDir folder;
    QStringList messages;
    QStringList replaceQuestions;
    QStringList captions;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;
};

// The same file and the same failures, whether "Sauvegarder" or the document's save writes it.
class SaveCommandTest : public SaveTest, public ::testing::WithParamInterface<int> {};

TEST_F(SaveTest, TheDialogOffersCsvAndEverythingWithoutAskingToReplace) {
    View().OnSpeed(CommandFast);
    View().OnStart();
    bool workerWentOn = false;
    WhenModalAppears([&](QWidget& modal) {
        auto& dialog = dynamic_cast<QFileDialog&>(modal);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), (QStringList{QStringLiteral("Fichiers CSV (*.csv)"),
                                                     QStringLiteral("Tous (*.*)")}));
        EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Fichiers CSV (*.csv)"));
        EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        const QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("*.csv"));
        // The dialog holds no lock: a running worker goes on ticking.
        const std::int32_t before = StepCount();
        workerWentOn = WaitUntil([before] { return StepCount() > before + 2; });
        dialog.reject();
    });
    Frame().OnCommand(CommandSave);
    EXPECT_TRUE(workerWentOn);
    Pump(50ms);
    EXPECT_TRUE(folder.isValid());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

TEST_P(SaveCommandTest, WritesTheSeriesOfTheRunAsItStands) {
    View().OnSpeed(CommandFast);
    View().OnStart();
    WaitForTicks(95);
    View().OnStop();
    const QString path = folder.filePath(QStringLiteral("serie.csv"));
    Save(path, GetParam());
    EXPECT_TRUE(messages.isEmpty());
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes, ExpectedBytes());
    EXPECT_TRUE(
        bytes.startsWith("Largeur;71\r\nHauteur;70\r\nConcentration des ions;0.400000\r\n"
                         "Porosit\xE9 du b\xE9ton;0.500000\r\n\r\n"
                         "Temps;Cumul d'ions ayant travers\xE9\r\n30;"));
}

TEST_P(SaveCommandTest, ANameWithoutExtensionGetsCsv) {
    Save(folder.filePath(QStringLiteral("essai")), GetParam());
    EXPECT_EQ(ReadAll(folder.filePath(QStringLiteral("essai.csv"))), ExpectedBytes());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("essai"))));
}

TEST_F(SaveTest, AnExistingFileIsReplacedWithoutAQuestion) {
    const QString path = folder.filePath(QStringLiteral("ancien.csv"));
    WriteAll(path, "ancien contenu");
    Save(path);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(replaceQuestions.isEmpty());
    EXPECT_EQ(ReadAll(path), ExpectedBytes());
}

TEST_P(SaveCommandTest, AFileThatCannotBeOpenedIsReported) {
    Save(folder.filePath(QStringLiteral("absent/serie.csv")), GetParam());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Impossible d'ouvrir en écriture le fichier spécifié."));
    EXPECT_EQ(captions[0], QStringLiteral("Erreur à l'enregistrement"));
    EXPECT_EQ(icons[0], QMessageBox::NoIcon);
    EXPECT_EQ(buttons[0], QMessageBox::Ok);
}

// Ctrl+O takes a file as the document without reading it; Ctrl+S then writes the series into
// it at once, as "Sauvegarder" would, and never an empty document.
TEST_F(SaveTest, SavingAnOpenedFileWritesTheSeriesIntoItWithoutADialog) {
    const QString path = folder.filePath(QStringLiteral("serie.csv"));
    WriteAll(path, "Largeur;71\r\n");
    WhenModalAppears(
        [path](QWidget& modal) { ChooseInFileDialog(dynamic_cast<QFileDialog&>(modal), path); });
    Frame().OnCommand(CommandFileOpen);
    EXPECT_EQ(ReadAll(path), QByteArray("Largeur;71\r\n"));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("serie.csv - Quellane"));

    RunOnThenSaveWithoutAQuestion(65, path);
    EXPECT_TRUE(ReadAll(path).contains("\r\n60;"));
}

// A new document has no file: Ctrl+S asks for a CSV file, then saves into it without asking.
TEST_F(SaveTest, SavingANewDocumentAsksForACsvFileOnce) {
    WhenModalAppears([this](QWidget& modal) {
        auto& dialog = dynamic_cast<QFileDialog&>(modal);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enregistrer sous"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), (QStringList{QStringLiteral("Fichiers CSV (*.csv)"),
                                                     QStringLiteral("Tous (*.*)")}));
        EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        ChooseInFileDialog(dialog, folder.filePath(QStringLiteral("essai")));
    });
    Frame().OnCommand(CommandFileSave);
    const QString path = folder.filePath(QStringLiteral("essai.csv"));
    EXPECT_EQ(ReadAll(path), ExpectedBytes());

    RunOnThenSaveWithoutAQuestion(35, path);
    EXPECT_TRUE(ReadAll(path).contains("\r\n30;"));
}

// The document's save gives the frame the saved file's name in the framework's form, as Ctrl+O
// does; a save that is cancelled or that fails leaves the title as it was.
TEST_F(SaveTest, TheTitleTakesTheNameOfTheSavedFile) {
    const QString startTitle = Frame().windowTitle();
    WhenModalAppears([](QWidget& modal) { dynamic_cast<QDialog&>(modal).reject(); });
    Frame().OnCommand(CommandFileSave);
    EXPECT_EQ(Frame().windowTitle(), startTitle);

    Save(folder.filePath(QStringLiteral("absent/serie.csv")), CommandFileSave);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(Frame().windowTitle(), startTitle);

    Save(folder.filePath(QStringLiteral("essai")), CommandFileSave);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("essai.csv - Quellane"));
}

// A file named on the command line leaves the start-up title; Ctrl+S then writes into it
// without a dialog, and the title becomes the framework's.
TEST(SaveStartedWithAFileTest, CtrlSGivesTheFrameworksTitle) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("resultat.csv"));
    WriteAll(path, "");
    CQuellaneApp app;
    ASSERT_TRUE(app.InitInstance({path}));
    const QString startTitle = app.MainFrame()->windowTitle();
    EXPECT_NE(startTitle, QStringLiteral("resultat.csv - Quellane"));
    bool asked = false;
    WhenModalAppears([&](QWidget& modal) {
        asked = true;
        modal.close();
    });
    app.MainFrame()->OnCommand(CommandFileSave);
    Pump(50ms);
    CancelModalHandlers();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(ReadAll(path).startsWith("Largeur;71\r\n"));
    EXPECT_EQ(app.MainFrame()->windowTitle(), QStringLiteral("resultat.csv - Quellane"));
}

// While it lives, the process writes files as a user who is not the owner of the folder's
// files: a plain user already is one; root becomes nobody, for whom a file's mode counts.
class NotTheOwner {
  public:
    explicit NotTheOwner(const QString& folder) : wasRoot(::geteuid() == 0) {
        if (wasRoot) {
            const auto everyone =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            EXPECT_TRUE(QFile::setPermissions(folder, everyone));
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~NotTheOwner() {
        if (wasRoot) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    NotTheOwner(const NotTheOwner&) = delete;
    NotTheOwner& operator=(const NotTheOwner&) = delete;

  private:
    bool wasRoot;
};

TEST_P(SaveCommandTest, AFileThatMayNotBeWrittenIsReportedAndKept) {
    const QString path = folder.filePath(QStringLiteral("protege.csv"));
    WriteAll(path, "resultat de reference");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    {
        const NotTheOwner user(folder.path());
        Save(path, GetParam());
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Impossible d'ouvrir en écriture le fichier spécifié."));
    EXPECT_EQ(captions[0], QStringLiteral("Erreur à l'enregistrement"));
    EXPECT_EQ(ReadAll(path), QByteArray("resultat de reference"));
}

TEST_P(SaveCommandTest, ALinkIsWrittenThroughIntoTheFileItNames) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("partage")));
    const QString real = folder.filePath(QStringLiteral("partage/serie.csv"));
    WriteAll(real, "ancien contenu");
    const QString link = folder.filePath(QStringLiteral("lien.csv"));
    ASSERT_TRUE(QFile::link(real, link));
    Save(link, GetParam());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(real), ExpectedBytes());
}

TEST_P(SaveCommandTest, AFailedWriteIsReportedAndTheEarlierFileKept) {
    const QString path = folder.filePath(QStringLiteral("serie.csv"));
    WriteAll(path, "version précédente");
    // Files of this process may not grow past 16 bytes: the write fails as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tiny = previous;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    Save(path, GetParam());
    setrlimit(RLIMIT_FSIZE, &previous);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Erreur lors de l'écriture du fichier spécifié."));
    EXPECT_EQ(captions[0], QStringLiteral("Erreur à l'enregistrement"));
    EXPECT_EQ(icons[0], QMessageBox::NoIcon);
    EXPECT_EQ(ReadAll(path), QByteArray("version précédente"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("serie.csv")});
}

INSTANTIATE_TEST_SUITE_P(SauvegarderOrDocument, SaveCommandTest,
                         ::testing::Values(CommandSave, CommandFileSave), [](const auto& testInfo) {
                             return testInfo.param == CommandSave ? "Sauvegarder" : "Document";
                         });

}  // namespace

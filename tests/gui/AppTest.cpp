// The application shell: start-up, the menu and accelerator tables, the About box, quitting,
// the command line and Qt's French texts.

#include <sys/stat.h>

#include <QAbstractButton>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "DesktopFixture.h"
#include "app/AboutDlg.h"
#include "app/CommandLine.h"
#include "platform/MessageBox.h"
#include "res/StringTable.h"

namespace {

using namespace std::chrono_literals;

// Shared by the tests that start with and without a file: opening a document must leave the title
// as it is.
const QString MainTitle =
    QStringLiteral("Ostrale - Simulation et détermination du coefficient de diffusion d'un béton");

// One line per menu entry: "text = id" for items, "-" for separators, "text >" for popups,
// indented by depth.
void DescribeMenu(const QMenu& menu, int depth, QStringList& lines) {
    const QString indent(depth * 2, QLatin1Char(' '));
    for (QAction* action : menu.actions()) {
        // Separators are tested first because they are actions too, and would otherwise be listed
        // as items with an id.
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("-");
        } else if (action->menu() != nullptr) {
            lines << indent + action->text() + QStringLiteral(" >");
            DescribeMenu(*action->menu(), depth + 1, lines);
        } else {
            lines << indent + action->text() + QStringLiteral(" = ") +
                         QString::number(CommandIdOf(*action));
            // Walking the menu also checks its state: an item that is greyed or ticked fails here,
            // even if its text and id match.
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
        }
    }
}

class AppTest : public DesktopTest {};

// Looks at the state before any command is sent, both in the window and in the globals
// g_speedCommand and g_running.
TEST_F(AppTest, StartsWithTheTitledWindowAndSlowPaceMarked) {
    EXPECT_EQ(Frame().windowTitle(), MainTitle);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(g_speedCommand, CommandSlow);
    EXPECT_FALSE(g_running);
    EXPECT_EQ(Frame().centralWidget(), &View());
    EXPECT_FALSE(Frame().windowIcon().isNull());
    EXPECT_EQ(Frame().findChildren<QToolBar*>().size(), 0);
}

TEST_F(AppTest, TheMenuBarHoldsMenu128InOrder) {
    QStringList lines;
    for (QAction* top : Frame().menuBar()->actions()) {
        lines << top->text() + QStringLiteral(" >");
        // The menu pointer is dereferenced unchecked, so each entry of the bar has to be a popup.
        // Depth 1 gives its items the two-space indent seen below.
        DescribeMenu(*top->menu(), 1, lines);
    }
    // The comparison is exact: the tab before Ctrl+P belongs to the text, and Microstructure ends
    // in a single ellipsis character where the other entries use three dots.
    const QStringList expected = {
        QStringLiteral("&Fichier >"),
        QStringLiteral("  &Imprimer...\tCtrl+P = 57607"),
        QStringLiteral("  Aperçu a&vant impression = 57609"),
        QStringLiteral("  C&onfiguration de l'impression... = 57606"),
        QStringLiteral("  -"),
        QStringLiteral("  Sauvegarder = 32778"),
        QStringLiteral("  -"),
        QStringLiteral("  &Quitter = 57665"),
        QStringLiteral("Programme >"),
        QStringLiteral("  Démarrer = 32771"),
        QStringLiteral("  Arrêter = 32772"),
        QStringLiteral("  -"),
        QStringLiteral("  Initialiser = 32773"),
        QStringLiteral("  -"),
        QStringLiteral("  Vitesse >"),
        QStringLiteral("    Lente = 32777"),
        QStringLiteral("    Rapide = 32775"),
        QStringLiteral("  -"),
        QStringLiteral("  Options = 32774"),
        QStringLiteral("  Microstructure… = 32779"),
        QStringLiteral("&? >"),
        QStringLiteral("  &A propos... = 57664"),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(AppTest, TheAcceleratorsAreTable128) {
    QStringList accelerators;
    // These are the actions attached to the window itself, not those of the menus. Their order
    // counts, and one id may appear twice: 57643 is reached by both Ctrl+Z and Alt+Backspace.
    for (QAction* action : Frame().actions()) {
        accelerators << action->shortcut().toString() + QStringLiteral(" = ") +
                            QString::number(CommandIdOf(*action));
    }
    const QStringList expected = {
        QStringLiteral("Ctrl+N = 57600"),
        QStringLiteral("Ctrl+O = 57601"),
        QStringLiteral("Ctrl+S = 57603"),
        QStringLiteral("Ctrl+P = 57607"),
        QStringLiteral("Ctrl+Z = 57643"),
        QStringLiteral("Ctrl+X = 57635"),
        QStringLiteral("Ctrl+C = 57634"),
        QStringLiteral("Ctrl+V = 57637"),
        QStringLiteral("Alt+Backspace = 57643"),
        QStringLiteral("Shift+Del = 57635"),
        QStringLiteral("Ctrl+Ins = 57634"),
        QStringLiteral("Shift+Ins = 57637"),
        QStringLiteral("F6 = 57680"),
        QStringLiteral("Shift+F6 = 57681"),
    };
    EXPECT_EQ(accelerators, expected);
}

TEST_F(AppTest, KeysWithoutAHandlerDoNothing) {
    // Shortcuts are delivered to the active window, so without this the keys could go unheard and
    // the test would prove nothing.
    Frame().activateWindow();
    // The picture taken here is compared with the one at the end, so a key that changed the
    // drawing would be noticed.
    const QImage before = Surface();
    const QKeySequence keys[] = {QKeySequence(QStringLiteral("Ctrl+Z")),
                                 QKeySequence(QStringLiteral("Ctrl+X")),
                                 QKeySequence(QStringLiteral("Ctrl+C")),
                                 QKeySequence(QStringLiteral("Ctrl+V")),
                                 QKeySequence(QStringLiteral("Alt+Backspace")),
                                 QKeySequence(QStringLiteral("Shift+Del")),
                                 QKeySequence(QStringLiteral("Ctrl+Ins")),
                                 QKeySequence(QStringLiteral("Shift+Ins")),
                                 QKeySequence(QStringLiteral("F6")),
                                 QKeySequence(QStringLiteral("Shift+F6"))};
    for (const QKeySequence& key : keys) {
        QTest::keySequence(&Frame(), key);
    }
    for (int id : {CommandEditUndo, CommandEditCut, CommandEditCopy, CommandEditPaste,
                   CommandNextPane, CommandPrevPane}) {
        // A false return means no handler took the command. Sending the ids directly covers the
        // case where a key press never reached its action.
        EXPECT_FALSE(Frame().OnCommand(id)) << id;
    }
    // Leaves time for anything the keys may have set off before the state is checked.
    Pump(50ms);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(g_running);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(Surface(), before);
}

TEST_F(AppTest, OpeningAnyPopupEnablesThePaceItems) {
    // Index 1 is the Programme menu, second in the bar. Inserting a menu before it would break
    // this lookup.
    QMenu* program = Frame().menuBar()->actions().at(1)->menu();
    QMenu* speed = nullptr;
    for (QAction* item : program->actions()) {
        // The pace submenu is recognised as the entry that has a menu of its own. With a second
        // submenu, the loop would keep the last one.
        if (item->menu() != nullptr) {
            speed = item->menu();
        }
    }
    ASSERT_NE(speed, nullptr);
    for (QMenu* popup : {program, speed}) {
        for (QAction* pace : speed->actions()) {
            // The items are disabled before each call, otherwise they would pass the check even if
            // the handler did nothing.
            pace->setEnabled(false);
        }
        // The handler is called directly, once for the parent menu and once for the submenu. Both
        // calls must enable the pace items, whichever popup is opening.
        Frame().OnInitMenuPopup(*popup);
        for (QAction* pace : speed->actions()) {
            EXPECT_TRUE(pace->isEnabled());
        }
    }
}

TEST_F(AppTest, TheAboutBoxShowsTheVersionAndClosesWithOk) {
    QString caption;
    QString version;
    // The callback is registered before the command because the box is modal: OnCommand returns
    // only once the box has been closed. The texts are copied out here, as the box is gone by the
    // time they are compared.
    WhenModalAppears([&](QWidget& box) {
        caption = box.windowTitle();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("version"))) {
                version = label->text();
            }
        }
        for (QPushButton* button : box.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("OK")) {
                button->click();
            }
        }
    });
    Frame().OnCommand(CommandAppAbout);
    // The caption and the version line carry different names, Quellane and Ostrale, and both are
    // expected exactly.
    EXPECT_EQ(caption, QStringLiteral("A propos de Quellane"));
    EXPECT_EQ(version, QStringLiteral("Ostrale version 1.0"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The unit size is worked out from the box's actual size, so the check holds for different fonts.
// A box 530 pixels wide gives 2 pixels per unit and puts the version line at x = 80.
TEST_F(AppTest, TheAboutBoxIsLaidOutFromDialogUnits) {
    CAboutDlg about(&Frame());
    const QWidget* version = about.GetDlgItem(IdcVersionText);
    const QWidget* ok = about.GetDlgItem(IdOk);
    ASSERT_NE(version, nullptr);
    ASSERT_NE(ok, nullptr);
    // 265 x 60 units; the version line at (40, 10), OK at (208, 7) and 50 x 14 units.
    const double unitX = about.width() / 265.0;
    const double unitY = about.height() / 60.0;
    // One pixel of tolerance allows for positions being rounded to whole pixels.
    EXPECT_NEAR(version->x(), 40 * unitX, 1.0);
    EXPECT_NEAR(version->y(), 10 * unitY, 1.0);
    EXPECT_NEAR(ok->x(), 208 * unitX, 1.0);
    EXPECT_NEAR(ok->width(), 50 * unitX, 1.0);
    EXPECT_NEAR(ok->height(), 14 * unitY, 1.0);
    EXPECT_TRUE(ok->property("default").toBool());
}

TEST_F(AppTest, QuitClosesTheWindowWithoutAsking) {
    bool asked = false;
    // Quitting should show no dialog. If one does appear, it is closed so that the test fails on
    // the flag instead of hanging.
    WhenModalAppears([&](QWidget& modal) {
        asked = true;
        modal.close();
    });
    Frame().OnCommand(CommandAppExit);
    Pump(50ms);
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_FALSE(asked);
}

// Covers three ways a path can fail: it does not exist, it is a folder, or it is a FIFO. Each one
// must give the same message and leave neither a main frame nor a worker.
TEST(AppStartTest, WhatCannotBeOpenedAsAFileIsReportedAndNoWindowIsLeft) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO without a writer would hold a plain opening for ever.
    for (const QString& path :
         {QStringLiteral("/nonexistent/quellane/run.quella"), folder.path(), fifo}) {
        SCOPED_TRACE(path.toStdString());
        QString text;
        // Registered anew for each path and before InitInstance, which waits for the error box to
        // be answered.
        WhenModalAppears([&](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            // Inside a lambda, ASSERT leaves the lambda only, which is enough to avoid using a
            // null box on the next line.
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        CQuellaneApp app;
        EXPECT_FALSE(app.InitInstance({path}));
        EXPECT_EQ(text, QStringLiteral("Impossible d'ouvrir le document « %1 ».").arg(path));
        EXPECT_EQ(app.MainFrame(), nullptr);
        EXPECT_EQ(g_worker, nullptr);
        // Top-level widgets may still exist at this point, so the test asks that none is visible
        // rather than that there are none.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
        }
    }
}

TEST(AppStartTest, AReadableFileStartsTheRunAndEntersTheRecentFileList) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("essai.quella"));
    QFile file(path);
    // Opening for writing and closing at once creates an empty file, which is enough for the start
    // to succeed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        // The inner block ends the application's life before the list is read again. The second
        // profile then shows what was stored, not what was held in memory.
        CQuellaneApp app;
        ASSERT_TRUE(app.InitInstance({path}));
        EXPECT_EQ(app.MainFrame()->windowTitle(), MainTitle);
        EXPECT_NE(g_worker, nullptr);
        EXPECT_EQ(app.Profile().RecentFiles(), QStringList{path});
    }
    CProfile profile(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Quellane"));
    profile.LoadStdProfileSettings(4);
    EXPECT_EQ(profile.RecentFiles(), QStringList{path});
}

TEST(AppStartTest, AnInvalidArgumentEndsWithoutAWindow) {
    CQuellaneApp app;
    // An unknown option must end the start before a frame is created. No modal callback is set, so
    // a box waiting for an answer would block here.
    EXPECT_FALSE(app.InitInstance({QStringLiteral("--vitesse")}));
    EXPECT_EQ(app.MainFrame(), nullptr);
}

TEST(ProfileTest, TheRecentFileListKeepsTheFourLatest) {
    CProfile profile(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("QuellaneTest"));
    profile.LoadStdProfileSettings(4);
    // After a to e the list reads e, d, c, b, the fifth name having pushed out a. Adding c again
    // moves it to the front instead of listing it twice, which gives c, e, d, b.
    for (const char* name : {"a", "b", "c", "d", "e", "c"}) {
        profile.AddToRecentFileList(QString::fromLatin1(name));
    }
    const QStringList expected = {QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("d"),
                                  QStringLiteral("b")};
    EXPECT_EQ(profile.RecentFiles(), expected);
    profile.SaveStdProfileSettings();
    CProfile reread(QStringLiteral("Local AppWizard-Generated Applications"),
                    QStringLiteral("QuellaneTest"));
    // A second profile under the same names has to find the list that the first one saved. The
    // QuellaneTest name keeps these entries apart from those of the Quellane profile used above.
    reread.LoadStdProfileSettings(4);
    EXPECT_EQ(reread.RecentFiles(), expected);
}

TEST(CommandLineTest, ReadsTheShellCommand) {
    using Shell = CCommandLineInfo::Shell;
    struct Case {
        QStringList arguments;
        Shell command;
        QString fileName;
    };
    // After "--" an argument is taken as a file name even if it starts with a dash, so "-odd" is
    // opened. An unknown option and a second file name are both invalid.
    const Case cases[] = {
        {{}, Shell::FileNew, {}},
        {{QStringLiteral("run.quella")}, Shell::FileOpen, QStringLiteral("run.quella")},
        {{QStringLiteral("--"), QStringLiteral("-odd")}, Shell::FileOpen, QStringLiteral("-odd")},
        {{QStringLiteral("--version")}, Shell::Version, {}},
        {{QStringLiteral("--help")}, Shell::Help, {}},
        {{QStringLiteral("-h")}, Shell::Help, {}},
        {{QStringLiteral("--vitesse")}, Shell::Invalid, {}},
        {{QStringLiteral("a"), QStringLiteral("b")}, Shell::Invalid, {}},
    };
    for (const Case& c : cases) {
        const CCommandLineInfo info = ParseCommandLine(c.arguments);
        EXPECT_EQ(info.command, c.command) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(info.fileName, c.fileName);
        // An error text must be present for invalid arguments and absent for the other outcomes.
        EXPECT_EQ(info.error.isEmpty(), c.command != Shell::Invalid);
    }
}

TEST(StringTableTest, HoldsTheProgramsOwnEntries) {
    EXPECT_EQ(LoadString(57344), "Quellane");
    EXPECT_EQ(LoadString(57345), "Prêt");
    const char* const fields[] = {"Quellane",       "", "Quella", "", "", "Quellane.Document",
                                  "Quella Document"};
    // Fields 1, 3 and 4 are empty but still hold their place, so the later ones keep their index.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(DocumentStringField(i), fields[i]) << i;
    }
    // An index past the last field gives an empty string, as does an id without an entry, such as
    // 32771 below.
    EXPECT_EQ(DocumentStringField(7), "");
    // One entry holds two texts, a long description and a short name, parted by a line break.
    EXPECT_EQ(LoadString(57665),
              "Ferme l'application ; propose d'enregistrer les documents\nQuitter");
    EXPECT_EQ(LoadString(32771), "");
}

TEST(FrenchTest, StandardButtonsSpeakFrench) {
    QStringList buttons;
    WhenModalAppears([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        // Clicking No closes the box and lets ShowMessageBox return, so the click also supplies
        // the answer checked below.
        box->button(QMessageBox::No)->click();
    });
    const MessageAnswer answer =
        ShowMessageBox(nullptr, QStringLiteral("Continuer ?"),
                       QStringLiteral("Changement d'options"), MessageButtons::YesNo);
    EXPECT_EQ(answer, MessageAnswer::No);
    // Button order depends on the platform's style, so the texts are sorted before they are
    // compared. The ampersands mark the keyboard mnemonics.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Non"), QStringLiteral("&Oui")}));
}

}  // namespace

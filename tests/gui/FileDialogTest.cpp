// Qt's file dialogs as the program shows them: in French throughout, and the microstructure
// dialog offering every image the reader takes.

#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTreeView>

#include "DesktopFixture.h"

namespace {

// What the detail view of a file dialog shows of one entry: name, size, type, date.
using Row = QStringList;

class FileDialogTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("images")));
        SetModified(folder.filePath(QStringLiteral("images")));
    }

    // Gives the file or folder at path the time of modification 2 January 2024, 13:49 local.
    static void SetModified(const QString& path) {
        const QDateTime when(QDate(2024, 1, 2), QTime(13, 49, 31));
        const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    void WriteFile(const QString& name, qsizetype size) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        SetModified(file.fileName());
    }

    // Runs command, shows the folder in its file dialog and answers the rows of the detail
    // view, once its files and their details have come, then cancels the dialog.
    QList<Row> RowsShownBy(int command, int expectedRows) {
        QList<Row> rows;
        WhenModalAppears([&](QWidget& modal) {
            auto& dialog = dynamic_cast<QFileDialog&>(modal);
            dialog.setDirectory(folder.path());
            const auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            EXPECT_NE(view, nullptr);
            if (view != nullptr) {
                WaitUntil([&] {
                    rows = ShownRows(*view);
                    return rows.size() == expectedRows &&
                           std::all_of(rows.begin(), rows.end(),
                                       [](const Row& row) { return !row[3].isEmpty(); });
                });
            }
            dialog.reject();
        });
        Frame().OnCommand(command);
        CancelModalHandlers();
        return rows;
    }

    static QList<Row> ShownRows(const QTreeView& view) {
        QList<Row> rows;
        const QAbstractItemModel& model = *view.model();
        for (int r = 0; r < model.rowCount(view.rootIndex()); ++r) {
            Row row;
            for (int column = 0; column < 4; ++column) {
                row << model.index(r, column, view.rootIndex()).data().toString();
            }
            rows << row;
        }
        return rows;
    }

    QTemporaryDir folder;
};

// Qt writes sizes and dates in the environment's locale and lacks a French name for a folder;
// every dialog of the program shows them in French.
TEST_F(FileDialogTest, EachDialogShowsTypesSizesAndDatesInFrench) {
    WriteFile(QStringLiteral("serie.csv"), 2000);
    const struct {
        const char* name;
        int command;
    } dialogs[] = {
        {"Ouvrir (Ctrl+O)", CommandFileOpen},
        {"Enregistrer sous (Ctrl+S)", CommandFileSave},
        {"Sauvegarder", CommandSave},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        const QList<Row> rows = RowsShownBy(d.command, 2);
        ASSERT_EQ(rows.size(), 2);
        const Row& images = rows[0][0] == QStringLiteral("images") ? rows[0] : rows[1];
        const Row& series = rows[0][0] == QStringLiteral("images") ? rows[1] : rows[0];
        EXPECT_EQ(images, (Row{QStringLiteral("images"), QString(), QStringLiteral("Dossier"),
                               QStringLiteral("02/01/2024 13:49")}));
        EXPECT_EQ(series[0], QStringLiteral("serie.csv"));
        EXPECT_EQ(series[1], QStringLiteral("1,95 Kio"));
        EXPECT_EQ(series[3], QStringLiteral("02/01/2024 13:49"));
    }
}

// The reader tells its formats apart by their content; the filter shows each file named as one
// of them, and nothing else.
TEST_F(FileDialogTest, TheMicrostructureFilterShowsEveryImageTheReaderTakes) {
    const QStringList images = {
        QStringLiteral("a.png"), QStringLiteral("a.tif"), QStringLiteral("a.tiff"),
        QStringLiteral("a.pgm"), QStringLiteral("a.pbm"), QStringLiteral("a.ppm"),
        QStringLiteral("a.pnm"), QStringLiteral("a.bmp"),
    };
    for (const QString& name : images + QStringList{QStringLiteral("notes.txt")}) {
        WriteFile(name, 10);
    }
    QStringList shown;
    for (const Row& row : RowsShownBy(CommandMicrostructure, static_cast<int>(images.size()) + 1)) {
        shown << row[0];
    }
    shown.sort();
    QStringList expected = images + QStringList{QStringLiteral("images")};
    expected.sort();
    EXPECT_EQ(shown, expected);
}

}  // namespace

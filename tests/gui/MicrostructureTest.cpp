// The "Microstructure…" command: a segmented image as the specimen of the run.

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "DesktopFixture.h"
#include "core/BreakthroughCsv.h"
#include "core/SimSettings.h"
#include "platform/Dialog.h"
#include "specimen/Specimen.h"
#include "tests/specimen/ImageFixtures.h"

namespace {

using namespace std::chrono_literals;

constexpr int Pore = 255;
constexpr int Solid = 0;

// An 8-bit grey image whose pixel (x, y), y from the top, has level(x, y).
QImage GreyImage(int width, int height, const std::function<int(int, int)>& level) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.scanLine(y)[x] = static_cast<uchar>(level(x, y));
        }
    }
    return image;
}

// Pore and solid scattered without a pattern that padding or a shear would keep.
int Scattered(int x, int y) {
    return (x * 7 + y * 13 + x * y) % 5 < 2 ? Pore : Solid;
}

// What the user saw of one "Microstructure…" command.
struct Outcome {
    QString dialogTitle;
    bool runningWhileOpen = true;
    std::int32_t ticksWhileOpen = -1;
    QString message;  // the refusal's text, empty when the image was taken
    QString caption;
};

class MicrostructureTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        View().OnSpeed(CommandFast);
    }

    // Saves image in format as name with the format's extension.
    QString Save(const QImage& image, const char* name, const char* format) {
        const QString path = folder.filePath(QString::fromUtf8(name) + QStringLiteral(".") +
                                             QString::fromLatin1(format).toLower());
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Runs the command, choosing path in the file dialog, or cancelling it when path is empty,
    // and closing the refusal when one comes.
    Outcome Choose(const QString& path) {
        Outcome outcome;
        WhenModalAppears([&outcome, path](QWidget& modal) {
            auto& dialog = dynamic_cast<QFileDialog&>(modal);
            outcome.dialogTitle = dialog.windowTitle();
            outcome.runningWhileOpen = g_running;
            const std::int32_t before = StepCount();
            Pump(60ms);
            outcome.ticksWhileOpen = StepCount() - before;
            if (path.isEmpty()) {
                dialog.reject();
                return;
            }
            // The refusal, if any, comes once the dialog has closed.
            ChooseInFileDialog(dialog, path);
            WhenModalAppears([&outcome](QWidget& box) {
                auto& message = dynamic_cast<QMessageBox&>(box);
                outcome.message = message.text();
                outcome.caption = message.windowTitle();
                message.accept();
            });
        });
        Frame().OnCommand(CommandMicrostructure);
        CancelModalHandlers();
        return outcome;
    }

    QTemporaryDir folder;
};

// The specimen columns of the lattice, as the rows of an image from the top.
std::vector<std::string> SpecimenRows() {
    const std::lock_guard guard(g_simLock);
    std::vector<std::string> rows;
    for (int row = g_lattice->rows; row >= 1; --row) {
        std::string line;
        for (int column = FirstSpecimenColumn; column < g_lattice->columns; ++column) {
            line += g_lattice->GetCell(row, column) == CellSolid ? '#' : '.';
        }
        rows.push_back(line);
    }
    return rows;
}

std::vector<std::string> RowsOf(const QImage& image, int poreFrom) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string line;
        for (int x = 0; x < image.width(); ++x) {
            line += qGray(image.pixel(x, y)) >= poreFrom ? '.' : '#';
        }
        rows.push_back(line);
    }
    return rows;
}

TEST_F(MicrostructureTest, TakesASegmentedImageInEachFormatAsTheSpecimen) {
    struct Case {
        const char* name;
        const char* format;
        QImage image;
        int poreFrom;  // the lowest level that is pore
        SimSettings settings;
        const char* csvPorosity;
    };
    const Case cases[] = {
        // 15 pore rows of 40: 37.5 %, which rounds to 38.
        {"two levels, the brighter is pore",
         "PNG",
         GreyImage(48, 40, [](int, int y) { return y < 15 ? 200 : 30; }),
         200,
         {40, 57, 40, 62},
         "0.380000"},
        {"scattered, through the program's BMP reader",
         "BMP",
         GreyImage(62, 70, Scattered),
         Pore,
         {70, 71, 40, 68},
         "0.320000"},
        {"scattered, an odd count of columns, a PPM",
         "PPM",
         GreyImage(100, 50, Scattered),
         Pore,
         {50, 109, 40, 68},
         "0.320000"},
        {"all white is all pore, the fewest columns",
         "PGM",
         GreyImage(43, 100, [](int, int) { return Pore; }),
         Pore,
         {100, 52, 40, 0},
         "1.000000"},
        {"all black is all solid, the most columns",
         "PNG",
         GreyImage(131, 40, [](int, int) { return Solid; }),
         Pore,
         {40, 140, 40, 100},
         "0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Save(c.image, c.name, c.format);
        const Outcome outcome = Choose(path);
        EXPECT_EQ(outcome.dialogTitle, QStringLiteral("Microstructure"));
        EXPECT_EQ(outcome.message, QString());
        {
            const std::lock_guard guard(g_simLock);
            EXPECT_EQ(g_settings, c.settings);
            EXPECT_EQ(g_lattice->rows, c.settings.rows);
            EXPECT_EQ(g_lattice->columns, c.settings.columns);
            EXPECT_EQ(g_stepCount, 0);
            // The model's length and scale are those of the image's porosity.
            const CLattice plain(c.settings);
            EXPECT_EQ(g_lattice->expectedSamples, plain.expectedSamples);
            EXPECT_EQ(g_lattice->fullScale, plain.fullScale);
            EXPECT_NE(FormatBreakthroughCsv(*g_lattice, g_settings)
                          .find("Porosit\xE9 du b\xE9ton;" + std::string(c.csvPorosity) + "\r\n"),
                      std::string::npos);
        }
        EXPECT_EQ(SpecimenRows(), RowsOf(c.image, c.poreFrom));
    }
}

TEST_F(MicrostructureTest, RefusesAnImageThatCannotServeAndKeepsTheRun) {
    struct Case {
        const char* name;
        QString path;
        const char* says;
    };
    QFile text(folder.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("pas une image\n");
    text.close();
    // A volume of three pages, each an image the program would take on its own.
    specimen_test::Picture page;
    page.width = 60;
    page.height = 50;
    for (int k = 0; k < 60 * 50; ++k) {
        page.pixels.push_back(specimen_test::Grey(k % 3 == 0 ? 65535 : 0));
    }
    specimen_test::TiffLayout pages;
    pages.pages = 3;
    QFile stack(folder.filePath(QStringLiteral("stack.tif")));
    ASSERT_TRUE(stack.open(QIODevice::WriteOnly));
    const std::string stackBytes = specimen_test::Tiff(page, pages);
    stack.write(stackBytes.data(), static_cast<qint64>(stackBytes.size()));
    stack.close();
    const Case cases[] = {
        {"three levels",
         Save(GreyImage(60, 50, [](int x, int) { return x % 3 * 100; }), "three", "PNG"),
         "elle a plus de deux niveaux de gris"},
        {"one grey level", Save(GreyImage(60, 50, [](int, int) { return 128; }), "grey", "PNG"),
         "ni blanc ni noir"},
        {"one column too many", Save(GreyImage(132, 50, Scattered), "wide", "PNG"),
         "132 colonnes d'éprouvette alors que le réseau en admet 43 à 131 (soit 52 à 140 "
         "colonnes avec le réservoir et la sortie)"},
        {"one column too few", Save(GreyImage(42, 50, Scattered), "narrow", "PNG"),
         "42 colonnes d'éprouvette alors que le réseau en admet 43 à 131"},
        {"one row too many", Save(GreyImage(60, 101, Scattered), "tall", "PNG"),
         "101 lignes alors que le réseau en admet 40 à 100"},
        {"one row too few", Save(GreyImage(60, 39, Scattered), "low", "PNG"),
         "39 lignes alors que le réseau en admet 40 à 100"},
        {"not an image", text.fileName(), "« notes.png » ne peut pas servir d'éprouvette"},
        {"a TIFF stack", stack.fileName(),
         "fichier de 3 pages : c'est un volume, alors que seule une image en deux dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimSettings settings = g_settings;
        const std::vector<std::string> before = SpecimenRows();
        const Outcome outcome = Choose(c.path);
        EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.says)))
            << outcome.message.toStdString();
        EXPECT_EQ(outcome.caption, QStringLiteral("Erreur à l'ouverture"));
        EXPECT_EQ(g_settings, settings);
        EXPECT_EQ(SpecimenRows(), before);
    }
}

// The specimen stays through "Initialiser"; Options and Ctrl+N go back to a random lattice.
TEST_F(MicrostructureTest, InitialiserKeepsTheSpecimenAndOptionsOrANewDocumentLeaveIt) {
    const QImage image = GreyImage(61, 45, Scattered);
    const std::vector<std::string> specimen = RowsOf(image, Pore);
    ASSERT_EQ(Choose(Save(image, "scattered", "PNG")).message, QString());
    View().OnStart();
    WaitForTicks(40);
    View().OnStop();
    Frame().OnCommand(CommandInitialise);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(SpecimenRows(), specimen);

    bool confirmed = false;
    WhenModalAppears([&confirmed](QWidget& dialog) {
        WhenModalAppears([&confirmed](QWidget& box) {
            confirmed = true;
            dynamic_cast<QMessageBox&>(box).button(QMessageBox::Yes)->click();
        });
        qobject_cast<QPushButton*>(dynamic_cast<CDialog&>(dialog).GetDlgItem(IdOk))->click();
    });
    Frame().OnCommand(CommandOptions);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(g_settings.columns, 70);
    EXPECT_NE(SpecimenRows(), specimen);
    Frame().OnCommand(CommandInitialise);
    EXPECT_NE(SpecimenRows(), specimen);

    ASSERT_EQ(Choose(Save(image, "again", "PNG")).message, QString());
    EXPECT_EQ(SpecimenRows(), specimen);
    Frame().OnCommand(CommandFileNew);
    SimSettings defaults;
    SetDefaultSettings(defaults);
    EXPECT_EQ(g_settings, defaults);
    EXPECT_EQ(SpecimenRows().front().size(), 71u);
}

// Like "Options", the command holds a running simulation still while it asks, and lets it go
// on afterwards, on the new lattice; a paused one stays paused.
TEST_F(MicrostructureTest, KeepsWhetherTheRunGoesOn) {
    const QString path = Save(GreyImage(50, 40, Scattered), "scattered", "PNG");
    struct Case {
        const char* name;
        bool running;
        QString path;
    };
    const Case cases[] = {
        {"running, image taken", true, path},
        {"running, cancelled", true, QString()},
        {"paused, image taken", false, path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running) {
            View().OnStart();
            WaitForTicks(2);
        }
        const Outcome outcome = Choose(c.path);
        EXPECT_FALSE(outcome.runningWhileOpen);
        EXPECT_EQ(outcome.ticksWhileOpen, 0);
        EXPECT_EQ(g_running, c.running);
        if (c.running) {
            WaitForTicks(2);
            View().OnStop();
        } else {
            EXPECT_EQ(StepCount(), 0);
        }
        EXPECT_EQ(g_settings.columns, 59);
    }
}

// Checks that picture shows the specimen's cells where the frame, stretched to stretched
// pixels at its top left, has them: grey where solid, white where pore, in every row, so that a
// frame row read with the wrong length would show as a shear.
void ExpectShowsSpecimen(const QImage& picture, QSize stretched,
                         const std::vector<std::string>& specimen) {
    QSize frame;
    {
        const std::lock_guard guard(g_simLock);
        frame = QSize(g_scene->width, g_scene->height);
    }
    // The picture's pixel under the middle of frame pixel source.
    const auto under = [](int source, int sourceSize, int size) {
        return static_cast<int>((2 * static_cast<std::int64_t>(source) + 1) * size /
                                (2 * static_cast<std::int64_t>(sourceSize)));
    };
    const int half = CScene::cellSize / 2;
    int wrong = 0;
    for (std::size_t y = 0; y < specimen.size(); ++y) {
        for (std::size_t x = 0; x < specimen[y].size(); ++x) {
            // Row 0 of the specimen is the lattice's top row, at the top of the frame.
            const int frameX =
                (FirstSpecimenColumn - 1 + static_cast<int>(x)) * CScene::cellSize + half;
            const int frameY = static_cast<int>(y) * CScene::cellSize + half;
            const QRgb shown = picture.pixel(under(frameX, frame.width(), stretched.width()),
                                             under(frameY, frame.height(), stretched.height()));
            const QRgb expected = specimen[y][x] == '#' ? qRgb(200, 200, 200) : qRgb(255, 255, 255);
            wrong += shown != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A frame whose rows are not a whole number of 32-bit words long (5 x 3 bytes a column, so
// any column count not a multiple of 4) draws right in the window and on the printed page.
TEST_F(MicrostructureTest, DrawsTheFrameOfAnyColumnCountInTheWindowAndOnThePage) {
    for (const int width : {43, 60, 61, 62}) {
        SCOPED_TRACE(width);
        const QImage image = GreyImage(width, 40, Scattered);
        ASSERT_EQ(Choose(Save(image, "scattered", "PNG")).message, QString());
        const std::vector<std::string> specimen = RowsOf(image, Pore);
        ASSERT_EQ(SpecimenRows(), specimen);
        QSize frame;
        {
            const std::lock_guard guard(g_simLock);
            frame = QSize(g_scene->width, g_scene->height);
        }
        ASSERT_EQ(frame.width(), (width + 9) * CScene::cellSize);
        ExpectShowsSpecimen(Surface(), frame - QSize(1, 1), specimen);

        const QSize printable = 2 * View().sizeHint();
        QImage page(printable, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            View().PaintPage(painter, printable);
        }
        ExpectShowsSpecimen(page, 2 * (frame - QSize(1, 1)), specimen);
    }
}

}  // namespace

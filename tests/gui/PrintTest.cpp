// Printing, print preview and page set-up: the page is OnDraw's, scaled to the printable area.

#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>

#include "DesktopFixture.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PrintTest : public DesktopTest {
  protected:
    QTemporaryDir folder;
};

// The PDF holds the frame as one image of W - 1 by H - 1 pixels, compressed without loss.
void ExpectPageWithTheFrame(const QByteArray& pdf) {
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/Subtype /Image\n/Width 399\n/Height 469\n"));
    EXPECT_FALSE(pdf.contains("/DCTDecode"));
    EXPECT_FALSE(pdf.contains("/Interpolate true"));
}

// The colours of image inside area.
QSet<QRgb> ColoursOf(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours;
}

// The frame and its caption fill the printable width, or its height when that is the smaller
// room, in proportion, each pixel of the frame a sharp block of its own colour.
TEST_F(PrintTest, ThePageScalesFrameAndCaptionToThePrintableArea) {
    {
        const std::lock_guard guard(g_simLock);
        g_lattice->coefficient = 0.253571;
    }
    struct Case {
        QSize printable;
        double scale;
    };
    // The client area is 400 x 493 pixels: the frame, the caption and its margins.
    const Case cases[] = {{{800, 2000}, 2.0}, {{2000, 1479}, 3.0}, {{595, 842}, 595 / 400.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        QImage page(c.printable, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            View().PaintPage(painter, c.printable);
        }
        const QImage frame = ExpectedFrame();
        const QSize scaled(qRound(frame.width() * c.scale), qRound(frame.height() * c.scale));
        if (c.scale == std::floor(c.scale)) {
            EXPECT_EQ(page.copy(QRect(QPoint(0, 0), scaled)),
                      frame.scaled(scaled, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
        EXPECT_TRUE(ColoursOf(frame, frame.rect())
                        .contains(ColoursOf(page, QRect(QPoint(0, 0), scaled - QSize(1, 1)))));
        EXPECT_TRUE(IsWhite(
            page,
            QRect(scaled.width() + 1, 0, page.width(), scaled.height()).intersected(page.rect())));
        const QRect caption = CaptionRect(400, 470);
        const QRect printedCaption(
            qRound(caption.left() * c.scale), qRound(caption.top() * c.scale),
            qRound(caption.width() * c.scale), qRound(caption.height() * c.scale));
        EXPECT_TRUE(HasInk(page, printedCaption.adjusted(0, 0, 0, -printedCaption.height() / 2)));
        EXPECT_TRUE(IsWhite(page, QRect(0, printedCaption.bottom() + 2, page.width(),
                                        page.height() - printedCaption.bottom() - 2)));
    }
}

TEST_F(PrintTest, PrintingToAPdfFileGivesAPageWithTheFrame) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = folder.filePath(QStringLiteral("page.pdf"));
    printer.setOutputFileName(path);
    View().PrintPage(printer);
    ExpectPageWithTheFrame(ReadAll(path));
}

TEST_F(PrintTest, ThePrintCommandPrintsThroughThePrintDialog) {
    const QString path = folder.filePath(QStringLiteral("imprime.pdf"));
    // The dialog opens on the application's printer as it was last set up.
    app->Printer().setOutputFormat(QPrinter::PdfFormat);
    app->Printer().setOutputFileName(path);
    QString title;
    WhenModalAppears([&](QWidget& modal) {
        auto& dialog = dynamic_cast<QPrintDialog&>(modal);
        title = dialog.windowTitle();
        dialog.accept();
    });
    Frame().OnCommand(CommandFilePrint);
    EXPECT_EQ(title, QStringLiteral("Imprimer"));
    ExpectPageWithTheFrame(ReadAll(path));
}

TEST_F(PrintTest, ThePreviewShowsOnePage) {
    QString title;
    int pages = 0;
    WhenModalAppears([&](QWidget& modal) {
        auto& preview = dynamic_cast<QPrintPreviewDialog&>(modal);
        title = preview.windowTitle();
        if (auto* widget = preview.findChild<QPrintPreviewWidget*>()) {
            pages = widget->pageCount();
        }
        preview.reject();
    });
    Frame().OnCommand(CommandFilePrintPreview);
    EXPECT_EQ(title, QStringLiteral("Aperçu avant impression"));
    EXPECT_EQ(pages, 1);
}

TEST_F(PrintTest, PrinterSetUpShowsThePageSetUpDialog) {
    QString title;
    WhenModalAppears([&](QWidget& modal) {
        title = modal.windowTitle();
        EXPECT_NE(dynamic_cast<QPageSetupDialog*>(&modal), nullptr);
        dynamic_cast<QDialog&>(modal).reject();
    });
    Frame().OnCommand(CommandFilePrintSetup);
    EXPECT_EQ(title, QStringLiteral("Mise en page"));
}

}  // namespace

// Printing, print preview and page set-up: the page is OnDraw's, in the printer's device units.

#include <QFile>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>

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

// The PDF holds the frame as one image, unscaled: W - 1 by H - 1 pixels.
void ExpectPageWithTheFrame(const QByteArray& pdf) {
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/Subtype /Image"));
    EXPECT_TRUE(pdf.contains("/Width 399"));
    EXPECT_TRUE(pdf.contains("/Height 469"));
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

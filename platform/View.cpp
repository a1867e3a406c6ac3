/*
 * Keeps a view's pixels in surface and copies them to the window in paintEvent, which calls OnDraw
 * first when erasePending asks for a full repaint. Invalidate and a resize set that flag under
 * surfaceLock, while RequestPresent merely schedules a copy of what is already drawn. Printing
 * bypasses the surface: the print commands lead through PrintPage to PaintPage, which hands OnDraw
 * a context on a scaled painter.
 */
#include "platform/View.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "platform/ClientDC.h"
#include "platform/PainterDC.h"

namespace {

constexpr int TextLineHeight = 13;

QFont LineFittingFont(QFont font) {
    // Tries 13 pixels down to 7 and keeps the first size whose line height fits; if none does, 7
    // remains.
    for (int pixels = TextLineHeight; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= TextLineHeight) {
            break;
        }
    }
    return font;
}

}  // namespace

CView::CView(std::recursive_mutex& lock, QPrinter& sharedPrinter, QWidget* parent)
    : QWidget(parent),
      surfaceLock(lock),
      printer(sharedPrinter),
      textFont(LineFittingFont(QApplication::font())) {
    // Every pixel comes from the surface: Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CView::OnInitialUpdate() {
    Invalidate();
}

void CView::Invalidate() {
    {
        const std::lock_guard guard(surfaceLock);
        erasePending = true;
    }
    update();
}

void CView::FitClientSize(QSize size) {
    clientSize = size;
    updateGeometry();
    QWidget& frame = *window();
    if (!isVisible() || (frame.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    if (size != this->size()) {
        // The frame changes by what the view lacks: a view 500 wide in a window 520 wide, asked
        // for 600, makes the window 620.
        frame.resize(frame.size() + (size - this->size()));
    }
}

void CView::OnFilePrint() {
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() == QDialog::Accepted) {
        PrintPage(printer);
    }
}

void CView::OnFilePrintDirect() {
    PrintPage(printer);
}

void CView::OnFilePrintPreview() {
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* page) { PrintPage(*page); });
    preview.exec();
}

void CView::PrintPage(QPrinter& target) {
    QPainter painter(&target);
    if (!painter.isActive()) {
        return;  // no printer to print on; Qt has said why
    }
    PaintPage(painter, target.pageLayout().paintRectPixels(target.resolution()).size());
}

void CView::PaintPage(QPainter& painter, QSizeF printable) {
    if (!clientSize.isEmpty()) {
        // The smaller ratio lets both sides fit: a 400 x 300 client area on a 2000 x 1200 page
        // gives min(5, 4) = 4.
        const double scale = std::min(printable.width() / clientSize.width(),
                                      printable.height() / clientSize.height());
        painter.scale(scale, scale);
    }
    // The cells are flat colours with sharp edges: no JPEG, and no smoothing when scaled.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    CPainterDC dc(painter, textFont);
    OnDraw(dc);
}

void CView::RequestPresent() {
    // Only the caller that finds the flag clear queues an update; later requests share it until
    // paintEvent clears the flag.
    if (!presentPending.exchange(true)) {
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
    }
}

void CView::paintEvent(QPaintEvent* event) {
    const std::lock_guard guard(surfaceLock);
    // Cleared under the lock and before the copy, so that drawing done after this paint can queue
    // another.
    presentPending = false;
    if (erasePending) {
        erasePending = false;
        surface.fill(Qt::white);
        shownFrame = 0;
        CClientDC dc(*this, CClientDC::Present::No);
        OnDraw(dc);
    }
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), surface, event->rect());
}

void CView::resizeEvent(QResizeEvent* event) {
    {
        const std::lock_guard guard(surfaceLock);
        surface = QImage(size(), QImage::Format_RGB32);
        surface.fill(Qt::white);
        shownFrame = 0;
        // The new white image holds none of the content, so the next paint must draw it again.
        erasePending = true;
    }
    QWidget::resizeEvent(event);
}

void CView::showEvent(QShowEvent* event) {
    Invalidate();
    QWidget::showEvent(event);
}

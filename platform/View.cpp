#include "platform/View.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ClientDC.h"

namespace {

constexpr int TextLineHeight = 13;

QFont LineFittingFont(QFont font) {
    for (int pixels = TextLineHeight; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= TextLineHeight) {
            break;
        }
    }
    return font;
}

}  // namespace

CView::CView(std::recursive_mutex& lock, QWidget* parent)
    : QWidget(parent), surfaceLock(lock), textFont(LineFittingFont(QApplication::font())) {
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

void CView::EnsureClientSize(QSize size) {
    clientSize = size;
    updateGeometry();
    if (!isVisible()) {
        return;
    }
    const QSize grow = size.expandedTo(this->size()) - this->size();
    if (grow.width() > 0 || grow.height() > 0) {
        window()->resize(window()->size() + grow);
    }
}

void CView::RequestPresent() {
    if (!presentPending.exchange(true)) {
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
    }
}

void CView::paintEvent(QPaintEvent* event) {
    const std::lock_guard guard(surfaceLock);
    presentPending = false;
    if (erasePending) {
        erasePending = false;
        surface.fill(Qt::white);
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
        erasePending = true;
    }
    QWidget::resizeEvent(event);
}

void CView::showEvent(QShowEvent* event) {
    Invalidate();
    QWidget::showEvent(event);
}

/*
 * Draws images, filled rectangles and text through a borrowed QPainter, which must outlive the
 * context and already be on its device when the constructor resolves the font.
 */
#include "platform/PainterDC.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include "render/Stretch.h"

namespace {

// Right and bottom are exclusive: left 2 and right 5 give a width of 3, columns 2 to 4.
QRect ToQRect(const PixelRect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

CPainterDC::CPainterDC(QPainter& target, const QFont& textFont)
    : painter(target), font(textFont, target.device()) {}

void CPainterDC::StretchImage(const CDib& image, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    QImage stretched(width, height, QImage::Format_RGB32);
    stretched.fill(Qt::white);
    // The stride is counted in pixels of 4 bytes: 400 bytes per line become 100.
    const Rgb32Raster raster{reinterpret_cast<std::uint32_t*>(stretched.bits()), width, height,
                             stretched.bytesPerLine() / 4};
    StretchNearest(image, raster, 0, 0, width, height);
    painter.drawImage(QPoint(x, y), stretched);
}

void CPainterDC::FillRect(const PixelRect& rect, RgbColor color) {
    painter.fillRect(ToQRect(rect), QColor(color.red, color.green, color.blue));
}

void CPainterDC::DrawText(const PixelRect& rect, std::string_view text) {
    const QRect box = ToQRect(rect);
    // Restoring afterwards keeps this clip, pen and font from affecting later drawing.
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setClipRect(box);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop,
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    painter.restore();
}

#include "platform/ClientDC.h"

#include <QPainter>
#include <QString>

#include "platform/View.h"
#include "render/Stretch.h"

namespace {

QRect ToQRect(const PixelRect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

CClientDC::CClientDC(CView& view, Present present) : view(view), present(present) {}

CClientDC::~CClientDC() {
    if (present == Present::Yes) {
        view.RequestPresent();
    }
}

void CClientDC::StretchImage(const CDib& image, int x, int y, int width, int height) {
    QImage& surface = view.surface;
    if (surface.isNull()) {
        return;
    }
    const Rgb32Raster raster{reinterpret_cast<std::uint32_t*>(surface.bits()), surface.width(),
                             surface.height(), surface.bytesPerLine() / 4};
    StretchNearest(image, raster, x, y, width, height);
}

void CClientDC::FillRect(const PixelRect& rect, RgbColor color) {
    if (view.surface.isNull()) {
        return;
    }
    QPainter painter(&view.surface);
    painter.fillRect(ToQRect(rect), QColor(color.red, color.green, color.blue));
}

void CClientDC::DrawText(const PixelRect& rect, std::string_view text) {
    if (view.surface.isNull()) {
        return;
    }
    const QRect box = ToQRect(rect);
    QPainter painter(&view.surface);
    painter.setFont(view.TextFont());
    painter.setPen(Qt::black);
    painter.setClipRect(box);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop,
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

#include "platform/ClientDC.h"

#include <QPainter>

#include "platform/PainterDC.h"
#include "platform/View.h"
#include "render/Stretch.h"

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

// Rectangles and text go through a painter on the surface, as on a printer's page.
void CClientDC::FillRect(const PixelRect& rect, RgbColor color) {
    if (view.surface.isNull()) {
        return;
    }
    QPainter painter(&view.surface);
    CPainterDC(painter, view.TextFont()).FillRect(rect, color);
}

void CClientDC::DrawText(const PixelRect& rect, std::string_view text) {
    if (view.surface.isNull()) {
        return;
    }
    QPainter painter(&view.surface);
    CPainterDC(painter, view.TextFont()).DrawText(rect, text);
}

/*
 * Draws into a view's persistent surface image and tracks which numbered frame that image shows,
 * and where. StretchChanges sets this record and relies on it to repaint only what changed, while
 * the other drawing calls clear it when they overlap the frame. The record lives in the view, so
 * it outlasts each context.
 */
#include "platform/ClientDC.h"

#include <QPainter>

#include "platform/PainterDC.h"
#include "platform/View.h"
#include "render/Stretch.h"

CClientDC::CClientDC(CView& target, Present whenDone) : view(target), present(whenDone) {}

CClientDC::~CClientDC() {
    if (present == Present::Yes) {
        view.RequestPresent();
    }
}

Rgb32Raster CClientDC::Surface() const {
    QImage& surface = view.surface;
    // The last value is the row step in pixels: the image's byte step over 4 bytes a pixel.
    return {reinterpret_cast<std::uint32_t*>(surface.bits()), surface.width(), surface.height(),
            surface.bytesPerLine() / 4};
}

void CClientDC::Cover(const QRect& rect) {
    if (rect.intersects(view.shownFrameRect)) {
        // Zero never matches in StretchChanges, so the next frame is drawn whole.
        view.shownFrame = 0;
    }
}

void CClientDC::StretchImage(const CDib& image, int x, int y, int width, int height) {
    if (view.surface.isNull()) {
        return;
    }
    Cover(QRect(x, y, width, height));
    StretchNearest(image, Surface(), x, y, width, height);
}

void CClientDC::StretchChanges(const CDib& image, int x, int y, int width, int height,
                               const FrameChanges& changes) {
    if (view.surface.isNull()) {
        return;
    }
    const QRect place(x, y, width, height);
    // With frame 7 shown, changes from 7 to 8 redraw only their rectangles; with frame 6 still
    // shown, they would leave stale pixels.
    if (changes.previous != 0 && view.shownFrame == changes.previous &&
        view.shownFrameRect == place) {
        StretchNearestRects(image, Surface(), x, y, width, height, changes.rects);
    } else {
        StretchNearest(image, Surface(), x, y, width, height);
    }
    view.shownFrame = changes.number;
    view.shownFrameRect = place;
}

// Rectangles and text go through a painter on the surface, as on a printer's page.
void CClientDC::FillRect(const PixelRect& rect, RgbColor color) {
    if (view.surface.isNull()) {
        return;
    }
    // QRect's corners are inclusive, so a right edge of 20 becomes column 19.
    Cover(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    QPainter painter(&view.surface);
    CPainterDC(painter, view.TextFont()).FillRect(rect, color);
}

void CClientDC::DrawText(const PixelRect& rect, std::string_view text) {
    if (view.surface.isNull()) {
        return;
    }
    Cover(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    QPainter painter(&view.surface);
    CPainterDC(painter, view.TextFont()).DrawText(rect, text);
}

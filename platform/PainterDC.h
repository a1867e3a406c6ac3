#pragma once

#include <QFont>

#include "render/DrawTarget.h"

class QPainter;

// A drawing context over a painter: a printer's page or a print preview's. Coordinates are the
// painter's device units, nothing scaled; the image is stretched nearest-neighbour as on the
// window, and text is written in font, resolved for the painter's device.
class CPainterDC final : public DrawTarget {
  public:
    CPainterDC(QPainter& target, const QFont& textFont);

    void StretchImage(const CDib& image, int x, int y, int width, int height) override;
    void FillRect(const PixelRect& rect, RgbColor color) override;
    void DrawText(const PixelRect& rect, std::string_view text) override;

  private:
    QPainter& painter;
    QFont font;
};

#pragma once

#include "render/DrawTarget.h"

class QRect;
struct Rgb32Raster;

class CView;

// A drawing context for the client area of a view window: it draws on the view's persistent
// surface, in pixels from the client area's top-left corner, and its end asks the UI thread to
// present the surface. Any thread may use one while it holds the view's surface lock.
class CClientDC final : public DrawTarget {
  public:
    enum class Present { Yes, No };

    explicit CClientDC(CView& target, Present whenDone = Present::Yes);
    ~CClientDC() override;

    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;

    void StretchImage(const CDib& image, int x, int y, int width, int height) override;
    // Redraws only the changes when the surface still shows the frame before, at the same place.
    void StretchChanges(const CDib& image, int x, int y, int width, int height,
                        const FrameChanges& changes) override;
    void FillRect(const PixelRect& rect, RgbColor color) override;
    void DrawText(const PixelRect& rect, std::string_view text) override;

  private:
    Rgb32Raster Surface() const;
    // Whoever draws over the frame the surface shows makes it show something else.
    void Cover(const QRect& rect);

    CView& view;
    Present present;
};

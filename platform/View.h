#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>

class DrawTarget;
class QPainter;
class QPrinter;

// A view window that keeps its pixels between draws, as a window of the original platform does:
// a persistent surface image that drawing contexts (CClientDC) draw on, from the UI thread or
// from a worker, and that the UI thread presents. A full repaint (the window shown or resized,
// or Invalidate) erases the surface to white and has OnDraw paint it again; every other paint
// only presents what the surface holds.
//
// The surface is guarded by the lock given to the constructor: whoever draws on it holds that
// lock, and the paint event takes it to present the surface.
//
// Printing goes through OnDraw too, on a context over the printer's page: the client area that
// FitClientSize asked for is scaled to fill the printable width of the page as set up (or its
// height, when that is the smaller room), its proportions kept, its pixels kept as sharp blocks.
class CView : public QWidget {
  public:
    // sharedPrinter keeps the print settings between print jobs; it outlives the view.
    CView(std::recursive_mutex& lock, QPrinter& sharedPrinter, QWidget* parent = nullptr);

    // Paints the view's content on dc; called with the surface lock held at each full repaint.
    virtual void OnDraw(DrawTarget& dc) = 0;

    // The framework view's initial update: asks for a full repaint.
    virtual void OnInitialUpdate();
    // Asks for a full repaint at the next paint.
    void Invalidate();
    // Fits the window to a client area of size: the view's size hint before the window is
    // first shown, and afterwards a window grown or shrunk until the view has that size, unless
    // the window is maximised or full screen.
    void FitClientSize(QSize size);

    // The framework's print command: the print dialog, then one page painted by OnDraw.
    void OnFilePrint();
    // Printing without the print dialog, on the printer as last set up.
    void OnFilePrintDirect();
    // Qt's print preview of that page.
    void OnFilePrintPreview();
    // Paints the one page of a print job on printer: OnDraw on a context over its painter.
    void PrintPage(QPrinter& printer);
    // Paints that page on painter, whose origin is the top-left corner of a printable area of
    // size printable, in the painter's device units.
    void PaintPage(QPainter& painter, QSizeF printable);

    // A copy of the surface; the caller holds the surface lock.
    QImage CopySurface() const { return surface.copy(); }
    // The font that drawing contexts write text in: the application's font, at a pixel size
    // whose line fits 13 pixels.
    const QFont& TextFont() const { return textFont; }

    QSize sizeHint() const override { return clientSize; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    friend class CClientDC;

    // Asks the UI thread to present the surface; any thread may call it.
    void RequestPresent();

    std::recursive_mutex& surfaceLock;
    QPrinter& printer;
    QImage surface;
    // The number of the frame the surface shows in shownFrameRect, as CClientDC drew it; 0 when
    // it may show anything else.
    std::uint64_t shownFrame = 0;
    QRect shownFrameRect;
    QFont textFont;
    QSize clientSize;
    bool erasePending = true;
    std::atomic<bool> presentPending{false};
};

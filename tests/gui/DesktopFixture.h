#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/MainFrame.h"
#include "app/QuellaneApp.h"
#include "core/Lattice.h"
#include "render/Scene.h"
#include "render/Stretch.h"
#include "res/ResourceIds.h"
#include "run/QuellaneView.h"
#include "run/RunState.h"
#include "run/SimThread.h"

// Waits, handling events, until done() holds; false when it still does not after timeout. The
// timeout only keeps a broken program from hanging the test; nothing here measures time.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Handles events for duration: long enough for a running worker at the fast pace to tick
// several times.
inline void Pump(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline const char* const ModalHandlerName = "modalHandler";

// Runs act on the next modal window as soon as it is shown (a message box, a dialog), unless
// CancelModalHandlers comes first.
inline void WhenModalAppears(std::function<void(QWidget&)> act) {
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QString::fromLatin1(ModalHandlerName));
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            timer->stop();
            timer->setObjectName(QString());
            timer->deleteLater();
            act(*modal);
        }
    });
    timer->start();
}

// Forgets the handlers still waiting for a modal window that never came.
inline void CancelModalHandlers() {
    for (QTimer* timer : qApp->findChildren<QTimer*>(QString::fromLatin1(ModalHandlerName))) {
        delete timer;
    }
}

// Types path into a file dialog's name field as a user does: once the dialog has the focus.
// Before that, the field takes the name but the dialog keeps the file that its list selected
// for the name it showed first ("Sans titre" selects "Sans titre.csv" when the folder has one),
// and that file wins. QFileDialog::selectFile would not do either: once the dialog has the
// focus, it leaves the field as it is, so as not to overwrite what the user is typing.
inline void TypeIntoFileDialog(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(WaitUntil([name] { return name->hasFocus(); }))
        << "the file dialog never has the focus";
    name->setText(path);
}

// Presses a file dialog's Save or Open button. A dialog that stays open fails the test and is
// cancelled, so that the command that showed it returns.
inline void AcceptFileDialog(QFileDialog& dialog) {
    // QFileDialog hides accept(); through QDialog it is the same call as the button.
    static_cast<QDialog&>(dialog).accept();
    if (dialog.isVisible()) {
        ADD_FAILURE() << "the file dialog stays open on "
                      << dialog.selectedFiles().join(u' ').toStdString();
        dialog.reject();
    }
}

inline void ChooseInFileDialog(QFileDialog& dialog, const QString& path) {
    TypeIntoFileDialog(dialog, path);
    AcceptFileDialog(dialog);
}

inline std::int32_t StepCount() {
    const std::lock_guard guard(g_simLock);
    return g_stepCount;
}

// The application as the program starts it, without arguments: the main window shown with the
// first run built and paused. Tests run at the fast pace unless they say otherwise.
class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<CQuellaneApp>();
        ASSERT_TRUE(app->InitInstance({}));
        ASSERT_TRUE(WaitUntil([this] { return Frame().isVisible(); }));
        QApplication::processEvents();
    }

    void TearDown() override {
        CancelModalHandlers();
        app.reset();
        g_speedCommand = CommandSlow;
        g_lastShownCoefficient = -1.0;
    }

    CMainFrame& Frame() const { return *app->MainFrame(); }
    CQuellaneView& View() const { return Frame().View(); }

    // Waits until the worker has done n more ticks.
    void WaitForTicks(int n) {
        const std::int32_t target = StepCount() + n;
        ASSERT_TRUE(WaitUntil([target] { return StepCount() >= target; }));
    }

    QImage Surface() const {
        const std::lock_guard guard(g_simLock);
        return View().CopySurface();
    }

    std::unique_ptr<CQuellaneApp> app;
};

// The frame of the current run as the view must show it: stretched to (W - 1) x (H - 1).
inline QImage ExpectedFrame() {
    const std::lock_guard guard(g_simLock);
    QImage expected(g_scene->width - 1, g_scene->height - 1, QImage::Format_RGB32);
    const Rgb32Raster raster{reinterpret_cast<std::uint32_t*>(expected.bits()), expected.width(),
                             expected.height(), expected.bytesPerLine() / 4};
    StretchNearest(*g_scene->frame, raster, 0, 0, expected.width(), expected.height());
    return expected;
}

// The caption rectangle of a frame of width x height pixels, as the surface shows it.
inline QRect CaptionRect(int width, int height) {
    const PixelRect caption = CoefficientCaptionRect(width, height);
    return QRect(caption.left, caption.top, caption.right - caption.left,
                 caption.bottom - caption.top);
}

inline bool IsWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != 0xffffffffu) {
                return false;
            }
        }
    }
    return true;
}

// Whether area holds a dark pixel, as text leaves.
inline bool HasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                return true;
            }
        }
    }
    return false;
}

/*
 * Turns mouse presses, timer ticks and arrow keys into calls of Propose, which hands -1 or +1 to
 * the onDeltaPos callback if one is set. The mouse handlers, the timer and painting share
 * heldDelta: nonzero while the button is held, it gives both the step to repeat and the half drawn
 * sunken. Keys typed in another widget arrive through the event filter and take the same path as
 * the control's own.
 */
#include "platform/SpinButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int FirstRepeatDelayMs = 400;
constexpr int RepeatIntervalMs = 60;

}  // namespace

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    repeat.setSingleShot(false);
    QObject::connect(&repeat, &QTimer::timeout, this, [this] {
        // The first tick comes after 400 ms; from then on the 60 ms interval applies, until the
        // next press starts the timer at 400 again.
        repeat.setInterval(RepeatIntervalMs);
        Propose(heldDelta);
    });
}

void CSpinButton::Propose(int delta) {
    if (onDeltaPos) {
        onDeltaPos(delta);
    }
}

void CSpinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int half = height() / 2;
    // An odd height gives its spare pixel to the lower half: 17 splits into 8 and 9.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        const bool pressed = heldDelta == (i == 0 ? -1 : +1);
        button.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CSpinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    heldDelta = event->position().y() < height() / 2.0 ? -1 : +1;
    update();
    Propose(heldDelta);
    repeat.start(FirstRepeatDelayMs);
}

void CSpinButton::mouseReleaseEvent(QMouseEvent*) {
    repeat.stop();
    heldDelta = 0;
    update();
}

void CSpinButton::TakeArrowKeysOf(QWidget& field) {
    field.installEventFilter(this);
}

bool CSpinButton::ProposeForKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Up) {
        Propose(-1);
    } else if (key.key() == Qt::Key_Down) {
        Propose(+1);
    } else {
        return false;
    }
    return true;
}

void CSpinButton::keyPressEvent(QKeyEvent* event) {
    if (!ProposeForKey(*event)) {
        QWidget::keyPressEvent(event);
    }
}

bool CSpinButton::eventFilter(QObject* watched, QEvent* event) {
    // Answering true swallows the key, so the watched field does not act on the arrow as well.
    if (event->type() == QEvent::KeyPress && ProposeForKey(static_cast<QKeyEvent&>(*event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

// An up-down control without a buddy window: two arrows stacked in one small box. Each click
// (and each repeat while the mouse button is held, and each arrow key while it or a field it
// takes the keys of has the focus) proposes a change of position: -1 for the up arrow, +1 for
// the down arrow, as the original platform's control does in its default range. Tab reaches
// it. The control keeps no position of its own.
class CSpinButton : public QWidget {
  public:
    explicit CSpinButton(QWidget* parent = nullptr);

    // Receives each proposed change of position.
    std::function<void(int delta)> onDeltaPos;

    // The Up and Down keys in field step as this control's arrows do.
    void TakeArrowKeysOf(QWidget& field);

    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Propose(int delta);
    // Proposes the step of an Up or Down key; answers whether it was one.
    bool ProposeForKey(const QKeyEvent& key);

    QTimer repeat;
    int heldDelta = 0;
};

#pragma once

class QAction;

// One menu item as a command-update handler sees it: its command id and its radio mark.
class CCmdUI {
  public:
    CCmdUI(QAction& item, int commandId) : action(item), id(commandId) {}

    int Id() const { return id; }
    void SetRadio(bool on);

  private:
    QAction& action;
    int id;
};

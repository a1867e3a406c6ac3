#pragma once

#include <QMainWindow>
#include <span>

class CQuellaneApp;
class CQuellaneDoc;
class CQuellaneView;
class QMenu;
struct MenuEntry;

// The main frame of resource 128: the menu bar of menu 128, the accelerators of table 128 and
// icon 128. No toolbar, no status bar: the client area holds the view alone. Commands go to the
// view, then the document, then the application; a command that none of them handles does
// nothing.
class CMainFrame final : public QMainWindow {
  public:
    // Takes the document's title changes, until it is destroyed.
    CMainFrame(CQuellaneApp& application, CQuellaneDoc& doc);
    ~CMainFrame() override;

    CQuellaneView& View() const { return *view; }

    // Runs before any popup of the menu bar opens: the command-update handlers set the items,
    // then the two pace items are enabled wherever popup holds them.
    void OnInitMenuPopup(QMenu& popup);
    // Routes command id; answers whether a handler took it.
    bool OnCommand(int id);
    // The framework's title whenever the document takes a title (new, open, save):
    // "<document> - Quellane".
    void OnUpdateFrameTitle();

  private:
    void AddMenuEntries(QMenu& menu, std::span<const MenuEntry> entries);
    void AddAccelerators();

    CQuellaneApp& app;
    CQuellaneDoc& document;
    CQuellaneView* view = nullptr;
};

// The command id a menu or accelerator action carries, or 0.
int CommandIdOf(const QAction& action);

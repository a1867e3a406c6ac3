#include "app/MainFrame.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include "app/QuellaneApp.h"
#include "app/QuellaneDoc.h"
#include "app/ResourceText.h"
#include "platform/CmdUI.h"
#include "res/Icons.h"
#include "res/MenuResource.h"
#include "res/ResourceIds.h"
#include "run/QuellaneView.h"

namespace {

const char* const CommandProperty = "commandId";

// The status-bar prompt of command id, the first line of its string.
QString Prompt(int id) {
    return ResourceString(id).section(QLatin1Char('\n'), 0, 0);
}

QIcon MainIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        if (const char* const* image = IconImage(IdrMainFrame, size)) {
            icon.addPixmap(QPixmap(image));
        }
    }
    return icon;
}

// Enables the item with command id in menu or any of its submenus.
void EnableMenuItem(QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (CommandIdOf(*action) == id) {
            action->setEnabled(true);
        }
        if (QMenu* submenu = action->menu()) {
            EnableMenuItem(*submenu, id);
        }
    }
}

}  // namespace

int CommandIdOf(const QAction& action) {
    return action.property(CommandProperty).toInt();
}

CMainFrame::CMainFrame(CQuellaneApp& application, CQuellaneDoc& doc)
    : app(application), document(doc) {
    setWindowTitle(ResourceText(DocumentStringField(0)));
    setWindowIcon(MainIcon());
    for (const MenuEntry& popup : MainMenu()) {
        AddMenuEntries(*menuBar()->addMenu(ResourceText(popup.text)), popup.entries);
    }
    AddAccelerators();
    view = new CQuellaneView(app.Printer(), this);
    setCentralWidget(view);
    document.onTitleChanged = [this] { OnUpdateFrameTitle(); };
}

CMainFrame::~CMainFrame() {
    document.onTitleChanged = nullptr;
}

void CMainFrame::AddMenuEntries(QMenu& menu, std::span<const MenuEntry> entries) {
    connect(&menu, &QMenu::aboutToShow, this, [this, &menu] { OnInitMenuPopup(menu); });
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                menu.addSeparator();
                break;
            case MenuEntry::Kind::Popup:
                AddMenuEntries(*menu.addMenu(ResourceText(entry.text)), entry.entries);
                break;
            case MenuEntry::Kind::Item: {
                QAction* action = menu.addAction(ResourceText(entry.text));
                action->setProperty(CommandProperty, entry.id);
                action->setStatusTip(Prompt(entry.id));
                const int id = entry.id;
                connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
                break;
            }
        }
    }
}

void CMainFrame::AddAccelerators() {
    for (const AcceleratorEntry& entry : MainAccelerators()) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(entry.keys)));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setProperty(CommandProperty, entry.id);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(action);
    }
}

void CMainFrame::OnInitMenuPopup(QMenu& popup) {
    for (QAction* action : popup.actions()) {
        if (const int id = CommandIdOf(*action); id != 0) {
            CCmdUI item(*action, id);
            view->OnUpdateCmdUI(item);
        }
    }
    EnableMenuItem(popup, CommandSlow);
    EnableMenuItem(popup, CommandFast);
}

bool CMainFrame::OnCommand(int id) {
    return view->OnCmdMsg(id) || document.OnCmdMsg(id, this) || app.OnCmdMsg(id);
}

void CMainFrame::OnUpdateFrameTitle() {
    setWindowTitle(document.Title() + QStringLiteral(" - ") + ResourceText(DocumentStringField(0)));
}

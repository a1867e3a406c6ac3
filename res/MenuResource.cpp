/*
 * Holds the menu bar as nested constant arrays and the keyboard shortcuts as a separate flat
 * table, both handed out as spans. The two meet only in the command ids: the shortcut in a menu
 * entry is display text, and the chord itself needs its own row among the accelerators. The spans
 * own nothing and stay valid because the arrays have static storage.
 */
#include "res/MenuResource.h"

#include <array>

#include "res/ResourceIds.h"

namespace {

using Kind = MenuEntry::Kind;

constexpr MenuEntry Separator{Kind::Separator};

constexpr std::array FileMenu = {
    MenuEntry{Kind::Item, CommandFilePrint, "&Imprimer...\tCtrl+P"},
    MenuEntry{Kind::Item, CommandFilePrintPreview, "Aperçu a&vant impression"},
    MenuEntry{Kind::Item, CommandFilePrintSetup, "C&onfiguration de l'impression..."},
    Separator,
    MenuEntry{Kind::Item, CommandSave, "Sauvegarder"},
    Separator,
    MenuEntry{Kind::Item, CommandAppExit, "&Quitter"},
};

// Declared before ProgramMenu, whose popup entry views this array.
constexpr std::array SpeedMenu = {
    MenuEntry{Kind::Item, CommandSlow, "Lente"},
    MenuEntry{Kind::Item, CommandFast, "Rapide"},
};

constexpr std::array ProgramMenu = {
    MenuEntry{Kind::Item, CommandStart, "Démarrer"},
    MenuEntry{Kind::Item, CommandStop, "Arrêter"},
    Separator,
    MenuEntry{Kind::Item, CommandInitialise, "Initialiser"},
    Separator,
    MenuEntry{Kind::Popup, 0, "Vitesse", SpeedMenu},
    Separator,
    MenuEntry{Kind::Item, CommandOptions, "Options"},
    MenuEntry{Kind::Item, CommandMicrostructure, "Microstructure…"},
};

constexpr std::array HelpMenu = {
    MenuEntry{Kind::Item, CommandAppAbout, "&A propos..."},
};

// Popups carry id 0 because only items name a command.
constexpr std::array MenuBar = {
    MenuEntry{Kind::Popup, 0, "&Fichier", FileMenu},
    MenuEntry{Kind::Popup, 0, "Programme", ProgramMenu},
    MenuEntry{Kind::Popup, 0, "&?", HelpMenu},
};

// Several chords may share a command: Ctrl+X and Shift+Del both give CommandEditCut. Some commands
// here, such as CommandNextPane, have no menu entry.
constexpr std::array Accelerators = {
    AcceleratorEntry{"Ctrl+N", CommandFileNew},
    AcceleratorEntry{"Ctrl+O", CommandFileOpen},
    AcceleratorEntry{"Ctrl+S", CommandFileSave},
    AcceleratorEntry{"Ctrl+P", CommandFilePrint},
    AcceleratorEntry{"Ctrl+Z", CommandEditUndo},
    AcceleratorEntry{"Ctrl+X", CommandEditCut},
    AcceleratorEntry{"Ctrl+C", CommandEditCopy},
    AcceleratorEntry{"Ctrl+V", CommandEditPaste},
    AcceleratorEntry{"Alt+Backspace", CommandEditUndo},
    AcceleratorEntry{"Shift+Del", CommandEditCut},
    AcceleratorEntry{"Ctrl+Ins", CommandEditCopy},
    AcceleratorEntry{"Shift+Ins", CommandEditPaste},
    AcceleratorEntry{"F6", CommandNextPane},
    AcceleratorEntry{"Shift+F6", CommandPrevPane},
};

}  // namespace

std::span<const MenuEntry> MainMenu() {
    return MenuBar;
}

std::span<const AcceleratorEntry> MainAccelerators() {
    return Accelerators;
}

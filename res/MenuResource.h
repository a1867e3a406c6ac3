#pragma once

#include <span>

// Menu 128, the main window's menu bar, as data: each entry is an item with its command id, a
// separator, or a popup with its own entries. Texts are UTF-8; "&" marks the mnemonic and "\t"
// separates the shortcut shown at the right.
struct MenuEntry {
    enum class Kind { Item, Separator, Popup };
    Kind kind = Kind::Item;
    int id = 0;
    const char* text = "";
    std::span<const MenuEntry> entries = {};
};

std::span<const MenuEntry> MainMenu();

// One entry of accelerator table 128: a key chord in Qt's portable text form and its command.
struct AcceleratorEntry {
    const char* keys;
    int id;
};

std::span<const AcceleratorEntry> MainAccelerators();

#pragma once

#include <span>

// Dialog templates as data: caption, font size in points, size and controls in dialog units.
// Texts are UTF-8.

enum class ControlKind {
    DefaultButton,  // default push button
    Button,         // push button
    Label,          // static text, left-aligned
    Icon,           // static icon showing the icon named by `image`
    ReadOnlyEdit,   // edit with a border, read-only, scrolling horizontally
    SpinButton,     // up-down arrows without a buddy, answering the arrow keys
};

struct DialogControl {
    int id;
    ControlKind kind;
    int x;
    int y;
    int width;
    int height;
    const char* text = "";
    int image = 0;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int pointSize;
    int width;
    int height;
    std::span<const DialogControl> controls;  // in creation and tab order
};

// Dialog 100, the About box.
const DialogTemplate& AboutBoxTemplate();
// Dialog 131, the options dialog.
const DialogTemplate& OptionsTemplate();

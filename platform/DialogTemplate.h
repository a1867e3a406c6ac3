#pragma once

#include <span>

// A dialog template as data: caption, font size in points, size and controls in dialog units.
// Texts are UTF-8.

// The identifiers that every dialog shares: its OK and Cancel buttons, and the id of a control
// that is never looked up.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdStatic = -1;

enum class ControlKind {
    DefaultButton,  // default push button
    Button,         // push button
    Label,          // static text, left-aligned
    Icon,           // static icon showing `image`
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
    const char* const* image = nullptr;  // the XPM lines of an icon's 32 x 32 image
};

struct DialogTemplate {
    int id;
    const char* caption;
    int pointSize;
    int width;
    int height;
    std::span<const DialogControl> controls;  // in creation and tab order
};

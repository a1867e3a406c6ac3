#pragma once

#include <QString>

class QWidget;

// The buttons a message box offers, and the one the user chose.
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };
enum class MessageIcon { None, Warning };

// Shows a modal message box owned by owner with text, caption and buttons; answers the button
// chosen. Closing the box answers as the last button (OK, or No).
MessageAnswer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                             MessageButtons buttons, MessageIcon icon = MessageIcon::None);

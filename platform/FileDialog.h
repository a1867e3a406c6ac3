#pragma once

class QFileDialog;

// Makes dialog Qt's own file dialog, the same on every desktop, its texts from Qt's French
// translation, and its sizes and dates of modification written in the program's locale (Qt
// writes them in the locale of the environment, often C: "266 bytes", "2 Jan 2024").
void UseFrenchQtDialog(QFileDialog& dialog);

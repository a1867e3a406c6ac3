#pragma once

// The program's icons as XPM images, 16 colours each: icon 128 (the main window's, 32 x 32 and
// 16 x 16) and icon 133 (the About box's, 32 x 32).

// The XPM lines of icon id at size pixels, or null when there is no such image.
const char* const* IconImage(int id, int size);

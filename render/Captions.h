#pragma once

#include <array>
#include <string_view>

// The two axis captions as pixel pictures, top line first: 'X' is ink, '.' is paper.

inline constexpr int TimeCaptionWidth = 39;
inline constexpr int CaptionHeight = 18;
inline constexpr int CountCaptionWidth = 84;

// Reads "temps"; placed at the right end of the graph, just above the x axis.
extern const std::array<std::string_view, CaptionHeight> TimeCaption;
// Reads "nombre d'ions"; placed at the top of the graph, just right of the y axis.
extern const std::array<std::string_view, CaptionHeight> CountCaption;

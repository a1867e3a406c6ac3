#pragma once

#include <string>
#include <string_view>

// text as it may appear inside a one-line message: line breaks, tabs and backslashes as C escapes
// (\n, \t, \r, \\), and as \xHH every other control character (the escape that starts a terminal
// sequence, the C1 controls encoded in UTF-8) and every byte that is not part of UTF-8; the rest
// as it is.
std::string Printable(std::string_view text);

// text between French quotation marks, as Printable gives it: "« x.bmp »".
std::string Quoted(std::string_view text);

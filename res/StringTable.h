#pragma once

#include <string_view>

// The string table: the program's own entries (128, 57344, 57345) and the framework's standard
// French prompts, each a status-bar prompt followed by "\n" and a short name where it has one.
// Texts are UTF-8.

// The text of string id, or an empty text when the table has no such entry.
std::string_view LoadString(int id);

// Field index (from 0) of the document string 128, whose fields are separated by "\n":
// 0 window title, 1 document name, 2 new-document type, 3 filter name, 4 extension,
// 5 file-type identifier, 6 file-type name. Empty when the field is missing.
std::string_view DocumentStringField(int index);

#pragma once

#include <QString>
#include <string_view>

#include "res/StringTable.h"

// A resource text (UTF-8) as a QString.
inline QString ResourceText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// String id of the string table as a QString.
inline QString ResourceString(int id) {
    return ResourceText(LoadString(id));
}

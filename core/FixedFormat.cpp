#include "core/FixedFormat.h"

#include <charconv>

std::string FormatFixed6(double value) {
    // Room for the largest double in fixed notation: 309 digits, sign, point and decimals.
    char text[330];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

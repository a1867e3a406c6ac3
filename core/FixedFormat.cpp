#include "core/FixedFormat.h"

#include <charconv>

std::string FrenchDecimal(double value, int decimals) {
    char text[330];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string written(text, result.ptr);
    if (const auto point = written.find('.'); point != std::string::npos) {
        written[point] = ',';
    }
    return written;
}

std::string FormatFixed6(double value) {
    // Room for the largest double in fixed notation: 309 digits, sign, point and decimals.
    char text[330];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

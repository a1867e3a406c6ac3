#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal numbers with a fixed number of decimals, held as a whole count of their last decimal:
// with two decimals, 4025 is 40.25. A count is exact, so a sweep's values never gather rounding.

// 10 to the power decimals, 0 to 9 decimals.
std::int64_t DecimalUnit(int decimals);

// The count as text, "." as the decimal point, without trailing zeros: 4025 is "40.25", 4050
// "40.5" and 4000 "40" with two decimals; with none, the count itself.
std::string DecimalText(std::int64_t count, int decimals);

// What ReadDecimal made of a text.
struct DecimalRead {
    enum class Status { Number, NotANumber, TooManyDecimals, TooLarge };
    Status status = Status::NotANumber;
    std::int64_t count = 0;
};

// Reads digits, optionally "-" before them and "." with more digits after them, as a count of
// decimals decimals; digits beyond those are refused unless they are all 0.
DecimalRead ReadDecimal(std::string_view text, int decimals);

// The count whose text reads back as exactly value, if there is one.
std::optional<std::int64_t> DecimalCount(double value, int decimals);

/*
 * Converts between decimal text, whole counts of the last decimal and doubles. The integer work
 * goes through DecimalUnit, the power of ten that separates the whole part from the fraction.
 * DecimalCount builds on DecimalText, accepting a double only when its text reads back as the same
 * double. No state is shared, and failures come back as a status or an empty optional.
 */
#include "research/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

std::int64_t DecimalUnit(int decimals) {
    std::int64_t unit = 1;
    for (int k = 0; k < decimals; ++k) {
        unit *= 10;
    }
    return unit;
}

std::string DecimalText(std::int64_t count, int decimals) {
    if (decimals == 0) {
        return std::to_string(count);
    }
    const std::int64_t unit = DecimalUnit(decimals);
    std::string text = count < 0 ? "-" : "";
    // The magnitude as an unsigned count, so that the most negative count has one too.
    const std::uint64_t magnitude =
        count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    text += std::to_string(magnitude / static_cast<std::uint64_t>(unit));
    std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(unit));
    // Division drops the fraction's leading zeros, so they are put back: with two decimals, 4005
    // leaves 5, which becomes "05" and gives "40.05".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    // A fraction of zeros only finds nothing, and npos + 1 wraps to 0, so the whole text is erased
    // and no point is written.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return fraction.empty() ? text : text + "." + fraction;
}

DecimalRead ReadDecimal(std::string_view text, int decimals) {
    using Status = DecimalRead::Status;
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view number = text.substr(negative ? 1 : 0);
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole) || (point != std::string_view::npos && !digits(fraction))) {
        return {Status::NotANumber, 0};
    }
    const std::size_t kept = static_cast<std::size_t>(decimals);
    if (fraction.size() > kept && fraction.find_first_not_of('0', kept) != std::string_view::npos) {
        return {Status::TooManyDecimals, 0};
    }
    std::int64_t count = 0;
    // Runs through the digits as if the point were absent, padding with zeros up to decimals:
    // "40.5" with two decimals reads 4, 0, 5, 0 and gives 4050.
    for (std::size_t k = 0; k < whole.size() + kept; ++k) {
        const char digit = k < whole.size()                     ? whole[k]
                           : k - whole.size() < fraction.size() ? fraction[k - whole.size()]
                                                                : '0';
        const int value = digit - '0';
        // Tested before multiplying, since signed overflow is undefined.
        if (count > (std::numeric_limits<std::int64_t>::max() - value) / 10) {
            return {Status::TooLarge, 0};
        }
        count = count * 10 + value;
    }
    return {Status::Number, negative ? -count : count};
}

std::optional<std::int64_t> DecimalCount(double value, int decimals) {
    const double scaled = value * static_cast<double>(DecimalUnit(decimals));
    // Below 2^53, about 9.007e15, a double still holds each whole number exactly.
    if (!std::isfinite(scaled) || std::abs(scaled) > 9.0e15) {
        return std::nullopt;
    }
    const auto count = static_cast<std::int64_t>(std::llround(scaled));
    const std::string text = DecimalText(count, decimals);
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read == value ? std::optional(count) : std::nullopt;
}

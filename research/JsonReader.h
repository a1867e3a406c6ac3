#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A JSON value read from text: enough for the lines this program writes.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member named key of an object; null when there is none or this is no object.
    const JsonValue* Find(const std::string& key) const;
};

// True when a and b are the same value: the same members in any order, the same items in the
// same order, numbers equal as doubles.
bool SameJson(const JsonValue& a, const JsonValue& b);

// Reads one whole JSON value; no value when the text is not JSON, has more after it, or holds
// more than maxValues values (each item and member one, and the whole value one): a bound on the
// memory its tree takes, some hundred bytes a value, whatever the text.
std::optional<JsonValue> ParseJson(std::string_view text,
                                   std::size_t maxValues = std::numeric_limits<std::size_t>::max());

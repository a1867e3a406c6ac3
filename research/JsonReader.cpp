/*
 * Parses JSON text into a tree of JsonValue and compares two such trees. Reader descends
 * recursively: Value looks at the first character and hands over to the method for that kind, and
 * Array and Object call Value again for what they contain. All of them advance the one position
 * at, and a false from any of them ends the parse, so a position left midway is not used again.
 * ParseJson turns that false into an empty optional.
 */
#include "research/JsonReader.h"

#include <charconv>
#include <cmath>

namespace {

// Bounds the recursion, and with it the stack that deeply nested text can use. The outermost value
// is at depth 0, so a value at depth 64 is still read and one at 65 is refused.
constexpr int MaxDepth = 64;

class Reader {
  public:
    Reader(std::string_view json, std::size_t maxValues) : text(json), valuesLeft(maxValues) {}

    bool Value(JsonValue& value, int depth) {
        SkipSpace();
        if (depth > MaxDepth || at >= text.size() || valuesLeft == 0) {
            return false;
        }
        // Containers count as well as what they hold: [1,2] uses three values. Object keys are not
        // counted.
        --valuesLeft;
        switch (text[at]) {
            case '{':
                return Object(value, depth);
            case '[':
                return Array(value, depth);
            case '"':
                value.kind = JsonValue::Kind::String;
                return String(value.text);
            case 't':
                value.kind = JsonValue::Kind::Bool;
                value.boolean = true;
                return Word("true");
            case 'f':
                value.kind = JsonValue::Kind::Bool;
                // The boolean is left as JsonValue starts out, as is the kind for null below, so
                // Value must be given a fresh JsonValue.
                return Word("false");
            case 'n':
                return Word("null");
            default:
                return Number(value);
        }
    }

    bool AtEnd() {
        SkipSpace();
        return at == text.size();
    }

  private:
    void SkipSpace() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    bool Take(char ch) {
        SkipSpace();
        if (at < text.size() && text[at] == ch) {
            ++at;
            return true;
        }
        return false;
    }

    bool Word(std::string_view word) {
        // Near the end of the text substr gives a shorter piece, which then differs from the word,
        // so nothing is read past the end.
        if (text.substr(at, word.size()) != word) {
            return false;
        }
        at += word.size();
        return true;
    }

    bool Number(JsonValue& value) {
        value.kind = JsonValue::Kind::Number;
        const char* begin = text.data() + at;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value.number);
        // from_chars also reads "inf" and "nan", which are no JSON numbers.
        if (error != std::errc() || end == begin || !std::isfinite(value.number)) {
            return false;
        }
        at += static_cast<std::size_t>(end - begin);
        return true;
    }

    // Strings as this program writes them: escapes of " and \ only are needed, others refused.
    bool String(std::string& out) {
        ++at;
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\\') {
                if (!Escape(out)) {
                    return false;
                }
                continue;
            }
            out += text[at++];
        }
        // The loop stops at a quote or at the end of the text; in the second case Take finds
        // nothing and the unterminated string is refused.
        return Take('"');
    }

    // \" and \\, and the \u00XX of a control character, which JsonString writes.
    bool Escape(std::string& out) {
        if (at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) {
            out += text[at + 1];
            at += 2;
            return true;
        }
        unsigned value = 0;
        if (text.substr(at, 4) != "\\u00" || at + 6 > text.size()) {
            return false;
        }
        const auto [end, error] =
            std::from_chars(text.data() + at + 4, text.data() + at + 6, value, 16);
        if (error != std::errc() || end != text.data() + at + 6 || value >= 0x20) {
            return false;
        }
        out += static_cast<char>(value);
        at += 6;
        return true;
    }

    bool Array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++at;
        // The empty array is settled before the loop, so that a comma must be followed by a value:
        // [1,] is refused.
        if (Take(']')) {
            return true;
        }
        do {
            value.items.emplace_back();
            // The reference to the last item stays valid during the call, which adds only to that
            // item's own contents.
            if (!Value(value.items.back(), depth + 1)) {
                return false;
            }
        } while (Take(','));
        return Take(']');
    }

    bool Object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++at;
        if (Take('}')) {
            return true;
        }
        do {
            SkipSpace();
            std::string key;
            if (at >= text.size() || text[at] != '"' || !String(key) || !Take(':')) {
                return false;
            }
            // A repeated key is kept as a further member; Find then answers the first.
            value.members.emplace_back(std::move(key), JsonValue{});
            if (!Value(value.members.back().second, depth + 1)) {
                return false;
            }
        } while (Take(','));
        return Take('}');
    }

    std::string_view text;
    std::size_t at = 0;
    std::size_t valuesLeft;
};

}  // namespace

const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& [name, member] : members) {
        if (name == key) {
            return &member;
        }
    }
    return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::size_t maxValues) {
    Reader reader(text, maxValues);
    JsonValue value;
    // Anything but white space after the value, as in "{} x", refuses the whole text.
    if (!reader.Value(value, 0) || !reader.AtEnd()) {
        return std::nullopt;
    }
    return value;
}

// Arrays must agree in order, objects in any order. Numbers are compared exactly, without
// tolerance.
bool SameJson(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.number != b.number || a.text != b.text ||
        a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.items.size(); ++k) {
        if (!SameJson(a.items[k], b.items[k])) {
            return false;
        }
    }
    const auto within = [](const JsonValue& some, const JsonValue& all) {
        for (const auto& [key, member] : some.members) {
            const JsonValue* other = all.Find(key);
            if (other == nullptr || !SameJson(member, *other)) {
                return false;
            }
        }
        return true;
    };
    // Equal sizes and one direction are not enough when a key is repeated: {"x":1,"x":1} lies
    // within {"x":1,"y":2}, and only the reverse check finds that y is absent.
    return within(a, b) && within(b, a);
}

/*
 * Makes arbitrary bytes fit for a one-line message. Printable steps through the input one UTF-8
 * character at a time: C escapes are tried first, then bytes that form no character or encode a
 * control come out as \xHH, and the rest is copied unchanged.
 */
#include "research/Printable.h"

#include <algorithm>

namespace {

unsigned char Byte(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// The length of the UTF-8 character starting at `at`, or 0 when the byte there starts none.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const unsigned char lead = Byte(text, at);
    // 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could start overlong forms only, and
    // leads above 0xf4 would pass U+10FFFF, so these give 0.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xc2 && lead <= 0xdf ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = at + 1; i < at + length; ++i) {
        if (Byte(text, i) < 0x80 || Byte(text, i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

// The C0 controls, DEL, and U+0080 to U+009F, of which a terminal reads U+009B as the start of a
// sequence.
bool IsControl(std::string_view text, std::size_t at, std::size_t length) {
    const unsigned char lead = Byte(text, at);
    return lead < 0x20 || lead == 0x7f ||
           (length == 2 && lead == 0xc2 && Byte(text, at + 1) < 0xa0);
}

const char* CEscape(unsigned char byte) {
    switch (byte) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

}  // namespace

std::string Printable(std::string_view text) {
    constexpr const char* Digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharacterLength(text, i);
        // Tried before the control test, because \n, \t and \r lie below 0x20 and would otherwise
        // come out as \x0a, \x09 and \x0d.
        if (const char* escape = CEscape(Byte(text, i))) {
            out += escape;
            ++i;
        } else if (length == 0 || IsControl(text, i, length)) {
            // A byte that starts no character counts as one, so that the scan advances and resumes
            // at the next byte. U+009B, two bytes long, gives \xc2\x9b.
            for (const std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i) {
                out += "\\x";
                out += Digits[Byte(text, i) >> 4];
                out += Digits[Byte(text, i) & 0xf];
            }
        } else {
            out += text.substr(i, length);
            i += length;
        }
    }
    return out;
}

std::string Quoted(std::string_view text) {
    return "« " + Printable(text) + " »";
}

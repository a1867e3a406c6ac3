/*
 * Builds an SVG document in one growing string. The constructor opens the root element, each
 * drawing call appends an element, and Finish closes the root and gives the string away, so it
 * must come last and only once. Text escapes its content, but names, attributes and the font are
 * written raw: a caller putting free text there must pass it through XmlEscaped first.
 */
#include "research/SvgWriter.h"

#include <array>
#include <cassert>
#include <charconv>
#include <limits>

namespace {

constexpr int MaxDecimals = 12;

}  // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Bytes of multi-byte UTF-8 characters match no case and pass unchanged. So does the
            // apostrophe, so an escaped attribute value must stand between double quotes.
            default:
                out += ch;
        }
    }
    return out;
}

std::string FixedNumber(double value, int decimals) {
    // The sign, every digit of the largest double, the point and the decimals.
    std::array<char, 3 + std::numeric_limits<double>::max_exponent10 + MaxDecimals + 1> text{};
    // Capping the decimals keeps the longest finite value within the buffer: a request for 20
    // writes 12. std::to_chars adds no terminating null, so the string is cut at result.ptr.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, std::min(decimals, MaxDecimals));
    assert(result.ec == std::errc());
    return result.ec == std::errc() ? std::string(text.data(), result.ptr) : std::string("?");
}

std::string SvgNumber(double value) {
    return FixedNumber(value, 2);
}

SvgWriter::SvgWriter(double width, double height, const std::string& font) {
    svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + SvgNumber(width) +
           "\" height=\"" + SvgNumber(height) + "\" viewBox=\"0 0 " + SvgNumber(width) + " " +
           SvgNumber(height) + "\" font-family=\"" + font + "\">\n";
}

void SvgWriter::Element(const std::string& name, const std::string& attributes) {
    svg += "<" + name + " " + attributes + "/>\n";
}

void SvgWriter::Line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    Element("line", "x1=\"" + SvgNumber(x1) + "\" y1=\"" + SvgNumber(y1) + "\" x2=\"" +
                        SvgNumber(x2) + "\" y2=\"" + SvgNumber(y2) + "\" " + attributes);
}

void SvgWriter::Rect(double x, double y, double width, double height,
                     const std::string& attributes) {
    Element("rect", "x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" width=\"" +
                        SvgNumber(width) + "\" height=\"" + SvgNumber(height) + "\" " + attributes);
}

void SvgWriter::Text(double x, double y, const std::string& text, const std::string& attributes) {
    svg += "<text x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" " + attributes + ">" +
           XmlEscaped(text) + "</text>\n";
}

std::string SvgWriter::Finish() {
    svg += "</svg>\n";
    // A member is not moved implicitly on return; without std::move the whole document would be
    // copied.
    return std::move(svg);
}

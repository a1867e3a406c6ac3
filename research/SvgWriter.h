#pragma once

#include <string>

// A plain SVG document written element by element, one a line, coordinates with two decimals
// whatever the locale.
class SvgWriter {
  public:
    SvgWriter(double width, double height, const std::string& font);

    // <name ATTRIBUTES/>, the attributes written as given.
    void Element(const std::string& name, const std::string& attributes);
    void Line(double x1, double y1, double x2, double y2, const std::string& attributes);
    void Rect(double x, double y, double width, double height, const std::string& attributes);
    // text at (x, y), its &, < and > escaped.
    void Text(double x, double y, const std::string& text, const std::string& attributes);

    // The document, closed.
    std::string Finish();

  private:
    std::string svg;
};

// A coordinate: fixed notation, two decimals, "." as the decimal point; any finite value.
std::string SvgNumber(double value);

// text as XML character data or an attribute's value: &, <, > and " as entities.
std::string XmlEscaped(const std::string& text);

// value in fixed notation with decimals decimals (at most 12), "." as the decimal point; any
// finite value.
std::string FixedNumber(double value, int decimals);

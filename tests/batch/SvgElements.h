#pragma once

// The elements of an SVG document as an XML parser reads them, for the plot tests.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svg_test {

// One element of an SVG document: its name, attributes and text.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;

    std::string Attribute(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? std::string() : found->second;
    }
    double Number(const std::string& attribute) const {
        const std::string value = Attribute(attribute);
        return value.empty() ? std::nan("") : std::stod(value);
    }
};

inline std::string Text(const xmlChar* text) {
    return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

inline void Collect(xmlNode* node, std::vector<Element>& elements) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        Element element;
        element.name = Text(node->name);
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
            element.attributes[Text(attribute->name)] = Text(value);
            xmlFree(value);
        }
        xmlChar* content = xmlNodeGetContent(node);
        element.text = Text(content);
        xmlFree(content);
        elements.push_back(element);
        Collect(node->children, elements);
    }
}

// The elements of an SVG document in document order, read by an XML parser; none when the
// document is not well-formed.
inline std::optional<std::vector<Element>> Elements(const std::string& svg) {
    xmlDoc* document = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "plot.svg", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        return std::nullopt;
    }
    std::vector<Element> elements;
    Collect(xmlDocGetRootElement(document), elements);
    xmlFreeDoc(document);
    return elements;
}

inline std::vector<Element> Named(const std::vector<Element>& elements, const std::string& name) {
    std::vector<Element> named;
    std::copy_if(elements.begin(), elements.end(), std::back_inserter(named),
                 [&name](const Element& e) { return e.name == name; });
    return named;
}

// The labels of the vertical axis: the texts right-aligned left of the plot.
inline std::vector<std::string> TickLabels(const std::vector<Element>& elements) {
    std::vector<std::string> labels;
    for (const Element& text : Named(elements, "text")) {
        if (text.Attribute("text-anchor") == "end") {
            labels.push_back(text.text);
        }
    }
    return labels;
}

}  // namespace svg_test

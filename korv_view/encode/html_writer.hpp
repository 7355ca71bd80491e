#pragma once

// A streaming HTML writer (internal to korv_view), in the manner of
// XmlWriter: elements are scopes, so a page is balanced by construction, and
// every text and attribute value is escaped here (as XML escapes them, which
// HTML reads the same way). What it writes is also well-formed XML: empty
// elements close themselves ("<img .../>", "<rect .../>") and every other
// element has its end tag, so tests can read a page with an XML parser.
//
// Line breaks go only after blocks, never between a table's cells, so that
// the page's DOM holds no text nodes of white space beyond one per block.

#include "xml_writer.hpp"

#include <ostream>
#include <string_view>
#include <utility>

namespace korv_view::detail {

using HtmlAttribute = XmlAttribute;
using HtmlAttributes = XmlAttributes;

class HtmlWriter {
public:
    explicit HtmlWriter(std::ostream& out) noexcept : out_(out) {}

    // <!DOCTYPE html>
    void doctype();

    // <name attributes>body</name>; `body` writes the content.
    template <class Body>
    void element(std::string_view name, HtmlAttributes attributes, Body&& body) {
        start(name, attributes);
        std::forward<Body>(body)();
        end(name);
    }

    // The same, then a line break: for blocks (sections, tables, rows of the head).
    template <class Body>
    void block(std::string_view name, HtmlAttributes attributes, Body&& body) {
        element(name, attributes, std::forward<Body>(body));
        out_ << '\n';
    }

    // <name attributes>text</name>
    void text_element(std::string_view name, HtmlAttributes attributes, std::string_view text);

    // <name attributes/>: HTML's void elements (meta, img) and SVG's empty shapes.
    void empty_element(std::string_view name, HtmlAttributes attributes);

    void text(std::string_view text);

    // Content written as it is: only the page's own constant parts (its style
    // sheet and script), never text from a profile.
    void trusted(std::string_view markup);

private:
    void start(std::string_view name, HtmlAttributes attributes);
    void end(std::string_view name);

    std::ostream& out_;
};

}  // namespace korv_view::detail

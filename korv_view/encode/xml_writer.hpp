#pragma once

// A streaming XML text writer (internal to korv_view). Elements are written as
// scopes, so every document it writes is balanced by construction, and every
// string it is handed is escaped here: the five entities where XML needs them,
// and bytes that are not valid UTF-8 or characters XML 1.0 does not allow
// written as U+FFFD. Names of elements and attributes are the caller's
// literals and are written as they are.

#include <initializer_list>
#include <ostream>
#include <string_view>
#include <utility>
#include <variant>

namespace korv_view::detail {

// Writes `text` as XML character data.
void write_xml_text(std::ostream& out, std::string_view text);

// Writes `text` as the content of a double-quoted attribute value. Tab, line
// feed and carriage return are written as character references, which an XML
// parser keeps (it would turn the raw characters into spaces).
void write_xml_attribute_value(std::ostream& out, std::string_view text);

// A coordinate or length: at most two decimals, no trailing zeros ("12.5",
// "3", "-0.25"). A value that is not finite is written as 0, so no document
// holds "nan" or "inf".
void write_xml_number(std::ostream& out, double value);

struct XmlAttribute {
    XmlAttribute(std::string_view attribute_name, std::string_view text) : name(attribute_name), value(text) {}
    XmlAttribute(std::string_view attribute_name, const char* text) : name(attribute_name), value(std::string_view(text)) {}
    XmlAttribute(std::string_view attribute_name, double number) : name(attribute_name), value(number) {}

    std::string_view name;
    std::variant<std::string_view, double> value;
};

using XmlAttributes = std::initializer_list<XmlAttribute>;

// Writes each attribute as ` name="value"`, escaped.
void write_xml_attributes(std::ostream& out, XmlAttributes attributes);

class XmlWriter {
public:
    explicit XmlWriter(std::ostream& out) noexcept : out_(out) {}

    // <?xml version="1.0" encoding="UTF-8"?>
    void declaration();

    // <name attributes/>
    void element(std::string_view name, XmlAttributes attributes);

    // <name attributes>body</name>; `body` writes the content through this writer.
    template <class Body>
    void element(std::string_view name, XmlAttributes attributes, Body&& body) {
        start(name, attributes);
        std::forward<Body>(body)();
        end(name);
    }

    // <name attributes>text</name>
    void text_element(std::string_view name, XmlAttributes attributes, std::string_view text);

    void text(std::string_view text);

private:
    void start(std::string_view name, XmlAttributes attributes);
    void end(std::string_view name);

    std::ostream& out_;
};

}  // namespace korv_view::detail

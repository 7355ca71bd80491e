/*
 * Streams XML to an ostream, escaping text and attribute values on the way. write_escaped splits
 * the input into well-formed UTF-8 runs and ill-formed pieces; write_run copies a run and asks
 * replacement about each position, with Context deciding which characters need a reference.
 * Numbers take a separate path through write_xml_number. XmlWriter adds the tags around these
 * functions and keeps no record of open elements, so start and end must be called in pairs, as the
 * element template does.
 */
#include "xml_writer.hpp"

#include <korv_analysis/utf8.hpp>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace korv_view::detail {
namespace {

using korv_analysis::for_each_utf8_run;
using korv_analysis::replacement_character;

// Quotes, tabs and line feeds are escaped in attribute values only; in character data they stay
// raw.
enum class Context { Text, Attribute };

// What stands for the character at the start of `run` (well-formed UTF-8),
// and how many bytes it takes; an empty replacement means "as it is".
struct Replacement {
    std::string_view text;
    // Counts only when `text` is not empty; write_run moves on by a single byte otherwise.
    std::size_t length = 1;
};

Replacement replacement(std::string_view run, Context context) {
    const auto byte = static_cast<unsigned char>(run.front());
    const bool attribute = context == Context::Attribute;
    switch (byte) {
        case '&': return {"&amp;"};
        case '<': return {"&lt;"};
        // Escaped in both contexts, since character data may not contain the sequence "]]>".
        case '>': return {"&gt;"};
        case '"': return {attribute ? "&quot;" : ""};
        case '\t': return {attribute ? "&#9;" : ""};
        case '\n': return {attribute ? "&#10;" : ""};
        case '\r': return {"&#13;"};  // a parser turns a raw one into a line feed
        default: break;
    }
    if (byte < 0x20) {
        return {replacement_character};  // C0 controls other than the three above
    }
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
    if (byte == 0xEF && run.size() >= 3 && static_cast<unsigned char>(run[1]) == 0xBF &&
        static_cast<unsigned char>(run[2]) >= 0xBE) {
        // Taking all three bytes gives one U+FFFD; the default length of 1 would leave the two
        // continuation bytes to be written raw.
        return {replacement_character, 3};
    }
    return {};
}

// Gathers unchanged bytes and writes them in one go when a replacement interrupts them. For "a<b"
// it writes "a" and "&lt;" at i = 1, sets `plain` to 2, and writes "b" after the loop.
void write_run(std::ostream& out, std::string_view run, Context context) {
    std::size_t plain = 0;  // start of the bytes not yet written
    std::size_t i = 0;
    while (i < run.size()) {
        const Replacement r = replacement(run.substr(i), context);
        if (r.text.empty()) {
            // Stepping by one byte is enough inside multi-byte characters, because continuation
            // bytes match none of the cases and stay part of the plain stretch.
            ++i;
            continue;
        }
        out.write(run.data() + plain, static_cast<std::streamsize>(i - plain));
        out.write(r.text.data(), static_cast<std::streamsize>(r.text.size()));
        i += r.length;
        plain = i;
    }
    out.write(run.data() + plain, static_cast<std::streamsize>(run.size() - plain));
}

void write_escaped(std::ostream& out, std::string_view text, Context context) {
    for_each_utf8_run(
        text, [&](std::string_view run) { write_run(out, run, context); },
        [&] { out.write(replacement_character.data(), static_cast<std::streamsize>(replacement_character.size())); });
}

}  // namespace

void write_xml_text(std::ostream& out, std::string_view text) { write_escaped(out, text, Context::Text); }

void write_xml_attribute_value(std::ostream& out, std::string_view text) {
    write_escaped(out, text, Context::Attribute);
}

void write_xml_number(std::ostream& out, double value) {
    if (!std::isfinite(value)) {
        value = 0;
    }
    char digits[400];  // fixed notation of the largest double with two decimals fits
    // The largest double has 309 digits before the point, so sign, point and two decimals bring it
    // to 313 characters, within the buffer.
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    // There is always a decimal point, so the loop cannot reach zeros of the whole part: "100.00"
    // becomes "100." and then "100".
    while (text.ends_with('0')) {
        text.remove_suffix(1);
    }
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    // Small negative values round to "-0.00", which the trimming above turns into "-0".
    if (text == "-0") {
        text = "0";
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void XmlWriter::declaration() { out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void XmlWriter::element(std::string_view name, XmlAttributes attributes) {
    out_ << '<' << name;
    write_xml_attributes(out_, attributes);
    out_ << "/>\n";
}

void XmlWriter::text_element(std::string_view name, XmlAttributes attributes, std::string_view text) {
    out_ << '<' << name;
    write_xml_attributes(out_, attributes);
    out_ << '>';
    // No line break goes between the tags and the text, because it would become part of the
    // content.
    write_xml_text(out_, text);
    out_ << "</" << name << ">\n";
}

void XmlWriter::text(std::string_view text) { write_xml_text(out_, text); }

void XmlWriter::start(std::string_view name, XmlAttributes attributes) {
    out_ << '<' << name;
    write_xml_attributes(out_, attributes);
    // This line feed belongs to the element's content, so text written first in the body is read
    // back with it in front.
    out_ << ">\n";
}

void XmlWriter::end(std::string_view name) { out_ << "</" << name << ">\n"; }

void write_xml_attributes(std::ostream& out, XmlAttributes attributes) {
    for (const XmlAttribute& attribute : attributes) {
        out << ' ' << attribute.name << "=\"";
        if (const auto* text = std::get_if<std::string_view>(&attribute.value)) {
            write_xml_attribute_value(out, *text);
        } else {
            // The variant holds either a string_view or a double, so this std::get cannot throw
            // for a value that failed the test above.
            write_xml_number(out, std::get<double>(attribute.value));
        }
        out << '"';
    }
}

}  // namespace korv_view::detail

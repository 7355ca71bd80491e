/*
 * Streams tags straight to the output and leaves the escaping of texts and attribute values to the
 * shared XML functions.
 */
#include "html_writer.hpp"

#include <string_view>

namespace korv_view::detail {

void HtmlWriter::doctype() { out_ << "<!DOCTYPE html>\n"; }

void HtmlWriter::text_element(std::string_view name, HtmlAttributes attributes, std::string_view text) {
    start(name, attributes);
    write_xml_text(out_, text);
    end(name);
}

// Closes itself, so no end() may follow.
void HtmlWriter::empty_element(std::string_view name, HtmlAttributes attributes) {
    out_ << '<' << name;
    write_xml_attributes(out_, attributes);
    out_ << "/>";
}

void HtmlWriter::text(std::string_view text) { write_xml_text(out_, text); }

// Nothing is escaped here, so any markup characters take effect in the page.
void HtmlWriter::trusted(std::string_view markup) { out_.write(markup.data(), static_cast<std::streamsize>(markup.size())); }

// Each call needs a matching end(), which element() makes only if its body returns without
// throwing.
void HtmlWriter::start(std::string_view name, HtmlAttributes attributes) {
    out_ << '<' << name;
    write_xml_attributes(out_, attributes);
    out_ << '>';
}

void HtmlWriter::end(std::string_view name) { out_ << "</" << name << '>'; }

}  // namespace korv_view::detail

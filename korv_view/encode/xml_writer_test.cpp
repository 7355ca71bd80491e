/*
 * Checks the XML writer by what a parser sees and its numbers by their exact text. Each escape
 * case is written as an attribute value, as a text element and as loose text in one document,
 * which pugixml then parses; all three must read back as the same expected string. The number
 * cases call write_xml_number directly.
 */
#include "xml_writer.hpp"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

namespace korv_view::detail {
namespace {

// Replacement character, as the parser hands it back.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

struct EscapeCase {
    std::string_view name;
    std::string_view written;
    std::string expected;  // what a parser reads back
};

// The control-character case gives its length of 7 because the view would otherwise end at the
// NUL. In the last case FF, the C3 that "(" cuts short and the unfinished E2 82 give one
// replacement each, and "(" itself survives.
const EscapeCase escape_cases[] = {
    {"plain text", "tensor 12 home", "tensor 12 home"},
    {"the five XML specials", "a<b>c&d\"e'f", "a<b>c&d\"e'f"},
    {"markup that would end a section", "]]></title><script>", "]]></title><script>"},
    {"tab, line feed and carriage return kept", "a\tb\nc\rd", "a\tb\nc\rd"},
    {"other C0 controls", std::string_view("a\x01" "b\x1F" "c\0d", 7), "a" + std::string(fffd) + "b" + std::string(fffd) + "c" + std::string(fffd) + "d"},
    {"U+FFFE and U+FFFF", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x" + std::string(fffd) + "y" + std::string(fffd) + "z"},
    {"U+FFFD and U+FFFC kept", "\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},
    {"delete and multi-byte text kept", "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"invalid UTF-8, one replacement per maximal subpart", "a\xFF\xC3(\xE2\x82", "a" + std::string(fffd) + std::string(fffd) + "(" + std::string(fffd)},
};

TEST(XmlWriterTest, TextAndAttributesReadBackAsWrittenOrRepaired) {
    for (const EscapeCase& c : escape_cases) {
        std::ostringstream out;
        XmlWriter xml(out);
        xml.declaration();
        xml.element("doc", {{"value", c.written}}, [&] {
            xml.text_element("t", {}, c.written);
            xml.text(c.written);
        });
        pugi::xml_document document;
        // load_string stops at the first NUL, so it sees the whole document only because the
        // writer has replaced the NUL in the control-character case.
        const pugi::xml_parse_result parsed = document.load_string(out.str().c_str());
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.description() << "\n" << out.str();
        const pugi::xml_node root = document.child("doc");
        EXPECT_EQ(std::string(root.attribute("value").value()), c.expected) << c.name;
        EXPECT_EQ(std::string(root.child("t").text().get()), c.expected) << c.name;
        // The loose text follows </t>, after which text_element writes a line feed, so the last
        // text node starts with one.
        EXPECT_EQ(std::string(root.last_child().value()), "\n" + c.expected) << c.name;
    }
}

TEST(XmlWriterTest, NumbersHaveAtMostTwoDecimalsAndAreAlwaysFinite) {
    struct Case {
        double value;
        std::string_view expected;
    };
    // 0.125 is exact in binary, a true tie, and rounds to the even digit: 0.12. -0.001 rounds to
    // "-0.00" and must lose its sign as well. The zeros of 1e20 belong to the whole part and must
    // survive the trimming.
    const Case cases[] = {
        {0.0, "0"},
        {12.0, "12"},
        {12.5, "12.5"},
        {0.125, "0.12"},
        {-0.001, "0"},
        {-3.256, "-3.26"},
        {1e20, "100000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        write_xml_number(out, c.value);
        EXPECT_EQ(out.str(), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace korv_view::detail

/*
 * Checks how text is split into valid runs and ill-formed subparts by rebuilding it from the two
 * callbacks of for_each_utf8_run. Because both append to one string, a missing, repeated or
 * misplaced callback changes the result.
 */
#include <korv_analysis/utf8.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korv_analysis {
namespace {

// Valid runs as they are, each ill-formed subpart as "<?>".
std::string repaired(std::string_view text) {
    std::string out;
    for_each_utf8_run(text, [&](std::string_view run) { out += run; }, [&] { out += "<?>"; });
    return out;
}

// An ill-formed subpart runs as far as the bytes could still begin a valid character. E2 82 at the
// end is one such start, hence one mark, whereas A0 cannot follow ED, so ED A0 80 gives three.
TEST(Utf8Test, KeepsWellFormedTextAndReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    // The literal before "b" is split because a hex escape would otherwise take the b as one more
    // digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii with controls", "a\tb\x01\x7F", "a\tb\x01\x7F"},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"largest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation bytes", "a\x80\xBF" "b", "a<?><?>b"},
        {"overlong lead bytes", "\xC0\xAF\xC1\xBF", "<?><?><?><?>"},
        {"overlong three-byte form", "\xE0\x80\xAF", "<?><?><?>"},
        {"surrogate", "\xED\xA0\x80", "<?><?><?>"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "<?><?><?><?>"},
        {"bytes never used", "\xF5\xFE\xFF", "<?><?><?>"},
        {"truncated at the end", "ok\xE2\x82", "ok<?>"},
        {"truncated before ascii", "\xF0\x9F\x98z", "<?>z"},
        {"truncated before a lead byte", "\xE2\x82\xC3\xA9", "<?>\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repaired(c.text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korv_analysis

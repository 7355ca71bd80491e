/*
 * Tests the text helpers and the table layout on exact strings. Tables drive terminal_text and
 * truncated_text case by case, while the TextTable tests write into a string, split it with
 * lines_of and compare whole lines, so padding, alignment and trimmed line ends are all checked.
 * Multi-byte characters recur in the input because widths count code points and not bytes.
 */
#include <korv_view/encode/text_table.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korv_view::detail::text_table_test {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each newline ends a line and is dropped. When the loop stops, `start` sits just past the
    // last newline, so it equals text.size() only if no unfinished line follows.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends in a newline";
    return lines;
}

TEST(TextTableTest, MakesTextSafeForATerminal) {
    struct Case {
        std::string_view name;
        std::string_view raw;
        std::string expected;
    };
    // Only the ESC byte of ESC [2J is replaced and its printable rest stays. In the last case FF
    // gives one replacement and the cut-off sequence E2 82 gives one for both its bytes.
    const Case cases[] = {
        {"plain and multi-byte text stays", "gemm \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "gemm \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"line breaks, tabs and escapes", "a\nb\tc\x1B[2J\x7F",
         "a" + std::string(fffd) + "b" + std::string(fffd) + "c" + std::string(fffd) + "[2J" + std::string(fffd)},
        {"C1 controls, but not U+00A0", "\xC2\x85\xC2\x9B\xC2\xA0", std::string(fffd) + std::string(fffd) + "\xC2\xA0"},
        {"ill-formed bytes", "x\xFF\xE2\x82y", "x" + std::string(fffd) + std::string(fffd) + "y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_text(c.raw), c.expected) << c.name;
    }
}

TEST(TextTableTest, CutsTextInItsMiddleAtCodePoints) {
    struct Case {
        std::string_view text;
        std::size_t width;
        std::string_view expected;
    };
    // At width 2, kept is 1 and tail 0, so the ellipsis comes last. At width 24, kept is 23, split
    // into 16 from the start and 7 from the end, which retains the differing "lock-3)" and
    // "lock-4)". The literal is split before "f" because a hex escape would otherwise take that
    // letter as another digit.
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdef", 5, "abc\xE2\x80\xA6" "f"},
        {"abcdef", 2, "a\xE2\x80\xA6"},
        {"abcdef", 1, "\xE2\x80\xA6"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 4, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3, "\xC3\xA9\xE2\x82\xAC\xE2\x80\xA6"},
        {"x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 4, "x\xC3\xA9\xE2\x80\xA6z"},
        // Two names alike but for their ends stay apart.
        {"sync before exchange for gemm_f16 (inner-block-3)", 24, "sync before exch\xE2\x80\xA6lock-3)"},
        {"sync before exchange for gemm_f16 (inner-block-4)", 24, "sync before exch\xE2\x80\xA6lock-4)"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        const std::string cut = truncated_text(c.text, c.width);
        EXPECT_EQ(cut, c.expected) << c.text << " to " << c.width;
        EXPECT_LE(text_width(cut), c.width);
    }
}

TEST(TextTableTest, AlignsColumnsAndNarrowsTheTextColumnToFit) {
    TextTable table({{"name", Align::Left}, {"cycles", Align::Right}});
    // This name has 3 code points in 5 bytes; padding counted in bytes would shift the number two
    // places left.
    table.add_row({"\xC3\xA9t\xC3\xA9", "7"});
    table.add_row({"a much longer name", "123456789"});

    std::string wide;
    // The columns need 18 + 2 + 9 = 29, well below 100, so nothing is cut even though column 0 may
    // be narrowed.
    table.write(wide, 100, 0);
    EXPECT_THAT(lines_of(wide), ElementsAre("name                   cycles",
                                            "\xC3\xA9t\xC3\xA9"
                                            "                         7",
                                            "a much longer name  123456789"));

    std::string narrow;
    // The excess of 9 comes off the first column, leaving 9: six code points, the ellipsis and two
    // from the end.
    table.write(narrow, 20, 0);
    EXPECT_THAT(lines_of(narrow), ElementsAre("name          cycles", "\xC3\xA9t\xC3\xA9"
                                              "                7",
                                              "a much\xE2\x80\xA6" "me  123456789"));
    // The text column keeps its header's width even when the line stays too long.
    std::string narrowest;
    // The excess is 24 but the column can give only 14 before it reaches the 4 of "name", so lines
    // stay up to 15 wide.
    table.write(narrowest, 5, 0);
    EXPECT_THAT(lines_of(narrowest), ElementsAre("name     cycles", "\xC3\xA9t\xC3\xA9           7",
                                                 "a \xE2\x80\xA6" "e  123456789"));
}

TEST(TextTableTest, LeavesNoTrailingSpaces) {
    TextTable table({{"n", Align::Right}, {"note", Align::Left}});
    // The empty last cell is padded to the 4 of "note" and follows a separator; all six spaces
    // must go, while the space that right-aligns "1" stays.
    table.add_row({"1", ""});
    table.add_row({"22", "x"});
    std::string out;
    // The empty optional means that no column may be narrowed.
    table.write(out, 100, {});
    EXPECT_THAT(lines_of(out), ElementsAre(" n  note", " 1", "22  x"));
}

}  // namespace
}  // namespace korv_view::detail::text_table_test

/*
 * Pins down the command line's number parsing and the picking of numbers out of a sorted list. The
 * parser tests compare both the parsed ranges and the exact error texts, so rewording a message in
 * the parser means changing the table here as well. The selection tests build their ranges
 * directly, without the parser, and check order, duplicates and the stop at a missing number. The
 * tests share nothing but the two field limits.
 */
#include "number_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korv_cli {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Held in 64 bits, as `largest` is, although each limit is that of a narrower field.
constexpr std::uint64_t max16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();

// A single number N comes back as the range {N, N}. The last entry equals `largest` and must be
// accepted, as the limit is inclusive.
TEST(NumberListTest, ParsesNumbersAndRanges) {
    const auto list = parse_number_list("0-15,64,1000-1003,4294967295", max32, "physical tile number");
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_THAT(*list, ElementsAre(NumberRange{0, 15}, NumberRange{64, 64}, NumberRange{1000, 1003},
                                   NumberRange{max32, max32}));
}

TEST(NumberListTest, RejectsWhatIsNotAListWithinItsField) {
    struct Case {
        std::string text;
        std::uint64_t largest;
        std::string error;
    };
    // An error quotes the whole argument and then the part at fault, unless the two are the same
    // text. The 23-digit number fits no 64-bit integer, yet must be reported as too large and not
    // as malformed. A range splits at its first dash: "-1" has an empty first number, and "1-2-3"
    // has "2-3" as its second.
    const std::vector<Case> cases{
        {"65536", max16, "'65536' is past the largest logical tile number, 65535"},
        {"0-65536", max16, "'0-65536': 65536 is past the largest logical tile number, 65535"},
        {"4294967296", max32, "'4294967296' is past the largest logical tile number, 4294967295"},
        {"99999999999999999999999", max32,
         "'99999999999999999999999' is past the largest logical tile number, 4294967295"},
        {"5-3", max32, "'5-3': the range 5-3 runs backwards"},
        {"", max32, "'' is not a logical tile number"},
        {"1,,2", max32, "'1,,2': '' is not a logical tile number"},
        {"1,", max32, "'1,': '' is not a logical tile number"},
        {"-1", max32, "'-1': '' is not a logical tile number"},
        {"+1", max32, "'+1' is not a logical tile number"},
        {"0x10", max32, "'0x10' is not a logical tile number"},
        {"1 ,2", max32, "'1 ,2': '1 ' is not a logical tile number"},
        {"1-2-3", max32, "'1-2-3': '2-3' is not a logical tile number"},
    };
    for (const Case& c : cases) {
        const auto list = parse_number_list(c.text, c.largest, "logical tile number");
        ASSERT_FALSE(list.has_value()) << c.text;
        EXPECT_EQ(list.error(), c.error) << c.text;
    }
}

TEST(NumberListTest, ParsesPhaseRanges) {
    EXPECT_EQ(parse_phase_range("3-7"), (std::pair<std::uint32_t, std::uint32_t>{3, 7}));
    EXPECT_EQ(parse_phase_range("5"), (std::pair<std::uint32_t, std::uint32_t>{5, 5}));
    EXPECT_EQ(parse_phase_range("0-4294967295"), (std::pair<std::uint32_t, std::uint32_t>{0, 4294967295U}));
    EXPECT_EQ(parse_phase_range("7-3").error(), "'7-3': the first phase lies past the last");
    EXPECT_EQ(parse_phase_range("0-4294967296").error(),
              "'0-4294967296': 4294967296 is past the largest phase number, 4294967295");
    EXPECT_EQ(parse_phase_range("3-").error(), "'3-': '' is not a phase number");
}

TEST(NumberListTest, SelectsEachHeldNumberOnceInTheOrderNamed) {
    const std::vector<std::uint64_t> available{0, 1, 2, 3, 7, 9};
    // The ranges {0, 2} and {1, 3} overlap in 1 and 2, so the third range adds just 3. The 7 stays
    // in front because it is named first.
    const std::vector<NumberRange> ranges{{7, 7}, {0, 2}, {1, 3}, {9, 9}};
    EXPECT_THAT(select_numbers(ranges, available), ElementsAre(7, 0, 1, 2, 3, 9));
}

TEST(NumberListTest, StopsAtTheFirstNumberNotHeldWithoutExpandingTheRest) {
    const std::vector<std::uint64_t> available{0, 1, 2, 3};
    // A range as wide as 32 bits ends at its first missing number, 4.
    EXPECT_THAT(select_numbers(std::vector<NumberRange>{{2, 2}, {0, max32}, {0, 0}}, available),
                ElementsAre(2, 0, 1, 3, 4));
    EXPECT_THAT(select_numbers(std::vector<NumberRange>{{max32, max32}}, available), ElementsAre(max32));
    EXPECT_THAT(select_numbers(std::vector<NumberRange>{{1, 1}}, std::vector<std::uint64_t>{}), ElementsAre(1));
    // The range ends exactly at the last number held, so no missing number is appended after it.
    const std::vector<std::uint64_t> top{max32 - 1, max32};
    EXPECT_THAT(select_numbers(std::vector<NumberRange>{{max32 - 1, max32}}, top), ElementsAreArray(top));
}

}  // namespace
}  // namespace korv_cli

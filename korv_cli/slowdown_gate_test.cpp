/*
 * Pins the gate from parsing to wording: which limits are accepted and how they are normalised,
 * where the exact pass or fail boundary lies, and what text is printed. Tables of cases sit close
 * to the limits and at the ends of the 64-bit range, where rounding or wrapping would change an
 * answer. The wording tests build Percentage values directly, while the boundary test passes its
 * limits through the parser as text.
 */
#include "slowdown_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korv_cli {
namespace {

// Largest run length and largest `scaled` value; the cases use it to push the 128-bit products to
// their ends.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(SlowdownGateTest, ParsesDecimalPercentagesExactly) {
    struct Case {
        std::string text;
        Percentage expected;
        std::string normalised;
    };
    // Each pair is the scaled integer and its decimals: "2.50" loses its last zero and becomes 25
    // with 1 decimal, while ".25" is 25 with 2. The last two cases sit exactly on the bounds, 17
    // decimals and the largest 64-bit integer.
    const std::vector<Case> cases{
        {"2", {2, 0}, "2"},
        {"0.5", {5, 1}, "0.5"},
        {"2.50", {25, 1}, "2.5"},
        {".25", {25, 2}, "0.25"},
        {"12.", {12, 0}, "12"},
        {"0", {0, 0}, "0"},
        {"0.00000000000000001", {1, 17}, "0.00000000000000001"},
        {"18446744073709551615", {max64, 0}, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_percentage(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
        // Printing gives the normalised form, not the typed one: "12." comes back as "12" and
        // ".25" as "0.25".
        EXPECT_EQ(percentage_text(*parsed), c.normalised) << c.text;
    }
}

TEST(SlowdownGateTest, RejectsWhatIsNotADecimalPercentage) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string expected_decimal = "expected a decimal percentage such as 2 or 0.5";
    // The last three cases go one step past each bound. "1844674407370955161.6" is refused
    // although its value is small enough, because the digits are joined into one integer,
    // 18446744073709551616, one above the 64-bit maximum.
    const std::vector<Case> cases{
        {"", "'': " + expected_decimal},
        {".", "'.': " + expected_decimal},
        {"-1", "'-1': " + expected_decimal},
        {"+1", "'+1': " + expected_decimal},
        {"1e2", "'1e2': " + expected_decimal},
        {"1.2.3", "'1.2.3': " + expected_decimal},
        {" 2", "' 2': " + expected_decimal},
        {"2%", "'2%': " + expected_decimal},
        {"0.000000000000000001", "'0.000000000000000001': more than 17 decimals"},
        {"18446744073709551616", "'18446744073709551616': too large"},
        {"1844674407370955161.6", "'1844674407370955161.6': too large"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_percentage(c.text);
        // An assertion rather than an expectation, since reading the error of a successful parse
        // would be undefined.
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(SlowdownGateTest, FailsOnlyAboveTheAllowedGrowth) {
    struct Case {
        std::uint64_t before;
        std::uint64_t after;
        std::string limit;
        bool slower;
    };
    // For 300 -> 301 the growth side is 1 * 100 * 10^17 = 10^19. The limit ending in 3 gives 300 *
    // 33333333333333333 = 9999999999999999900, just below it, so the check fails; the limit ending
    // in 4 gives 10000000000000000200 and passes. Among the extremes, max64 / 2 is 2^63 - 1, which
    // grows by 2^63, one more than 100 % allows; starting one higher, the growth is one less than
    // allowed.
    const std::vector<Case> cases{
        {1000, 1020, "2", false},          // exactly 2 %: passes
        {1000, 1021, "2", true},
        {1000, 1020, "1.999", true},
        {1000, 1005, "0.5", false},
        {1000, 1006, "0.5", true},
        {1000, 900, "0", false},           // faster
        {1000, 1000, "0", false},
        {1000, 1001, "0", true},
        {0, 0, "2", false},                // nothing before: only growth fails
        {0, 1, "1000000", true},
        // One third of a percent is no finite decimal: 300 -> 301 grows by 0.333... %.
        {300, 301, "0.33333333333333333", true},
        {300, 301, "0.33333333333333334", false},
        // Extremes: the products pass 2^64 and must not wrap.
        {max64 / 2, max64, "100", true},
        {max64 / 2 + 1, max64, "100", false},
        {1, max64, "18446744073709551615", true},
        {max64 - 1, max64, "0.00000000000000001", false},  // growth 1 of ~1.8e19 allowed
        {1, 2, "0.00000000000000001", true},
    };
    for (const Case& c : cases) {
        const auto limit = parse_percentage(c.limit);
        // Stops the test before an unparsed limit is dereferenced.
        ASSERT_TRUE(limit.has_value()) << c.limit;
        EXPECT_EQ(slower_than_allowed(c.before, c.after, *limit), c.slower)
            << c.before << " -> " << c.after << " limit " << c.limit;
    }
}

TEST(SlowdownGateTest, SaysWhichWayTheCheckWent) {
    EXPECT_EQ(gate_verdict(1000, 1020, {2, 0}),
              "regression check passed: run length +2.000 % of before (1000 -> 1020), allowed +2 %");
    EXPECT_EQ(gate_verdict(1000, 1021, {2, 0}),
              "regression check FAILED: run length +2.100 % of before (1000 -> 1021), allowed +2 %");
    // The example board before and after its tile 903 computes 20 % slower.
    EXPECT_EQ(gate_verdict(3684416, 3688079, {2, 0}),
              "regression check passed: run length +0.099 % of before (3684416 -> 3688079), allowed +2 %");
    // The growth is 3663 of 3684416, about 0.09942 %. It lies between this limit and the next one,
    // 0.09, and three decimals already show the right side of both.
    EXPECT_EQ(gate_verdict(3684416, 3688079, {1, 1}),
              "regression check passed: run length +0.099 % of before (3684416 -> 3688079), allowed +0.1 %");
    EXPECT_EQ(gate_verdict(3684416, 3688079, {9, 2}),
              "regression check FAILED: run length +0.099 % of before (3684416 -> 3688079), allowed +0.09 %");
    // A shorter run carries a minus sign, and 1 / 3 is cut to three decimals whatever the limit.
    EXPECT_EQ(gate_verdict(3, 2, {5, 1}),
              "regression check passed: run length -33.333 % of before (3 -> 2), allowed +0.5 %");
    // No change has no sign, and a limit of 0 still allows it.
    EXPECT_EQ(gate_verdict(7, 7, {0, 0}),
              "regression check passed: run length 0.000 % of before (7 -> 7), allowed +0 %");
    EXPECT_EQ(gate_verdict(0, 5, {2, 0}), "regression check FAILED: run length 0 -> 5 (before is 0), allowed +2 %");
    // The growth times 100 no longer fits in 64 bits, so this fails if the quotient is ever taken
    // in the narrower type.
    EXPECT_EQ(gate_verdict(1, max64, {0, 0}),
              "regression check FAILED: run length +1844674407370955161400.000 % of before (1 -> "
              "18446744073709551615), allowed +0 %");
}

TEST(SlowdownGateTest, ShowsTheChangeToTheDecimalsThatSetItApartFromTheLimit) {
    struct Case {
        std::uint64_t before;
        std::uint64_t after;
        Percentage limit;
        std::string shown;
    };
    // For 1'019'999'999 the exact change is 1.9999999 %. Three to six decimals all round to 2, the
    // limit itself, so the figure grows to seven. For 300 -> 301 the seventeenth decimal still
    // equals the limit and the eighteenth sets it apart. The limit with 18 decimals is built by
    // hand, as the parser accepts at most 17: the change of about 5.4e-18 % exceeds 5e-18, and
    // seventeen decimals are the first that don't round it to zero.
    const std::vector<Case> cases{
        {3684416, 3688079, {2, 0}, "+0.099"},         // far from the limit: three decimals
        {3684416, 3688079, {994, 4}, "+0.09942"},     // +0.0994 would read as the limit it exceeds
        {3684416, 3688079, {9942, 5}, "+0.099"},      // 0.099419 is below this one, as three decimals show
        {3684416, 3688079, {995, 4}, "+0.099"},       // clearly below it at three
        {1000, 1020, {2, 0}, "+2.000"},               // exactly the limit: no more decimals
        {1000, 1025, {25, 1}, "+2.500"},
        {1'000'000, 1'020'001, {2, 0}, "+2.0001"},    // just over: 2.000 would read as the limit
        {1'000'000, 1'020'001, {20000001, 7}, "+2.0001"},  // 2.000 would read as below this limit: past it, more
        {1'000'000'000, 1'019'999'999, {2, 0}, "+1.9999999"},  // rounds to 2.000 but is below
        {300, 301, {33333333333333333, 17}, "+0.333333333333333333"},
        {3, 2, {5, 1}, "-33.333"},                    // faster is never read as the limit
        {7, 7, {0, 0}, "0.000"},
        {1, max64, {0, 0}, "+1844674407370955161400.000"},
        {max64 - 1, max64, {1, 17}, "+0.000"},       // 5.4e-18 %: below the limit at three
        {max64 - 1, max64, {5, 18}, "+0.00000000000000001"},  // above this one, seen at 17
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_beside_limit(c.before, c.after, c.limit), c.shown)
            << c.before << " -> " << c.after << " limit " << percentage_text(c.limit);
    }
    // The longer figure must also reach the full verdict line, where +0.0994 beside "allowed
    // +0.0994 %" would contradict FAILED.
    EXPECT_EQ(gate_verdict(3684416, 3688079, {994, 4}),
              "regression check FAILED: run length +0.09942 % of before (3684416 -> 3688079), allowed +0.0994 %");
}

}  // namespace
}  // namespace korv_cli

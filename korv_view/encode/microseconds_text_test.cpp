/*
 * Checks the text of times in microseconds against fixed examples and against digits worked out
 * one by one, on both the 64-bit and the 128-bit path.
 */
#include <korv_view/encode/microseconds_text.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace korv_view::detail {
namespace {

using korv_analysis::Nanoseconds;

// The end comes from the returned pointer, as no terminator is written.
std::string text(Nanoseconds ns) {
    std::array<char, max_microseconds_text> buffer{};
    return {buffer.data(), microseconds_text(ns, buffer.data())};
}

TEST(MicrosecondsTextTest, WritesMicrosecondsWithThreeDecimals) {
    EXPECT_EQ(text(0), "0.000");
    EXPECT_EQ(text(7), "0.007");
    EXPECT_EQ(text(1'000), "1.000");
    EXPECT_EQ(text(12'345), "12.345");
    // All 128 bits set: 39 digits and the point, the longest text possible.
    EXPECT_EQ(text(~Nanoseconds{0}), "340282366920938463463374607431768211.455");
    // Around every change in the number of digits, within 64 bits and past them.
    for (Nanoseconds power = 1; power <= Nanoseconds{std::numeric_limits<std::uint64_t>::max()} * 100; power *= 10) {
        // At power 1 the first value is 0, and from 10^20 on all four need more than 64 bits.
        for (const Nanoseconds ns : {power - 1, power, power + 1, power * 5 + 37}) {
            std::string digits;
            // Runs at least once, so 999 ns gives "0" before the point.
            for (Nanoseconds left = ns / 1000; left != 0 || digits.empty(); left /= 10) {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(left % 10)));
            }
            const auto thousandths = static_cast<int>(ns % 1000);
            std::string expected = digits;
            expected += {'.', static_cast<char>('0' + thousandths / 100), static_cast<char>('0' + thousandths / 10 % 10),
                         static_cast<char>('0' + thousandths % 10)};
            EXPECT_EQ(text(ns), expected);
        }
    }
    // One more nanosecond would take the 128-bit path.
    EXPECT_EQ(text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551.615");
}

}  // namespace
}  // namespace korv_view::detail

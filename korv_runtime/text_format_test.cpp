/*
 * Checks the exact text that the number, address and shape renderers give, including the largest
 * values and empty input.
 */
#include "text_format.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace korv_runtime::text {
namespace {

TEST(TextFormat, Decimal) {
    EXPECT_EQ(decimal(0U), "0");
    // The value is widened to 64 bits before formatting, so a one-byte type prints as a number,
    // not a character.
    EXPECT_EQ(decimal(std::uint8_t{255}), "255");
    // Twenty digits, which fill append_decimal's buffer exactly.
    EXPECT_EQ(decimal(std::numeric_limits<std::size_t>::max()), "18446744073709551615");
}

TEST(TextFormat, Address) {
    EXPECT_EQ(address(0), "0x0");
    EXPECT_EQ(address(0x80000), "0x80000");
    EXPECT_EQ(address(0xABCDEF), "0xabcdef");
    EXPECT_EQ(address(0xFFFFFFFF), "0xffffffff");
}

TEST(TextFormat, Shape) {
    EXPECT_EQ(shape(std::span<const std::size_t>(std::vector<std::size_t>{64, 64, 64})), "64x64x64");
    EXPECT_EQ(shape(std::span<const std::size_t>(std::vector<std::size_t>{128})), "128");
    EXPECT_EQ(shape(std::span<const std::size_t>()), "");
}

}  // namespace
}  // namespace korv_runtime::text

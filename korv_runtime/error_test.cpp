/*
 * Checks what the runtime's error types carry, how they print and when two errors are equal.
 */
#include <korv_runtime/error.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace korv_runtime {
namespace {

TEST(Error, CarriesItsMessage) {
    const Error error("profile sample size overflow");
    EXPECT_EQ(error.message(), "profile sample size overflow");
    EXPECT_FALSE(error.exchange_error().has_value());
    std::ostringstream out;
    out << error;
    EXPECT_EQ(out.str(), "profile sample size overflow");
}

TEST(Error, KeepsAnExchangeErrorAndShowsItsDisplayText) {
    // Copy-initialization from the exchange error compiles only while that constructor is not
    // explicit.
    const Error error = korv_exchange::ExchangeError{korv_exchange::ExchangeError::Tile{1472}};
    EXPECT_EQ(error.message(), "logical tile 1472 is out of range");
    EXPECT_EQ(error.exchange_error(), korv_exchange::ExchangeError{korv_exchange::ExchangeError::Tile{1472}});
    // Equal text is not enough: the second error holds no exchange error, so the two must differ.
    EXPECT_NE(error, Error("logical tile 1472 is out of range"));
}

TEST(InternalError, IsALogicError) {
    static_assert(std::is_base_of_v<std::logic_error, InternalError>);
    EXPECT_STREQ(InternalError("expected a compute phase").what(), "expected a compute phase");
}

}  // namespace
}  // namespace korv_runtime

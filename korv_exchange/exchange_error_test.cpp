/*
 * Pins the exact wording of both text forms for each kind of exchange error, then equality between
 * errors. The table drives the two functions directly and again through streaming and GoogleTest's
 * printer, so the wrappers can't drift from the functions they call.
 */
#include <korv_exchange/exchange_error.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

namespace korv_exchange {
namespace {

struct TextCase {
    ExchangeError error;
    std::string_view display;
    std::string_view debug;
};

TEST(ExchangeError, DisplayAndDebugTexts) {
    using E = ExchangeError;
    // The texts only format the value they are given: `Count{5}` lies within 1..=4148 and still
    // reads as outside. The reason with quotes, a backslash, a newline and byte 0x01 appears raw
    // in the display text and escaped in the debug text. Address 0x4c000 is 311296 in decimal.
    const TextCase cases[] = {
        {E::Tile{1472}, "logical tile 1472 is out of range", "Tile(1472)"},
        {E::Tile{65535}, "logical tile 65535 is out of range", "Tile(65535)"},
        {E::DuplicateTile{}, "exchange endpoints must be distinct", "DuplicateTile"},
        {E::Count{0}, "exchange count 0 is outside 1..=4148", "Count(0)"},
        {E::Count{5}, "exchange count 5 is outside 1..=4148", "Count(5)"},
        {E::ReceiverSet{}, "invalid multicast receiver set", "ReceiverSet"},
        {E::Schedule{"too many epochs"}, "exchange schedule is not encodable: too many epochs",
         R"(Schedule("too many epochs"))"},
        {E::Schedule{"say \"hi\"\\\n\x01"}, "exchange schedule is not encodable: say \"hi\"\\\n\x01",
         R"(Schedule("say \"hi\"\\\n\u{1}"))"},
        {E::Schedule{""}, "exchange schedule is not encodable: ", R"(Schedule(""))"},
        {E::Address{255}, "tile address 0xff is not encodable", "Address(255)"},
        {E::Address{0}, "tile address 0x0 is not encodable", "Address(0)"},
        {E::Address{0x4c000}, "tile address 0x4c000 is not encodable", "Address(311296)"},
        {E::HostPacket{}, "host exchange address or length is not encodable", "HostPacket"},
    };
    for (const auto& [error, display, debug] : cases) {
        EXPECT_EQ(to_string(error), display);
        EXPECT_EQ(debug_string(error), debug);
        std::ostringstream out;
        out << error;
        EXPECT_EQ(out.str(), display);
        // `PrintToString` finds `PrintTo` and prefers it to the stream operator, so failure
        // messages show the debug text.
        EXPECT_EQ(::testing::PrintToString(error), debug);
    }
}

TEST(ExchangeError, ComparesByVariantAndValue) {
    EXPECT_EQ(ExchangeError{ExchangeError::Tile{3}}, ExchangeError{ExchangeError::Tile{3}});
    EXPECT_NE(ExchangeError{ExchangeError::Tile{3}}, ExchangeError{ExchangeError::Tile{4}});
    // Both hold 3, but different alternatives never compare equal.
    EXPECT_NE(ExchangeError{ExchangeError::Count{3}}, ExchangeError{ExchangeError::Tile{3}});
    EXPECT_EQ(ExchangeError{ExchangeError::HostPacket{}}, ExchangeError{ExchangeError::HostPacket{}});
}

}  // namespace
}  // namespace korv_exchange

/*
 * Turns an exchange error into text in two forms: a sentence for display and a compact variant
 * name with its value for debugging. Each form visits the variant with one handler per
 * alternative. Streaming uses the display form and `PrintTo` the debug form, so a change to either
 * function also changes what its wrapper prints.
 */
#include <korv_exchange/exchange_error.hpp>

#include <charconv>
#include <ostream>

namespace korv_exchange {
namespace {

// Merges the lambdas' call operators into one overload set, from which `std::visit` picks by
// alternative. An alternative added without a matching handler fails to compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

std::string decimal(std::uint32_t value) { return std::to_string(value); }

std::string hexadecimal(std::uint32_t value) {
    // Eight digits hold the largest 32-bit value, ffffffff. `to_chars` writes no terminator, so
    // the string is built from the end pointer.
    char digits[8];
    char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return {digits, end};
}

// Quotes `text` with backslash escapes for quotes, backslashes and control characters.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (const auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte == 0x7f) {
                    out += "\\u{" + hexadecimal(byte) + "}";
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string to_string(const ExchangeError& error) {
    using E = ExchangeError;
    // All handlers must return the same type, so those with fixed text wrap the literal in
    // `std::string`.
    return std::visit(
        Overloaded{
            [](const E::Tile& e) { return "logical tile " + decimal(e.logical) + " is out of range"; },
            [](const E::DuplicateTile&) { return std::string("exchange endpoints must be distinct"); },
            [](const E::Count& e) {
                return "exchange count " + decimal(e.count) + " is outside 1..=" + decimal(max_exchange_count);
            },
            [](const E::ReceiverSet&) { return std::string("invalid multicast receiver set"); },
            [](const E::Schedule& e) { return "exchange schedule is not encodable: " + std::string(e.reason); },
            [](const E::Address& e) { return "tile address 0x" + hexadecimal(e.address) + " is not encodable"; },
            [](const E::HostPacket&) { return std::string("host exchange address or length is not encodable"); },
        },
        error);
}

// Addresses are decimal here but hexadecimal in the display text: 255 gives "Address(255)" against
// "0xff". Only this form escapes the schedule's reason.
std::string debug_string(const ExchangeError& error) {
    using E = ExchangeError;
    return std::visit(Overloaded{
                          [](const E::Tile& e) { return "Tile(" + decimal(e.logical) + ")"; },
                          [](const E::DuplicateTile&) { return std::string("DuplicateTile"); },
                          [](const E::Count& e) { return "Count(" + decimal(e.count) + ")"; },
                          [](const E::ReceiverSet&) { return std::string("ReceiverSet"); },
                          [](const E::Schedule& e) { return "Schedule(" + quoted(e.reason) + ")"; },
                          [](const E::Address& e) { return "Address(" + decimal(e.address) + ")"; },
                          [](const E::HostPacket&) { return std::string("HostPacket"); },
                      },
                      error);
}

std::ostream& operator<<(std::ostream& out, const ExchangeError& error) { return out << to_string(error); }

void PrintTo(const ExchangeError& error, std::ostream* out) { *out << debug_string(error); }

}  // namespace korv_exchange

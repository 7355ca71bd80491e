#pragma once

// Errors of the exchange layer. Within profiling only `Tile` is raised; the
// other variants belong to exchange planning and are here so that the
// enumeration is complete.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace korv_exchange {

namespace exchange_errors {

// A logical tile number outside the topology.
struct Tile {
    std::uint16_t logical;
    friend bool operator==(const Tile&, const Tile&) = default;
};
struct DuplicateTile {
    friend bool operator==(const DuplicateTile&, const DuplicateTile&) = default;
};
// An exchange count outside 1..=max_exchange_count.
struct Count {
    std::uint32_t count;
    friend bool operator==(const Count&, const Count&) = default;
};
struct ReceiverSet {
    friend bool operator==(const ReceiverSet&, const ReceiverSet&) = default;
};
// `reason` must refer to text that outlives the error, such as a literal.
struct Schedule {
    std::string_view reason;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};
struct Address {
    std::uint32_t address;
    friend bool operator==(const Address&, const Address&) = default;
};
struct HostPacket {
    friend bool operator==(const HostPacket&, const HostPacket&) = default;
};

}  // namespace exchange_errors

inline constexpr std::uint32_t max_exchange_count = 4148;

struct ExchangeError
    : std::variant<exchange_errors::Tile, exchange_errors::DuplicateTile, exchange_errors::Count,
                   exchange_errors::ReceiverSet, exchange_errors::Schedule, exchange_errors::Address,
                   exchange_errors::HostPacket> {
    using Tile = exchange_errors::Tile;
    using DuplicateTile = exchange_errors::DuplicateTile;
    using Count = exchange_errors::Count;
    using ReceiverSet = exchange_errors::ReceiverSet;
    using Schedule = exchange_errors::Schedule;
    using Address = exchange_errors::Address;
    using HostPacket = exchange_errors::HostPacket;
    using variant::variant;
    friend bool operator==(const ExchangeError&, const ExchangeError&) = default;
};

// Display text, e.g. "logical tile 1472 is out of range".
std::string to_string(const ExchangeError& error);
// Debug text: the variant name with its value, e.g. "Tile(1472)".
std::string debug_string(const ExchangeError& error);
// Writes the display text.
std::ostream& operator<<(std::ostream& out, const ExchangeError& error);
// Lets test frameworks that look for PrintTo show the debug text.
void PrintTo(const ExchangeError& error, std::ostream* out);

}  // namespace korv_exchange

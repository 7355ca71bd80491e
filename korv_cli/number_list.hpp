#pragma once

// Lists of tiles ("0-15,64,1000-1003") and phase ranges ("3-7") as typed on
// the command line. Parsing is strict: decimal digits only, every number
// within its field, ranges in ascending order; the error text names the value.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_cli {

struct NumberRange {  // inclusive
    std::uint64_t first;
    std::uint64_t last;
    friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// One decimal number, at most `largest`: digits only (no sign, no base
// prefix, no exponent); `what` names it in errors ("count").
std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t largest,
                                                        std::string_view what);

// A comma-separated list of numbers N and ranges A-B (A <= B), each at most
// `largest`; `what` names one number in errors ("physical tile number").
std::expected<std::vector<NumberRange>, std::string> parse_number_list(std::string_view text, std::uint64_t largest,
                                                                       std::string_view what);

// "A-B" (A <= B) or "A", each within 32 bits.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_phase_range(std::string_view text);

// The numbers `ranges` name, each once, in the order first named, as long as
// `available` (sorted, unique) holds them. The first number it does not hold
// ends the list as its last entry, so that the library can name it; the rest
// is never expanded, so a range as wide as the field costs no more than
// `available` does.
std::vector<std::uint64_t> select_numbers(std::span<const NumberRange> ranges,
                                          std::span<const std::uint64_t> available);

}  // namespace korv_cli

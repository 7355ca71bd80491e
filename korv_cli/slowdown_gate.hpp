#pragma once

// The regression gate of `korv diff --fail-if-slower PCT`: is the after run
// longer than the before run by more than PCT percent?
// Decided in integers, exactly: no binary floating point near the verdict.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korv_cli {

// A decimal percentage: `scaled` / 10^`decimals`.
struct Percentage {
    std::uint64_t scaled;
    unsigned decimals;  // at most max_percentage_decimals; trailing zeros dropped
    friend bool operator==(const Percentage&, const Percentage&) = default;
};

inline constexpr unsigned max_percentage_decimals = 17;

// "2", "0.5", "12.", ".25": digits with at most one point, no sign or
// exponent; at most 17 decimals after trailing zeros are dropped, and all
// digits as one integer within 64 bits.
std::expected<Percentage, std::string> parse_percentage(std::string_view text);

// The percentage as typed, normalised: "2", "0.5".
std::string percentage_text(Percentage percentage);

// True when after > before * (1 + limit / 100). A change of exactly `limit`
// passes; a before of 0 fails only when after is above 0.
bool slower_than_allowed(std::uint64_t before, std::uint64_t after, Percentage limit) noexcept;

// `part` in percent of `whole` (above 0), for a gate's verdict beside
// `limit` ("93.34" against "allowed 93.3 %"): rounded half up to
// `least_decimals` decimals, and to more while the rounded figure would not
// lie on the exact share's side of the limit (equal to it where the share is
// not, or past it). Every gate that compares a share with a Percentage prints
// it so.
std::string share_beside_limit(std::uint64_t part, std::uint64_t whole, Percentage limit, unsigned least_decimals);

// The change from `before` to `after` in percent of `before` ("+0.09942",
// "-33.333", "0.000"): share_beside_limit with three decimals for a growth,
// three for a shrinking or none, which no positive limit can be read as.
// `before` is above 0.
std::string percent_beside_limit(std::uint64_t before, std::uint64_t after, Percentage limit);

// The gate's one-line verdict, for the end of the report.
std::string gate_verdict(std::uint64_t before, std::uint64_t after, Percentage limit);

}  // namespace korv_cli

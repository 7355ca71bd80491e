/*
 * Decides whether a run grew by more than a decimal limit, and words the result so that the
 * printed figure agrees with the decision. A limit is parsed into an integer and a count of
 * decimals, and the comparison is cross-multiplied in 128 bits, so nothing is rounded before the
 * verdict. Printing is separate: a quotient is rounded in decimal text and given more decimals
 * until it falls on the same side of the limit as the exact value. gate_verdict joins the two and
 * keeps a zero `before` away from the division.
 */
#include "slowdown_gate.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

namespace korv_cli {
namespace {

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Wide = unsigned __int128;

// Fits in 64 bits up to an exponent of 19; 10^20 would wrap.
std::uint64_t power_of_ten(unsigned exponent) noexcept {
    std::uint64_t power = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        power *= 10;
    }
    return power;
}

// Digits come out lowest first and are read back in reverse: 120 is stored as '0', '2', '1'. The
// do-while makes 0 print as "0" rather than as nothing.
std::string decimal(Wide value) {
    std::array<char, 40> digits{};  // 2^128 has 39 digits
    std::size_t count = 0;
    do {
        digits.at(count++) = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    return {std::make_reverse_iterator(digits.begin() + static_cast<std::ptrdiff_t>(count)), digits.rend()};
}

// `value` / 10^`decimals` with exactly `decimals` digits after the point.
std::string fixed_point(Wide value, unsigned decimals) {
    const Wide scale = power_of_ten(decimals);
    std::string text = decimal(value / scale);
    if (decimals > 0) {
        const std::string fraction = decimal(value % scale);
        // The remainder loses its leading zeros as a number, so they are put back: 1005 with 3
        // decimals splits into 1 and "5", giving "1.005".
        text += '.' + std::string(decimals - fraction.size(), '0') + fraction;
    }
    return text;
}

// `numerator` / `denominator` (above 0) to `decimals` decimals, rounded half
// away from zero, by long division: no product outgrows 128 bits however
// many decimals are asked for. `exact` tells whether nothing was rounded off.
std::string rounded_quotient(Wide numerator, std::uint64_t denominator, unsigned decimals, bool& exact) {
    std::string digits = decimal(numerator / denominator);
    Wide remainder = numerator % denominator;
    for (unsigned i = 0; i < decimals; ++i) {
        // The remainder is below a 64-bit denominator, so ten times it fits easily and the next
        // quotient is a single digit.
        remainder *= 10;
        digits += static_cast<char>('0' + static_cast<unsigned>(remainder / denominator));
        remainder %= denominator;
    }
    exact = remainder == 0;
    // 29996 / 10000 to three decimals gives the digits 2999 with 6000 left over; twice that
    // reaches 10000, so the nines turn to zeros and the 2 to 3: "3.000".
    if (remainder * 2 >= denominator) {  // carry the rounding up through the nines
        std::size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9') {
            digits[--at] = '0';
        }
        // Every digit was a nine, so the number grows by one place: 9999 becomes 10000.
        if (at == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[at - 1];
        }
    }
    // Counted from the right after the carry, which may have added a digit in front.
    const std::size_t point = digits.size() - decimals;
    if (decimals > 0) {
        digits.insert(point, ".");
    }
    return digits;
}

// Two decimal texts ("0.0994", "2") compared as the numbers they write.
std::strong_ordering compare_decimals(std::string_view a, std::string_view b) {
    const auto split = [](std::string_view text) {
        const std::size_t point = text.find('.');
        std::string_view whole = text.substr(0, point);
        std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
        // Stops at one digit, so that a plain "0" stays comparable by length.
        while (whole.size() > 1 && whole.front() == '0') {
            whole.remove_prefix(1);
        }
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.remove_suffix(1);
        }
        return std::pair{whole, fraction};
    };
    const auto [a_whole, a_fraction] = split(a);
    const auto [b_whole, b_fraction] = split(b);
    // Without leading zeros the longer whole part is the larger; at equal length, text order is
    // number order.
    if (a_whole.size() != b_whole.size()) {
        return a_whole.size() <=> b_whole.size();
    }
    if (const auto order = a_whole.compare(b_whole); order != 0) {
        return order <=> 0;
    }
    return a_fraction.compare(b_fraction) <=> 0;  // without trailing zeros, the longer fraction is the larger
}

constexpr unsigned least_shown_decimals = 3;
// Past any figure two decimals apart: the change and the limit differ by at
// least 1 / (before * 10^decimals) percent, under 10^-(20 + 17).
constexpr unsigned most_shown_decimals = 40;

}  // namespace

std::expected<Percentage, std::string> parse_percentage(std::string_view text) {
    const auto invalid = [&](std::string_view why) {
        return std::unexpected("'" + std::string(text) + "': " + std::string(why));
    };
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // The size check refuses "" and ".", which all_of would accept as empty ranges. A second point
    // ends up in the fraction and fails as a non-digit.
    if (whole.size() + fraction.size() == 0 || !std::ranges::all_of(whole, is_digit) ||
        !std::ranges::all_of(fraction, is_digit)) {
        return invalid("expected a decimal percentage such as 2 or 0.5");
    }
    // Dropped before the decimals are counted, so trailing zeros never make a limit too long, and
    // "2.50" equals "2.5".
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    if (fraction.size() > max_percentage_decimals) {
        return invalid("more than " + std::to_string(max_percentage_decimals) + " decimals");
    }
    Wide scaled = 0;
    for (const std::string_view digits : {whole, fraction}) {
        for (const char digit : digits) {
            scaled = scaled * 10 + static_cast<unsigned>(digit - '0');
            // Tested after every digit: `scaled` was within 64 bits before the step, so the step
            // itself can't wrap 128 bits, however long the text is.
            if (scaled > std::numeric_limits<std::uint64_t>::max()) {
                return invalid("too large");
            }
        }
    }
    return Percentage{.scaled = static_cast<std::uint64_t>(scaled), .decimals = static_cast<unsigned>(fraction.size())};
}

std::string percentage_text(Percentage percentage) { return fixed_point(percentage.scaled, percentage.decimals); }

bool slower_than_allowed(std::uint64_t before, std::uint64_t after, Percentage limit) noexcept {
    // Also keeps the unsigned subtraction below from wrapping.
    if (after <= before) {
        return false;
    }
    // after - before > before * scaled / (100 * 10^decimals), multiplied out:
    // the left side stays below 2^64 * 10^19 < 2^128, the right below 2^128.
    const Wide growth = Wide{after - before} * 100 * power_of_ten(limit.decimals);
    // For 1000 -> 1005 at 0.5 %, 5 * 100 * 10 = 5000 is not above 1000 * 5 = 5000, so it passes;
    // 1006 gives 6000 and fails. With `before` 0 the right side is 0 and any growth fails.
    return growth > Wide{before} * limit.scaled;
}

std::string share_beside_limit(std::uint64_t part, std::uint64_t whole, Percentage limit, unsigned least_decimals) {
    // Which side of the limit the exact share lies on: part * 100 / whole
    // against scaled / 10^decimals, multiplied out (each side below 2^128).
    const Wide share_side = Wide{part} * 100 * power_of_ten(limit.decimals);
    const Wide limit_side = Wide{limit.scaled} * whole;
    const std::strong_ordering exact_side = share_side <=> limit_side;
    unsigned decimals = least_decimals;
    bool exact = false;
    std::string shown = rounded_quotient(Wide{part} * 100, whole, decimals, exact);
    // For 3663 of 3684416 against 0.0994, the exact share is above the limit, but 0.099 reads as
    // below and 0.0994 as equal; 0.09942 is the first to read as above. An exact figure ends the
    // loop, as more decimals would only add zeros.
    while (!exact && compare_decimals(shown, percentage_text(limit)) != exact_side &&
           decimals < most_shown_decimals) {
        ++decimals;
        shown = rounded_quotient(Wide{part} * 100, whole, decimals, exact);
    }
    return shown;
}

std::string percent_beside_limit(std::uint64_t before, std::uint64_t after, Percentage limit) {
    if (after > before) {
        return "+" + share_beside_limit(after - before, before, limit, least_shown_decimals);
    }
    // Needed for the call; its result is not used, since a shrinking is shown at a fixed length.
    bool exact = false;
    const std::string shown = rounded_quotient(Wide{before - after} * 100, before, least_shown_decimals, exact);
    return after == before ? shown : "-" + shown;
}

std::string gate_verdict(std::uint64_t before, std::uint64_t after, Percentage limit) {
    std::string change = "run length ";
    // A percentage of 0 has no value, so the two lengths are shown instead.
    if (before == 0) {
        change += "0 -> " + decimal(after) + " (before is 0)";
    } else {
        change += percent_beside_limit(before, after, limit) + " % of before (" + decimal(before) + " -> " +
                  decimal(after) + ")";
    }
    // The verdict comes from the integers, not from the rounded text.
    return std::string(slower_than_allowed(before, after, limit) ? "regression check FAILED: "
                                                                 : "regression check passed: ") +
           change + ", allowed +" + percentage_text(limit) + " %";
}

}  // namespace korv_cli

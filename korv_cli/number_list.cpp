/*
 * Turns the numbers, ranges and comma lists of the command line into checked values, and picks the
 * numbers a list names out of those that exist. Each form ends in one strict digit parser, which
 * is given the whole argument along with the piece so that its message can quote both. Errors come
 * back as text, and the first one stops the parse. Ranges that run backwards are refused while
 * parsing, and select_numbers relies on that.
 */
#include "number_list.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace korv_cli {
namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// One decimal number of `whole` (for the message), at most `largest`.
std::expected<std::uint64_t, std::string> parse_number(std::string_view number, std::string_view whole,
                                                       std::uint64_t largest, std::string_view what) {
    // Empty when the piece is the whole argument, which is then not quoted twice: for x the
    // message starts with 'x', for the list 1,x with '1,x': 'x'.
    const std::string context = number == whole ? "" : quoted(whole) + ": ";
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::unexpected(context + quoted(number) + " is not a " + std::string(what));
    }
    // With only digits left, from_chars can fail just by overflowing 64 bits, which is reported
    // like a value over `largest`.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size() || value > largest) {
        return std::unexpected((context.empty() ? quoted(number) : context + std::string(number)) + " is past the largest " + std::string(what) + ", " +
                               std::to_string(largest));
    }
    return value;
}

std::expected<NumberRange, std::string> parse_range(std::string_view item, std::string_view whole,
                                                    std::uint64_t largest, std::string_view what) {
    // Only the first dash splits: in 3-5-7 the second half is 5-7, which the digit check refuses.
    // Without a dash, substr(0, npos) takes the whole item.
    const std::size_t dash = item.find('-');
    const auto first = parse_number(item.substr(0, dash), whole, largest, what);
    if (!first) {
        return std::unexpected(first.error());
    }
    if (dash == std::string_view::npos) {
        return NumberRange{.first = *first, .last = *first};
    }
    const auto last = parse_number(item.substr(dash + 1), whole, largest, what);
    if (!last) {
        return std::unexpected(last.error());
    }
    if (*first > *last) {
        return std::unexpected(quoted(whole) + ": the range " + std::string(item) + " runs backwards");
    }
    return NumberRange{.first = *first, .last = *last};
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t largest,
                                                        std::string_view what) {
    return parse_number(text, text, largest, what);
}

std::expected<std::vector<NumberRange>, std::string> parse_number_list(std::string_view text, std::uint64_t largest,
                                                                       std::string_view what) {
    std::vector<NumberRange> ranges;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // After the last comma, npos - start is more than is left, and substr stops at the end. A
        // trailing comma or an empty text leaves an empty item, which is an error, so a successful
        // list has at least one range.
        const auto range = parse_range(text.substr(start, comma - start), text, largest, what);
        if (!range) {
            return std::unexpected(range.error());
        }
        ranges.push_back(*range);
        if (comma == std::string_view::npos) {
            return ranges;
        }
        start = comma + 1;
    }
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_phase_range(std::string_view text) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    const std::size_t dash = text.find('-');
    const auto first = parse_number(text.substr(0, dash), text, largest, "phase number");
    if (!first) {
        return std::unexpected(first.error());
    }
    std::uint64_t last = *first;
    if (dash != std::string_view::npos) {
        const auto parsed = parse_number(text.substr(dash + 1), text, largest, "phase number");
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        last = *parsed;
    }
    if (*first > last) {
        return std::unexpected("'" + std::string(text) + "': the first phase lies past the last");
    }
    // Both numbers were checked against the 32-bit maximum, so the casts keep their values.
    return std::pair{static_cast<std::uint32_t>(*first), static_cast<std::uint32_t>(last)};
}

// `available` must be ascending, as lower_bound needs, and without duplicates. The result follows
// the order of the list, each number once: 5,3-5 over 3, 4, 5 gives 5, 3, 4. A number not held
// ends the search and is the last entry, where the caller can find it: 3-5 over 3 and 5 gives 3,
// 4.
std::vector<std::uint64_t> select_numbers(std::span<const NumberRange> ranges,
                                          std::span<const std::uint64_t> available) {
    std::vector<std::uint64_t> selected;
    std::vector<bool> taken(available.size(), false);
    for (const NumberRange& range : ranges) {
        auto held = std::ranges::lower_bound(available, range.first);
        // Walks the range and `available` side by side: each step either
        // takes a held number or meets the first one missing.
        for (std::uint64_t number = range.first;; ++number) {
            if (held == available.end() || *held != number) {
                selected.push_back(number);
                return selected;
            }
            const auto index = static_cast<std::size_t>(held - available.begin());
            if (!taken[index]) {
                taken[index] = true;
                selected.push_back(number);
            }
            // Leaving before ++number keeps a range that ends at the largest 64-bit value from
            // wrapping round and running on.
            if (number == range.last) {
                break;
            }
            ++held;
        }
    }
    return selected;
}

}  // namespace korv_cli

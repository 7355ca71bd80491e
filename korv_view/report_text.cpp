/*
 * Formats the report's numbers, times and changes as text, and passes finished text on to the
 * output stream. Percentages are worked out in whole tenths with wide integers, so rounding is
 * exact and large cycle counts do not overflow. A ratio without a base to divide by is shown as
 * "-".
 */
#include "report_text.hpp"

#include "encode/checked_output.hpp"

#include <korv_view/encode/microseconds_text.hpp>

#include <array>
#include <ios>
#include <ostream>

namespace korv_view::detail {

std::string decimal(Wide value) {
    std::array<char, 40> digits{};  // 2^128 has 39 digits
    std::size_t count = 0;
    // Runs at least once so that 0 gives "0". The digits come out lowest first and are copied
    // backwards below.
    do {
        digits.at(count++) = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    std::string text;
    text.reserve(count);
    while (count > 0) {
        text += digits.at(--count);
    }
    return text;
}

std::string time_text(korv_analysis::Nanoseconds ns) {
    std::array<char, max_microseconds_text> text{};
    constexpr korv_analysis::Nanoseconds ns_per_ms = 1'000'000;
    if (ns < ns_per_ms) {
        return std::string(text.data(), microseconds_text(ns, text.data())) + " \xC2\xB5s";
    }
    // Dividing by 1000 lets the same conversion serve again, now from microseconds to
    // milliseconds: 1,234,567 ns goes in as 1235.
    const korv_analysis::Nanoseconds us = (ns + 500) / 1000;  // halves up, as the conversion rounds
    return std::string(text.data(), microseconds_text(us, text.data())) + " ms";
}

std::string share_text(Wide part, Wide whole) {
    if (whole == 0) {
        return "-";
    }
    // Tenths of a percent, halves up: 1 of 3 gives 2003 / 6 = 333, shown as "33.3 %".
    const Wide tenths = (part * 2000 + whole) / (whole * 2);
    return decimal(tenths / 10) + '.' + static_cast<char>('0' + static_cast<unsigned>(tenths % 10)) + " %";
}

std::uint64_t magnitude(std::uint64_t before, std::uint64_t after) noexcept {
    return before > after ? before - after : after - before;
}

std::string change_text(std::uint64_t before, std::uint64_t after) {
    if (before == after) {
        return "0";
    }
    return (after > before ? '+' : '-') + std::to_string(magnitude(before, after));
}

std::string change_share_text(std::uint64_t before, std::uint64_t after) {
    if (before == 0) {
        return "-";
    }
    // Equal figures carry no sign, while a change too small to show still does, as "+0.0 %".
    if (before == after) {
        return "0.0 %";
    }
    constexpr Wide most_tenths = 999'999;
    // Rounds as share_text does: from 200 to 150 is 100200 / 400 = 250, shown as "-25.0 %".
    const Wide tenths = (Wide{magnitude(before, after)} * 2000 + before) / (Wide{before} * 2);
    const char sign = after > before ? '+' : '-';
    // Growth from a tiny base is cut off here, which bounds the length of the text.
    if (tenths > most_tenths) {
        return std::string(">") + sign + "99999.9 %";
    }
    return sign + decimal(tenths / 10) + '.' + static_cast<char>('0' + static_cast<unsigned>(tenths % 10)) + " %";
}

std::string board_difference_text(const korv_analysis::ProfileComparison& comparison) {
    std::string text;
    const auto differ = [&](std::uint64_t before, std::uint64_t after, std::string_view unit) {
        if (before != after) {
            // The separator goes in only after an earlier difference, and equal counts add
            // nothing, so an empty result means that both counts agree. 64 and 32 tiles read "64
            // tiles before, 32 after".
            text += (text.empty() ? "" : "; ") + std::to_string(before) + " " + std::string(unit) + " before, " +
                    std::to_string(after) + " after";
        }
    };
    differ(comparison.before_tiles, comparison.after_tiles, "tiles");
    differ(comparison.before_phases, comparison.after_phases, "phases");
    return text;
}

void write_title(std::string& out, std::string_view title, std::size_t shown, std::size_t count) {
    out.append("\n").append(title).append(" (top ").append(std::to_string(shown));
    out.append(" of ").append(std::to_string(count)).append(")\n");
}

void write_table(std::string& out, const TextTable& table, std::optional<std::size_t> narrowed,
                 std::optional<std::size_t> then_narrowed) {
    // A table without rows writes nothing, not even its header.
    if (table.rows() != 0) {
        table.write(out, line_width, narrowed, then_narrowed);
    }
}

korv_runtime::Result<void> write_report(std::ostream& out, std::string_view text, const char* failure_message) {
    // The write happens inside the callback, so that write_checked can report its failure with the
    // caller's message.
    return write_checked(out, failure_message,
                         [&] { out.write(text.data(), static_cast<std::streamsize>(text.size())); });
}

}  // namespace korv_view::detail

#pragma once

// Pieces shared by the plain-text reports (internal to korv_view): numbers
// and times as text, the line width, and the sections' titles and tables.

#include <korv_analysis/counter_timeline.hpp>
#include <korv_analysis/profile_comparison.hpp>
#include <korv_view/encode/text_table.hpp>

#include <korv_runtime/error.hpp>

#include <algorithm>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv_view::detail {

// Sums of 64-bit figures, and those times 2000, fit.
__extension__ using Wide = unsigned __int128;

// No line of a report is longer; wider numbers than any real board needs
// still fit, as long operation names are cut.
inline constexpr std::size_t line_width = 100;

std::string decimal(Wide value);

// Microseconds below one millisecond, milliseconds from there, three decimals.
std::string time_text(korv_analysis::Nanoseconds ns);

// `part` as a percentage of `whole` with one decimal, halves up; "-" when
// `whole` is 0.
std::string share_text(Wide part, Wide whole);

// |after - before|.
std::uint64_t magnitude(std::uint64_t before, std::uint64_t after) noexcept;

// A change as its sign and exact magnitude: "+120", "-7", "0".
std::string change_text(std::uint64_t before, std::uint64_t after);

// The change as a percentage of `before`, one decimal, halves up, with its
// sign ("+12.5 %", "0.0 %"); "-" when `before` is 0, and past +99999.9 % it
// reads ">+99999.9 %".
std::string change_share_text(std::uint64_t before, std::uint64_t after);

// Indices of the first `top` elements of `items` in the order `before` gives.
template <class T, class Before>
std::vector<std::size_t> top_indices(const std::vector<T>& items, std::size_t top, Before before) {
    std::vector<std::size_t> indices(items.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = i;
    }
    const auto shown = static_cast<std::ptrdiff_t>(std::min(top, items.size()));
    std::ranges::partial_sort(indices, indices.begin() + shown,
                              [&](std::size_t a, std::size_t b) { return before(items[a], items[b]); });
    indices.resize(static_cast<std::size_t>(shown));
    return indices;
}

// What sets the two boards of a comparison apart ("16 tiles before, 1472
// after; 24 phases before, 200 after"), or "" for runs of one board. (A
// clock rate of its own has a warning of its own.)
std::string board_difference_text(const korv_analysis::ProfileComparison& comparison);

// "\n<title> (top <shown> of <count>)\n"
void write_title(std::string& out, std::string_view title, std::size_t shown, std::size_t count);

// The table within `line_width`, narrowing column `narrowed`, then column
// `then_narrowed`, if need be; nothing for a table without rows.
void write_table(std::string& out, const TextTable& table, std::optional<std::size_t> narrowed = {},
                 std::optional<std::size_t> then_narrowed = {});

// Writes a finished report to `out` and flushes it; an error with
// `failure_message` when the stream fails, whether it sets its state or throws.
korv_runtime::Result<void> write_report(std::ostream& out, std::string_view text, const char* failure_message);

}  // namespace korv_view::detail

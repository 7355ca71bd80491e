#pragma once

// Times as the views print them: nanoseconds written as microseconds with
// three decimals.

#include <korv_analysis/counter_timeline.hpp>

#include <cstddef>

namespace korv_view::detail {


// Longest text `microseconds_text` writes: 2^128 ns has 39 digits, plus the point.
inline constexpr std::size_t max_microseconds_text = 40;

// `ns` as microseconds with exactly three decimals ("12.345", "0.007"),
// written to `out` (at least `max_microseconds_text` chars); returns the end.
char* microseconds_text(korv_analysis::Nanoseconds ns, char* out) noexcept;

}  // namespace korv_view::detail

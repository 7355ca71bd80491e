#pragma once

// The sentence each finding reads as (internal to korv_view): the summary's
// text and its JSON print the same one.

#include <korv_analysis/profile_summary.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace korv_view::detail {

// Digits in groups of three: "796,643".
std::string grouped(std::uint64_t value);

// A cause as the sentences name it: "(no busy step)" for "".
std::string cause_text(std::string_view cause);

// For example "kernel gemm_f16: the board waited 796,643 cycles (21.6 % of
// the run, 83.6 % of the imbalance cost) for its slowest tile at 62 of 100
// synchronizations; costliest: ...". Names stand as they are; a terminal
// writer escapes the whole sentence.
std::string finding_text(const korv_analysis::Finding& finding, const korv_analysis::ProfileSummary& summary);

}  // namespace korv_view::detail

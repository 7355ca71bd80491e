#pragma once

// Why the board waits: each synchronization's lateness charged to its cause
// and its cause kernel, and the findings ranked from them.

#include <korv_analysis/profile_summary.hpp>

#include <cstddef>

namespace korv_analysis {

// How many causes a finding names at most.
inline constexpr std::size_t finding_operations = 3;

// Fills `summary.causes`, `summary.kernels` and `summary.findings` from its
// synchronizations (their cause, cause kernel, last tile and lateness) and
// its tiles' last arrivals and lateness.
void charge_waits(ProfileSummary& summary);

}  // namespace korv_analysis

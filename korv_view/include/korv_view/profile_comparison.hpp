#pragma once

// Two runs side by side: what got faster, what got slower, and which tile
// each phase waits for, from the summaries of the two runs.

#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>
#include <korv_view/profile_summary.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace korv_view {

struct OperationChange {
  std::string name; // as in OperationSummary
  korv_package::ProfileStepKind kind;
  std::uint64_t before_cycles, after_cycles;
  std::size_t before_samples,
      after_samples; // 0 on the side where the operation is absent
  friend bool operator==(const OperationChange &,
                         const OperationChange &) = default;
};

struct PhaseChange {
  std::uint32_t phase;
  std::optional<PhaseSummary> before,
      after; // absent on the side that has no steps in the phase
  friend bool operator==(const PhaseChange &, const PhaseChange &) = default;
};

struct ProfileComparison {
  std::uint64_t before_clock_hz, after_clock_hz;
  KindCycles before, after; // board sums by kind
  std::uint64_t before_run_cycles,
      after_run_cycles; // the runs' lengths on the board axis
  std::uint64_t before_imbalance_cycles,
      after_imbalance_cycles;      // the sums of the synchronizations' lateness
  std::vector<PhaseChange> phases; // ascending phase
  std::vector<OperationChange>
      operations; // largest absolute change first, then name, then kind
  friend bool operator==(const ProfileComparison &,
                         const ProfileComparison &) = default;
};

ProfileComparison compare_profiles(const ProfileSummary &before,
                                   const ProfileSummary &after);

korv_runtime::Result<void>
write_profile_comparison(const ProfileComparison &comparison, std::ostream &out,
                         std::size_t top = 10);

} // namespace korv_view

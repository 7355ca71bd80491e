/*
 * Starts a comparison of two profile summaries: it carries over each run's clock rate and leaves
 * the kind totals and critical cycles at zero and the phase and operation lists empty.
 */
#include <korv_view/profile_comparison.hpp>

namespace korv_view {

ProfileComparison compare_profiles(const ProfileSummary& before, const ProfileSummary& after) {
    return ProfileComparison{.before_clock_hz = before.clock_hz,
                             .after_clock_hz = after.clock_hz,
                             .before = {},
                             .after = {},
                             .before_critical_cycles = 0,
                             .after_critical_cycles = 0,
                             .phases = {},
                             .operations = {}};
}

}  // namespace korv_view

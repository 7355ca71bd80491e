/*
 * Turns a step kind into its name, and streams it through that same function so the two texts
 * cannot differ.
 */
#include <korv_package/profile_step.hpp>

#include <ostream>

namespace korv_package {

std::string_view to_string(ProfileStepKind kind) {
    switch (kind) {
        case ProfileStepKind::Exchange: return "Exchange";
        case ProfileStepKind::Compute: return "Compute";
        case ProfileStepKind::Synchronization: return "Synchronization";
        case ProfileStepKind::Idle: return "Idle";
    }
    // Kept outside the switch rather than as a default, so compilers can still warn about an
    // unhandled kind.
    return "ProfileStepKind(?)";  // only reachable through a cast from an invalid value
}

std::ostream& operator<<(std::ostream& out, ProfileStepKind kind) { return out << to_string(kind); }

}  // namespace korv_package

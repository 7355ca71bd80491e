/*
 * Profiles a list of lowered programs against one schedule by running the same walk over each, fed
 * by a per-program lookup at graph granularity and by one shared index otherwise.
 */
#include <korv_runtime/profile_steps.hpp>

#include "board_index.hpp"
#include "profile_walk.hpp"
#include "scan_lookup.hpp"

namespace korv_runtime {

// Entry k of the result belongs to programs[k]. Programs are walked in order, and an exception
// from one walk ends the call without any profiles.
std::vector<std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>>
board_profile_steps(const korv_compiler::Schedule& schedule,
                    std::span<const korv_compiler::LoweredTileProgram> programs, ProfileGranularity granularity) {
    std::vector<std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>> profiles;
    profiles.reserve(programs.size());
    if (granularity == ProfileGranularity::Graph) {
        // Nothing is looked up: no index to build.
        for (const korv_compiler::LoweredTileProgram& program : programs) {
            profiles.push_back(detail::walk_profile(schedule, program, granularity,
                                                    detail::ScanLookup(schedule, program.tile)));
        }
        return profiles;
    }
    // Only step granularity renders per-transfer entries.
    detail::BoardIndex index(schedule, programs, granularity == ProfileGranularity::Step);
    for (std::size_t k = 0; k < programs.size(); ++k) {
        // Sharing the index lets later tiles reuse idle summaries already computed.
        profiles.push_back(detail::walk_profile(schedule, programs[k], granularity, detail::BoardLookup(index, k)));
    }
    return profiles;
}

}  // namespace korv_runtime

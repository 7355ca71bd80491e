/*
 * Builds one tile's profile by running the shared walk with a lookup made from the schedule and
 * that tile's number.
 */
#include <korv_runtime/profile_steps.hpp>

#include "profile_walk.hpp"
#include "scan_lookup.hpp"

#include <variant>

namespace korv_runtime {

std::size_t lowered_step_phase(const korv_compiler::LoweredTileStep& step) {
    // The cast hands visit the std::variant itself; the generic lambda compiles only while each
    // alternative has a phase member.
    return std::visit(
        [](const auto& alternative) -> std::size_t { return alternative.phase; },
        static_cast<const korv_compiler::LoweredTileStep::variant&>(step));
}

std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>
profile_steps(const korv_compiler::Schedule& schedule, const korv_compiler::LoweredTileProgram& program,
              ProfileGranularity granularity) {
    return detail::walk_profile(schedule, program, granularity, detail::ScanLookup(schedule, program.tile));
}

}  // namespace korv_runtime

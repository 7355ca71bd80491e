#pragma once

// The step driver: a tile's lowered program becomes its list of profile steps
// and one boundary entry per lowered step, at the chosen granularity.

#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/profile_boundary.hpp>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace korv_runtime {

// The phase index a lowered step belongs to.
std::size_t lowered_step_phase(const korv_compiler::LoweredTileStep& step);

// Graph: no steps. Phase: one step per maximal run of compute-side lowered
// steps of one phase, and a synchronization and a compacted exchange step per
// lowered exchange step. Step: one step per compute or idle lowered step, and
// a synchronization and a full exchange step per lowered exchange step. The
// boundaries hold one entry per lowered step at every granularity. Throws
// InternalError on records a consistent compiler never produces (a phase past
// the end of the schedule, "one phase lowered to mixed step kinds", "expected
// a compute phase").
std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>
profile_steps(const korv_compiler::Schedule& schedule, const korv_compiler::LoweredTileProgram& program,
              ProfileGranularity granularity);

// profile_steps for every program of a board at once: one (steps, boundaries)
// pair per program, in program order, each equal to what profile_steps gives
// for that program alone. The schedule is indexed once, so the cost is linear
// in the size of the schedule and the programs instead of a scan of whole
// phases per tile. When programs are inconsistent, it throws what
// profile_steps throws for the first such program. It creates no threads and
// keeps no state: callers may split the programs between their own threads.
std::vector<std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>>
board_profile_steps(const korv_compiler::Schedule& schedule,
                    std::span<const korv_compiler::LoweredTileProgram> programs, ProfileGranularity granularity);

}  // namespace korv_runtime

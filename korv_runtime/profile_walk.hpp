#pragma once

// The builders' checks and the step driver's walk, written once for both ways
// of finding per-tile facts (internal to korv_runtime): ScanLookup scans the
// schedule per request (the per-tile operations), the board index looks them
// up (board_profile_steps). A lookup answers, for its program's tile:
//
//   TileCommands tile_commands(step, phase)   the tile's commands in compute phase `phase`
//   idle_summary(phase)                       IdleSummary (or a reference to one) of phase `phase`
//
// `step` is the position of the lowered step that asks (the board index keys
// its facts by it), `phase` the phase asked about (the scan keys by it). Phase
// indexes and kinds are checked here before a lookup is asked, so a lookup
// never sees an invalid one.

#include "compute_step_render.hpp"
#include "step_facts.hpp"

#include <korv_compiler/ids.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>

namespace korv_runtime::detail {

template <class Lookup>
korv_package::ProfileStep idle_step(const korv_compiler::Schedule& schedule, const Lookup& lookup,
                                    std::size_t local_index, korv_compiler::OpId op, std::size_t phase) {
    schedule_phase(schedule, phase);  // range check only: an exchange phase reads as one without commands
    return render_idle_step(local_index, op, phase, lookup.idle_summary(phase));
}

template <class Lookup>
korv_package::ProfileStep phase_compute_step(const korv_compiler::Schedule& schedule, const Lookup& lookup,
                                             std::size_t step, std::size_t local_index, std::size_t phase) {
    const korv_compiler::ComputePhase& compute = compute_phase(schedule, phase);
    const TileCommands commands = lookup.tile_commands(step, phase);
    if (commands.count == 0) {
        return idle_step(schedule, lookup, local_index, compute.op, phase);
    }
    return render_phase_compute_step(local_index, phase, commands);
}

}  // namespace korv_runtime::detail

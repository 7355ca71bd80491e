#pragma once

// Rendering of compute-side profile steps from resolved facts (internal to
// korv_runtime). Callers check phase indexes and kinds before rendering.

#include "step_facts.hpp"

#include <korv_compiler/ids.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace korv_runtime::detail {

// What the idle step of a phase shows; it depends on the phase only, not on
// the tile, so a whole-board caller computes it once per phase.
struct IdleSummary {
    // The phase's first command, whatever its tile; null for an exchange phase
    // or a compute phase without commands.
    const korv_compiler::KernelCommand* scheduled = nullptr;
    // With a scheduled command: "idle during <kernel> (<role>)".
    std::string operation;
    // "active" = "false", then with a scheduled command its kernel, role and
    // shape and the metadata every command of the phase shares ("label" never).
    std::vector<korv_package::ProfileMetadata> metadata;
};

IdleSummary summarize_idle_phase(const korv_compiler::Phase& phase);

// The Idle step for `op` and `phase`; takes the summary by value so that a
// caller done with it can move it in.
korv_package::ProfileStep render_idle_step(std::size_t local_index, korv_compiler::OpId op, std::size_t phase,
                                           IdleSummary summary);

// The grouped Compute step of a tile with `commands.count` > 0 commands in `phase`.
korv_package::ProfileStep render_phase_compute_step(std::size_t local_index, std::size_t phase,
                                                    TileCommands commands);

}  // namespace korv_runtime::detail

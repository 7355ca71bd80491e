#pragma once

// The builders' checks and the step driver's walk, written once for both ways
// of finding per-tile facts (internal to korv_runtime): ScanLookup scans the
// schedule per request (the per-tile operations), the board index looks them
// up (board_profile_steps). A lookup answers, for its program's tile:
//
//   tile_commands(step, phase)       TileCommands: the tile's commands in compute phase `phase`
//   idle_summary(phase)              IdleSummary, or a reference to one, of phase `phase`
//   tile_transfers(step, phase)      TileTransfers or TransferView: the tile's transfers in `phase`
//   next_tile_commands(step, phase)  TileCommands: the tile's commands in compute phase `phase` + 1
//
// `step` is the position of the lowered step that asks (the board index keys
// its facts by it), `phase` the phase asked about (the scan keys by it). Phase
// indexes and kinds are checked here before a lookup is asked, so a lookup
// never sees an invalid one, and every check happens in the same order
// whichever lookup is used.

#include "compute_step_render.hpp"
#include "exchange_step_render.hpp"
#include "step_facts.hpp"

#include <korv_compiler/ids.hpp>
#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/compute_steps.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/exchange_steps.hpp>
#include <korv_runtime/profile_boundary.hpp>
#include <korv_runtime/profile_steps.hpp>

#include <cstddef>
#include <span>
#include <utility>
#include <variant>
#include <vector>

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

// The command after exchange phase `phase` (in range): the next phase's first
// command on the tile, else its first command; none when the next phase is
// missing, an exchange phase or without commands.
template <class Lookup>
const korv_compiler::KernelCommand* next_command(const korv_compiler::Schedule& schedule, const Lookup& lookup,
                                                 std::size_t step, std::size_t phase) {
    if (phase + 1 >= schedule.phases.size()) {
        return nullptr;
    }
    const auto* compute = std::get_if<korv_compiler::Phase::Compute>(&schedule.phases[phase + 1]);
    if (compute == nullptr || compute->commands.empty()) {
        return nullptr;
    }
    const TileCommands on_tile = lookup.next_tile_commands(step, phase);
    return on_tile.first != nullptr ? on_tile.first : &compute->commands.front();
}

// Calls `render(const ExchangeFacts&)` with the tile's facts for `phase`; the
// facts are valid during the call only. Throws when `phase` is past the end.
template <class Lookup, class Render>
decltype(auto) with_exchange_facts(const korv_compiler::Schedule& schedule, const Lookup& lookup, std::size_t step,
                                   std::size_t phase, Render&& render) {
    schedule_phase(schedule, phase);
    const auto& transfers = lookup.tile_transfers(step, phase);
    const ExchangeFacts facts{transfer_view(transfers), next_command(schedule, lookup, step, phase)};
    return std::forward<Render>(render)(facts);
}

template <class Lookup>
void append_exchange(const korv_compiler::Schedule& schedule, const Lookup& lookup,
                     const korv_compiler::LoweredTileProgram& program, std::vector<korv_package::ProfileStep>& steps,
                     std::span<ProfileBoundary> boundaries, std::size_t step_index, bool compact) {
    if (step_index >= program.steps.size()) {
        throw InternalError("lowered step index past the end of the program");
    }
    const auto* lowered = std::get_if<korv_compiler::LoweredTileStep::Exchange>(&program.steps[step_index]);
    if (lowered == nullptr) {
        throw InternalError("expected a lowered exchange step");
    }
    const bool active = row_is_active(lowered->row);
    const std::size_t local_index = steps.size();
    // Both steps are built before anything changes, so a failure leaves the lists as they were.
    auto built = with_exchange_facts(schedule, lookup, step_index, lowered->phase, [&](const ExchangeFacts& facts) {
        return render_exchange_steps(local_index, lowered->phase, lowered->epoch, active, facts, !compact);
    });
    if (step_index >= boundaries.size()) {
        throw InternalError("lowered step index past the end of the boundaries");
    }
    // Without per-transfer entries the exchange step holds only what
    // compaction keeps ("active", the counts and sums, "next_" entries), so
    // the compacted step is the one built: compact_exchange_profile would
    // remove nothing.
    steps.push_back(std::move(built.first));
    boundaries[step_index].after_sync = true;
    steps.push_back(std::move(built.second));
    boundaries[step_index].after_step = true;
}

// The number of steps the walk appends for a consistent program, so that the
// list is sized once; for an inconsistent one it is an upper bound.
inline std::size_t profile_step_count(const korv_compiler::LoweredTileProgram& program, ProfileGranularity granularity) {
    if (granularity == ProfileGranularity::Graph) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        if (std::holds_alternative<korv_compiler::LoweredTileStep::Exchange>(program.steps[i])) {
            count += 2;
        } else if (granularity == ProfileGranularity::Step || i == 0 ||
                   lowered_step_phase(program.steps[i]) != lowered_step_phase(program.steps[i - 1])) {
            ++count;
        }
    }
    return count;
}

template <class Lookup>
std::pair<std::vector<korv_package::ProfileStep>, std::vector<ProfileBoundary>>
walk_profile(const korv_compiler::Schedule& schedule, const korv_compiler::LoweredTileProgram& program,
             ProfileGranularity granularity, const Lookup& lookup) {
    using korv_compiler::LoweredTileStep;
    const std::size_t n = program.steps.size();
    std::vector<korv_package::ProfileStep> steps;
    steps.reserve(profile_step_count(program, granularity));
    std::vector<ProfileBoundary> boundaries(n);

    if (granularity == ProfileGranularity::Phase) {
        for (std::size_t start = 0; start < n;) {
            const std::size_t phase = lowered_step_phase(program.steps[start]);
            std::size_t end = start + 1;
            while (end < n && lowered_step_phase(program.steps[end]) == phase) {
                ++end;
            }
            if (std::holds_alternative<LoweredTileStep::Exchange>(program.steps[start])) {
                for (std::size_t i = start; i < end; ++i) {
                    if (!std::holds_alternative<LoweredTileStep::Exchange>(program.steps[i])) {
                        throw InternalError("one phase lowered to mixed step kinds");
                    }
                    append_exchange(schedule, lookup, program, steps, boundaries, i, true);
                }
            } else {
                // The group's lowered steps are not read further: the step comes from the schedule.
                steps.push_back(phase_compute_step(schedule, lookup, start, steps.size(), phase));
                boundaries[end - 1].after_step = true;
            }
            start = end;
        }
    } else if (granularity == ProfileGranularity::Step) {
        for (std::size_t i = 0; i < n; ++i) {
            const LoweredTileStep& lowered = program.steps[i];
            if (std::holds_alternative<LoweredTileStep::Exchange>(lowered)) {
                append_exchange(schedule, lookup, program, steps, boundaries, i, false);
                continue;
            }
            if (const auto* command = std::get_if<LoweredTileStep::Compute>(&lowered)) {
                steps.push_back(compute_profile_step(steps.size(), *command));
            } else {
                const auto& idle = std::get<LoweredTileStep::IdleCompute>(lowered);
                steps.push_back(idle_step(schedule, lookup, steps.size(), idle.op, idle.phase));
            }
            boundaries[i].after_step = true;
        }
    }
    return {std::move(steps), std::move(boundaries)};
}

}  // namespace korv_runtime::detail

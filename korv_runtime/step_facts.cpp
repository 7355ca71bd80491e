/*
 * Looks up phases in a schedule and collects what one tile does in them, by walking a phase's
 * commands or transfers in order. The lookups throw InternalError on a bad index or the wrong kind
 * of phase, while the scans return an empty result when the tile has nothing. The results refer
 * into the schedule or phase passed in, so it must outlive them and its lists must not change
 * meanwhile.
 */
#include "step_facts.hpp"

#include <korv_runtime/error.hpp>

#include <variant>

namespace korv_runtime::detail {

using korv_compiler::ComputePhase;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_compiler::Transfer;

const Phase& schedule_phase(const Schedule& schedule, std::size_t phase) {
    if (phase >= schedule.phases.size()) {
        throw InternalError("phase index past the end of the schedule");
    }
    return schedule.phases[phase];
}

const ComputePhase& compute_phase(const Schedule& schedule, std::size_t phase) {
    const ComputePhase* compute = std::get_if<Phase::Compute>(&schedule_phase(schedule, phase));
    if (compute == nullptr) {
        throw InternalError("expected a compute phase");
    }
    return *compute;
}

TileCommands scan_tile_commands(const ComputePhase& phase, std::uint16_t tile) {
    TileCommands found;
    for (const KernelCommand& command : phase.commands) {
        if (command.tile == tile) {
            if (found.first == nullptr) {
                found.first = &command;
            }
            ++found.count;
        }
    }
    return found;
}

TileTransfers scan_tile_transfers(const Phase& phase, std::uint16_t tile) {
    TileTransfers found;
    if (const auto* exchange = std::get_if<Phase::Exchange>(&phase)) {
        for (const Transfer& transfer : exchange->transfers) {
            if (transfer.source_tile == tile) {
                found.sends.push_back(&transfer);
                found.send_bytes += transfer.bytes;
            }
            // A separate test rather than an else, since a transfer from a tile to itself must add
            // its bytes to both sums.
            if (transfer.destination_tile == tile) {
                found.receives.push_back(&transfer);
                found.receive_bytes += transfer.bytes;
            }
        }
    }
    return found;
}

}  // namespace korv_runtime::detail

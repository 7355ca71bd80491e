#pragma once

// The per-tile facts of a whole board, resolved in one pass over the schedule
// (internal to korv_runtime): what board_profile_steps looks up instead of
// scanning a phase for every tile.
//
// Facts are resolved only for what the programs ask: for every lowered step
// whose phase is in range, its tile's facts in that phase ("own" facts) and,
// for an exchange step, its tile's facts in the phase after ("next" facts).
// Questions are bucketed by phase, so each phase's commands or transfers are
// read once for all tiles; the cost is linear in the size of the schedule and
// of the programs. Building never throws an internal error: invalid phases
// are left unresolved and reported by the walk when it reaches them, exactly
// as the per-tile operations report them.

#include "compute_step_render.hpp"
#include "step_facts.hpp"

#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korv_runtime::detail {

class BoardIndex {
public:
    // With `transfer_lists` each tile's sends and receives are kept as well as
    // counted; only per-transfer entries need them.
    BoardIndex(const korv_compiler::Schedule& schedule, std::span<const korv_compiler::LoweredTileProgram> programs,
               bool transfer_lists);

    // Facts of lowered step `step` of program `program`, whose phase is `phase`:
    // its tile's commands in compute phase `phase`, its transfers in `phase`
    // (none in a compute phase) and its commands in compute phase `phase` + 1.
    TileCommands own_commands(std::size_t program, std::size_t step) const;
    TransferView own_transfers(std::size_t program, std::size_t step, std::size_t phase) const;
    TileCommands next_commands(std::size_t program, std::size_t step) const;

    // Computed on first use and kept: the same for every tile.
    const IdleSummary& idle_summary(std::size_t phase);

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    struct TransferFact {
        std::size_t send_count = 0;
        std::size_t receive_count = 0;
        std::uint64_t send_bytes = 0;
        std::uint64_t receive_bytes = 0;
        std::size_t lists_begin = 0;  // into transfer_lists_: the sends, then the receives
    };

    // Fill in the facts of one phase, created from `first_fact` on.
    void resolve_commands(const korv_compiler::ComputePhase& phase);
    void resolve_transfers(const korv_compiler::ExchangePhase& phase, std::size_t first_fact);
    // The fact of `tile` in the phase being resolved, or none when no step asked for it.
    std::size_t fact_of(std::uint16_t tile) const;
    std::size_t step_fact(std::size_t program, std::size_t step, bool next) const;

    const korv_compiler::Schedule& schedule_;
    bool transfer_lists_wanted_;
    std::vector<std::size_t> program_offsets_;  // first global step of each program
    std::vector<std::size_t> step_facts_;       // own and next fact of each global step, or none
    std::vector<std::size_t> slot_of_tile_;     // tile number -> slot of a tile some program runs on, or none
    std::vector<std::size_t> fact_of_slot_;     // slot -> fact in the phase being resolved, or none
    // A fact id indexes the first list for a compute phase, the second for an exchange phase.
    std::vector<TileCommands> command_facts_;
    std::vector<TransferFact> transfer_facts_;
    std::vector<const korv_compiler::Transfer*> transfer_lists_;
    std::vector<std::optional<IdleSummary>> idle_summaries_;  // by phase
};

// A lookup (see profile_walk.hpp) answering from the index for one program.
class BoardLookup {
public:
    BoardLookup(BoardIndex& index, std::size_t program) : index_(index), program_(program) {}

    TileCommands tile_commands(std::size_t step, std::size_t /*phase*/) const {
        return index_.own_commands(program_, step);
    }
    const IdleSummary& idle_summary(std::size_t phase) const { return index_.idle_summary(phase); }
    TransferView tile_transfers(std::size_t step, std::size_t phase) const {
        return index_.own_transfers(program_, step, phase);
    }
    TileCommands next_tile_commands(std::size_t step, std::size_t /*phase*/) const {
        return index_.next_commands(program_, step);
    }

private:
    BoardIndex& index_;
    std::size_t program_;
};

}  // namespace korv_runtime::detail

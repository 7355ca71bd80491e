#pragma once

// Per-tile facts found by scanning the schedule on every request (internal to
// korv_runtime): what the per-tile operations use. See profile_walk.hpp for
// what a lookup answers.

#include "compute_step_render.hpp"
#include "step_facts.hpp"

#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace korv_runtime::detail {

class ScanLookup {
public:
    // `tile` is the tile whose facts are asked for; idle summaries do not depend on it.
    ScanLookup(const korv_compiler::Schedule& schedule, std::uint16_t tile) : schedule_(schedule), tile_(tile) {}

    TileCommands tile_commands(std::size_t /*step*/, std::size_t phase) const {
        return scan_tile_commands(std::get<korv_compiler::Phase::Compute>(schedule_.phases[phase]), tile_);
    }

    IdleSummary idle_summary(std::size_t phase) const { return summarize_idle_phase(schedule_.phases[phase]); }

    TileTransfers tile_transfers(std::size_t /*step*/, std::size_t phase) const {
        return scan_tile_transfers(schedule_.phases[phase], tile_);
    }

    TileCommands next_tile_commands(std::size_t step, std::size_t phase) const {
        return tile_commands(step, phase + 1);
    }

private:
    const korv_compiler::Schedule& schedule_;
    std::uint16_t tile_;
};

}  // namespace korv_runtime::detail

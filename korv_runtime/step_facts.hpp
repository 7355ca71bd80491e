#pragma once

// The per-tile facts the step builders render from, and how to find them by
// scanning the schedule (internal to korv_runtime). The per-tile operations
// scan; the whole-board index resolves the same facts once for every tile.

#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korv_runtime::detail {

// A tile's commands in one compute phase: the first in phase order and how
// many there are (0, with `first` null, when the tile has none).
struct TileCommands {
    const korv_compiler::KernelCommand* first = nullptr;
    std::size_t count = 0;
};

// A tile's part in one exchange phase: its sends and receives in phase order
// (a transfer to itself is in both) and the command that runs next on it, if any.
struct ExchangeFacts {
    std::span<const korv_compiler::Transfer* const> sends;
    std::span<const korv_compiler::Transfer* const> receives;
    const korv_compiler::KernelCommand* next = nullptr;
};

struct TileTransfers {
    std::vector<const korv_compiler::Transfer*> sends;
    std::vector<const korv_compiler::Transfer*> receives;
};

// The phase at index `phase`. Throws InternalError when it is past the end.
const korv_compiler::Phase& schedule_phase(const korv_compiler::Schedule& schedule, std::size_t phase);

// The compute phase at index `phase`. Throws InternalError when it is past the
// end or is an exchange phase ("expected a compute phase").
const korv_compiler::ComputePhase& compute_phase(const korv_compiler::Schedule& schedule, std::size_t phase);

TileCommands scan_tile_commands(const korv_compiler::ComputePhase& phase, std::uint16_t tile);

// The tile's sends and receives in `phase`; none in a compute phase.
TileTransfers scan_tile_transfers(const korv_compiler::Phase& phase, std::uint16_t tile);

}  // namespace korv_runtime::detail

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

// A tile's transfers in one phase: how many it sends and receives, their byte
// sums (added as 64-bit), and the sends and receives themselves in phase order
// (a transfer to itself is in both). The lists may be left empty by a caller
// that renders no per-transfer entries; the counts are always right.
struct TransferView {
    std::size_t send_count = 0;
    std::size_t receive_count = 0;
    std::uint64_t send_bytes = 0;
    std::uint64_t receive_bytes = 0;
    std::span<const korv_compiler::Transfer* const> sends;
    std::span<const korv_compiler::Transfer* const> receives;
};

// What a scan finds, owning its lists.
struct TileTransfers {
    std::vector<const korv_compiler::Transfer*> sends;
    std::vector<const korv_compiler::Transfer*> receives;
    std::uint64_t send_bytes = 0;
    std::uint64_t receive_bytes = 0;
};

inline TransferView transfer_view(const TileTransfers& transfers) {
    return TransferView{.send_count = transfers.sends.size(),
                        .receive_count = transfers.receives.size(),
                        .send_bytes = transfers.send_bytes,
                        .receive_bytes = transfers.receive_bytes,
                        .sends = transfers.sends,
                        .receives = transfers.receives};
}
inline TransferView transfer_view(TransferView transfers) { return transfers; }

// A tile's part in one exchange phase and the command that runs next on it, if any.
struct ExchangeFacts {
    TransferView transfers;
    const korv_compiler::KernelCommand* next = nullptr;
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

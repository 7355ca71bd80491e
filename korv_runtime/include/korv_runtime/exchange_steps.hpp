#pragma once

// Profile steps for a tile's part in an exchange phase: the synchronization
// that opens the exchange and the exchange itself, each naming the command
// that runs next on the tile.

#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/profile_boundary.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korv_runtime {

// The Exchange step of `tile` in phase `phase`: whether it is active, its
// sends and receives (counts, byte sums as 64-bit, one entry per transfer, a
// transfer to itself in both lists) and, when the next phase is a compute
// phase with commands, that phase's first command on the tile (else its first
// command) as "next_" entries. A compute phase reads as one without
// transfers. Throws InternalError when `phase` is past the end of the schedule.
korv_package::ProfileStep exchange_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile,
                                                std::size_t local_index, std::size_t phase, std::size_t epoch,
                                                bool active);

// The Synchronization step before that exchange: "sync before " and the
// exchange step's operation, and of its metadata only "active", "next_kernel",
// "next_role" and names beginning with "next_layer".
korv_package::ProfileStep synchronization_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile,
                                                       std::size_t local_index, std::size_t phase,
                                                       std::size_t epoch, bool active);

// Keeps only "active", the counts, the byte sums and the "next_" entries, in
// their order: drops the per-transfer entries.
void compact_exchange_profile(korv_package::ProfileStep& step);

// Appends the synchronization step and the (optionally compacted) exchange
// step of the lowered exchange step at `step_index` and sets both flags of
// `boundaries[step_index]`. The row is inactive exactly when its first word is
// the idle-row marker. Throws InternalError, changing nothing, when
// `step_index` is past the end of `program.steps` or of `boundaries`, names a
// compute-side step ("expected a lowered exchange step") or the step's phase
// is past the end of the schedule.
void append_exchange_profile(const korv_compiler::Schedule& schedule, const korv_compiler::LoweredTileProgram& program,
                             std::vector<korv_package::ProfileStep>& steps, std::span<ProfileBoundary> boundaries,
                             std::size_t step_index, bool compact);

}  // namespace korv_runtime

#pragma once

// Profile steps for the compute side of a tile's program: one step per lowered
// kernel command, the idle step of a tile that runs nothing in a compute phase,
// and the grouped step of all a tile's commands in one compute phase.

#include <korv_compiler/ids.hpp>
#include <korv_compiler/lowered_program.hpp>
#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>

namespace korv_runtime {

// A Compute step carrying everything the command says about its kernel: the
// specialisation, tensors and addresses, arguments and the command's own
// metadata (its "label" included). `local_index` and the command's phase are
// stored as their low 32 bits.
korv_package::ProfileStep compute_profile_step(std::size_t local_index,
                                               const korv_compiler::LoweredComputeCommand& command);

// The Idle step of a tile that runs nothing during compute phase `phase`. It
// describes the phase's first command (whatever its tile) and the metadata all
// the phase's commands share, "label" excluded; an exchange phase, or a compute
// phase without commands, gives "idle compute op <op>" and "active" = "false"
// alone. Throws InternalError when `phase` is past the end of the schedule.
korv_package::ProfileStep idle_compute_profile_step(const korv_compiler::Schedule& schedule, std::size_t local_index,
                                                    korv_compiler::OpId op, std::size_t phase);

// One Compute step for all of `tile`'s commands in compute phase `phase`,
// described by the first of them (its metadata without "label") and counted in
// "active_commands"; the idle step when the tile has none there. Throws
// InternalError when `phase` is past the end of the schedule or names an
// exchange phase ("expected a compute phase").
korv_package::ProfileStep phase_compute_profile_step(const korv_compiler::Schedule& schedule, std::uint16_t tile,
                                                     std::size_t local_index, std::size_t phase);

}  // namespace korv_runtime

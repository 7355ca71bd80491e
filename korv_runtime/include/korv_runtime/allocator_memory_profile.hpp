#pragma once

// The memory profile: per logical tile of the vela board, the regions the
// compiler's allocator placed in tile memory, labelled and categorised.

#include <korv_compiler/schedule.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/executable_graph.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korv_runtime {

// The window of tile memory every profile describes.
inline constexpr std::uint32_t profile_memory_base = 0x4c000;
inline constexpr std::uint32_t profile_memory_size = 0x9c000;

// One entry per logical tile 0..tile_count-1 with its vela physical number,
// and one region per allocation on that tile, ordered by (address, live_from,
// live_until) and otherwise in allocation order. A region is labelled with the
// names of the bindings (host inputs, host outputs, then outputs) that have a
// slice on its physical tile overlapping its bytes, else by
// allocation_profile_name. Address ends saturate at 0xffffffff. Allocations on
// tiles at or past tile_count are left out. Fails with the ExchangeError
// Tile(1472) when tile_count exceeds the board.
// Runs in time linear in tiles, allocations, slices and kernel commands (up to
// sorting and the number of overlapping allocation/slice pairs).
Result<korv_package::memory_profile::MemoryProfile> allocator_memory_profile(const ExecutableGraph& graph);

// The label of `allocation`, first rule that applies:
//   `binding_names` joined with ", ";
//   for the first command (phases in order, then commands in order) on the
//   allocation's tile producing its tensor: "GEMM accumulator block (r, c)" for
//   a "gemm_" kernel with "output_block_row"/"output_block_column" metadata,
//   else "output of <label>";
//   for a staging allocation of phase P whose phase P + 1 is a compute phase:
//   "input to <label>" of that phase's first command on the tile reading the
//   tensor;
//   "tensor <t> home" or "tensor <t> staging for phase <P>".
// A command's label is its "label" metadata if present, else its kernel name.
// A staging phase of SIZE_MAX has no next phase.
std::string allocation_profile_name(const ExecutableGraph& graph, const korv_compiler::Allocation& allocation,
                                    std::span<const std::string_view> binding_names);

}  // namespace korv_runtime

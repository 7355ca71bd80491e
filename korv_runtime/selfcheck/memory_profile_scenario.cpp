/*
 * Builds a graph with a single allocation and a host input over the same memory, then checks the
 * memory profile made from it. The allocation names its tile by logical number and the input slice
 * by physical number, so the label is found only if the two numberings are matched.
 */
#include "scenarios.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace korv_runtime::tests {

void allocator_profile_covers_every_tile_and_labels_bindings() {
    const auto physical = korv_exchange::Topology::vela().physical(0);
    ASSERT_TRUE(physical.has_value()) << physical.error();

    // Allocation and slice both cover 0x1000 bytes at 0xa0000, which is 1024 f32 values of 4
    // bytes.
    ExecutableGraph graph{
        .schedule = {.layouts = {},
                     .phases = {},
                     .allocations = {{.tensor = {3},
                                      .tile = 0,
                                      .address = 0xa0000,
                                      .size = 0x1000,
                                      .live_from = 0,
                                      .live_until = std::numeric_limits<std::size_t>::max(),
                                      .kind = korv_compiler::AllocationKind::Home{}}},
                     .tile_count = 1472,
                     .peak_sram = {}},
        .initial_buffers = {},
        .outputs = {},
        .host_inputs = {{.name = "left",
                         .dtype = "f32",
                         .shape = {1024},
                         .slices = {{.tile = std::uint32_t{*physical},
                                     .tile_address = 0xa0000,
                                     .file_offset = 0,
                                     .size = 0x1000}}}},
        .host_outputs = {},
    };

    const Result<korv_package::memory_profile::MemoryProfile> profile = allocator_memory_profile(graph);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    // Tiles without allocations still get an entry, so the list is as long as tile_count.
    ASSERT_EQ(profile->tiles.size(), 1472U);
    ASSERT_EQ(profile->tiles[0].regions.size(), 1U);
    // The region takes its name from the host input bound to that memory.
    ASSERT_EQ(profile->tiles[0].regions[0].name, "left");
    for (std::size_t tile = 1; tile < profile->tiles.size(); ++tile) {
        ASSERT_TRUE(profile->tiles[tile].regions.empty()) << "logical tile " << tile << " has regions";
    }
}

}  // namespace korv_runtime::tests

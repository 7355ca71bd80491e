#pragma once

// A full board's profile report as the profile builders make it for a
// transformer-like program at phase granularity, for the timeline and
// saved-profile benchmarks: 1472 tiles, compute phases, then a
// synchronization and an exchange, each step with the builders' metadata.

#include "splitmix.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv_bench::transformer {

inline constexpr std::uint16_t board_tile_count = 1472;
inline constexpr std::uint64_t board_clock_hz = 1'330'000'000;

// The steps the profile builders make at phase granularity for a
// transformer-like program: compute phases, then a synchronization and an
// exchange, each with the builders' metadata.
inline korv_package::ProfileStep board_step(std::uint32_t index) {
    const std::uint32_t phase = index / 3 * 2 + (index % 3 == 0 ? 1 : 0);
    const std::string layer = std::to_string(index / 24);
    const std::string next_kernel = index % 9 < 3 ? "gemm_f16" : "softmax_f16";
    switch (index % 3) {
        case 0:
            return {.local_index = index, .phase = phase, .epoch = 0, .operation = "layer " + layer + " mlp up",
                    .kind = korv_package::ProfileStepKind::Compute, .kernel = "gemm_f16",
                    .metadata = {korv_package::profile_metadata("role", "inner-block-6"), korv_package::profile_metadata("shape", "[64, 256, 64]"),
                                 korv_package::profile_metadata("worker_count", std::uint8_t{6}),
                                 korv_package::profile_metadata("active_commands", std::size_t{1}), korv_package::profile_metadata("block", "mlp"),
                                 korv_package::profile_metadata("layer", layer)}};
        case 1:
            return {.local_index = index, .phase = phase, .epoch = 0,
                    .operation = "exchange for " + next_kernel + " (inner-block-3)",
                    .kind = korv_package::ProfileStepKind::Synchronization, .kernel = {},
                    .metadata = {korv_package::profile_metadata("active", true), korv_package::profile_metadata("next_kernel", next_kernel),
                                 korv_package::profile_metadata("next_role", "inner-block-3"), korv_package::profile_metadata("next_layer", layer)}};
        default:
            return {.local_index = index, .phase = phase, .epoch = 0,
                    .operation = "exchange for " + next_kernel + " (inner-block-3)",
                    .kind = korv_package::ProfileStepKind::Exchange, .kernel = {},
                    .metadata = {korv_package::profile_metadata("active", true), korv_package::profile_metadata("send_count", 3U),
                                 korv_package::profile_metadata("receive_count", 3U), korv_package::profile_metadata("send_bytes", 12288U),
                                 korv_package::profile_metadata("receive_bytes", 12288U), korv_package::profile_metadata("next_kernel", next_kernel),
                                 korv_package::profile_metadata("next_role", "inner-block-3"), korv_package::profile_metadata("next_layer", layer)}};
    }
}

// Counters from near the top of the 32-bit range, so that they wrap; tiles
// start a few cycles apart; steps share their boundary counters.
inline korv_package::ProfileReport make_report(std::size_t samples_per_tile) {
    const korv_exchange::Topology topology = korv_exchange::Topology::vela();
    korv_package::ProfileReport report{.clock_hz = board_clock_hz, .tiles = {}};
    report.tiles.reserve(board_tile_count);
    for (std::uint16_t tile = 0; tile < board_tile_count; ++tile) {
        korv_package::TileProfile& profile =
            report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = topology.logical_to_physical[tile], .samples = {}});
        profile.samples.reserve(samples_per_tile);
        auto counter = static_cast<std::uint32_t>(0xFFF00000U + tile % 11U);
        for (std::uint32_t i = 0; i < samples_per_tile; ++i) {
            const std::uint32_t start = counter;
            counter += static_cast<std::uint32_t>(200 + mix((std::uint64_t{tile} << 32U) | i) % 40'000);
            profile.samples.push_back(korv_package::CycleSample{.step = board_step(i), .start_cycle = start, .end_cycle = counter});
        }
    }
    return report;
}

}  // namespace korv_bench::transformer

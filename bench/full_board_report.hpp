#pragma once

// A full board's profile report for the view benchmarks: 1472 tiles, each
// running exchange and compute phases in turn. An exchange phase records an
// exchange step and the synchronization after it; a compute phase records a
// labelled command and the idle time until the slowest tile is done.
// Durations vary by tile, phase and `seed`; every tile's counter starts at its
// own place, so some tiles wrap. Steps carry details as real ones do, so that
// their text lies scattered over the heap.

#include "splitmix.hpp"

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korv_bench {

inline constexpr std::uint32_t tile_count = 1472;

inline korv_package::ProfileStep step_of(std::size_t index, std::size_t phase, std::string operation,
                                         korv_package::ProfileStepKind kind) {
    return {.local_index = static_cast<std::uint32_t>(index), .phase = static_cast<std::uint32_t>(phase), .epoch = 0,
            .operation = std::move(operation), .kind = kind, .kernel = "gemm_f32_accumulate",
            .metadata = {korv_package::profile_metadata("active", true),
                         korv_package::profile_metadata("send_bytes", 4096U),
                         korv_package::profile_metadata("next_kernel", "gemm_f32_accumulate")}};
}

// Compute phases take their labels from `layers` layers in turn.
inline korv_package::ProfileReport make_full_board_report(std::size_t samples_per_tile, std::size_t layers = 48,
                                                          std::uint64_t seed = 0) {
    using korv_package::ProfileStepKind;
    const std::string exchange = "exchange for gemm_f32_accumulate (inner-block-3)";
    const std::string idle = "idle during gemm_f32_accumulate (inner-block-3)";
    std::vector<std::string> labels;
    labels.reserve(layers);
    for (std::size_t layer = 0; layer < layers; ++layer) {
        labels.push_back("layer " + std::to_string(layer) + " block");
    }
    korv_package::ProfileReport report{.clock_hz = 1'330'000'000, .tiles = {}};
    report.tiles.reserve(tile_count);
    for (std::uint32_t tile = 0; tile < tile_count; ++tile) {
        korv_package::TileProfile profile{.physical_tile = tile, .samples = {}};
        profile.samples.reserve(samples_per_tile);
        auto counter = static_cast<std::uint32_t>(mix(tile));
        const auto add = [&](korv_package::ProfileStep step, std::uint64_t cycles) {
            const std::uint32_t start = counter;
            counter += static_cast<std::uint32_t>(cycles);
            profile.samples.push_back(
                korv_package::CycleSample{.step = std::move(step), .start_cycle = start, .end_cycle = counter});
        };
        for (std::size_t i = 0; i < samples_per_tile; ++i) {
            const std::size_t phase = i / 2;
            const std::uint64_t random = mix(((std::uint64_t{tile} << 32U) | i) + (seed << 48U));
            const bool exchange_phase = phase % 2 == 0;
            const bool first = i % 2 == 0;
            if (exchange_phase) {
                add(step_of(i, phase, exchange, first ? ProfileStepKind::Exchange : ProfileStepKind::Synchronization),
                    first ? 300 + random % 200 : 50 + random % 500);
            } else if (first) {
                add(step_of(i, phase, labels[(phase / 2) % layers], ProfileStepKind::Compute),
                    2000 + random % 4000);
            } else {
                add(step_of(i, phase, idle, ProfileStepKind::Idle), random % 100);
            }
            counter += static_cast<std::uint32_t>(random >> 60U);  // a few cycles between samples at times
        }
        report.tiles.push_back(std::move(profile));
    }
    return report;
}

}  // namespace korv_bench

#pragma once

// The board the summary's tests work through, figures and text alike.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_testing/records.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korv_testing {

// Four tiles at 1 GHz (a cycle is a nanosecond), listed out of physical order.
// Phase 1 is imbalanced; phase 2 is balanced, tiles 7, 3 and 2 tie for its
// longest. Tile 7 leaves gaps between samples and comes back to phase 1 after
// phase 2; tile 3's first sample wraps, and its clock starts 356 cycles
// before tile 7's (the reference) and 266 before tile 2's; tile 5 has no
// samples.
inline korv_package::ProfileReport worked_board() {
    using enum korv_package::ProfileStepKind;
    return {.clock_hz = 1'000'000'000,
            .tiles = {{.physical_tile = 7,
                       .samples = {cycle_sample(Compute, 1, "conv", 100, 400),
                                   cycle_sample(Synchronization, 1, "", 400, 450),
                                   cycle_sample(Exchange, 2, "", 500, 600),
                                   cycle_sample(Idle, 1, "idle during conv", 600, 610)}},
                      {.physical_tile = 3,
                       .samples = {cycle_sample(Compute, 1, "conv", 0xFFFFFF00, 0x100),
                                   cycle_sample(Synchronization, 1, "", 0x100, 0x100),
                                   cycle_sample(Exchange, 2, "", 0x100, 0x164)}},
                      {.physical_tile = 5, .samples = {}},
                      {.physical_tile = 2,
                       .samples = {cycle_sample(Compute, 1, "conv", 10, 360),
                                   cycle_sample(Synchronization, 1, "", 360, 522),
                                   cycle_sample(Exchange, 2, "", 522, 622)}}}};
}

// Three tiles whose clocks start together, at 1 kHz. Phase 0's `mm` (kernel
// gemm) takes 10, 10 and 40 cycles, phase 1's `norm` (kernel layernorm) 20,
// 20 and 23; each phase ends with a synchronization that tile 2 arrives at
// last: 20 cycles after the mean, then 2.
inline korv_package::ProfileReport uneven_kernel_board() {
    using enum korv_package::ProfileStepKind;
    const auto step = [](korv_package::ProfileStepKind kind, std::uint32_t phase, std::string operation,
                         std::string kernel, std::uint32_t start, std::uint32_t end) {
        korv_package::CycleSample sample = cycle_sample(kind, phase, std::move(operation), start, end);
        sample.step.kernel = std::move(kernel);
        return sample;
    };
    std::vector<korv_package::TileProfile> tiles;
    tiles.reserve(3);
    const std::uint32_t mm[] = {10, 10, 40};
    const std::uint32_t norm[] = {20, 20, 23};
    for (std::uint32_t tile = 0; tile < 3; ++tile) {
        tiles.push_back({.physical_tile = tile,
                         .samples = {step(Compute, 0, "mm", "gemm", 0, mm[tile]),
                                     step(Synchronization, 0, "", "", mm[tile], 40),
                                     step(Compute, 1, "norm", "layernorm", 40, 40 + norm[tile]),
                                     step(Synchronization, 1, "", "", 40 + norm[tile], 70)}});
    }
    return {.clock_hz = 1000, .tiles = std::move(tiles)};
}

}  // namespace korv_testing

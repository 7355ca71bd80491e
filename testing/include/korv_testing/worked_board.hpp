#pragma once

// The board the summary's tests work through, figures and text alike.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_testing/records.hpp>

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

}  // namespace korv_testing

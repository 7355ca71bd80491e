/*
 * Checks which profile steps come out for a tile that passes through an exchange phase without
 * transfers and then has nothing to compute. It builds a two-phase schedule and tile 0's program
 * by hand, passes both to profile_steps at phase granularity, and checks the step kinds, the
 * boundaries and one metadata entry.
 */
#include "scenarios.hpp"

#include "metadata_checks.hpp"

#include <korv_runtime/profile_steps.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace korv_runtime::tests {

void exchange_profile_separates_sync_exchange_and_idle_compute() {
    using korv_compiler::LoweredTileStep;
    using korv_package::ProfileStepKind;

    // The only command belongs to tile 1, so tile 0, whose program is profiled, has no work in the
    // compute phase.
    const korv_compiler::KernelCommand command{
        .tile = 1,
        .output = {3},
        .inputs = {{1}, {2}},
        .arguments = {},
        .specialization = {.operation = "add_u32", .shape = {64}, .worker_count = 6, .role = "elementwise",
                           .alignment = 8},
        .metadata = {},
    };
    const korv_compiler::Schedule schedule{
        .layouts = {},
        .phases = {korv_compiler::Phase::Exchange{.transfers = {}},
                   korv_compiler::Phase::Compute{.op = {2}, .commands = {command}}},
        .allocations = {},
        .tile_count = 2,
        .peak_sram = {},
    };
    const korv_compiler::LoweredTileProgram program{
        .tile = 0,
        .steps = {LoweredTileStep::Exchange{.phase = 0, .epoch = 0, .row = {korv_compiler::idle_row_marker}},
                  LoweredTileStep::IdleCompute{.op = {2}, .phase = 1}},
    };

    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Phase);

    std::vector<ProfileStepKind> kinds;
    for (const korv_package::ProfileStep& step : steps) {
        kinds.push_back(step.kind);
    }
    // Two lowered steps become three profile steps: the exchange is split into synchronization and
    // exchange, and the idle compute follows.
    ASSERT_EQ(kinds, (std::vector{ProfileStepKind::Synchronization, ProfileStepKind::Exchange, ProfileStepKind::Idle}));
    // .at(): a list shorter than expected fails the scenario instead of being read past its end.
    ASSERT_TRUE(boundaries.at(0).after_sync) << "boundary 0 has no after_sync";
    ASSERT_TRUE(boundaries.at(0).after_step) << "boundary 0 has no after_step";
    ASSERT_TRUE(boundaries.at(1).after_step) << "boundary 1 has no after_step";
    // Index 1 is the exchange step; its phase has no transfers, so it is expected to be inactive.
    ASSERT_TRUE(has_entry(steps.at(1), "active", "false")) << "the exchange step has no entry active = \"false\"";
}

}  // namespace korv_runtime::tests

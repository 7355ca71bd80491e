#include "scenarios.hpp"

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/profile_layout.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korv_runtime::tests {
namespace {

korv_package::ProfileStep test_step(std::uint32_t index) {
    return korv_package::ProfileStep{
        .local_index = index,
        .phase = index,
        .epoch = 0,
        .operation = "step-" + std::to_string(index),
        .kind = korv_package::ProfileStepKind::Compute,
        .kernel = "test_kernel",
        .metadata = {},
    };
}

}  // namespace

// Three boundary counters time two steps: the middle one ends the first step
// and starts the second.
void boundary_profile_reuses_adjacent_timestamps() {
    const ProfileLayout layout{
        .output_offset = 0,
        .tiles = {ProfileTileLayout{
            .physical_tile = 7, .file_offset = 0, .steps = {test_step(0), test_step(1)}, .boundary_samples = true}},
    };
    const std::vector<std::uint8_t> output = {0x0B, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x2F, 0x00, 0x00, 0x00};

    const Result<korv_package::ProfileReport> report = layout.decode(output, 1500000000);
    ASSERT_TRUE(report.has_value()) << report.error();
    // .at(): a missing tile or sample fails the scenario instead of reading past the list.
    const korv_package::TileProfile& tile = report->tiles.at(0);
    ASSERT_EQ(tile.samples.at(0).start_cycle, 11U);
    ASSERT_EQ(tile.samples.at(0).end_cycle, 23U);
    ASSERT_EQ(tile.samples.at(1).start_cycle, 23U);
    ASSERT_EQ(tile.samples.at(1).end_cycle, 47U);
}

}  // namespace korv_runtime::tests

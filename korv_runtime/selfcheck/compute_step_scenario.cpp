/*
 * Builds one lowered compute command by hand, passes it to compute_profile_step as step 8 and
 * checks that kernel, operation, shape and metadata survive the conversion. No schedule is
 * involved: the step comes from the command alone.
 */
#include "scenarios.hpp"

#include "metadata_checks.hpp"

#include <korv_runtime/compute_steps.hpp>

#include <gtest/gtest.h>

namespace korv_runtime::tests {

void compute_profile_preserves_kernel_semantics() {
    const korv_compiler::LoweredComputeCommand command{
        .op = {4},
        .phase = 7,
        .output = {11},
        .inputs = {{9}, {10}},
        .output_address = 0x80000,
        .input_addresses = {0x50000, 0x54000},
        .arguments = {64},
        .specialization = {.operation = "gemm_f32_accumulate", .shape = {64, 64, 64}, .worker_count = 6,
                           .role = "inner-block-3", .alignment = 32},
        .metadata = {{"label", "GEMM block (2, 5) inner block 3"}, {"output_block_row", "2"}},
    };

    const korv_package::ProfileStep step = compute_profile_step(8, command);

    ASSERT_EQ(step.kernel, "gemm_f32_accumulate");
    // The operation comes from the "label" metadata entry; specialization.operation goes to the
    // kernel field instead.
    ASSERT_EQ(step.operation, "GEMM block (2, 5) inner block 3");
    ASSERT_TRUE(has_entry(step, "shape", "64x64x64")) << "no metadata entry shape = \"64x64x64\"";
    ASSERT_TRUE(has_entry(step, "output_block_row", "2")) << "no metadata entry output_block_row = \"2\"";
}

}  // namespace korv_runtime::tests

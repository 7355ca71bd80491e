/*
 * Builds comparison test records from positional arguments, so that a test can write each one on a
 * single line. The functions only copy or move their arguments into named fields; they compute and
 * check nothing, so a test may also build inconsistent figures.
 */
#pragma once

// Builders for the comparison's records, shared by its figures' and its
// text's tests.

#include <korv_analysis/profile_comparison.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace korv_testing {

// A phase's figures in field order.
inline korv_analysis::PhaseSummary phase_summary(std::uint32_t phase, std::uint64_t longest, std::uint32_t tile,
                                                 std::uint64_t mean, std::size_t tiles, std::uint64_t wait = 0,
                                                 std::string operation = "") {
    return {.phase = phase, .longest_cycles = longest, .longest_tile = tile, .mean_cycles = mean, .tiles = tiles,
            .wait_cycles = wait, .operation = std::move(operation)};
}

// Cycles come before sample counts, each pair as before, then after. These are neighbouring
// integers, so swapped arguments still compile and only the figures show it.
inline korv_analysis::OperationChange operation_change(std::string name, korv_package::ProfileStepKind kind,
                                                       std::uint64_t before, std::uint64_t after,
                                                       std::size_t before_samples, std::size_t after_samples) {
    return {.name = std::move(name), .kind = kind, .before_cycles = before, .after_cycles = after,
            .before_samples = before_samples, .after_samples = after_samples};
}

}  // namespace korv_testing

#pragma once

// Short builders for the records tests write by hand.

#include <korv_compiler/schedule.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korv_testing {

// Metadata entries from (name, value) pairs, in the order given.
inline std::vector<korv_package::ProfileMetadata> entries(
    std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<korv_package::ProfileMetadata> out;
    out.reserve(list.size());
    for (const auto& [name, value] : list) {
        out.push_back({name, value});
    }
    return out;
}

// A schedule holding only `phases`; the step builders read nothing else.
inline korv_compiler::Schedule schedule_of(std::vector<korv_compiler::Phase> phases, std::uint16_t tile_count = 8) {
    return korv_compiler::Schedule{
        .layouts = {}, .phases = std::move(phases), .allocations = {}, .tile_count = tile_count, .peak_sram = {}};
}

// One step's sample: `operation` of `kind` in `phase`, from counter `start`
// to counter `end` (less than `start` when the counter wrapped).
inline korv_package::CycleSample cycle_sample(korv_package::ProfileStepKind kind, std::uint32_t phase,
                                              std::string operation, std::uint32_t start, std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

}  // namespace korv_testing

#pragma once

// Naming rules for allocations, shared by allocation_profile_name (which
// searches the schedule directly) and allocator_memory_profile (which looks the
// commands up in indexes built once per call). Internal to korv_runtime.

#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korv_runtime::allocation_naming {

// The phase whose first reader names a staging allocation: P + 1 for a staging
// allocation of phase P, nothing for a home allocation or when P + 1 does not
// exist as a machine word. Whether that phase exists in the schedule and is a
// compute phase is the caller's to check.
std::optional<std::size_t> consumer_phase(const korv_compiler::Allocation& allocation);

// The first command, compute phases in order and commands in order, on the
// allocation's tile whose output is the allocation's tensor.
const korv_compiler::KernelCommand* find_producer(const korv_compiler::Schedule& schedule,
                                                  const korv_compiler::Allocation& allocation);

// For a staging allocation: the first command of compute phase consumer_phase()
// on the allocation's tile whose inputs hold the allocation's tensor.
const korv_compiler::KernelCommand* find_next_consumer(const korv_compiler::Schedule& schedule,
                                                       const korv_compiler::Allocation& allocation);

// The label from the rules in order: binding names, then `producer`, then
// `next_consumer`, then the tensor fallback. `producer` and `next_consumer`
// are null when the schedule has none (the consumer is read only without a
// producer).
std::string allocation_name(const korv_compiler::Allocation& allocation,
                            std::span<const std::string_view> binding_names,
                            const korv_compiler::KernelCommand* producer,
                            const korv_compiler::KernelCommand* next_consumer);

}  // namespace korv_runtime::allocation_naming

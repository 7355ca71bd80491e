/*
 * Tests allocation_profile_name against one hand-built schedule in which each naming rule has an
 * allocation that reaches it and near misses that must not. Commands differ in tile, tensor, label
 * and phase, so a wrong match shows up as a different label. A second test uses a graph without
 * phases, where only the tensor fallback is left.
 */
#include <korv_runtime/allocator_memory_profile.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Metadata;
using korv_compiler::Phase;
using korv_compiler::TensorId;

// Adding one to this wraps to 0, the phase that holds the "wrapped reader" command.
constexpr std::size_t last_phase_index = std::numeric_limits<std::size_t>::max();

// Fills in a command from the fields that naming reads: tile, output, inputs, operation and
// metadata. The remaining fields get fixed values that do not affect a label.
KernelCommand command(std::uint16_t tile, std::size_t output, std::vector<TensorId> inputs, std::string operation,
                      Metadata metadata) {
    return KernelCommand{.tile = tile,
                         .output = {output},
                         .inputs = std::move(inputs),
                         .arguments = {},
                         .specialization = {.operation = std::move(operation), .shape = {}, .worker_count = 1,
                                            .role = "", .alignment = 4},
                         .metadata = std::move(metadata)};
}

// Phase 0 reads tensor 12 on tile 0, so a staging allocation whose phase + 1
// wrapped around would wrongly be named after it.
ExecutableGraph naming_graph() {
    ExecutableGraph graph{};
    graph.schedule.tile_count = 8;
    // By index, phases 0, 1, 2 and 4 compute, while 3 and 5 are exchanges. Staging for phase 3
    // therefore looks for readers in phase 4, staging for phase 4 meets an exchange, and staging
    // for phase 5 looks past the end. Tensor 5 has three producers on tile 1, two in phase 1 and
    // one in phase 2, to pin down which comes first.
    graph.schedule.phases = {
        Phase::Compute{.op = {6}, .commands = {command(0, 30, {{12}}, "copy", {{"label", "wrapped reader"}})}},
        Phase::Compute{.op = {7},
                       .commands = {
                           command(1, 5, {}, "add_u32", {{"label", "bias add"}}),
                           command(1, 5, {}, "mul_u32", {{"label", "second in phase"}}),
                           command(2, 6, {}, "gemm_f32_accumulate",
                                   {{"label", "mm"}, {"output_block_column", "5"}, {"output_block_row", "2"}}),
                           command(3, 6, {}, "gemm_f32_accumulate", {{"output_block_row", "2"}}),
                           command(4, 8, {}, "relu_f32", {{"label", ""}}),
                           command(5, 9, {}, "GEMM_f32", {{"output_block_column", "5"}, {"output_block_row", "2"}}),
                       }},
        Phase::Compute{.op = {8},
                       .commands = {command(1, 5, {}, "add_u32", {{"label", "later phase"}}),
                                    command(6, 10, {}, "sub_u32", {{"label", "first phase with a match"}})}},
        Phase::Exchange{},
        Phase::Compute{.op = {9},
                       .commands = {command(1, 40, {{11}}, "sub_u32", {}),
                                    command(0, 20, {{11}, {12}}, "mix", {{"label", "consumer A"}}),
                                    command(0, 21, {{12}}, "mix", {{"label", "consumer B"}})}},
        Phase::Exchange{},
    };
    return graph;
}

// Address, size and lifetime are the same for all test allocations, since the label depends only
// on tensor, tile and kind.
Allocation home(std::size_t tensor, std::uint16_t tile) {
    return Allocation{.tensor = {tensor}, .tile = tile, .address = 0x4c000, .size = 64, .live_from = 0,
                      .live_until = 1, .kind = AllocationKind::Home{}};
}

// Differs from home() in kind alone, so a differing label for the same tensor and tile comes from
// the staging rules.
Allocation staging(std::size_t tensor, std::uint16_t tile, std::size_t phase) {
    Allocation allocation = home(tensor, tile);
    allocation.kind = AllocationKind::ExchangeStaging{.phase = phase};
    return allocation;
}

TEST(AllocationProfileName, FirstApplicableRuleNamesTheAllocation) {
    struct Case {
        const char* why;
        Allocation allocation;
        std::vector<std::string_view> binding_names;
        std::string_view name;
    };
    // For example, staging(12, 0, 3) has no producer of tensor 12, so phase 4 is searched on tile
    // 0. Consumers A and B both read 12, and A comes first although 12 is its second input. With
    // staging(12, 0, 0) the next phase is 1, which has no reader on tile 0; the readers in phases
    // 0 and 4 do not count. The expected text for the largest phase assumes a 64-bit std::size_t.
    const Case cases[] = {
        {"binding names win over a producer", home(5, 1), {"left"}, "left"},
        {"binding names are joined in the given order", home(5, 1), {"b", "a", "b"}, "b, a, b"},
        {"an empty binding name still counts", home(5, 1), {""}, ""},
        {"first producer in command order", home(5, 1), {}, "output of bias add"},
        {"the first phase with a producer wins", home(10, 6), {}, "output of first phase with a match"},
        {"gemm producer naming its block", home(6, 2), {}, "GEMM accumulator block (2, 5)"},
        {"gemm producer without the column key", home(6, 3), {}, "output of gemm_f32_accumulate"},
        {"the gemm prefix is case-sensitive", home(9, 5), {}, "output of GEMM_f32"},
        {"an empty label is still the label", home(8, 4), {}, "output of "},
        {"a producer on another tile names nothing", home(5, 2), {}, "tensor 5 home"},
        {"a home allocation is never named by a reader", home(12, 0), {}, "tensor 12 home"},
        {"a producer wins over the next reader", staging(5, 1, 3), {}, "output of bias add"},
        {"first reader of the next phase", staging(12, 0, 3), {}, "input to consumer A"},
        {"reader without a label", staging(11, 1, 3), {}, "input to sub_u32"},
        {"no reader on the tile", staging(11, 2, 3), {}, "tensor 11 staging for phase 3"},
        {"next phase is an exchange", staging(12, 0, 4), {}, "tensor 12 staging for phase 4"},
        {"staging for the last phase", staging(12, 0, 5), {}, "tensor 12 staging for phase 5"},
        {"staging for a phase past the end", staging(12, 0, 9), {}, "tensor 12 staging for phase 9"},
        {"the largest phase has no next phase", staging(12, 0, last_phase_index), {},
         "tensor 12 staging for phase 18446744073709551615"},
        {"only readers of the next phase count", staging(12, 0, 0), {}, "tensor 12 staging for phase 0"},
    };
    const ExecutableGraph graph = naming_graph();
    for (const Case& c : cases) {
        // `why` is printed on a mismatch, to tell which rule broke.
        EXPECT_EQ(allocation_profile_name(graph, c.allocation, c.binding_names), c.name) << c.why;
    }
}

TEST(AllocationProfileName, FallsBackToTheTensorWithoutPhases) {
    // With no phases, staging for phase 4 asks for phase 5 of an empty list and must fall back
    // without indexing it.
    const ExecutableGraph graph{};
    EXPECT_EQ(allocation_profile_name(graph, home(3, 0), {}), "tensor 3 home");
    EXPECT_EQ(allocation_profile_name(graph, staging(7, 0, 4), {}), "tensor 7 staging for phase 4");
    // Tensor 0 and phase 0 are ordinary values and are printed, not treated as absent.
    EXPECT_EQ(allocation_profile_name(graph, staging(0, 0, 0), {}), "tensor 0 staging for phase 0");
}

}  // namespace
}  // namespace korv_runtime

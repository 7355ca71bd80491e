/*
 * Checks the compute step functions through their public interface: a single lowered command, an
 * idle phase, and one tile's commands within a phase. Two builders supply a base command and the
 * tests vary a few fields of it, so a difference in the result can be traced to those fields.
 * Schedules made from such commands pass through lookup and rendering together. Metadata is
 * compared as an ordered list, so moving an entry fails a test just as changing one does. Bad
 * phase indexes and phases of the wrong kind are expected to end in InternalError.
 */
#include <korv_runtime/compute_steps.hpp>

#include <korv_runtime/error.hpp>
#include <korv_testing/printers.hpp>
#include <korv_testing/records.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_package::ProfileMetadata;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Entries = std::vector<ProfileMetadata>;
using korv_testing::entries;
using korv_testing::schedule_of;

// Has two paired inputs, one argument, a label and one more metadata entry, so each group of
// entries shows up in the result. The tensor numbers all differ, which exposes a swapped field.
// The op number has no place in the step.
LoweredComputeCommand gemm_command() {
    return LoweredComputeCommand{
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
}

// Thirteen entries are expected: six for the kernel and output, two for each of the two inputs,
// one argument and two from the command's map. The label appears both as the operation and as an
// entry, which is where this step differs from the grouped one.
TEST(ComputeProfileStep, KeepsTheWholeKernelDescription) {
    const ProfileStep expected{
        .local_index = 8,
        .phase = 7,
        .epoch = 0,
        .operation = "GEMM block (2, 5) inner block 3",
        .kind = ProfileStepKind::Compute,
        .kernel = "gemm_f32_accumulate",
        .metadata = entries({{"role", "inner-block-3"},
                             {"shape", "64x64x64"},
                             {"worker_count", "6"},
                             {"alignment", "32"},
                             {"output_tensor", "11"},
                             {"output_address", "0x80000"},
                             {"input_0_tensor", "9"},
                             {"input_0_address", "0x50000"},
                             {"input_1_tensor", "10"},
                             {"input_1_address", "0x54000"},
                             {"argument_0", "64"},
                             {"label", "GEMM block (2, 5) inner block 3"},
                             {"output_block_row", "2"}}),
    };
    EXPECT_EQ(compute_profile_step(8, gemm_command()), expected);
}

TEST(ComputeProfileStep, NamesTheStepByLabelElseByKernelAndRole) {
    struct Case {
        const char* role;
        korv_compiler::Metadata metadata;
        const char* operation;
    };
    // The first two cases show that the parentheses vanish along with an empty role. The last one
    // shows that the key is matched by exact case, so "Label" leaves the kernel and role in
    // charge.
    const Case cases[] = {
        {"inner-block-3", {}, "gemm_f32_accumulate (inner-block-3)"},
        {"", {}, "gemm_f32_accumulate"},
        {"inner-block-3", {{"label", "blk"}}, "blk"},
        {"", {{"label", ""}}, ""},  // an empty label still names the step
        {"inner-block-3", {{"Label", "not the label"}}, "gemm_f32_accumulate (inner-block-3)"},
    };
    for (const Case& c : cases) {
        // A fresh command for each case, so nothing set by one case reaches the next.
        LoweredComputeCommand command = gemm_command();
        command.specialization.role = c.role;
        command.metadata = c.metadata;
        EXPECT_EQ(compute_profile_step(0, command).operation, c.operation) << "role \"" << c.role << '"';
    }
}

TEST(ComputeProfileStep, DerivedEntriesComeFirstThenTheCommandsMapInKeyOrder) {
    struct Case {
        const char* what;
        LoweredComputeCommand command;
        Entries metadata;
    };
    // All zeros and empty lists: what is left in the result is the part that is written
    // unconditionally. The other commands start as copies of this one.
    LoweredComputeCommand bare{.op = {0}, .phase = 0, .output = {0}, .inputs = {}, .output_address = 0,
                               .input_addresses = {}, .arguments = {}, .specialization = {}, .metadata = {}};
    // Tensor 10 has no address at its position and must not appear. 0xABC is expected back in
    // lower case, and 4294967295, the largest unsigned 32-bit value, must print without a sign.
    LoweredComputeCommand unpaired = bare;
    unpaired.inputs = {{9}, {10}};
    unpaired.input_addresses = {0xABC};
    unpaired.arguments = {0, 4294967295};
    // The opposite mismatch: 0x20 has no input at its position and is left out.
    LoweredComputeCommand surplus_addresses = bare;
    surplus_addresses.inputs = {{1}};
    surplus_addresses.input_addresses = {0x10, 0x20};
    // "role" exists both as a derived entry and in the map, and both must survive. "argument_0"
    // comes from the map alone, since this command has no arguments. The keys are written out of
    // order here so that the sorted result proves where the order comes from.
    LoweredComputeCommand clashing = bare;
    clashing.specialization = {.operation = "k", .shape = {128}, .worker_count = 255, .role = "r", .alignment = 0};
    clashing.metadata = {{"role", "own role"}, {"alpha", "a"}, {"label", "l"}, {"argument_0", "x"}};

    const Case cases[] = {
        {"nothing but the six fixed entries", bare,
         entries({{"role", ""}, {"shape", ""}, {"worker_count", "0"}, {"alignment", "0"}, {"output_tensor", "0"},
                  {"output_address", "0x0"}})},
        {"an input without an address says nothing", unpaired,
         entries({{"role", ""}, {"shape", ""}, {"worker_count", "0"}, {"alignment", "0"}, {"output_tensor", "0"},
                  {"output_address", "0x0"}, {"input_0_tensor", "9"}, {"input_0_address", "0xabc"},
                  {"argument_0", "0"}, {"argument_1", "4294967295"}})},
        {"an address without an input says nothing", surplus_addresses,
         entries({{"role", ""}, {"shape", ""}, {"worker_count", "0"}, {"alignment", "0"}, {"output_tensor", "0"},
                  {"output_address", "0x0"}, {"input_0_tensor", "1"}, {"input_0_address", "0x10"}})},
        {"map entries last, in key order, never merged with derived names", clashing,
         entries({{"role", "r"}, {"shape", "128"}, {"worker_count", "255"}, {"alignment", "0"},
                  {"output_tensor", "0"}, {"output_address", "0x0"}, {"alpha", "a"}, {"argument_0", "x"},
                  {"label", "l"}, {"role", "own role"}})},
    };
    for (const Case& c : cases) {
        // ElementsAreArray also compares length, so an extra entry at the end fails the case.
        EXPECT_THAT(compute_profile_step(0, c.command).metadata, ElementsAreArray(c.metadata)) << c.what;
    }
}

TEST(ComputeProfileStep, StoresTheLow32BitsOfIndexAndPhase) {
    LoweredComputeCommand command = gemm_command();
    // 2^32 + 7 loses its upper half and becomes 7, just as 3 * 2^32 + 8 becomes 8 below. The
    // shifts need a 64-bit std::size_t.
    command.phase = (std::size_t{1} << 32) + 7;
    const ProfileStep step = compute_profile_step((std::size_t{3} << 32) + 8, command);
    EXPECT_EQ(step.local_index, 8U);
    EXPECT_EQ(step.phase, 7U);
    EXPECT_EQ(step.epoch, 0U);
}

// Only tile and metadata vary, so commands built here agree in kernel, role and shape unless a
// test changes them afterwards.
KernelCommand gelu_command(std::uint16_t tile, korv_compiler::Metadata metadata) {
    return KernelCommand{
        .tile = tile,
        .output = {3},
        .inputs = {{1}, {2}},
        .arguments = {64},
        .specialization = {.operation = "gelu_c16_to_a8", .shape = {64, 64}, .worker_count = 6,
                           .role = "activation", .alignment = 32},
        .metadata = std::move(metadata),
    };
}

// Phase 0 of the grouped-phase example: two commands on tile 7.
Schedule gelu_schedule() {
    // Both commands sit on tile 7, which leaves other tiles idle. They agree on "layer" and differ
    // in "label", so a grouped step must pick the first label while an idle step can still report
    // the layer.
    return schedule_of({Phase::Compute{.op = {9},
                                       .commands = {gelu_command(7, {{"label", "layer 3 GeLU"}, {"layer", "3"}}),
                                                    gelu_command(7, {{"label", "second command"}, {"layer", "3"}})}}});
}

TEST(IdleComputeProfileStep, DescribesThePhasesFirstCommandAndSharedMetadata) {
    struct Case {
        const char* what;
        std::vector<KernelCommand> commands;
        const char* operation;
        Entries metadata;
    };
    // Commands on tiles 7 and 2 are mixed on purpose: the summary spans the whole phase. In the
    // last case "a" fails because the second command lacks it, and "c" is never considered because
    // the first command lacks it.
    const Case cases[] = {
        {"shared layer kept, labels dropped",
         {gelu_command(7, {{"label", "a"}, {"layer", "3"}}), gelu_command(2, {{"label", "b"}, {"layer", "3"}})},
         "idle during gelu_c16_to_a8 (activation)",
         entries({{"active", "false"}, {"scheduled_kernel", "gelu_c16_to_a8"}, {"scheduled_role", "activation"},
                  {"scheduled_shape", "64x64"}, {"layer", "3"}})},
        {"a differing value is dropped",
         {gelu_command(7, {{"layer", "3"}, {"z", "1"}}), gelu_command(2, {{"layer", "4"}, {"z", "1"}})},
         "idle during gelu_c16_to_a8 (activation)",
         entries({{"active", "false"}, {"scheduled_kernel", "gelu_c16_to_a8"}, {"scheduled_role", "activation"},
                  {"scheduled_shape", "64x64"}, {"z", "1"}})},
        {"a key missing from a later command is dropped, one only it has is not added",
         {gelu_command(7, {{"a", "1"}, {"b", "2"}}), gelu_command(7, {{"b", "2"}, {"c", "3"}})},
         "idle during gelu_c16_to_a8 (activation)",
         entries({{"active", "false"}, {"scheduled_kernel", "gelu_c16_to_a8"}, {"scheduled_role", "activation"},
                  {"scheduled_shape", "64x64"}, {"b", "2"}})},
    };
    for (const Case& c : cases) {
        // The op passed is 5 while the phase holds 9. Neither may appear, because a scheduled
        // command supplies the text.
        const ProfileStep step =
            idle_compute_profile_step(schedule_of({Phase::Compute{.op = {9}, .commands = c.commands}}), 4, {5}, 0);
        EXPECT_EQ(step.operation, c.operation) << c.what;
        EXPECT_THAT(step.metadata, ElementsAreArray(c.metadata)) << c.what;
        EXPECT_EQ(step.kind, ProfileStepKind::Idle);
        EXPECT_EQ(step.kernel, "");
        EXPECT_EQ(step.local_index, 4U);
        EXPECT_EQ(step.epoch, 0U);
    }
}

// Unlike compute_profile_step, the idle text keeps its parentheses when the role is empty. The
// empty role and shape also stay as entries with empty values.
TEST(IdleComputeProfileStep, KeepsEmptyParenthesesForAnEmptyRole) {
    KernelCommand command = gelu_command(0, {});
    command.specialization.role = "";
    command.specialization.shape = {};
    const ProfileStep step =
        idle_compute_profile_step(schedule_of({Phase::Compute{.op = {9}, .commands = {command}}}), 0, {9}, 0);
    EXPECT_EQ(step.operation, "idle during gelu_c16_to_a8 ()");
    EXPECT_THAT(step.metadata, ElementsAreArray(entries({{"active", "false"},
                                                         {"scheduled_kernel", "gelu_c16_to_a8"},
                                                         {"scheduled_role", ""},
                                                         {"scheduled_shape", ""}})));
}

TEST(IdleComputeProfileStep, APhaseWithoutCommandsNamesTheOp) {
    // An exchange phase and a compute phase without commands must give the same bare step, apart
    // from the phase number.
    const Schedule schedule = schedule_of({Phase::Exchange{}, Phase::Compute{.op = {9}, .commands = {}}});
    for (const std::size_t phase : {0U, 1U}) {
        const ProfileStep expected{
            .local_index = 3,
            .phase = static_cast<std::uint32_t>(phase),
            .epoch = 0,
            .operation = "idle compute op 5",  // the op given, not the phase's
            .kind = ProfileStepKind::Idle,
            .kernel = "",
            .metadata = entries({{"active", "false"}}),
        };
        // The index 2^32 + 3 is stored as 3.
        EXPECT_EQ(idle_compute_profile_step(schedule, (std::size_t{1} << 32) + 3, {5}, phase), expected)
            << "phase " << phase;
    }
}

TEST(IdleComputeProfileStep, RejectsAPhasePastTheEnd) {
    const Schedule schedule = gelu_schedule();
    // The schedule has one phase, so 1 is the first index past the end. In an empty schedule even
    // 0 is.
    EXPECT_THROW(idle_compute_profile_step(schedule, 0, {9}, 1), InternalError);
    EXPECT_THROW(idle_compute_profile_step(schedule_of({}), 0, {9}, 0), InternalError);
}

TEST(PhaseComputeProfileStep, GroupsTheTilesCommandsOrFallsBackToIdle) {
    const Schedule schedule = gelu_schedule();
    const ProfileStep grouped{
        .local_index = 0,
        .phase = 0,
        .epoch = 0,
        .operation = "layer 3 GeLU",
        .kind = ProfileStepKind::Compute,
        .kernel = "gelu_c16_to_a8",
        .metadata = entries({{"role", "activation"}, {"shape", "64x64"}, {"worker_count", "6"},
                             {"active_commands", "2"}, {"layer", "3"}}),
    };
    // Tile 7 runs both commands: the label of the first becomes the operation, and the count
    // covers both. The label is not repeated in the metadata.
    EXPECT_EQ(phase_compute_profile_step(schedule, 7, 0, 0), grouped);

    const ProfileStep idle{
        .local_index = 0,
        .phase = 0,
        .epoch = 0,
        .operation = "idle during gelu_c16_to_a8 (activation)",
        .kind = ProfileStepKind::Idle,
        .kernel = "",
        .metadata = entries({{"active", "false"}, {"scheduled_kernel", "gelu_c16_to_a8"},
                             {"scheduled_role", "activation"}, {"scheduled_shape", "64x64"}, {"layer", "3"}}),
    };
    // Tile 3 has no command in this phase, so the same call gives the Idle step with the layer
    // that both commands share.
    EXPECT_EQ(phase_compute_profile_step(schedule, 3, 0, 0), idle);
}

TEST(PhaseComputeProfileStep, DescribesTheTilesFirstCommandAndCountsAllOfIt) {
    // Comes first in the phase but runs on tile 1. Its kernel and label must not leak into the
    // step for tile 4, which a lookup that ignored the tile would let happen.
    KernelCommand other_kernel = gelu_command(1, {{"label", "elsewhere"}});
    other_kernel.specialization.operation = "add_u32";
    // "Label" is an ordinary key, so it stays in the metadata and does not name the step. The
    // worker count of 2, against 6 in the later command on this tile, shows which of the two is
    // described.
    KernelCommand unlabelled = gelu_command(4, {{"Label", "case differs"}, {"layer", "5"}});
    unlabelled.specialization.worker_count = 2;
    const Schedule schedule = schedule_of({Phase::Compute{
        .op = {9},
        .commands = {other_kernel, unlabelled, gelu_command(4, {{"label", "later"}, {"layer", "6"}})}}});

    const ProfileStep step = phase_compute_profile_step(schedule, 4, (std::size_t{1} << 32) + 2, 0);
    EXPECT_EQ(step.operation, "gelu_c16_to_a8");  // no label: the kernel, without the role
    EXPECT_EQ(step.kernel, "gelu_c16_to_a8");
    EXPECT_EQ(step.kind, ProfileStepKind::Compute);
    EXPECT_EQ(step.local_index, 2U);
    // "Label" comes before "layer" because upper-case letters sort first in the map.
    EXPECT_THAT(step.metadata, ElementsAreArray(entries({{"role", "activation"},
                                                         {"shape", "64x64"},
                                                         {"worker_count", "2"},
                                                         {"active_commands", "2"},
                                                         {"Label", "case differs"},
                                                         {"layer", "5"}})));
}

TEST(PhaseComputeProfileStep, APhaseWithoutCommandsGivesTheBareIdleStep) {
    // This function is given no op, so the 6 in the expected text can only come from the phase.
    const Schedule schedule = schedule_of({Phase::Compute{.op = {6}, .commands = {}}});
    const ProfileStep step = phase_compute_profile_step(schedule, 0, 1, 0);
    EXPECT_EQ(step.kind, ProfileStepKind::Idle);
    EXPECT_EQ(step.operation, "idle compute op 6");
    EXPECT_THAT(step.metadata, ElementsAreArray(entries({{"active", "false"}})));
}

TEST(PhaseComputeProfileStep, RejectsAnExchangePhaseAndAPhasePastTheEnd) {
    const Schedule schedule = schedule_of({Phase::Exchange{}, Phase::Compute{.op = {1}, .commands = {}}});
    // The idle function accepts an exchange phase, but this one must refuse it, and with exactly
    // this message.
    EXPECT_THAT([&] { phase_compute_profile_step(schedule, 0, 0, 0); },
                ThrowsMessage<InternalError>(StrEq("expected a compute phase")));
    // Two phases make 2 the first index past the end.
    EXPECT_THROW(phase_compute_profile_step(schedule, 0, 0, 2), InternalError);
}

}  // namespace
}  // namespace korv_runtime

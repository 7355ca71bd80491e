/*
 * Checks the profile steps and boundary flags that profile_steps gives for one tile at each
 * granularity. Each test pairs a small schedule with a hand-written lowered program, which need
 * not agree with each other, so that it shows which of the two a result was taken from. Expected
 * steps are either spelled out in full or built with the single-step functions of the compute and
 * exchange headers; in the second case the test covers grouping, order, indices and arguments
 * rather than the text inside a step. The last tests feed in programs that break the compiler's
 * rules and pin which of them throw.
 */
#include <korv_runtime/profile_steps.hpp>

#include <korv_runtime/compute_steps.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/exchange_steps.hpp>
#include <korv_testing/printers.hpp>
#include <korv_testing/records.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace korv_runtime {
namespace {

using korv_compiler::idle_row_marker;
using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_package::ProfileMetadata;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Entries = std::vector<ProfileMetadata>;
using korv_testing::entries;
using korv_testing::schedule_of;
using Boundaries = std::vector<ProfileBoundary>;

// The flag pairs a lowered step can get here: none inside a group before its last step or at Graph
// granularity, step_only where a compute or idle step ends, and both for an exchange, which closes
// its synchronization and its exchange step together.
constexpr ProfileBoundary none{false, false};
constexpr ProfileBoundary step_only{false, true};
constexpr ProfileBoundary both{true, true};

// Carries no metadata, so a step described by this command is named after its kernel and role, as
// in "exchange for add_u32 (elementwise)".
KernelCommand add_command(std::uint16_t tile) {
    return KernelCommand{.tile = tile, .output = {3}, .inputs = {{1}, {2}}, .arguments = {},
                         .specialization = {.operation = "add_u32", .shape = {64}, .worker_count = 6,
                                            .role = "elementwise", .alignment = 8},
                         .metadata = {}};
}

// Only the phase and the label vary, so the label is what tells two commands of one phase apart in
// the expected steps. The op stays 1 in whatever phase the command is placed.
LoweredComputeCommand lowered_command(std::size_t phase, const char* label) {
    return LoweredComputeCommand{.op = {1}, .phase = phase, .output = {3}, .inputs = {}, .output_address = 0x100,
                                 .input_addresses = {}, .arguments = {},
                                 .specialization = {.operation = "add_u32", .shape = {64}, .worker_count = 6,
                                                    .role = "elementwise", .alignment = 8},
                                 .metadata = {{"label", label}}};
}

// Every profile step matches one set flag, in order; every step's index is its position.
void expect_flags_match_steps(const std::vector<ProfileStep>& steps, const Boundaries& boundaries) {
    // Counts the profile steps matched so far. The synchronization flag is tested before the step
    // flag because an exchange puts its synchronization step first in the list. The comparison
    // after the loop catches steps that no flag accounts for.
    std::size_t next = 0;
    for (const ProfileBoundary& boundary : boundaries) {
        if (boundary.after_sync) {
            // A failed ASSERT_LT returns from this helper before steps[next] could read past the
            // end; the calling test still carries on.
            ASSERT_LT(next, steps.size());
            EXPECT_EQ(steps[next++].kind, ProfileStepKind::Synchronization);
        }
        if (boundary.after_step) {
            ASSERT_LT(next, steps.size());
            EXPECT_NE(steps[next++].kind, ProfileStepKind::Synchronization);
        }
    }
    EXPECT_EQ(next, steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].local_index, i);
    }
}

TEST(LoweredStepPhase, ReadsThePhaseOfEveryKind) {
    // The epoch and op values differ from the phase beside them, so reading the wrong field would
    // fail the comparison.
    EXPECT_EQ(lowered_step_phase(LoweredTileStep::Exchange{.phase = 3, .epoch = 1, .row = {}}), 3U);
    EXPECT_EQ(lowered_step_phase(lowered_command(5, "x")), 5U);
    EXPECT_EQ(lowered_step_phase(LoweredTileStep::IdleCompute{.op = {2}, .phase = 7}), 7U);
}

TEST(ProfileSteps, SeparatesSyncExchangeAndIdleComputeAtEveryGranularity) {
    // The only command belongs to tile 1 while the program is tile 0's, so the "next_" entries and
    // the idle step have to fall back to another tile's command.
    const Schedule schedule =
        schedule_of({Phase::Exchange{}, Phase::Compute{.op = {2}, .commands = {add_command(1)}}});
    const LoweredTileProgram program{.tile = 0, .steps = {LoweredTileStep::Exchange{.phase = 0, .epoch = 0,
                                                                                      .row = {idle_row_marker}},
                                                            LoweredTileStep::IdleCompute{.op = {2}, .phase = 1}}};
    // Two lowered steps become three profile steps, because the exchange yields two. The local
    // index therefore counts profile steps, not lowered ones: the idle step is lowered step 1 but
    // has index 2.
    const std::vector<ProfileStep> expected{
        {.local_index = 0, .phase = 0, .epoch = 0, .operation = "sync before exchange for add_u32 (elementwise)",
         .kind = ProfileStepKind::Synchronization, .kernel = "",
         .metadata = entries({{"active", "false"}, {"next_kernel", "add_u32"}, {"next_role", "elementwise"}})},
        {.local_index = 1, .phase = 0, .epoch = 0, .operation = "exchange for add_u32 (elementwise)",
         .kind = ProfileStepKind::Exchange, .kernel = "",
         .metadata = entries({{"active", "false"}, {"send_count", "0"}, {"receive_count", "0"}, {"send_bytes", "0"},
                              {"receive_bytes", "0"}, {"next_kernel", "add_u32"}, {"next_role", "elementwise"}})},
        {.local_index = 2, .phase = 1, .epoch = 0, .operation = "idle during add_u32 (elementwise)",
         .kind = ProfileStepKind::Idle, .kernel = "",
         .metadata = entries({{"active", "false"}, {"scheduled_kernel", "add_u32"}, {"scheduled_role", "elementwise"},
                              {"scheduled_shape", "64"}})},
    };
    // Both granularities agree here: there is no run of compute steps to group and no per-transfer
    // entry for compaction to drop.
    for (const ProfileGranularity granularity : {ProfileGranularity::Phase, ProfileGranularity::Step}) {
        const auto [steps, boundaries] = profile_steps(schedule, program, granularity);
        EXPECT_EQ(steps, expected);
        EXPECT_THAT(boundaries, ElementsAre(both, step_only));
    }
    // Graph granularity still returns one boundary per lowered step, with both flags clear, so the
    // two lists differ in length.
    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Graph);
    EXPECT_THAT(steps, IsEmpty());
    EXPECT_THAT(boundaries, ElementsAre(none, none));
}

// Phase 0: exchange with a transfer from tile 0; phases 1, 2 and 4: compute; phase 3: exchange.
Schedule mixed_schedule() {
    // The label shows which command a grouped step was described by: with it the operation reads
    // "scheduled" instead of the kernel and role. Tile 0 has two commands in phase 1, none in
    // phase 2 and one in phase 4.
    KernelCommand labelled = add_command(0);
    labelled.metadata = {{"label", "scheduled"}};
    return schedule_of({
        Phase::Exchange{.transfers = {{.source_tile = 0, .destination_tile = 1, .tensor = {4}, .bytes = 16}}},
        Phase::Compute{.op = {1}, .commands = {labelled, add_command(0), add_command(1)}},
        Phase::Compute{.op = {2}, .commands = {add_command(1)}},
        Phase::Exchange{},
        Phase::Compute{.op = {4}, .commands = {labelled}},
    });
}

TEST(ProfileSteps, PhaseGranularityGroupsMaximalRunsOfOnePhase) {
    const Schedule schedule = mixed_schedule();
    // The two exchange steps share phase 0 but stay separate, since only compute-side steps are
    // grouped; their epochs tell them apart. Phase 4 is lowered to three commands although the
    // schedule lists one.
    const LoweredTileProgram program{.tile = 0, .steps = {
        LoweredTileStep::Exchange{.phase = 0, .epoch = 0, .row = {}},
        LoweredTileStep::Exchange{.phase = 0, .epoch = 1, .row = {}},
        lowered_command(1, "a"),
        lowered_command(1, "b"),
        LoweredTileStep::IdleCompute{.op = {2}, .phase = 2},
        lowered_command(1, "c"),  // phase 1 again: a group of its own
        LoweredTileStep::Exchange{.phase = 3, .epoch = 0, .row = {idle_row_marker}},
        lowered_command(4, "d"),
        lowered_command(4, "e"),
        lowered_command(4, "f"),
    }};
    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Phase);

    // Phase granularity compacts its exchange steps, so the expected ones go through the same call
    // before they are compared.
    auto compacted = [&](std::size_t local_index, std::size_t phase, std::size_t epoch, bool active) {
        ProfileStep step = exchange_profile_step(schedule, 0, local_index, phase, epoch, active);
        compact_exchange_profile(step);
        return step;
    };
    // Three exchanges give two steps each and the four compute groups, of phases 1, 2, 1 and 4,
    // give one each, so ten lowered steps yield ten profile steps. The row of phase 0 is empty,
    // has no first word that could be the idle marker, and so counts as active. The second group
    // of phase 1 holds only command "c", yet it is described exactly like the first apart from its
    // index.
    const std::vector<ProfileStep> expected{
        synchronization_profile_step(schedule, 0, 0, 0, 0, true),
        compacted(1, 0, 0, true),
        synchronization_profile_step(schedule, 0, 2, 0, 1, true),
        compacted(3, 0, 1, true),
        phase_compute_profile_step(schedule, 0, 4, 1),
        phase_compute_profile_step(schedule, 0, 5, 2),
        phase_compute_profile_step(schedule, 0, 6, 1),
        synchronization_profile_step(schedule, 0, 7, 3, 0, false),
        compacted(8, 3, 0, false),
        phase_compute_profile_step(schedule, 0, 9, 4),
    };
    EXPECT_EQ(steps, expected);
    // Only the last lowered step of a group sets after_step: "a" and "b" give none and step_only,
    // and "d", "e" and "f" give none, none and step_only.
    EXPECT_THAT(boundaries,
                ElementsAre(both, both, none, step_only, step_only, step_only, both, none, none, step_only));
    expect_flags_match_steps(steps, boundaries);

    // The groups come from the schedule: two commands in phase 1, no per-transfer entries.
    EXPECT_EQ(steps[4].operation, "scheduled");
    EXPECT_EQ(steps[4].metadata[3], (ProfileMetadata{"active_commands", "2"}));
    EXPECT_EQ(steps[5].kind, ProfileStepKind::Idle);
    // active, counts, sums, next_kernel, next_role: no send_0, no next_label.
    EXPECT_EQ(steps[1].metadata.size(), 7U);
}

TEST(ProfileSteps, StepGranularityProfilesEveryLoweredStep) {
    const Schedule schedule = mixed_schedule();
    // The last exchange has an empty row in a phase without transfers. It is still expected to be
    // active, because activity is read from the row and not from the schedule.
    const LoweredTileProgram program{.tile = 0, .steps = {
        LoweredTileStep::Exchange{.phase = 0, .epoch = 0, .row = {}},
        lowered_command(1, "a"),
        lowered_command(1, "b"),
        LoweredTileStep::IdleCompute{.op = {7}, .phase = 2},
        LoweredTileStep::Exchange{.phase = 3, .epoch = 0, .row = {}},
    }};
    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Step);
    // The two exchanges give two steps each and the three compute-side steps one each, seven in
    // all. Commands "a" and "b" share phase 1 but are not merged, and each keeps its own label.
    const std::vector<ProfileStep> expected{
        synchronization_profile_step(schedule, 0, 0, 0, 0, true),
        exchange_profile_step(schedule, 0, 1, 0, 0, true),  // not compacted: keeps send_0
        compute_profile_step(2, lowered_command(1, "a")),
        compute_profile_step(3, lowered_command(1, "b")),
        idle_compute_profile_step(schedule, 4, {7}, 2),
        synchronization_profile_step(schedule, 0, 5, 3, 0, true),
        exchange_profile_step(schedule, 0, 6, 3, 0, true),
    };
    EXPECT_EQ(steps, expected);
    EXPECT_THAT(boundaries, ElementsAre(both, step_only, step_only, step_only, both));
    expect_flags_match_steps(steps, boundaries);
    // Entries 0 to 4 are "active", the two counts and the two byte sums, so the first transfer is
    // entry 5.
    EXPECT_EQ(steps[1].metadata[5], (ProfileMetadata{"send_0", "tensor=4,destination_tile=1,bytes=16"}));
}

TEST(ProfileSteps, AnEmptyProgramGivesEmptyLists) {
    const LoweredTileProgram program{.tile = 0, .steps = {}};
    for (const auto granularity : {ProfileGranularity::Graph, ProfileGranularity::Phase, ProfileGranularity::Step}) {
        // The schedule is empty as well: without lowered steps no phase is looked up, so nothing
        // throws.
        const auto [steps, boundaries] = profile_steps(schedule_of({}), program, granularity);
        EXPECT_THAT(steps, IsEmpty());
        EXPECT_THAT(boundaries, IsEmpty());
    }
}

TEST(ProfileSteps, AComputeGroupIsNotExaminedForExchangeSteps) {
    // A consistent compiler never produces this; the group is built from the schedule alone.
    const Schedule schedule = mixed_schedule();
    const LoweredTileProgram program{.tile = 0, .steps = {
        LoweredTileStep::IdleCompute{.op = {1}, .phase = 1},
        LoweredTileStep::Exchange{.phase = 1, .epoch = 0, .row = {}},
    }};
    // The group opens with the idle step and runs on over the exchange step because both name
    // phase 1, which gives one step whose flag sits on the second entry. In the reverse order,
    // exchange first, the walk throws, as the first case of the next test shows.
    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Phase);
    EXPECT_THAT(steps, ElementsAre(phase_compute_profile_step(schedule, 0, 0, 1)));
    EXPECT_THAT(boundaries, ElementsAre(none, step_only));
}

TEST(ProfileSteps, StopsOnInconsistentPrograms) {
    const Schedule schedule = mixed_schedule();
    struct Case {
        const char* what;
        ProfileGranularity granularity;
        std::vector<LoweredTileStep> steps;
        const char* message;  // null: any InternalError
    };
    // The schedule has phases 0 to 4, so 5 is the first index past its end, and phase 3 is an
    // exchange phase.
    const Case cases[] = {
        {"exchange then idle step of one phase", ProfileGranularity::Phase,
         {LoweredTileStep::Exchange{.phase = 3, .epoch = 0, .row = {}},
          LoweredTileStep::IdleCompute{.op = {1}, .phase = 3}},
         "one phase lowered to mixed step kinds"},
        {"compute group of an exchange phase", ProfileGranularity::Phase,
         {LoweredTileStep::IdleCompute{.op = {1}, .phase = 3}}, "expected a compute phase"},
        {"exchange step past the schedule", ProfileGranularity::Phase,
         {LoweredTileStep::Exchange{.phase = 5, .epoch = 0, .row = {}}}, nullptr},
        {"compute group past the schedule", ProfileGranularity::Phase, {lowered_command(5, "x")}, nullptr},
        {"idle step past the schedule", ProfileGranularity::Step,
         {LoweredTileStep::IdleCompute{.op = {1}, .phase = 5}}, nullptr},
        {"exchange step past the schedule", ProfileGranularity::Step,
         {LoweredTileStep::Exchange{.phase = 5, .epoch = 0, .row = {}}}, nullptr},
    };
    for (const Case& c : cases) {
        const LoweredTileProgram program{.tile = 0, .steps = c.steps};
        if (c.message != nullptr) {
            // Checks the exception type and the whole message, so a reworded message fails here
            // too.
            EXPECT_THAT([&] { profile_steps(schedule, program, c.granularity); },
                        ThrowsMessage<InternalError>(StrEq(c.message)))
                << c.what;
        } else {
            EXPECT_THROW(profile_steps(schedule, program, c.granularity), InternalError) << c.what;
        }
    }
}

TEST(ProfileSteps, StepGranularityAcceptsWhatOnlyPhaseGranularityRejects) {
    // Compute steps read no schedule, and an idle step of an exchange phase is a bare idle step.
    const Schedule schedule = mixed_schedule();
    // At Phase granularity the idle step right after an exchange of the same phase would throw as
    // mixed step kinds. Here each lowered step is handled alone, so the pair is accepted.
    const LoweredTileProgram program{.tile = 0, .steps = {
        LoweredTileStep::Exchange{.phase = 3, .epoch = 0, .row = {}},
        LoweredTileStep::IdleCompute{.op = {6}, .phase = 3},
        lowered_command(99, "beyond the schedule"),
    }};
    const auto [steps, boundaries] = profile_steps(schedule, program, ProfileGranularity::Step);
    // The exchange fills positions 0 and 1, which puts the idle step at 2 and the command at 3.
    // Phase 99 is copied from the command without a look at the five-phase schedule.
    ASSERT_EQ(steps.size(), 4U);
    EXPECT_EQ(steps[2].operation, "idle compute op 6");
    EXPECT_EQ(steps[3].phase, 99U);
    EXPECT_THAT(boundaries, ElementsAre(both, step_only, step_only));
}

}  // namespace
}  // namespace korv_runtime

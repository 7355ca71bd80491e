/*
 * Checks the exchange and synchronization profile steps field by field against small hand-built
 * schedules. The first tests call the single-step functions and the compaction filter directly,
 * fixing the order of metadata entries, the choice of the next command and the range checks. The
 * append tests then run lowered tile programs through append_exchange_profile, and one of them
 * uses the single-step functions as its reference for what gets appended. Schedules are written as
 * phase lists, so a phase's index is its position in the list.
 */
#include <korv_runtime/exchange_steps.hpp>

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

using korv_compiler::idle_row_marker;
using korv_compiler::KernelCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_package::ProfileMetadata;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Entries = std::vector<ProfileMetadata>;
using korv_testing::entries;
using korv_testing::schedule_of;

// Fills in fixed values for what these tests do not look at, such as shape and worker count; tile,
// kernel name, role and metadata are what the expected steps depend on.
KernelCommand command_on(std::uint16_t tile, const char* kernel, const char* role, korv_compiler::Metadata metadata) {
    return KernelCommand{.tile = tile, .output = {0}, .inputs = {}, .arguments = {},
                         .specialization = {.operation = kernel, .shape = {64}, .worker_count = 6, .role = role,
                                            .alignment = 8},
                         .metadata = std::move(metadata)};
}

// Phase 2 exchanges three transfers; phase 3 runs "add_u32" on tile 0 and something else on tile 1.
Schedule example_schedule() {
    // The compute phase lists tile 1's command ahead of tile 0's on purpose: code that simply took
    // the first command of phase 3 would report mul_u32 for tile 0 instead of add_u32.
    return schedule_of({
        Phase::Exchange{},
        Phase::Compute{.op = {1}, .commands = {}},
        Phase::Exchange{.transfers = {{.source_tile = 0, .destination_tile = 1, .tensor = {5}, .bytes = 256},
                                      {.source_tile = 1, .destination_tile = 0, .tensor = {6}, .bytes = 128},
                                      {.source_tile = 0, .destination_tile = 2, .tensor = {5}, .bytes = 256}}},
        Phase::Compute{.op = {2},
                       .commands = {command_on(1, "mul_u32", "other", {{"layer", "9"}}),
                                    command_on(0, "add_u32", "elementwise", {{"label", "sum"}, {"layer", "3"}})}},
    });
}

// Tile 0 sends 256 bytes to tile 1 and 256 to tile 2, giving send_bytes 512, and receives 128 from
// tile 1. Sends and receives are numbered separately, each from 0. The command's "layer" reappears
// as next_layer, while its "label" is not carried over.
TEST(ExchangeProfileStep, ReportsTransfersAndTheNextCommand) {
    const ProfileStep expected{
        .local_index = 5,
        .phase = 2,
        .epoch = 1,
        .operation = "exchange for add_u32 (elementwise)",
        .kind = ProfileStepKind::Exchange,
        .kernel = "",
        .metadata = entries({{"active", "true"},
                             {"send_count", "2"},
                             {"receive_count", "1"},
                             {"send_bytes", "512"},
                             {"receive_bytes", "128"},
                             {"send_0", "tensor=5,destination_tile=1,bytes=256"},
                             {"send_1", "tensor=5,destination_tile=2,bytes=256"},
                             {"receive_0", "tensor=6,source_tile=1,bytes=128"},
                             {"next_kernel", "add_u32"},
                             {"next_role", "elementwise"},
                             {"next_layer", "3"}}),
    };
    const ProfileStep step = exchange_profile_step(example_schedule(), 0, 5, 2, 1, true);
    EXPECT_EQ(step, expected);

    // Compaction has to drop exactly send_0, send_1 and receive_0; the counts and byte totals
    // stay, so the traffic summary survives without the individual transfers.
    ProfileStep compacted = step;
    compact_exchange_profile(compacted);
    ProfileStep expected_compacted = expected;
    expected_compacted.metadata = entries({{"active", "true"}, {"send_count", "2"}, {"receive_count", "1"},
                                           {"send_bytes", "512"}, {"receive_bytes", "128"},
                                           {"next_kernel", "add_u32"}, {"next_role", "elementwise"},
                                           {"next_layer", "3"}});
    EXPECT_EQ(compacted, expected_compacted);
}

// Same tile and phase as the exchange test above, but none of the transfer counts, byte totals or
// single transfers may appear here.
TEST(SynchronizationProfileStep, KeepsActiveAndTheNextKernelAndLayer) {
    const ProfileStep expected{
        .local_index = 4,
        .phase = 2,
        .epoch = 1,
        .operation = "sync before exchange for add_u32 (elementwise)",
        .kind = ProfileStepKind::Synchronization,
        .kernel = "",
        .metadata = entries({{"active", "true"}, {"next_kernel", "add_u32"}, {"next_role", "elementwise"},
                             {"next_layer", "3"}}),
    };
    EXPECT_EQ(synchronization_profile_step(example_schedule(), 0, 4, 2, 1, true), expected);
}

// The command's metadata deliberately uses the names "kernel" and "role", which collide with the
// entries derived from the command itself once the next_ prefix is added.
TEST(ExchangeProfileStep, NextCommandsMetadataAndItsSynchronizationFilter) {
    const Schedule schedule = schedule_of({
        Phase::Exchange{},
        Phase::Compute{.op = {2},
                       .commands = {command_on(3, "k", "", {{"kernel", "own"},
                                                            {"label", "never copied"},
                                                            {"layer_index", "7"},
                                                            {"output_block_row", "1"},
                                                            {"role", "own role"}})}},
    });
    // Tile 0 has no command in phase 1: the phase's first command is the next one.
    const ProfileStep exchange = exchange_profile_step(schedule, 0, 0, 0, 0, false);
    // An empty role still leaves its parentheses in the operation text.
    EXPECT_EQ(exchange.operation, "exchange for k ()");
    // Metadata is an ordered list in which keys may repeat: next_kernel appears first as "k", from
    // the command's kernel name, and again as "own", from its metadata. The copied entries follow
    // in the command's own order, without "label".
    EXPECT_THAT(exchange.metadata,
                ElementsAreArray(entries({{"active", "false"}, {"send_count", "0"}, {"receive_count", "0"},
                                          {"send_bytes", "0"}, {"receive_bytes", "0"}, {"next_kernel", "k"},
                                          {"next_role", ""}, {"next_kernel", "own"}, {"next_layer_index", "7"},
                                          {"next_output_block_row", "1"}, {"next_role", "own role"}})));

    const ProfileStep sync = synchronization_profile_step(schedule, 0, 0, 0, 0, false);
    EXPECT_EQ(sync.operation, "sync before exchange for k ()");
    // The filter goes by key, so both next_kernel and both next_role entries pass, as does
    // next_layer_index; next_output_block_row is dropped although the exchange step has it.
    EXPECT_THAT(sync.metadata, ElementsAreArray(entries({{"active", "false"}, {"next_kernel", "k"}, {"next_role", ""},
                                                         {"next_kernel", "own"}, {"next_layer_index", "7"},
                                                         {"next_role", "own role"}})));
}

// With no next command, the operation falls back to the phase number and no next_ entries are
// written, not even empty ones.
TEST(ExchangeProfileStep, WithoutANextCommandNamesThePhase) {
    struct Case {
        const char* what;
        Schedule schedule;
    };
    // In each schedule the phase under test is index 1. The first has a command in phase 0 on the
    // same tile, which must not be picked up, since the lookup goes forward; the second shows that
    // a following exchange phase supplies no command.
    const Case cases[] = {
        {"last phase", schedule_of({Phase::Compute{.op = {1}, .commands = {command_on(0, "k", "r", {})}},
                                    Phase::Exchange{}})},
        {"followed by an exchange phase", schedule_of({Phase::Compute{.op = {1}, .commands = {}}, Phase::Exchange{},
                                                       Phase::Exchange{}})},
        {"followed by a compute phase without commands",
         schedule_of({Phase::Exchange{}, Phase::Exchange{}, Phase::Compute{.op = {1}, .commands = {}}})},
    };
    for (const Case& c : cases) {
        const ProfileStep exchange = exchange_profile_step(c.schedule, 0, 0, 1, 0, true);
        EXPECT_EQ(exchange.operation, "exchange phase 1") << c.what;
        EXPECT_THAT(exchange.metadata,
                    ElementsAreArray(entries({{"active", "true"}, {"send_count", "0"}, {"receive_count", "0"},
                                              {"send_bytes", "0"}, {"receive_bytes", "0"}})))
            << c.what;
        const ProfileStep sync = synchronization_profile_step(c.schedule, 0, 0, 1, 0, true);
        EXPECT_EQ(sync.operation, "sync before exchange phase 1") << c.what;
        EXPECT_THAT(sync.metadata, ElementsAreArray(entries({{"active", "true"}}))) << c.what;
    }
}

// The transfer from tile 3 to itself counts once as a send and once as a receive, and the one from
// tile 1 to tile 2 does not touch tile 3's totals. The two sends add up to 2 * 4294967295 =
// 8589934590, where a 32-bit sum would wrap to 4294967294.
TEST(ExchangeProfileStep, CountsSelfTransfersBothWaysAndSumsBytesIn64Bits) {
    const Schedule schedule = schedule_of({Phase::Exchange{.transfers = {
        {.source_tile = 3, .destination_tile = 3, .tensor = {1}, .bytes = 4294967295},
        {.source_tile = 3, .destination_tile = 0, .tensor = {2}, .bytes = 4294967295},
        {.source_tile = 1, .destination_tile = 2, .tensor = {3}, .bytes = 7},
    }}});
    EXPECT_THAT(exchange_profile_step(schedule, 3, 0, 0, 0, true).metadata,
                ElementsAreArray(entries({{"active", "true"},
                                          {"send_count", "2"},
                                          {"receive_count", "1"},
                                          {"send_bytes", "8589934590"},
                                          {"receive_bytes", "4294967295"},
                                          {"send_0", "tensor=1,destination_tile=3,bytes=4294967295"},
                                          {"send_1", "tensor=2,destination_tile=0,bytes=4294967295"},
                                          {"receive_0", "tensor=1,source_tile=3,bytes=4294967295"}})));
}

// Asking for a compute phase is not an error. Its own command on tile 0 is not reported as the
// next one, because the search starts at the phase after it.
TEST(ExchangeProfileStep, AComputePhaseReadsAsOneWithoutTransfers) {
    const Schedule schedule = schedule_of({Phase::Compute{.op = {1}, .commands = {command_on(0, "k", "r", {})}}});
    const ProfileStep step = exchange_profile_step(schedule, 0, 0, 0, 0, true);
    EXPECT_EQ(step.operation, "exchange phase 0");
    EXPECT_THAT(step.metadata, ElementsAreArray(entries({{"active", "true"}, {"send_count", "0"},
                                                         {"receive_count", "0"}, {"send_bytes", "0"},
                                                         {"receive_bytes", "0"}})));
}

TEST(ExchangeProfileStep, StoresLow32BitsAndRejectsAPhasePastTheEnd) {
    // This needs a size_t wider than 32 bits. Adding 2^32 leaves the low half unchanged, so high +
    // 5 is stored as 5 and high + 1 as 1.
    const std::size_t high = std::size_t{1} << 32;
    const ProfileStep step = exchange_profile_step(example_schedule(), 0, high + 5, 2, high + 1, true);
    EXPECT_EQ(step.local_index, 5U);
    EXPECT_EQ(step.epoch, 1U);
    // The example schedule has phases 0 to 3, so 4 is the first index past the end.
    EXPECT_THROW(exchange_profile_step(example_schedule(), 0, 0, 4, 0, true), InternalError);
    // The low 32 bits of high + 2 name the valid phase 2, so this throws only if the full index is
    // checked before any narrowing.
    EXPECT_THROW(synchronization_profile_step(example_schedule(), 0, 0, high + 2, 0, true), InternalError);
}

// Near misses pin down the matching rule: "send_counts" and "Active" go, so summary keys match
// exactly and with case, while a bare "next_" stays, so the prefix alone is enough. An unprefixed
// "layer" goes, and the repeated next_anything is kept at both places.
TEST(CompactExchangeProfile, KeepsSummaryAndNextEntriesInOrder) {
    ProfileStep step{.local_index = 1, .phase = 2, .epoch = 3, .operation = "op", .kind = ProfileStepKind::Exchange,
                     .kernel = "", .metadata = entries({{"send_0", "x"}, {"next_anything", "1"}, {"receive_3", "x"},
                                                        {"active", "false"}, {"send_counts", "x"}, {"next_", "2"},
                                                        {"receive_bytes", "9"}, {"Active", "x"}, {"layer", "x"},
                                                        {"send_count", "1"}, {"next_anything", "3"}})};
    // Copying the whole step before filtering makes the final comparison also prove that fields
    // other than metadata are left alone.
    ProfileStep expected = step;
    expected.metadata = entries({{"next_anything", "1"}, {"active", "false"}, {"next_", "2"}, {"receive_bytes", "9"},
                                 {"send_count", "1"}, {"next_anything", "3"}});
    compact_exchange_profile(step);
    EXPECT_EQ(step, expected);
}

LoweredTileProgram program_of(std::uint16_t tile, std::vector<LoweredTileStep> steps) {
    return LoweredTileProgram{.tile = tile, .steps = std::move(steps)};
}

TEST(AppendExchangeProfile, OnlyAnIdleMarkerInTheFirstWordMakesTheRowInactive) {
    struct Case {
        std::vector<std::uint32_t> row;
        const char* active;
    };
    // The marker counts in the first word whatever follows it, and not in the second. An empty row
    // has no first word and is taken as active, and the value right after the marker is an
    // ordinary one.
    const Case cases[] = {
        {{idle_row_marker}, "false"},
        {{idle_row_marker, 1}, "false"},
        {{}, "true"},
        {{0}, "true"},
        {{1, idle_row_marker}, "true"},
        {{idle_row_marker + 1}, "true"},
    };
    for (const Case& c : cases) {
        // Tile 0 has transfers in phase 2: an idle row is still reported as not active.
        const LoweredTileProgram program =
            program_of(0, {LoweredTileStep::Exchange{.phase = 2, .epoch = 0, .row = c.row}});
        std::vector<ProfileStep> steps;
        // Boundaries are indexed by program step, so the one-step program needs one entry even
        // though two profile steps are appended.
        std::vector<ProfileBoundary> boundaries(1);
        append_exchange_profile(example_schedule(), program, steps, boundaries, 0, false);
        ASSERT_EQ(steps.size(), 2U);
        // The flag is checked on both appended steps, where it comes first in the metadata.
        EXPECT_EQ(steps[0].metadata.front(), (ProfileMetadata{"active", c.active}));
        EXPECT_EQ(steps[1].metadata.front(), (ProfileMetadata{"active", c.active}));
    }
}

// Steps 1 and 2 of the program share phase 2 and differ in epoch, so taking the wrong one would
// show up as epoch 0 in the appended pair.
TEST(AppendExchangeProfile, AppendsSyncThenExchangeAndSetsOnlyItsOwnFlags) {
    const Schedule schedule = example_schedule();
    const LoweredTileProgram program = program_of(0, {
        LoweredTileStep::IdleCompute{.op = {1}, .phase = 1},
        LoweredTileStep::Exchange{.phase = 2, .epoch = 0, .row = {7}},
        LoweredTileStep::Exchange{.phase = 2, .epoch = 1, .row = {7}},
    });
    const ProfileStep earlier{.local_index = 0, .phase = 0, .epoch = 0, .operation = "earlier",
                              .kind = ProfileStepKind::Idle, .kernel = "", .metadata = {}};
    for (const bool compact : {false, true}) {
        std::vector<ProfileStep> steps(3, earlier);
        std::vector<ProfileBoundary> boundaries(3);
        // Set beforehand to show that flags of other program steps are kept, not cleared.
        boundaries[0].after_step = true;
        append_exchange_profile(schedule, program, steps, boundaries, 2, compact);

        // The reference is rendered in full and then filtered, so appending with compact set must
        // give the same result as compacting afterwards.
        ProfileStep exchange = exchange_profile_step(schedule, 0, 4, 2, 1, true);
        if (compact) {
            compact_exchange_profile(exchange);
        }
        // New local indices continue from the size of the list, not from the program step: three
        // earlier steps put the synchronization step at 3 and the exchange step at 4, although
        // step_index is 2.
        EXPECT_THAT(steps, ElementsAre(earlier, earlier, earlier, synchronization_profile_step(schedule, 0, 3, 2, 1, true),
                                       exchange))
            << "compact " << compact;
        // Entry 2 belongs to the appended step and gets both flags; entry 0 keeps its preset one
        // and entry 1 stays untouched.
        EXPECT_THAT(boundaries, ElementsAre(ProfileBoundary{false, true}, ProfileBoundary{false, false},
                                            ProfileBoundary{true, true}));
    }
}

TEST(AppendExchangeProfile, EpochsOfOnePhaseDifferOnlyInEpochAndIndex) {
    const Schedule schedule = example_schedule();
    // The rows differ in length but both start with the marker, so both epochs are inactive and
    // the active entry cannot cause a difference.
    const LoweredTileProgram program = program_of(0, {
        LoweredTileStep::Exchange{.phase = 2, .epoch = 0, .row = {idle_row_marker}},
        LoweredTileStep::Exchange{.phase = 2, .epoch = 1, .row = {idle_row_marker, 5}},
    });
    std::vector<ProfileStep> steps;
    std::vector<ProfileBoundary> boundaries(2);
    append_exchange_profile(schedule, program, steps, boundaries, 0, false);
    append_exchange_profile(schedule, program, steps, boundaries, 1, false);
    ASSERT_EQ(steps.size(), 4U);
    // Steps 0 and 1 are the pair of epoch 0, steps 2 and 3 that of epoch 1, so i + 2 finds the
    // same kind of step one epoch later. Once its index and epoch are set back to those of step i,
    // whole-step equality covers everything else.
    for (std::size_t i = 0; i < 2; ++i) {
        ProfileStep second = steps[i + 2];
        EXPECT_EQ(second.local_index, i + 2);
        EXPECT_EQ(second.epoch, 1U);
        second.local_index = static_cast<std::uint32_t>(i);
        second.epoch = 0;
        EXPECT_EQ(second, steps[i]);
    }
}

// A failed call must leave both output containers as they were, so bad input has to be caught
// before the first write to either.
TEST(AppendExchangeProfile, RejectsInconsistentInputAndChangesNothing) {
    const Schedule schedule = example_schedule();
    const LoweredTileProgram program = program_of(0, {
        LoweredTileStep::Exchange{.phase = 2, .epoch = 0, .row = {}},
        LoweredTileStep::IdleCompute{.op = {1}, .phase = 1},
        LoweredTileStep::Exchange{.phase = 9, .epoch = 0, .row = {}},
    });
    struct Case {
        const char* what;
        std::size_t step_index;
        std::size_t boundary_count;
    };
    // Each case breaks one condition and keeps the others valid: index 3 is past the three program
    // steps but within four boundaries, index 0 is a good step with no boundary to write to, and
    // index 2 is in range for both but names phase 9 of a four-phase schedule.
    const Case cases[] = {
        {"step index past the program", 3, 4},
        {"step index past the boundaries", 0, 0},
        {"phase past the schedule", 2, 3},
    };
    for (const Case& c : cases) {
        std::vector<ProfileStep> steps;
        std::vector<ProfileBoundary> boundaries(c.boundary_count);
        EXPECT_THROW(append_exchange_profile(schedule, program, steps, boundaries, c.step_index, true), InternalError)
            << c.what;
        EXPECT_THAT(steps, IsEmpty()) << c.what;
        // Comparing with freshly built boundaries shows that no flag was set before the throw.
        EXPECT_EQ(boundaries, std::vector<ProfileBoundary>(c.boundary_count)) << c.what;
    }
    std::vector<ProfileStep> steps;
    std::vector<ProfileBoundary> boundaries(3);
    // Step 1 is in range for the program and the boundaries but is an idle compute step; matching
    // the message tells this rejection apart from the range errors.
    EXPECT_THAT([&] { append_exchange_profile(schedule, program, steps, boundaries, 1, true); },
                ThrowsMessage<InternalError>(StrEq("expected a lowered exchange step")));
}

}  // namespace
}  // namespace korv_runtime

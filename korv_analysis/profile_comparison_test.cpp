/*
 * Runs compare_profiles on small summaries made by hand and checks the order and pairing of each
 * resulting list. Most inputs are deliberately out of key order, so the views have to sort them,
 * and the lists hold entries missing from one side, so the merge takes its one-sided branches as
 * well as the matching one. The kernel comparison is then reused to check most_grown and
 * by_change_of_lateness.
 */
#include <korv_analysis/profile_comparison.hpp>

#include <korv_testing/comparison_records.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace korv_analysis::profile_comparison_test {
namespace {

using korv_package::ProfileStepKind;
using korv_testing::operation_change;
using korv_testing::phase_summary;
using ::testing::ElementsAre;

// Used as a phase number to show that the largest value is an ordinary key that sorts last.
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto idle = ProfileStepKind::Idle;

// All four operations change by 7: c falls from 100 to 93, a/compute rises from 10 to 17, b and
// a/sync fall from 10 to 3. The size of the change therefore decides nothing, and the expected
// order comes from the name, then from the kind for the two named a.
TEST(ProfileComparisonTest, OrdersOperationsByChangeThenNameThenKind) {
    const ProfileSummary before{
        .clock_hz = 1, .board = {}, .tiles = {}, .phases = {},
        .operations = {{.name = "b", .kind = compute, .cycles = 10, .samples = 1},
                       {.name = "a", .kind = sync, .cycles = 10, .samples = 1},
                       {.name = "a", .kind = compute, .cycles = 10, .samples = 1},
                       {.name = "c", .kind = idle, .cycles = 100, .samples = 1}}};
    const ProfileSummary after{
        .clock_hz = 1, .board = {}, .tiles = {}, .phases = {},
        .operations = {{.name = "c", .kind = idle, .cycles = 93, .samples = 1},
                       {.name = "a", .kind = compute, .cycles = 17, .samples = 1},
                       {.name = "b", .kind = compute, .cycles = 3, .samples = 1},
                       {.name = "a", .kind = sync, .cycles = 3, .samples = 1}}};
    EXPECT_THAT(compare_profiles(before, after).operations,
                ElementsAre(operation_change("a", compute, 10, 17, 1, 1), operation_change("a", sync, 10, 3, 1, 1),
                            operation_change("b", compute, 10, 3, 1, 1), operation_change("c", idle, 100, 93, 1, 1)));
}

// Phase 2 is on both sides, 7 only before and max32 only after, so one run covers a pair and both
// kinds of leftover.
TEST(ProfileComparisonTest, MatchesPhasesByNumberInAscendingOrder) {
    // Summaries made up out of order still pair by phase number.
    const ProfileSummary before{.clock_hz = 1, .board = {}, .tiles = {},
                                .phases = {phase_summary(7, 5, 1, 5, 1), phase_summary(2, 3, 1, 3, 1)},
                                .operations = {}};
    const ProfileSummary after{.clock_hz = 1, .board = {}, .tiles = {},
                               .phases = {phase_summary(max32, 1, 2, 1, 1), phase_summary(2, 4, 2, 4, 1)},
                               .operations = {}};
    EXPECT_THAT(compare_profiles(before, after).phases,
                ElementsAre(PhaseChange{.phase = 2, .before = phase_summary(2, 3, 1, 3, 1),
                                        .after = phase_summary(2, 4, 2, 4, 1)},
                            PhaseChange{.phase = 7, .before = phase_summary(7, 5, 1, 5, 1), .after = {}},
                            PhaseChange{.phase = max32, .before = {}, .after = phase_summary(max32, 1, 2, 1, 1)}));
}

TEST(ProfileComparisonTest, MatchesSynchronizationsByPhaseThenOrdinal) {
    // Out of order on one side; (3, 1) is gone after, (9, 0) new.
    const auto sync_summary = [](std::uint32_t phase, std::size_t ordinal, std::uint32_t last_tile) {
        // The arrivals and waits are the same in each record; only `last_tile` tells the sides
        // apart, 4 before and 9 after, so a swap of the two would fail the test.
        return SyncSummary{.phase = phase, .ordinal = ordinal, .tiles = 2, .first_arrival = 10, .last_arrival = 30,
                           .mean_arrival = 20, .release = 31, .last_tile = last_tile, .wait_cycles = 22,
                           .lateness_cycles = 10};
    };
    ProfileSummary before{.clock_hz = 1, .board = {}, .tiles = {}, .phases = {}, .operations = {}};
    // This side is out of order and gets sorted; the one after is in order already and is read in
    // place.
    before.synchronizations = {sync_summary(3, 1, 4), sync_summary(3, 0, 4)};
    ProfileSummary after{.clock_hz = 1, .board = {}, .tiles = {}, .phases = {}, .operations = {}};
    after.synchronizations = {sync_summary(3, 0, 9), sync_summary(9, 0, 9)};
    EXPECT_THAT(compare_profiles(before, after).synchronizations,
                ElementsAre(SyncChange{.phase = 3, .ordinal = 0, .before = sync_summary(3, 0, 4),
                                       .after = sync_summary(3, 0, 9)},
                            SyncChange{.phase = 3, .ordinal = 1, .before = sync_summary(3, 1, 4), .after = {}},
                            SyncChange{.phase = 9, .ordinal = 0, .before = {}, .after = sync_summary(9, 0, 9)}));
}

}  // namespace
}  // namespace korv_analysis::profile_comparison_test

namespace korv_analysis::profile_comparison_test {
namespace {

// A cause or kernel with its lateness; the tile count is fixed, as a CauseChange does not report
// it.
CauseSummary charged(std::string name, std::size_t synchronizations, std::uint64_t lateness) {
    return {.name = std::move(name), .synchronizations = synchronizations, .lateness_cycles = lateness, .tiles = 1};
}

// Covers a kernel on both sides, one only before (norm) and one only after (gelu). The kernel with
// an empty name is matched like the others and sorts first.
TEST(ProfileComparisonTest, MatchesCausesByNameAndNamesTheKernelThatGrewMost) {
    ProfileSummary before{.clock_hz = 1, .board = {}, .tiles = {}, .phases = {}, .operations = {}};
    // Copied while the lists of `before` are still empty, so `after` starts without kernels or
    // causes.
    ProfileSummary after = before;
    before.kernels = {charged("gemm", 3, 90), charged("", 1, 5), charged("norm", 2, 10)};
    after.kernels = {charged("gemm", 3, 97), charged("gelu", 1, 7), charged("", 1, 5)};
    // `after` gets no causes, so the merge runs against an empty list and mm must come out with
    // zeros on that side.
    before.causes = {charged("mm", 2, 40)};
    const ProfileComparison comparison = compare_profiles(before, after);
    EXPECT_THAT(comparison.kernels,
                ElementsAre(CauseChange{.name = "", .before_lateness_cycles = 5, .after_lateness_cycles = 5,
                                        .before_synchronizations = 1, .after_synchronizations = 1},
                            CauseChange{.name = "gelu", .before_lateness_cycles = 0, .after_lateness_cycles = 7,
                                        .before_synchronizations = 0, .after_synchronizations = 1},
                            CauseChange{.name = "gemm", .before_lateness_cycles = 90, .after_lateness_cycles = 97,
                                        .before_synchronizations = 3, .after_synchronizations = 3},
                            CauseChange{.name = "norm", .before_lateness_cycles = 10, .after_lateness_cycles = 0,
                                        .before_synchronizations = 2, .after_synchronizations = 0}));
    EXPECT_THAT(comparison.causes,
                ElementsAre(CauseChange{.name = "mm", .before_lateness_cycles = 40, .after_lateness_cycles = 0,
                                        .before_synchronizations = 2, .after_synchronizations = 0}));
    // gelu and gemm both grew by 7: the first name wins; norm shrank more
    // than either grew, and ranks first by change.
    const CauseChange* grown = most_grown(comparison.kernels);
    // Fatal on failure, as the next line dereferences the pointer.
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->name, "gelu");
    // The only cause fell from 40 to 0, so nothing grew and there is no entry to point at.
    EXPECT_EQ(most_grown(comparison.causes), nullptr);
    // The indexes rely on the name order checked above: 1 is gelu, 2 is gemm and 3 is norm. Here
    // norm's fall of 10 outranks gelu's rise of 7.
    EXPECT_TRUE(by_change_of_lateness(comparison.kernels[3], comparison.kernels[1]));
    // Both changed by 7, so the name decides.
    EXPECT_TRUE(by_change_of_lateness(comparison.kernels[1], comparison.kernels[2]));
}

TEST(ProfileComparisonTest, MatchesTilesByPhysicalNumber) {
    // Only the compute cycles vary; the kinds not named in the initializer keep their defaults, as
    // they do in the expected values.
    const auto tile = [](std::uint32_t physical, std::uint64_t compute_cycles) {
        return TileSummary{.physical_tile = physical, .cycles = {.compute = compute_cycles}, .span_cycles = 0,
                           .gap_cycles = 0};
    };
    // Tile 9 comes first here but last in the result. It is gone afterwards, tile 5 is new, and
    // only tile 2 has figures on both sides.
    const ProfileSummary before{.clock_hz = 1, .board = {}, .tiles = {tile(9, 1), tile(2, 2)}, .phases = {},
                                .operations = {}};
    const ProfileSummary after{.clock_hz = 1, .board = {}, .tiles = {tile(2, 3), tile(5, 4)}, .phases = {},
                               .operations = {}};
    EXPECT_THAT(compare_profiles(before, after).tiles,
                ElementsAre(TileChange{.physical_tile = 2, .before = KindCycles{.compute = 2},
                                       .after = KindCycles{.compute = 3}},
                            TileChange{.physical_tile = 5, .before = {}, .after = KindCycles{.compute = 4}},
                            TileChange{.physical_tile = 9, .before = KindCycles{.compute = 1}, .after = {}}));
}

}  // namespace
}  // namespace korv_analysis::profile_comparison_test

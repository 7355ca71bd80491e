/*
 * Checks who is charged for waiting, mostly by running summarize_profile on small boards written
 * out sample by sample. The last test calls charge_waits directly on a summary built by hand,
 * which allows combinations of names, tiles and lateness without a board behind them. Small
 * helpers build the samples and reduce a summary to the parts that are compared.
 */
#include <korv_analysis/wait_causes.hpp>

#include <korv_testing/result_matchers.hpp>
#include <korv_testing/worked_board.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korv_analysis::waits {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::Succeeded;
using ::testing::ElementsAre;

constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;
// The last value before a 32-bit cycle counter wraps to 0.
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();

// An end below the start is allowed and means that the counter wrapped in between: from max32 - 3
// to 12 is 16 cycles.
CycleSample step(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::string kernel,
                 std::uint32_t start, std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = std::move(kernel), .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// The start is the tile's arrival at the synchronization and the end its release, both on the
// tile's own clock. Equal values describe a tile that did not have to wait.
CycleSample wait(std::uint32_t phase, std::uint32_t start, std::uint32_t end) {
    return step(sync, phase, "", "", start, end);
}

// The two names charged with one synchronization. PrintTo lets a failed match show them as "mm /
// gemm".
struct Cause {
    std::string cause;
    std::string kernel;
    friend bool operator==(const Cause&, const Cause&) = default;
    friend void PrintTo(const Cause& charged, std::ostream* out) { *out << charged.cause << " / " << charged.kernel; }
};

// Keeps the order of the synchronizations, so that a test also checks which of them each cause
// belongs to.
std::vector<Cause> causes_of(const ProfileSummary& summary) {
    std::vector<Cause> causes;
    causes.reserve(summary.synchronizations.size());
    for (const SyncSummary& charged : summary.synchronizations) {
        causes.push_back({charged.cause, charged.cause_kernel});
    }
    return causes;
}

// The 64-bit start value matters, since accumulate() keeps its sum in the type of that value.
std::uint64_t lateness_of(const std::vector<CauseSummary>& list) {
    return std::accumulate(list.begin(), list.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const CauseSummary& cause) { return sum + cause.lateness_cycles; });
}

TEST(WaitCausesTest, ChargesTheUnevenKernelMostOfTheWaiting) {
    const auto summary = summarize_profile(korv_testing::uneven_kernel_board());
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_THAT(summary, Succeeded());
    // Phase 0: arrivals 10, 10, 40, mean 20: tile 2 is 20 late. Phase 1:
    // arrivals 60, 60, 63, mean 61: tile 2 is 2 late.
    EXPECT_THAT(causes_of(*summary), ElementsAre(Cause{"mm", "gemm"}, Cause{"norm", "layernorm"}));
    // ElementsAre checks the order too: 20 cycles of lateness come before 2. Each entry counts one
    // tile, as tile 2 was last both times.
    EXPECT_THAT(summary->causes, ElementsAre(CauseSummary{.name = "mm", .synchronizations = 1,
                                                          .lateness_cycles = 20, .tiles = 1},
                                             CauseSummary{.name = "norm", .synchronizations = 1,
                                                          .lateness_cycles = 2, .tiles = 1}));
    EXPECT_THAT(summary->kernels, ElementsAre(CauseSummary{.name = "gemm", .synchronizations = 1,
                                                           .lateness_cycles = 20, .tiles = 1},
                                              CauseSummary{.name = "layernorm", .synchronizations = 1,
                                                           .lateness_cycles = 2, .tiles = 1}));
    // Tile 2 arrived last at both: a straggler worth 22 cycles, ahead of the
    // kernels.
    const CauseSummary mm{.name = "mm", .synchronizations = 1, .lateness_cycles = 20, .tiles = 1};
    const CauseSummary norm{.name = "norm", .synchronizations = 1, .lateness_cycles = 2, .tiles = 1};
    // The straggler's 22 cycles are the 20 and the 2 of the two kernels seen from the tile's side,
    // and its operations are listed by lateness as well.
    EXPECT_THAT(summary->findings,
                ElementsAre(Finding{.kind = FindingKind::Straggler, .kernel = "", .physical_tile = 2, .cycles = 22,
                                    .synchronizations = 2, .operations = {mm, norm}},
                            Finding{.kind = FindingKind::Imbalance, .kernel = "gemm", .physical_tile = 0,
                                    .cycles = 20, .synchronizations = 1, .operations = {mm}},
                            Finding{.kind = FindingKind::Imbalance, .kernel = "layernorm", .physical_tile = 0,
                                    .cycles = 2, .synchronizations = 1, .operations = {norm}}));
}

// One board and the cause expected for each of its synchronizations.
struct Case {
    const char* name;
    ProfileReport report;
    std::vector<Cause> causes;  // by phase, then ordinal
};

// Each board turns on one rule for finding the cause. In ExchangeOnlySuperstep tile 1 is last
// twice, at 20 against 10 and at 35 against 25, but only the first time after a compute step. In
// NoBusyStep tile 0 is last at 30 against 10, then tile 1 at 32 against 31 with no step since its
// previous wait, which leaves both names empty.
std::vector<Case> cases() {
    // Arrivals are compared relative to the common release. In CountersWrap the tiles are released
    // at 40 and 24, so tile 1's arrival at 12 is 28 on tile 0's clock, later than tile 0's 8.
    // Comparing the raw counters would also pick tile 1, but its steps must be measured across the
    // wrap: `short` takes max32 - 15 to max32 - 3, which is 12 cycles, and `long` 16.
    std::vector<Case> list;
    // Phase 1 synchronizes twice; between the two, tile 1 only exchanges,
    // and longer than tile 0.
    list.push_back({"ExchangeOnlySuperstep",
                    {.clock_hz = 1,
                     .tiles = {{.physical_tile = 0,
                                .samples = {step(compute, 1, "a", "k", 0, 10), wait(1, 10, 20),
                                            step(exchange, 1, "", "", 20, 25), wait(1, 25, 40)}},
                               {.physical_tile = 1,
                                .samples = {step(compute, 1, "a", "k", 0, 20), wait(1, 20, 20),
                                            step(exchange, 1, "", "", 20, 35), wait(1, 35, 40)}}}},
                    {{"a", "k"}, {"Exchange", ""}}});
    // Tile 1 waits twice in a row and arrives last at the second.
    list.push_back({"NoBusyStep",
                    {.clock_hz = 1,
                     .tiles = {{.physical_tile = 0,
                                .samples = {step(compute, 1, "a", "k", 0, 30), wait(1, 30, 30),
                                            step(compute, 1, "b", "k", 30, 31), wait(1, 31, 40)}},
                               {.physical_tile = 1,
                                .samples = {step(compute, 1, "a", "k", 0, 10), wait(1, 10, 30),
                                            wait(1, 32, 40)}}}},
                    {{"a", "k"}, {"", ""}}});
    // Tile 1 spends 5 cycles on `b` (kernel k1) and 3 + 2 on `a` (kernels k2
    // and k3, as Compute and Idle): `a` wins the tie by byte order, and k1
    // is the kernel, though `a` never ran it.
    list.push_back({"Ties",
                    {.clock_hz = 1,
                     .tiles = {{.physical_tile = 0, .samples = {step(compute, 1, "a", "k2", 0, 1), wait(1, 1, 20)}},
                               {.physical_tile = 1,
                                .samples = {step(compute, 1, "b", "k1", 0, 5), step(compute, 1, "a", "k2", 5, 8),
                                            step(idle, 1, "a", "k3", 8, 10), wait(1, 10, 20)}}}},
                    {{"a", "k1"}}});
    // Tile 1's clock, 16 cycles behind tile 0's, wraps inside its superstep:
    // `long` takes 16 cycles across the wrap, `short` 12.
    list.push_back({"CountersWrap",
                    {.clock_hz = 1,
                     .tiles = {{.physical_tile = 0, .samples = {step(compute, 1, "short", "k", 0, 8), wait(1, 8, 40)}},
                               {.physical_tile = 1,
                                .samples = {step(compute, 1, "short", "k", max32 - 15, max32 - 3),
                                            step(compute, 1, "long", "w", max32 - 3, 12), wait(1, 12, 24)}}}},
                    {{"long", "w"}}});
    // Tile 2 has no step in phase 0: its superstep before phase 1's
    // synchronization starts with its first step.
    list.push_back({"StepsMissingFromAPhase",
                    {.clock_hz = 1,
                     .tiles = {{.physical_tile = 0,
                                .samples = {step(compute, 0, "p0", "k", 0, 5), wait(0, 5, 10),
                                            step(compute, 1, "p1", "k", 10, 15), wait(1, 15, 30)}},
                               {.physical_tile = 1,
                                .samples = {step(compute, 0, "p0", "k", 0, 10), wait(0, 10, 10),
                                            step(compute, 1, "p1", "k", 10, 12), wait(1, 12, 30)}},
                               {.physical_tile = 2,
                                .samples = {step(compute, 1, "late", "x", 0, 25), wait(1, 25, 30)}}}},
                    {{"p0", "k"}, {"late", "x"}}});
    // In StepsMissingFromAPhase, phase 0 is decided between tiles 0 and 1 alone, at 5 and 10. In
    // phase 1 tile 2 arrives at 25, after 15 and 12, and is charged for its only step.
    return list;
}

TEST(WaitCausesTest, ChargesEachSynchronizationToItsLastTilesSuperstep) {
    for (const Case& c : cases()) {
        // Names the board in each failure message, since all boards share the same expectations.
        SCOPED_TRACE(c.name);
        const auto summary = summarize_profile(c.report);
        // A failure here leaves the whole test, so the boards after it are not checked either.
        ASSERT_THAT(summary, Succeeded());
        EXPECT_EQ(causes_of(*summary), c.causes);
        // Each synchronization is charged to exactly one cause and one kernel, empty names
        // included, so each list must add up to the board's imbalance. Dropping the unnamed
        // entries would break this for ExchangeOnlySuperstep.
        EXPECT_EQ(lateness_of(summary->causes), summary->imbalance_cycles);
        EXPECT_EQ(lateness_of(summary->kernels), summary->imbalance_cycles);
    }
}

TEST(WaitCausesTest, ChargesWaitsOnNoKernelButMakesNoFindingOfThem) {
    // The tile list stays empty on purpose of this setup: tiles 4 and 6 are each last twice below,
    // but stragglers are taken from the tile summaries and not counted from the synchronizations.
    ProfileSummary summary{.clock_hz = 1, .board = {}, .tiles = {}, .phases = {}, .operations = {}};
    // The ordinal is the list's size before the new entry, so the calls number themselves 0, 1, 2
    // and 3. Only the names, the last tile and the lateness matter to charge_waits.
    const auto add = [&](std::string cause, std::string kernel, std::uint32_t tile, std::uint64_t lateness) {
        summary.synchronizations.push_back(SyncSummary{.phase = 0, .ordinal = summary.synchronizations.size(),
                                                       .tiles = 2, .first_arrival = 0, .last_arrival = lateness,
                                                       .mean_arrival = 0, .release = lateness, .last_tile = tile,
                                                       .wait_cycles = 0, .lateness_cycles = lateness,
                                                       .cause = std::move(cause),
                                                       .cause_kernel = std::move(kernel)});
    };
    // Both kernels end at 9 cycles: 9 + 0 for the empty name and 5 + 4 for "k", each over tiles 4
    // and 6. The tie is settled by byte order, which puts the empty name first.
    add("Exchange", "", 4, 9);
    add("b", "k", 4, 5);
    add("a", "k", 6, 4);
    // Without any lateness it still counts as a synchronization and adds tile 6 to the empty
    // kernel name.
    add("", "", 6, 0);
    charge_waits(summary);
    EXPECT_THAT(summary.kernels,
                ElementsAre(CauseSummary{.name = "", .synchronizations = 2, .lateness_cycles = 9, .tiles = 2},
                            CauseSummary{.name = "k", .synchronizations = 2, .lateness_cycles = 9, .tiles = 2}));
    EXPECT_THAT(summary.causes,
                ElementsAre(CauseSummary{.name = "Exchange", .synchronizations = 1, .lateness_cycles = 9, .tiles = 1},
                            CauseSummary{.name = "b", .synchronizations = 1, .lateness_cycles = 5, .tiles = 1},
                            CauseSummary{.name = "a", .synchronizations = 1, .lateness_cycles = 4, .tiles = 1},
                            CauseSummary{.name = "", .synchronizations = 1, .lateness_cycles = 0, .tiles = 1}));
    // Checked with ASSERT because the lines below index the first finding.
    ASSERT_EQ(summary.findings.size(), 1U);  // no tiles listed: no stragglers
    EXPECT_EQ(summary.findings[0].kernel, "k");
    // These are "b" with 5 cycles and "a" with 4; the count holds as long as finding_operations is
    // at least 2.
    EXPECT_EQ(summary.findings[0].operations.size(), 2U);
}

}  // namespace
}  // namespace korv_analysis::waits

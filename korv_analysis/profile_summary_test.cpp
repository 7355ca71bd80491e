/*
 * Runs summarize_profile() on small hand-made reports and compares the result with figures worked
 * out by hand. sample() builds one timed step, phase_summary() and sync_summary() build expected
 * rows, and lateness_of() cuts the tile rows down to what a synchronization charges. One test
 * covers a whole board, a table covers synchronizations, and the rest take single rules such as
 * ordinals, operation keys and counter wraps. The tests share no state, but tile order matters
 * within a report: the first tile with samples sets the reference clock, and tile rows come back
 * in the order fed.
 */
#include <korv_analysis/profile_summary.hpp>

#include <korv_testing/result_matchers.hpp>
#include <korv_testing/worked_board.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korv_analysis {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::Succeeded;
using korv_testing::worked_board;
using ::testing::ElementsAre;
using ::testing::Field;

// Serves both as the highest phase number and as the length of a sample that ends one count before
// it starts, 2^32 - 1 cycles.
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();

// Start and end are raw 32-bit counters, so an end below the start stands for a wrap, not an
// error: 0xFFFFFF90 to 0xBC is 112 + 188 = 300 cycles.
CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::uint32_t start,
                   std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// A phase's figures in field order.
PhaseSummary phase_summary(std::uint32_t phase, std::uint64_t longest, std::uint32_t tile, std::uint64_t mean,
                           std::size_t tiles, std::uint64_t wait = 0, std::string operation = "a") {
    // The defaults suit a phase without waits whose steps are named "a", as in
    // KeepsPhasesApartWhateverTheirNumbers.
    return {.phase = phase, .longest_cycles = longest, .longest_tile = tile, .mean_cycles = mean, .tiles = tiles,
            .wait_cycles = wait, .operation = std::move(operation)};
}

constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;

// Tile rows keep the order fed, not that of the tile numbers, and tile 5 has a row of zeros
// without counting among the 3 tiles of a phase or synchronization. A tile's span is its kinds'
// cycles plus its gap: for tile 7, 300 + 10 + 50 + 100 = 460, and 460 + 50 = 510.
TEST(ProfileSummaryTest, SumsAWorkedBoardByKindTilePhaseAndOperation) {
    const auto summary = summarize_profile(worked_board());
    ASSERT_THAT(summary, Succeeded());
    EXPECT_EQ(summary->clock_hz, 1'000'000'000U);
    EXPECT_EQ(summary->board, (KindCycles{.compute = 1162, .idle = 10, .synchronization = 212, .exchange = 300}));
    // On the board axis tile 3 starts at 0, tile 2 at 266, tile 7 at 356: the
    // run ends with tile 2's exchange, at 266 + 612. Tile 7 arrives last at
    // phase 1's synchronization, at 356 + 300 = 656; the mean arrival is
    // (656 + 512 + 616) / 3 = 594, rounded down.
    EXPECT_THAT(
        summary->tiles,
        ElementsAre(TileSummary{.physical_tile = 7,
                                .cycles = {.compute = 300, .idle = 10, .synchronization = 50, .exchange = 100},
                                .span_cycles = 510,
                                .gap_cycles = 50,
                                .last_arrivals = 1,
                                .lateness_cycles = 62},
                    TileSummary{.physical_tile = 3,
                                .cycles = {.compute = 512, .idle = 0, .synchronization = 0, .exchange = 100},
                                .span_cycles = 612,
                                .gap_cycles = 0},
                    TileSummary{.physical_tile = 5, .cycles = {}, .span_cycles = 0, .gap_cycles = 0},
                    TileSummary{.physical_tile = 2,
                                .cycles = {.compute = 350, .idle = 0, .synchronization = 162, .exchange = 100},
                                .span_cycles = 612,
                                .gap_cycles = 0}));
    EXPECT_EQ(summary->run_cycles, 878U);
    // An arrival is the tile's start on the axis plus the cycles before its wait: 266 + 350 = 616
    // for tile 2. The release is where tile 2's wait ends, 616 + 162 = 778. The waits add up to 50
    // + 0 + 162 = 212, and the lateness is last minus mean arrival, 656 - 594 = 62.
    EXPECT_THAT(summary->synchronizations,
                ElementsAre(SyncSummary{.phase = 1,
                                        .ordinal = 0,
                                        .tiles = 3,
                                        .first_arrival = 512,
                                        .last_arrival = 656,
                                        .mean_arrival = 594,
                                        .release = 778,
                                        .last_tile = 7,
                                        .wait_cycles = 212,
                                        .lateness_cycles = 62,
                                        .cause = "conv"}));
    EXPECT_EQ(summary->imbalance_cycles, 62U);
    // Phase 1's busy cycles: tile 7 spends 300 + 10 (its wait of 50 is not
    // work), tile 3 512, tile 2 350; the mean 1172 / 3 rounds down.
    EXPECT_THAT(summary->phases,
                ElementsAre(phase_summary(1, 512, 3, 390, 3, 212, "conv"),
                            phase_summary(2, 100, 2, 100, 3, 0, "Exchange")));
    // The four rows split the board's 1684 cycles, 1162 + 300 + 212 + 10, the largest first.
    EXPECT_THAT(summary->operations,
                ElementsAre(OperationSummary{.name = "conv", .kind = compute, .cycles = 1162, .samples = 3},
                            OperationSummary{.name = "Exchange", .kind = exchange, .cycles = 300, .samples = 3},
                            OperationSummary{.name = "Synchronization", .kind = sync, .cycles = 212, .samples = 3},
                            OperationSummary{.name = "idle during conv", .kind = idle, .cycles = 10, .samples = 1}));
}

// Each tile's figures that a synchronization charges it with.
struct Lateness {
    std::uint32_t tile;
    std::size_t last_arrivals;
    // Summed over the synchronizations this tile was last at; it can be 0 with last_arrivals at 1,
    // when tiles arrive together.
    std::uint64_t lateness_cycles;
    friend bool operator==(const Lateness&, const Lateness&) = default;
};

// Keeps the summary's tile order, so expected lists follow the order in which a case feeds its
// tiles.
std::vector<Lateness> lateness_of(const ProfileSummary& summary) {
    std::vector<Lateness> lateness;
    lateness.reserve(summary.tiles.size());
    for (const TileSummary& tile : summary.tiles) {
        lateness.push_back({tile.physical_tile, tile.last_arrivals, tile.lateness_cycles});
    }
    return lateness;
}

SyncSummary sync_summary(std::uint32_t phase, std::size_t ordinal, std::size_t tiles, std::uint64_t first,
                         std::uint64_t last, std::uint64_t mean, std::uint64_t release, std::uint32_t last_tile,
                         std::uint64_t wait, std::string cause) {
    // Lateness is derived, so a case can't state one that disagrees with its arrivals. The
    // subtraction is unsigned: last must not be below mean. The cause's kernel is left out because
    // sample() gives its steps an empty one.
    return {.phase = phase, .ordinal = ordinal, .tiles = tiles, .first_arrival = first, .last_arrival = last,
            .mean_arrival = mean, .release = release, .last_tile = last_tile, .wait_cycles = wait,
            .lateness_cycles = last - mean, .cause = std::move(cause)};
}

// Tiles 4, 1 and 9 of a board whose clocks wrap: tile 1 starts 256 cycles
// before tile 4 and tile 9 272 after, past 2^32. Tiles 4 and 1 wrap while
// they wait at phase 0's synchronization, which releases everyone at 700.
std::vector<korv_package::TileProfile> wrapping_tiles() {
    // On tile 1's axis, tile 4 computes 0x90 = 144 cycles and arrives at 256 + 144 = 400, tile 1
    // computes 300 and arrives at 300, and tile 9 starts at 256 + 272 = 528, computes 72 and
    // arrives at 600. Their waits last 300, 400 and 100 cycles, 800 in all.
    return {{.physical_tile = 4,
             .samples = {sample(compute, 0, "k", 0xFFFFFF00, 0xFFFFFF90), sample(sync, 0, "", 0xFFFFFF90, 0xBC),
                         sample(exchange, 1, "", 0xBC, 0xC6)}},
            {.physical_tile = 1,
             .samples = {sample(compute, 0, "k", 0xFFFFFE00, 0xFFFFFF2C), sample(sync, 0, "", 0xFFFFFF2C, 0xBC),
                         sample(exchange, 1, "", 0xBC, 0xC6)}},
            {.physical_tile = 9,
             .samples = {sample(compute, 0, "k", 0x10, 0x58), sample(sync, 0, "", 0x58, 0xBC),
                         sample(exchange, 1, "", 0xBC, 0xC6)}}};
}

// A tie for last goes to the lower tile number, and a tile counts at a synchronization only if it
// waits there. The cause names the operation on which the last tile spent the most cycles since
// the synchronization before.
TEST(ProfileSummaryTest, ChargesEachSynchronizationToTheTileThatArrivedLast) {
    struct Case {
        const char* board;
        std::vector<korv_package::TileProfile> tiles;
        std::vector<PhaseSummary> phases;
        std::vector<SyncSummary> synchronizations;
        std::vector<Lateness> lateness;
        std::uint64_t run_cycles;
        // Equals the sum of the lateness column, since a synchronization adds the same lateness to
        // one tile and to the board.
        std::uint64_t imbalance_cycles;
    };
    // Named so that two cases can feed the same tiles in different orders: figures on the board
    // axis must not depend on which tile's clock is the reference.
    const std::vector<korv_package::TileProfile> wrapping = wrapping_tiles();
    // Clocks in the first three cases start at 0, so their counters are axis positions. Means
    // round down before lateness is taken. In the first, (10 + 30 + 20) / 3 = 20 charges tile 1
    // with 10, and (45 + 50 + 60) / 3 = 51 charges tile 2 with 9, 19 in all. In the second, tile 8
    // gathers 17 + 17 + 5 = 39. In the third, tile 2 is charged an arrival but no lateness, 11 -
    // 11 = 0.
    const Case cases[] = {
        // Two supersteps, the straggler changes: tile 1 holds up the first
        // exchange, tile 2 the second. A Synchronization step ends when the
        // last tile arrives.
        {.board = "two supersteps",
         .tiles = {{.physical_tile = 0,
                    .samples = {sample(compute, 0, "mm", 0, 10), sample(sync, 1, "", 10, 30),
                                sample(exchange, 1, "", 30, 35), sample(compute, 2, "add", 35, 45),
                                sample(sync, 3, "", 45, 60), sample(exchange, 3, "", 60, 65)}},
                   {.physical_tile = 1,
                    .samples = {sample(compute, 0, "mm", 0, 30), sample(sync, 1, "", 30, 30),
                                sample(exchange, 1, "", 30, 35), sample(compute, 2, "add", 35, 50),
                                sample(sync, 3, "", 50, 60), sample(exchange, 3, "", 60, 65)}},
                   {.physical_tile = 2,
                    .samples = {sample(compute, 0, "mm", 0, 20), sample(sync, 1, "", 20, 30),
                                sample(exchange, 1, "", 30, 35), sample(compute, 2, "add", 35, 60),
                                sample(sync, 3, "", 60, 60), sample(exchange, 3, "", 60, 65)}}},
         .phases = {phase_summary(0, 30, 1, 20, 3, 0, "mm"), phase_summary(1, 5, 0, 5, 3, 30, "Exchange"),
                    phase_summary(2, 25, 2, 16, 3, 0, "add"), phase_summary(3, 5, 0, 5, 3, 25, "Exchange")},
         .synchronizations = {sync_summary(1, 0, 3, 10, 30, 20, 30, 1, 30, "mm"),
                              sync_summary(3, 0, 3, 45, 60, 51, 60, 2, 25, "add")},
         .lateness = {{0, 0, 0}, {1, 1, 10}, {2, 1, 9}},
         .run_cycles = 65,
         .imbalance_cycles = 19},
        // Tile 8 arrives last everywhere, at two synchronizations in phase 0
        // and one in phase 1, where tile 3 has no steps.
        {.board = "one straggler",
         .tiles = {{.physical_tile = 5,
                    .samples = {sample(compute, 0, "a", 0, 10), sample(sync, 0, "", 10, 40),
                                sample(compute, 0, "b", 40, 50), sample(sync, 0, "", 50, 80),
                                sample(compute, 1, "c", 80, 90), sample(sync, 1, "", 90, 100),
                                sample(exchange, 1, "", 100, 105)}},
                   {.physical_tile = 3,
                    .samples = {sample(compute, 0, "a", 0, 20), sample(sync, 0, "", 20, 40),
                                sample(compute, 0, "b", 40, 60), sample(sync, 0, "", 60, 80),
                                sample(idle, 2, "", 80, 105)}},
                   {.physical_tile = 8,
                    .samples = {sample(compute, 0, "a", 0, 40), sample(sync, 0, "", 40, 40),
                                sample(compute, 0, "b", 40, 80), sample(sync, 0, "", 80, 80),
                                sample(compute, 1, "c", 80, 100), sample(sync, 1, "", 100, 100),
                                sample(exchange, 1, "", 100, 105)}}},
         // Tile 8 spends 40 cycles on each of "a" and "b": the first in byte order names phase 0.
         .phases = {phase_summary(0, 80, 8, 46, 3, 100, "a"), phase_summary(1, 25, 8, 20, 2, 10, "c"),
                    phase_summary(2, 25, 3, 25, 1, 0, "Idle")},
         .synchronizations = {sync_summary(0, 0, 3, 10, 40, 23, 40, 8, 50, "a"),
                              sync_summary(0, 1, 3, 50, 80, 63, 80, 8, 50, "b"),
                              sync_summary(1, 0, 2, 90, 100, 95, 100, 8, 10, "c")},
         .lateness = {{5, 0, 0}, {3, 0, 0}, {8, 3, 39}},
         .run_cycles = 105,
         .imbalance_cycles = 39},
        // Ties: tiles 7 and 2 arrive together at phase 0's synchronization
        // and do as much work there (the lower number is the last and the
        // slowest); in phase 1 tile 7's "x" on two kinds outweighs its "y";
        // phase 2 holds nothing but waits.
        {.board = "ties",
         .tiles = {{.physical_tile = 7,
                    .samples = {sample(compute, 0, "y", 0, 5), sample(compute, 0, "x", 5, 8),
                                sample(exchange, 0, "x", 8, 11), sample(sync, 0, "", 11, 20),
                                sample(compute, 1, "y", 20, 25), sample(compute, 1, "x", 25, 28),
                                sample(exchange, 1, "x", 28, 31), sample(sync, 2, "", 31, 40)}},
                   {.physical_tile = 2,
                    .samples = {sample(compute, 0, "b", 0, 5), sample(compute, 0, "a", 5, 10),
                                sample(idle, 0, "c", 10, 11), sample(sync, 0, "", 11, 20),
                                sample(compute, 1, "z", 20, 30), sample(sync, 2, "", 30, 40)}}},
         .phases = {phase_summary(0, 11, 2, 11, 2, 18, "a"), phase_summary(1, 11, 7, 10, 2, 0, "x"),
                    phase_summary(2, 0, 2, 0, 2, 19, "")},
         .synchronizations = {sync_summary(0, 0, 2, 11, 11, 11, 20, 2, 18, "a"),
                              sync_summary(2, 0, 2, 30, 31, 30, 40, 7, 19, "x")},
         .lateness = {{7, 1, 1}, {2, 1, 0}},
         .run_cycles = 40,
         .imbalance_cycles = 1},
        // Tile 9 arrives last, at 600 on the axis whose 0 is tile 1's first
        // counter; the mean of 400, 300 and 600 rounds down to 433.
        {.board = "wrapping clocks",
         .tiles = wrapping,
         .phases = {phase_summary(0, 300, 1, 172, 3, 800, "k"), phase_summary(1, 10, 1, 10, 3, 0, "Exchange")},
         .synchronizations = {sync_summary(0, 0, 3, 300, 600, 433, 700, 9, 800, "k")},
         .lateness = {{4, 0, 0}, {1, 0, 0}, {9, 1, 167}},
         .run_cycles = 710,
         .imbalance_cycles = 167},
        // The same with the latest clock as the reference: every other
        // tile's offset from it is negative, so is the arrivals' sum.
        {.board = "wrapping clocks, the latest first",
         .tiles = {wrapping[2], wrapping[0], wrapping[1]},
         .phases = {phase_summary(0, 300, 1, 172, 3, 800, "k"), phase_summary(1, 10, 1, 10, 3, 0, "Exchange")},
         .synchronizations = {sync_summary(0, 0, 3, 300, 600, 433, 700, 9, 800, "k")},
         .lateness = {{9, 1, 167}, {4, 0, 0}, {1, 0, 0}},
         .run_cycles = 710,
         .imbalance_cycles = 167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        // The figures compared are cycle counts, so a clock of 1 Hz will do.
        const auto summary = summarize_profile(ProfileReport{.clock_hz = 1, .tiles = c.tiles});
        // ASSERT returns from the whole test, so a failed summary skips the cases after it too; it
        // has to come before the summary is dereferenced.
        ASSERT_THAT(summary, Succeeded());
        EXPECT_EQ(summary->phases, c.phases);
        EXPECT_EQ(summary->synchronizations, c.synchronizations);
        EXPECT_EQ(lateness_of(*summary), c.lateness);
        EXPECT_EQ(summary->run_cycles, c.run_cycles);
        EXPECT_EQ(summary->imbalance_cycles, c.imbalance_cycles);
    }
}

// Ordinals count a tile's waits per phase across visits. If leaving the phase reset the count,
// tile 0's second wait would fall into ordinal 0 with its first.
TEST(ProfileSummaryTest, CountsEachTilesSynchronizationsInAPhaseItComesBackTo) {
    // Tile 0 leaves phase 0 for phase 1 between its two waits there: its
    // second is still the phase's second synchronization.
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0,
                   .samples = {sample(sync, 0, "", 0, 10), sample(compute, 1, "x", 10, 20), sample(sync, 0, "", 20, 30)}},
                  {.physical_tile = 1, .samples = {sample(sync, 0, "", 0, 10), sample(sync, 0, "", 15, 30)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    // At ordinal 0 both tiles arrive at 0, so the lower number is last, and nothing ran before, so
    // the cause is empty. At ordinal 1 tile 0 arrives at 20 and tile 1, after a gap, at 15: the
    // mean 35 / 2 rounds down to 17, and the waits add up to 10 + 15 = 25. The cause "x" ran in
    // phase 1, though the wait belongs to phase 0.
    EXPECT_THAT(summary->synchronizations,
                ElementsAre(sync_summary(0, 0, 2, 0, 0, 0, 10, 0, 20, ""), sync_summary(0, 1, 2, 15, 20, 17, 30, 0, 25, "x")));
    EXPECT_EQ(summary->run_cycles, 30U);
}

// A tile without samples is accepted, not an error. No clock starts, so finish() finds no
// reference counter and sets the run length to 0.
TEST(ProfileSummaryTest, HasNoRunWithoutSamples) {
    const auto summary =
        summarize_profile(ProfileReport{.clock_hz = 1, .tiles = {{.physical_tile = 3, .samples = {}}}});
    ASSERT_THAT(summary, Succeeded());
    EXPECT_EQ(summary->run_cycles, 0U);
    EXPECT_EQ(summary->imbalance_cycles, 0U);
    EXPECT_TRUE(summary->synchronizations.empty());
}

// The key is the name together with the kind: "load" on three kinds gives three rows, while the
// unnamed compute step and the one named "Compute" share one, 5 + 5 = 10 cycles over 2 samples.
TEST(ProfileSummaryTest, KeysOperationsByEventNameAndKind) {
    // An empty operation goes by its kind's text, so it joins a step named so.
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0,
                   .samples = {sample(sync, 0, "load", 0, 10), sample(compute, 0, "load", 10, 20),
                               sample(exchange, 0, "load", 20, 30), sample(compute, 0, "", 30, 35),
                               sample(compute, 0, "add", 35, 45), sample(compute, 0, "Compute", 45, 50),
                               sample(compute, 0, "mul", 50, 70)}}}};
    // Five rows tie at 10 cycles. Names compare by byte, so "Compute" comes before "add" (C is
    // 0x43, a is 0x61), and the "load" rows fall back on the kind's declared order: exchange,
    // compute, synchronization.
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    // Most cycles first, then by name, then kind in declaration order.
    EXPECT_THAT(summary->operations,
                ElementsAre(OperationSummary{.name = "mul", .kind = compute, .cycles = 20, .samples = 1},
                            OperationSummary{.name = "Compute", .kind = compute, .cycles = 10, .samples = 2},
                            OperationSummary{.name = "add", .kind = compute, .cycles = 10, .samples = 1},
                            OperationSummary{.name = "load", .kind = exchange, .cycles = 10, .samples = 1},
                            OperationSummary{.name = "load", .kind = compute, .cycles = 10, .samples = 1},
                            OperationSummary{.name = "load", .kind = sync, .cycles = 10, .samples = 1}));
}

// Phase numbers are keys, not indexes, and the rows come back in ascending order though the
// highest number is fed first. Tiles 9 and 1 both spend 4 cycles in that phase; the tie goes to
// the lower number, 1.
TEST(ProfileSummaryTest, KeepsPhasesApartWhateverTheirNumbers) {
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 9, .samples = {sample(compute, max32, "a", 0, 4), sample(compute, 0, "a", 4, 5)}},
                  {.physical_tile = 1,
                   .samples = {sample(compute, 1'000'000, "a", 0, 0), sample(compute, max32, "a", 0, 4)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    EXPECT_THAT(summary->phases,
                ElementsAre(phase_summary(0, 1, 9, 1, 1),
                            // A tile whose steps take no cycles still counts.
                            phase_summary(1'000'000, 0, 1, 0, 1),
                            phase_summary(max32, 4, 1, 4, 2)));
}

// Each sample starts on the counter where the one before it ended, so there is no gap. The tile's
// clock has to carry on in 64 bits from sample to sample: three wraps reach 12884901885 cycles,
// more than 32 bits can hold.
TEST(ProfileSummaryTest, UnwrapsManyWrapsOnOneTile) {
    // Each sample wraps once: 2^32 - 1 cycles each.
    const ProfileReport report{.clock_hz = 1,
                               .tiles = {{.physical_tile = 0,
                                          .samples = {sample(compute, 0, "", 5, 4), sample(compute, 0, "", 4, 3),
                                                      sample(compute, 0, "", 3, 2)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    // Widened first, as 3 * max32 would be worked out in 32 bits and wrap.
    const std::uint64_t each = max32;
    EXPECT_EQ(summary->board.compute, 3 * each);
    EXPECT_EQ(summary->tiles.at(0).span_cycles, 3 * each);
    EXPECT_EQ(summary->tiles.at(0).gap_cycles, 0U);
    EXPECT_THAT(summary->phases, ElementsAre(Field(&PhaseSummary::longest_cycles, 3 * each)));
}

}  // namespace
}  // namespace korv_analysis

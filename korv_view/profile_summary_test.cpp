/*
 * Checks profile summaries against figures worked out by hand, first as values from
 * summarize_profile, then as the text that write_profile_summary makes of them. Small builders
 * turn short argument lists into samples and expected rows, so a test reads as a table of counters
 * and results. The text tests read the report back through the text_report helpers into sections,
 * rows and cells, and compare those instead of whole strings. Tests in both groups share
 * worked_board(), so changing one of its counters shifts expected numbers in several places. Other
 * summaries are filled in by hand to reach figures and names that a plausible report would not
 * give.
 */
#include <korv_view/profile_summary.hpp>

#include <korv_testing/result_matchers.hpp>

#include "text_report_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using text_report::Cell;
using text_report::FullBuffer;
using text_report::cells_of;
using text_report::code_points;
using text_report::lines_of;
using text_report::Section;
using text_report::sections_of;
using ::testing::ElementsAre;
using ::testing::Field;

// Serves both as the largest phase and tile number and as the length of a sample that wraps to one
// below its start.
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Counters are raw 32-bit values, so an end below the start means the clock wrapped: 0xFFFFFF00 to
// 0x100 is 512 cycles. Equal counters make a step of zero cycles, not a full turn. An empty
// operation is allowed and is expected to appear under the text of its kind.
CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::uint32_t start,
                   std::uint32_t end) {
    // The step fields set to constants here play no part in the expected figures; samples differ
    // in kind, phase, operation and counters alone.
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// A phase's figures in field order.
PhaseSummary phase_summary(std::uint32_t phase, std::uint64_t longest, std::uint32_t tile, std::uint64_t mean,
                           std::size_t tiles, std::uint64_t wait = 0, std::string operation = "a") {
    // The last two defaults suit a phase without waits whose work is all in an operation called
    // "a"; a case with other work has to pass both, since the operation comes after the wait.
    return {.phase = phase, .longest_cycles = longest, .longest_tile = tile, .mean_cycles = mean, .tiles = tiles,
            .wait_cycles = wait, .operation = std::move(operation)};
}

// The order of these four lines is not the order of the enumeration. The equal "load" rows further
// down expect exchange before compute and compute before synchronization.
constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;

// Four tiles at 1 GHz (a cycle is a nanosecond), listed out of physical order.
// Phase 1 is imbalanced; phase 2 is balanced, tiles 7, 3 and 2 tie for its
// longest. Tile 7 leaves gaps between samples and comes back to phase 1 after
// phase 2; tile 3's first sample wraps, and its clock starts 356 cycles
// before tile 7's (the reference) and 266 before tile 2's; tile 5 has no
// samples.
ProfileReport worked_board() {
    // Tile 7 shows how span and gap relate: its counters run from 100 to 610, a span of 510, while
    // its steps cover 300 + 50 + 100 + 10 = 460, which leaves a gap of 50 between 450 and 500. The
    // offsets follow from the first counters: 0xFFFFFF00 lies 256 before zero, so tile 3 starts
    // 256 + 100 = 356 cycles before tile 7 and 256 + 10 = 266 before tile 2.
    return {.clock_hz = 1'000'000'000,
            .tiles = {{.physical_tile = 7,
                       .samples = {sample(compute, 1, "conv", 100, 400), sample(sync, 1, "", 400, 450),
                                   sample(exchange, 2, "", 500, 600),
                                   sample(idle, 1, "idle during conv", 600, 610)}},
                      {.physical_tile = 3,
                       .samples = {sample(compute, 1, "conv", 0xFFFFFF00, 0x100), sample(sync, 1, "", 0x100, 0x100),
                                   sample(exchange, 2, "", 0x100, 0x164)}},
                      {.physical_tile = 5, .samples = {}},
                      {.physical_tile = 2,
                       .samples = {sample(compute, 1, "conv", 10, 360), sample(sync, 1, "", 360, 522),
                                   sample(exchange, 2, "", 522, 622)}}}};
}

TEST(ProfileSummaryTest, SumsAWorkedBoardByKindTilePhaseAndOperation) {
    const auto summary = summarize_profile(worked_board());
    // An assertion, not an expectation, because the lines below dereference the result and an
    // error holds no summary.
    ASSERT_THAT(summary, Succeeded());
    EXPECT_EQ(summary->clock_hz, 1'000'000'000U);
    // Compute is 300 + 512 + 350 = 1162, synchronization 50 + 0 + 162 = 212 and exchange 100 on
    // each of three tiles. Gaps belong to no kind, so tile 7's 50 uncovered cycles do not show up
    // here.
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
    // The run is longer than the longest span of a single tile, 612, because the tiles do not
    // start together. Tile 7 ends at 356 + 510 = 866, before tile 2 at 878.
    EXPECT_EQ(summary->run_cycles, 878U);
    // The release is the latest end of a wait on the board axis: tile 7's ends at 356 + 350 = 706,
    // tile 3's at 512 and tile 2's at 266 + 512 = 778. The wait of 212 adds up the three steps,
    // and the lateness is 656 - 594 = 62.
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
                                        .lateness_cycles = 62}));
    // With a single synchronization the board's imbalance equals that one's lateness; with more,
    // the lateness values add up.
    EXPECT_EQ(summary->imbalance_cycles, 62U);
    // Phase 1's busy cycles: tile 7 spends 300 + 10 (its wait of 50 is not
    // work), tile 3 512, tile 2 350; the mean 1172 / 3 rounds down.
    EXPECT_THAT(summary->phases,
                ElementsAre(phase_summary(1, 512, 3, 390, 3, 212, "conv"),
                            phase_summary(2, 100, 2, 100, 3, 0, "Exchange")));
    // The empty operations appear as "Exchange" and "Synchronization", each with three samples,
    // one from each tile that has steps. "idle during conv" stays apart from "conv", since names
    // are compared whole.
    EXPECT_THAT(summary->operations,
                ElementsAre(OperationSummary{.name = "conv", .kind = compute, .cycles = 1162, .samples = 3},
                            OperationSummary{.name = "Exchange", .kind = exchange, .cycles = 300, .samples = 3},
                            OperationSummary{.name = "Synchronization", .kind = sync, .cycles = 212, .samples = 3},
                            OperationSummary{.name = "idle during conv", .kind = idle, .cycles = 10, .samples = 1}));
}

// Each tile's figures that a synchronization charges it with.
struct Lateness {
    std::uint32_t tile;
    // Counts the synchronizations at which this tile is the last to arrive; when several arrive
    // together, the lowest tile number gets the charge.
    std::size_t last_arrivals;
    // Sums last arrival minus mean arrival over those synchronizations. For tile 8 of the "one
    // straggler" board that is 17 + 17 + 5 = 39.
    std::uint64_t lateness_cycles;
    // Memberwise equality is what lets a whole vector of these be compared in one expectation.
    friend bool operator==(const Lateness&, const Lateness&) = default;
};

// Keeps the order of the summary's tiles, which is the report's order and not that of the physical
// numbers, so expected lists must follow the order in which a case lists its tiles.
std::vector<Lateness> lateness_of(const ProfileSummary& summary) {
    std::vector<Lateness> lateness;
    lateness.reserve(summary.tiles.size());
    for (const TileSummary& tile : summary.tiles) {
        lateness.push_back({tile.physical_tile, tile.last_arrivals, tile.lateness_cycles});
    }
    return lateness;
}

// Arrivals and release are positions on the board axis, whose 0 is the earliest first counter, not
// raw counters. The lateness is derived here as last minus mean, so the expected mean must already
// be rounded down: arrivals 10, 20 and 40 give 23, hence a lateness of 17 and not 16.
SyncSummary sync_summary(std::uint32_t phase, std::size_t ordinal, std::size_t tiles, std::uint64_t first,
                         std::uint64_t last, std::uint64_t mean, std::uint64_t release, std::uint32_t last_tile,
                         std::uint64_t wait) {
    return {.phase = phase, .ordinal = ordinal, .tiles = tiles, .first_arrival = first, .last_arrival = last,
            .mean_arrival = mean, .release = release, .last_tile = last_tile, .wait_cycles = wait,
            .lateness_cycles = last - mean};
}

// Tiles 4, 1 and 9 of a board whose clocks wrap: tile 1 starts 256 cycles
// before tile 4 and tile 9 272 after, past 2^32. Tiles 4 and 1 wrap while
// they wait at phase 0's synchronization, which releases everyone at 700.
std::vector<korv_package::TileProfile> wrapping_tiles() {
    // On the axis that starts with tile 1, tile 4 starts at 256 and works 144 cycles, so it
    // arrives at 400; tile 1 works 300 and arrives at 300; tile 9 starts at 256 + 272 = 528, works
    // 72 and arrives at 600. The waits until 700 are 300, 400 and 100, together 800, and the
    // exchange of 10 ends the run at 710.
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

TEST(ProfileSummaryTest, ChargesEachSynchronizationToTheTileThatArrivedLast) {
    struct Case {
        // One board and the results expected of it. Tile order matters twice: the lateness list
        // follows it, and the first tile is the reference that the other clocks are placed
        // against.
        const char* board;
        std::vector<korv_package::TileProfile> tiles;
        std::vector<PhaseSummary> phases;
        std::vector<SyncSummary> synchronizations;
        std::vector<Lateness> lateness;
        // Measured on the board axis from the earliest start to the latest end, so it can exceed
        // the span of each single tile.
        std::uint64_t run_cycles;
        // The sum of the lateness of the case's synchronizations, for example 10 + 9 = 19 for the
        // two supersteps.
        std::uint64_t imbalance_cycles;
    };
    // Kept in a variable because two cases use these tiles, the second one reordered by index so
    // that tile 9 comes first.
    const std::vector<korv_package::TileProfile> wrapping = wrapping_tiles();
    // In the first board, phase 1's waits are 20 + 0 + 10 = 30 and phase 3's are 15 + 10 + 0 = 25.
    // The second mean arrival is 155 / 3, rounded down to 51, so tile 2 is 9 late. In the ties
    // board, phase 2's arrivals at 31 and 30 average to 30, which charges tile 7 with a single
    // cycle, while the tie at 11 in phase 0 charges tile 2 with an arrival but no cycles.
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
         .synchronizations = {sync_summary(1, 0, 3, 10, 30, 20, 30, 1, 30),
                              sync_summary(3, 0, 3, 45, 60, 51, 60, 2, 25)},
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
         .synchronizations = {sync_summary(0, 0, 3, 10, 40, 23, 40, 8, 50),
                              sync_summary(0, 1, 3, 50, 80, 63, 80, 8, 50),
                              sync_summary(1, 0, 2, 90, 100, 95, 100, 8, 10)},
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
         .synchronizations = {sync_summary(0, 0, 2, 11, 11, 11, 20, 2, 18),
                              sync_summary(2, 0, 2, 30, 31, 30, 40, 7, 19)},
         .lateness = {{7, 1, 1}, {2, 1, 0}},
         .run_cycles = 40,
         .imbalance_cycles = 1},
        // Tile 9 arrives last, at 600 on the axis whose 0 is tile 1's first
        // counter; the mean of 400, 300 and 600 rounds down to 433.
        {.board = "wrapping clocks",
         .tiles = wrapping,
         .phases = {phase_summary(0, 300, 1, 172, 3, 800, "k"), phase_summary(1, 10, 1, 10, 3, 0, "Exchange")},
         .synchronizations = {sync_summary(0, 0, 3, 300, 600, 433, 700, 9, 800)},
         .lateness = {{4, 0, 0}, {1, 0, 0}, {9, 1, 167}},
         .run_cycles = 710,
         .imbalance_cycles = 167},
        // The same with the latest clock as the reference: every other
        // tile's offset from it is negative, so is the arrivals' sum.
        {.board = "wrapping clocks, the latest first",
         .tiles = {wrapping[2], wrapping[0], wrapping[1]},
         .phases = {phase_summary(0, 300, 1, 172, 3, 800, "k"), phase_summary(1, 10, 1, 10, 3, 0, "Exchange")},
         .synchronizations = {sync_summary(0, 0, 3, 300, 600, 433, 700, 9, 800)},
         .lateness = {{9, 1, 167}, {4, 0, 0}, {1, 0, 0}},
         .run_cycles = 710,
         .imbalance_cycles = 167},
    };
    for (const Case& c : cases) {
        // Names the board in a failure message; without it, failures from different turns of the
        // loop would look alike.
        SCOPED_TRACE(c.board);
        // The figures compared below are cycles, so the clock rate does not enter them. It still
        // has to be nonzero, or the report is refused.
        const auto summary = summarize_profile(ProfileReport{.clock_hz = 1, .tiles = c.tiles});
        // A failure here ends the whole test, so the boards after this one are not tried.
        ASSERT_THAT(summary, Succeeded());
        // The comparison includes order: phases are expected by ascending number, whichever tile
        // reached them first.
        EXPECT_EQ(summary->phases, c.phases);
        EXPECT_EQ(summary->synchronizations, c.synchronizations);
        EXPECT_EQ(lateness_of(*summary), c.lateness);
        EXPECT_EQ(summary->run_cycles, c.run_cycles);
        EXPECT_EQ(summary->imbalance_cycles, c.imbalance_cycles);
    }
}

// The ordinal has to be counted per tile and phase over the whole tile. If the count restarted
// when a tile comes back to a phase, tile 0's second wait would be matched with tile 1's first.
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
    // Both clocks start at 0. At the first synchronization both tiles arrive at 0, the tie goes to
    // tile 0, and the waits are 10 + 10 = 20. At the second they arrive at 20 and 15, the mean
    // 17.5 rounds down to 17, and the waits are 10 + 15 = 25. Tile 1's pause from 10 to 15 is a
    // gap and not part of a wait.
    EXPECT_THAT(summary->synchronizations,
                ElementsAre(sync_summary(0, 0, 2, 0, 0, 0, 10, 0, 20), sync_summary(0, 1, 2, 15, 20, 17, 30, 0, 25)));
    EXPECT_EQ(summary->run_cycles, 30U);
}

// A tile without samples has no first counter to place on the board axis. The run is then expected
// to be zero cycles long, not an error.
TEST(ProfileSummaryTest, HasNoRunWithoutSamples) {
    const auto summary =
        summarize_profile(ProfileReport{.clock_hz = 1, .tiles = {{.physical_tile = 3, .samples = {}}}});
    ASSERT_THAT(summary, Succeeded());
    EXPECT_EQ(summary->run_cycles, 0U);
    EXPECT_EQ(summary->imbalance_cycles, 0U);
    EXPECT_TRUE(summary->synchronizations.empty());
}

// The three "load" steps take 10 cycles each on three kinds and must stay three rows. The two
// compute steps of 5 cycles, one unnamed and one called "Compute", must merge into one row of 10.
TEST(ProfileSummaryTest, KeysOperationsByEventNameAndKind) {
    // An empty operation goes by its kind's text, so it joins a step named so.
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0,
                   .samples = {sample(sync, 0, "load", 0, 10), sample(compute, 0, "load", 10, 20),
                               sample(exchange, 0, "load", 20, 30), sample(compute, 0, "", 30, 35),
                               sample(compute, 0, "add", 35, 45), sample(compute, 0, "Compute", 45, 50),
                               sample(compute, 0, "mul", 50, 70)}}}};
    // The compute steps also exercise the memory of recent operations: its slot goes from "load"
    // to "Compute", "add", "Compute" again and "mul". The second "Compute" no longer matches the
    // slot, so it must find its earlier tally through the map. Names sort by bytes, which puts
    // "Compute" before "add".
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

// Phase numbers are map keys, so a number near the top of the 32-bit range costs no more than a
// small one. The largest phase comes first on tile 9 and last on tile 1, yet the list must be in
// ascending order.
TEST(ProfileSummaryTest, KeepsPhasesApartWhateverTheirNumbers) {
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 9, .samples = {sample(compute, max32, "a", 0, 4), sample(compute, 0, "a", 4, 5)}},
                  {.physical_tile = 1,
                   .samples = {sample(compute, 1'000'000, "a", 0, 0), sample(compute, max32, "a", 0, 4)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    // Both tiles spend 4 cycles in the largest phase, and tile 1 wins the tie by its lower number
    // although tile 9 is listed first. The mean there is 8 / 2 = 4.
    EXPECT_THAT(summary->phases,
                ElementsAre(phase_summary(0, 1, 9, 1, 1),
                            // A tile whose steps take no cycles still counts.
                            phase_summary(1'000'000, 0, 1, 0, 1),
                            phase_summary(max32, 4, 1, 4, 2)));
}

// The end counter is one below the start in each sample, so the difference modulo 2^32 is 2^32 -
// 1. The sum no longer fits 32 bits, which shows that the clock is unwrapped into 64 bits and
// carried from sample to sample.
TEST(ProfileSummaryTest, UnwrapsManyWrapsOnOneTile) {
    // Each sample wraps once: 2^32 - 1 cycles each.
    const ProfileReport report{.clock_hz = 1,
                               .tiles = {{.physical_tile = 0,
                                          .samples = {sample(compute, 0, "", 5, 4), sample(compute, 0, "", 4, 3),
                                                      sample(compute, 0, "", 3, 2)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    // Widened first, because three times the value in 32-bit arithmetic would itself wrap and give
    // a wrong expectation.
    const std::uint64_t each = max32;
    EXPECT_EQ(summary->board.compute, 3 * each);
    // Each sample starts at the counter where the previous one ended, so span and compute cycles
    // agree and no gap remains.
    EXPECT_EQ(summary->tiles.at(0).span_cycles, 3 * each);
    EXPECT_EQ(summary->tiles.at(0).gap_cycles, 0U);
    EXPECT_THAT(summary->phases, ElementsAre(Field(&PhaseSummary::longest_cycles, 3 * each)));
}

TEST(ProfileSummaryTest, RejectsWhatCannotBeSummarized) {
    // Each bad report is its own copy with a single fault, so the expected message does not depend
    // on which check runs first.
    ProfileReport no_clock = worked_board();
    no_clock.clock_hz = 0;
    ProfileReport twice = worked_board();
    // The repeated tile has no samples: being listed twice is enough to refuse the report, even if
    // nothing would be counted twice.
    twice.tiles.push_back({.physical_tile = 3, .samples = {}});
    EXPECT_THAT(summarize_profile(no_clock), IsErrorWithMessage("profile clock rate is zero"));
    EXPECT_THAT(summarize_profile(twice), IsErrorWithMessage("profile report lists physical tile 3 twice"));

    ProfileSummary summary = summarize_profile(worked_board()).value();
    // A summary is a plain value that a caller can change after it was made, so the writer has to
    // check the clock rate itself and cannot rely on summarize_profile having done so.
    summary.clock_hz = 0;
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary(summary, out), IsErrorWithMessage("profile clock rate is zero"));
    // The refusal must come before the first byte is written, so that a caller is not left with
    // half a report.
    EXPECT_TRUE(out.str().empty());
}

TEST(ProfileSummaryTest, ReportsAFailedStream) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    FullBuffer full(100);
    // This stream is still good when the call begins, so the failure shows up only through its
    // state once writing is under way.
    std::ostream fills_up(&full);
    EXPECT_THAT(write_profile_summary(summary, fills_up), IsErrorWithMessage("summary output failed"));

    std::ostringstream already_failed;
    // The string buffer underneath still works; just the state bit is set. Inserting into a failed
    // stream does nothing and raises no error, so the writer must look at the state to notice.
    already_failed.setstate(std::ios_base::failbit);
    EXPECT_THAT(write_profile_summary(summary, already_failed), IsErrorWithMessage("summary output failed"));

    FullBuffer full_again(0);
    std::ostream throwing(&full_again);
    // With this mask the stream throws as soon as badbit is set. The writer must turn that into
    // the same error result and not let the exception reach its caller.
    throwing.exceptions(std::ios_base::badbit);
    EXPECT_THAT(write_profile_summary(summary, throwing), IsErrorWithMessage("summary output failed"));
}

// The default of 10 exceeds the length of each list of the worked board, so tests that leave it
// out see complete lists.
std::string report_of(const ProfileSummary& summary, std::size_t top = 10) {
    std::ostringstream out;
    // An expectation, because a fatal assertion needs a function that returns void. After a
    // failure the caller still gets whatever text was written.
    EXPECT_THAT(write_profile_summary(summary, out, top), Succeeded());
    return out.str();
}

// Sections that end with notes on what their figures are.
constexpr std::string_view explained_sections[] = {"The run", "Tiles the board waited for"};

// No line over 100 characters, and in each table every cell lines up with its
// header: numbers at their right edge, text at its left.
void expect_layout(const std::string& report) {
    for (const std::string& line : lines_of(report)) {
        // Width is counted in code points and not bytes, since the microsecond sign and the
        // ellipsis take several bytes each in UTF-8.
        EXPECT_LE(code_points(line), 100U) << line;
        // Catches padding after the last column, which is easy to leave behind where that column
        // holds left-aligned text.
        EXPECT_FALSE(line.ends_with(' ')) << line;
    }
    for (const auto& [name, section] : sections_of(report)) {
        // Compares by prefix because the key of the second explained section goes on after these
        // words with ", by lateness in cycles".
        if (std::ranges::none_of(explained_sections, [&](std::string_view explained) { return name.starts_with(explained); })) {
            EXPECT_TRUE(section.notes.empty()) << name << ": every line after the header is a row";
        }
        // A list without entries may have no header either, as on an empty board, and front() on
        // an empty vector is undefined.
        if (section.lines.empty()) {
            continue;
        }
        const std::vector<Cell> header = cells_of(section.lines.front());
        for (std::size_t r = 1; r < section.lines.size(); ++r) {
            const std::vector<Cell> row = cells_of(section.lines[r]);
            // Guards the indexing below, where one c is used for both row and header. As a fatal
            // assertion it leaves this function but not the test that called it.
            ASSERT_EQ(row.size(), header.size()) << section.lines[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::string& column = header[c].text;
                // Columns are told apart by header text, and a name not listed here counts as a
                // number. A new text column must be added to this list, or its cells will be
                // checked at the wrong edge.
                const bool text_column =
                    column == "kind" || column == "operation" || column == "its operation" || column == "figure";
                if (text_column) {
                    EXPECT_EQ(row[c].start, header[c].start) << name << ": " << section.lines[r];
                } else {
                    EXPECT_EQ(row[c].end, header[c].end) << name << ": " << section.lines[r];
                }
            }
        }
    }
}

// These titles are the keys for looking up sections and must match the written text. They stop
// before the parentheses that the full title may add, such as a note or "(top 2 of 2)", which
// tests check through the section's title.
constexpr const char* kinds_title = "Cycles by kind, summed over tiles";
constexpr const char* phases_title = "Phases by imbalance of busy cycles";
constexpr const char* late_title = "Tiles the board waited for, by lateness in cycles";
constexpr const char* operations_title = "Operations by cycles, summed over tiles";
constexpr const char* waits_title = "Tiles by synchronization: the tiles that waited, in cycles";

TEST(ProfileSummaryTextTest, ReportsTheWorkedBoardsFigures) {
    const std::string report = report_of(summarize_profile(worked_board()).value());
    expect_layout(report);
    auto sections = sections_of(report);
    EXPECT_EQ(lines_of(report).front(), "Profile summary of 4 tiles, clock 1000000000 Hz");

    // 62 cycles of imbalance in a run of 878.
    const Section& run = sections["The run"];
    // At 1 GHz, 878 cycles are 878 ns. The imbalance share is taken of the run, 62 / 878 = 7.06 %,
    // and rounds to 7.1 %.
    EXPECT_THAT(run.rows, ElementsAre(ElementsAre("run length", "878", "0.878 \xC2\xB5s", "100.0 %"),
                                      ElementsAre("imbalance cost", "62", "0.062 \xC2\xB5s", "7.1 %")));
    EXPECT_THAT(run.notes, ElementsAre(::testing::StartsWith("run length: the board's span"),
                                       ::testing::StartsWith("imbalance cost: over 1 synchronizations,")));

    // The time is the mean over the 4 tiles: 1162 / 4 = 290.5 ns rounds up.
    EXPECT_EQ(sections[kinds_title].title, "Cycles by kind, summed over tiles (time per tile: the mean tile's)");
    // The rows have an order of their own, with idle last, which is not the field order of
    // KindCycles. Shares are of the summed cycles: 1162 / 1684 gives 69.0 % and 212 / 1684 gives
    // 12.6 %.
    EXPECT_THAT(sections[kinds_title].rows,
                ElementsAre(ElementsAre("Compute", "1162", "0.291 \xC2\xB5s", "69.0 %"),
                            ElementsAre("Synchronization", "212", "0.053 \xC2\xB5s", "12.6 %"),
                            ElementsAre("Exchange", "300", "0.075 \xC2\xB5s", "17.8 %"),
                            ElementsAre("Idle", "10", "0.003 \xC2\xB5s", "0.6 %"),
                            ElementsAre("total", "1684", "0.422 \xC2\xB5s", "100.0 %")));

    // Phase 1's slowest tile works 512 - 390 = 122 cycles above the mean, 23.8 % of its.
    const Section& phases = sections[phases_title];
    EXPECT_EQ(phases.title, "Phases by imbalance of busy cycles (all but Synchronization) (top 2 of 2)");
    // Ordered by cycles above the mean, 122 before 0, and not by phase number or length. The
    // percentage relates the excess to the slowest tile's own cycles: 122 / 512 = 23.8 %.
    EXPECT_THAT(phases.rows, ElementsAre(ElementsAre("1", "3", "512", "122", "23.8 %", "conv"),
                                         ElementsAre("2", "2", "100", "0", "0.0 %", "Exchange")));

    const Section& late = sections[late_title];
    // The list holds just the tiles that arrived last somewhere, so it counts 1 although the board
    // has four tiles.
    EXPECT_EQ(late.title, std::string(late_title) + " (top 1 of 1)");
    EXPECT_THAT(late.rows, ElementsAre(ElementsAre("7", "1", "62", "7.1 %")));

    const Section& operations = sections[operations_title];
    EXPECT_EQ(operations.title, std::string(operations_title) + " (top 4 of 4)");
    // The kind stands beside the name because one name can occur on several kinds. Shares are of
    // the board's 1684 cycles, as in the table by kind.
    EXPECT_THAT(operations.rows, ElementsAre(ElementsAre("conv", "Compute", "3", "1162", "69.0 %"),
                                             ElementsAre("Exchange", "Exchange", "3", "300", "17.8 %"),
                                             ElementsAre("Synchronization", "Synchronization", "3", "212", "12.6 %"),
                                             ElementsAre("idle during conv", "Idle", "1", "10", "0.6 %")));

    // Share of the tile's own cycles; equal tiles by physical number.
    const Section& tiles = sections[waits_title];
    // The share divides by the cycles a tile's steps cover, not by its span: tile 7 has 50 / 460 =
    // 10.9 %, where its span of 510 would give 9.8 %. Tile 5 has no cycles to divide by and shows
    // a dash, while tile 3 did work and shows a true zero.
    EXPECT_THAT(tiles.rows, ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100"),
                                        ElementsAre("7", "50", "10.9 %", "300", "100"),
                                        ElementsAre("3", "0", "0.0 %", "512", "100"),
                                        ElementsAre("5", "0", "-", "0", "0")));
}

TEST(ProfileSummaryTextTest, RanksTheTilesTheBoardWaitedForByLateness) {
    ProfileSummary summary = summarize_profile(worked_board()).value();
    // The index is the position in the report, so this is physical tile 3, and index 3 below is
    // physical tile 2. Four last arrivals are more than the other tiles have, yet they must not
    // lift the tile above one with more lateness.
    summary.tiles[1].last_arrivals = 4;
    summary.tiles[1].lateness_cycles = 62;  // as late as tile 7: by physical number
    summary.tiles[3].last_arrivals = 1;
    // Half of the run's 878 cycles, which gives an exact 50.0 %.
    summary.tiles[3].lateness_cycles = 439;
    EXPECT_THAT(sections_of(report_of(summary))[late_title].rows,
                ElementsAre(ElementsAre("2", "1", "439", "50.0 %"), ElementsAre("3", "4", "62", "7.1 %"),
                            ElementsAre("7", "1", "62", "7.1 %")));
}

TEST(ProfileSummaryTextTest, ShowsAtMostTopRowsPerList) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    // The three limits cover no rows, a single row, and a number between the lengths of the lists:
    // 3 cuts the four operations and four tiles but exceeds the two phases and the one late tile.
    for (const std::size_t top : {0U, 1U, 3U}) {
        const std::string report = report_of(summary, top);
        expect_layout(report);
        auto sections = sections_of(report);
        EXPECT_EQ(sections[phases_title].rows.size(), std::min<std::size_t>(top, 2));
        EXPECT_EQ(sections[late_title].rows.size(), std::min<std::size_t>(top, 1));
        EXPECT_EQ(sections[operations_title].rows.size(), std::min<std::size_t>(top, 4));
        EXPECT_EQ(sections[waits_title].rows.size(), std::min<std::size_t>(top, 4));
        const std::string shown = std::to_string(std::min<std::size_t>(top, 4));
        // The second number is the full length of the list and stays 4 even when the limit is 0,
        // so a reader can tell how much was left out.
        EXPECT_EQ(sections[waits_title].title, std::string(waits_title) + " (top " + shown + " of 4)");
        EXPECT_EQ(sections[kinds_title].rows.size(), 5U) << "the kinds are not a top list";
        EXPECT_EQ(sections["The run"].rows.size(), 2U) << "the run's figures are not a top list";
    }
    // The first of the top is the first of the whole list.
    EXPECT_THAT(sections_of(report_of(summary, 1))[waits_title].rows,
                ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100")));
}

TEST(ProfileSummaryTextTest, WritesTimesInMicrosecondsBelowAMillisecond) {
    // The cycles go in as the board's compute cycles, and the tile count is what they are divided
    // by for the mean tile's time.
    struct Case {
        std::uint64_t cycles;
        std::uint64_t clock_hz;
        std::size_t tiles;
        std::string_view time;  // per tile
    };
    // The unit changes at exactly one millisecond: 999,999 cycles at 1 GHz still read as
    // microseconds, one more as 1.000 ms. The largest count at 1 Hz is 2^64 - 1 seconds, and in
    // milliseconds that no longer fits 64 bits. Division by the tiles must not round early either:
    // 5 cycles over 2 tiles are 2.5 ns and read as 0.003.
    const Case cases[] = {
        {0, 1'000'000'000, 1, "0.000 \xC2\xB5s"},
        {999'999, 1'000'000'000, 1, "999.999 \xC2\xB5s"},
        {1'000'000, 1'000'000'000, 1, "1.000 ms"},
        {1'234'567'891, 1'000'000'000, 1, "1234.568 ms"},
        {1, 3, 1, "333.333 ms"},
        {max64, 1, 1, "18446744073709551615000.000 ms"},
        {3'000'001, 1'000'000'000, 2, "1.500 ms"},
        {5, 1'000'000'000, 2, "0.003 \xC2\xB5s"},  // 2.5 ns, halves up
        {max64, 1, 1472, "12531755484857032347.147 ms"},
    };
    for (const Case& c : cases) {
        // The tiles are left at their defaults because the time per tile depends on how many there
        // are, not on what they hold.
        const ProfileSummary summary{.clock_hz = c.clock_hz,
                                     .board = {.compute = c.cycles, .idle = 0, .synchronization = 0, .exchange = 0},
                                     .tiles = std::vector<TileSummary>(c.tiles, TileSummary{}),
                                     .phases = {},
                                     .operations = {}};
        // Compute is the first row of this table and its time is the third cell. The total row, at
        // the other end, is not looked at here.
        const auto rows = sections_of(report_of(summary))[kinds_title].rows;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().at(2), c.time) << c.cycles << " cycles over " << c.tiles << " tiles at " << c.clock_hz
                                              << " Hz";
    }
}

TEST(ProfileSummaryTextTest, PrintsAnEmptyBoardWithoutShares) {
    // A report without tiles is valid as long as its clock rate is not zero, so taking the value
    // here must succeed.
    const std::string report = report_of(summarize_profile(ProfileReport{.clock_hz = 1, .tiles = {}}).value());
    expect_layout(report);
    auto sections = sections_of(report);
    // No tile to take a mean over, no run to take a share of.
    EXPECT_THAT(sections[kinds_title].rows.back(), ElementsAre("total", "0", "-", "-"));
    // A length of zero cycles still has a time, because converting it needs the clock alone. Its
    // share shows a dash, since the run it would be divided by is zero.
    EXPECT_THAT(sections["The run"].rows, ElementsAre(ElementsAre("run length", "0", "0.000 \xC2\xB5s", "-"),
                                                      ElementsAre("imbalance cost", "0", "0.000 \xC2\xB5s", "-")));
    EXPECT_EQ(sections[phases_title].title,
              "Phases by imbalance of busy cycles (all but Synchronization) (top 0 of 0)");
    // An empty list keeps its title but drops the header too, which is the case that expect_layout
    // skips.
    EXPECT_TRUE(sections[phases_title].lines.empty());
    EXPECT_EQ(sections[late_title].title, std::string(late_title) + " (top 0 of 0)");
    // The notes explain figures in the rows, so they are expected to go when there are no rows.
    EXPECT_TRUE(sections[late_title].notes.empty());
}

TEST(ProfileSummaryTextTest, FitsTheLargestFiguresAndLongNamesInALine) {
    // No real board comes near: every figure at its largest, names that need
    // cutting, with multi-byte, ill-formed and control characters.
    const std::string long_name = "\xE2\x82\xAC" + std::string(120, 'x');
    // The board's four kinds add up to more than 64 bits hold, so their total and shares are
    // tested beyond the range of a single count. The long name has 121 characters, more than a
    // whole line may take, and starts with a multi-byte one that a cut by bytes could split.
    const ProfileSummary summary{
        .clock_hz = 1,
        .board = {.compute = max64, .idle = max64, .synchronization = max64, .exchange = max64},
        .tiles = {{.physical_tile = max32,
                   .cycles = {.compute = max64, .idle = max64, .synchronization = max64, .exchange = max64},
                   .span_cycles = max64,
                   .gap_cycles = max64,
                   .last_arrivals = std::numeric_limits<std::size_t>::max(),
                   .lateness_cycles = max64}},
        .phases = {{.phase = max32, .longest_cycles = max64, .longest_tile = max32, .mean_cycles = 0,
                    .tiles = std::numeric_limits<std::size_t>::max(), .wait_cycles = max64, .operation = long_name},
                   {.phase = 0, .longest_cycles = 1, .longest_tile = 0, .mean_cycles = max64, .tiles = 1,
                    .wait_cycles = 0, .operation = "a\nb"}},
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind no step has, the widest text
        .operations = {{.name = long_name, .kind = static_cast<ProfileStepKind>(-1), .cycles = max64,
                        .samples = std::numeric_limits<std::size_t>::max()},
                       {.name = "\xE2\x82\xAC" "a\nb\x1B" "c\xFF", .kind = compute, .cycles = 0, .samples = 0}},
        .synchronizations = {{.phase = max32, .ordinal = 0, .tiles = 1, .first_arrival = max64, .last_arrival = max64,
                              .mean_arrival = 0, .release = max64, .last_tile = max32, .wait_cycles = max64,
                              .lateness_cycles = max64}},
        .run_cycles = max64,
        .imbalance_cycles = max64};
    const std::string report = report_of(summary);
    // The main check of this test: even with the widest numbers in each column, lines must stay
    // within 100 characters and cells in line with their headers.
    expect_layout(report);
    auto sections = sections_of(report);
    const auto& operations = sections[operations_title].rows;
    ASSERT_EQ(operations.size(), 2U);
    EXPECT_THAT(operations[0][0], ::testing::StartsWith("\xE2\x82\xACxxx"));
    // A cut name must end in an ellipsis, so that it cannot be taken for a complete one.
    EXPECT_THAT(operations[0][0], ::testing::EndsWith("\xE2\x80\xA6"));
    // The newline, the escape character and the ill-formed byte each become one replacement
    // character, while the valid multi-byte character stays as it is. A raw newline would split
    // the row in two and spoil the table.
    EXPECT_EQ(operations[1][0], "\xE2\x82\xAC" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    // The first phase is ahead by the largest possible excess. The second has a longest of 1 and a
    // huge mean, where plain unsigned subtraction would wrap to a large number and give a false
    // imbalance.
    const auto& phases = sections[phases_title].rows;
    ASSERT_EQ(phases.size(), 2U);
    EXPECT_THAT(phases[0][5], ::testing::StartsWith("\xE2\x82\xACxxx"));
    EXPECT_THAT(phases[0][5], ::testing::EndsWith("\xE2\x80\xA6"));
    // A mean above the longest, possible only in a made-up summary, is no imbalance.
    EXPECT_THAT(phases[1], ElementsAre("0", "0", "1", "0", "0.0 %", "a\xEF\xBF\xBD" "b"));
    // Lateness and run are equal here, so the share is exactly 100.0 % even at the top of the
    // 64-bit range, where multiplying by 100 first would overflow.
    EXPECT_THAT(sections[late_title].rows,
                ElementsAre(ElementsAre(std::to_string(max32), std::to_string(std::numeric_limits<std::size_t>::max()),
                                        std::to_string(max64), "100.0 %")));
}

}  // namespace
}  // namespace korv_view

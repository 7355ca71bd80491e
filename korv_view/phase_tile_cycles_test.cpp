/*
 * Checks the matrix that adds up a profile's cycles by phase, tile and kind of step. Hand-made
 * reports fix exact cells, the empty cases and the errors; a randomised test then compares sums
 * over the matrix with what summarize_profile gives for the same report. The cells lie phase after
 * phase, with one for each listed tile in each phase, so an expected list has to follow both
 * orders: phases ascending, tiles as the report lists them.
 */
#include <korv_view/phase_tile_cycles.hpp>

#include <korv_view/profile_summary.hpp>

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace korv_view::phase_tile_cycles_test {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;

// The end may be below the start, which stands for a 32-bit cycle counter that wrapped during the
// step.
CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::uint32_t start, std::uint32_t end,
                   std::string operation = {}) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// Waits are included, so a caller that wants busy cycles subtracts synchronization: a cell with
// compute 300, idle 10 and synchronization 50 gives 360, of which 310 are busy.
std::uint64_t total(const KindCycles& cycles) {
    return cycles.compute + cycles.idle + cycles.synchronization + cycles.exchange;
}

// Tiles listed out of physical order; tile 7 comes back to phase 1 after
// phase 2, tile 3's first sample wraps, tile 5 has no samples, and tile 2 has
// no steps in phase 1. Phases are first seen as 2, 9, 1: their blocks of
// cells must be put in ascending order.
ProfileReport board() {
    // The wrapped sample lasts 0x100 - 0xFFFFFF00 = 0x200 cycles modulo 2^32, and the
    // synchronization of no length after it adds nothing. Tile 7's two exchanges in phase 2 add up
    // to 30 + 100 = 130. Its cycles 40 to 100 lie between samples and count nowhere.
    return {.clock_hz = 1'000'000'000,
            .tiles = {{.physical_tile = 7,
                       .samples = {sample(exchange, 2, 0, 30), sample(compute, 9, 30, 40), sample(compute, 1, 100, 400),
                                   sample(sync, 1, 400, 450), sample(exchange, 2, 500, 600),
                                   sample(idle, 1, 600, 610)}},
                      {.physical_tile = 3,
                       .samples = {sample(compute, 1, 0xFFFFFF00, 0x100), sample(sync, 1, 0x100, 0x100),
                                   sample(exchange, 2, 0x100, 0x164)}},
                      {.physical_tile = 5, .samples = {}},
                      {.physical_tile = 2, .samples = {sample(sync, 2, 10, 20), sample(compute, 9, 20, 25)}}}};
}

TEST(PhaseTileCyclesTest, CountsEveryTileInEveryPhaseByKind) {
    const auto cycles = phase_tile_cycles(board());
    ASSERT_THAT(cycles, Succeeded());
    EXPECT_THAT(cycles->phases, ElementsAre(1, 2, 9));
    // Unlike the phases, the tiles are not sorted, and tile 5 keeps its place although it has no
    // samples.
    EXPECT_THAT(cycles->tiles, ElementsAre(7, 3, 5, 2));
    const KindCycles none{};
    EXPECT_THAT(cycles->cells,
                ElementsAre(
                    // Phase 1: tile 7's steps on both sides of phase 2 add up; tile 3's wrap counts 0x200.
                    KindCycles{.compute = 300, .idle = 10, .synchronization = 50, .exchange = 0},
                    KindCycles{.compute = 0x200, .idle = 0, .synchronization = 0, .exchange = 0}, none, none,
                    // Phase 2.
                    KindCycles{.compute = 0, .idle = 0, .synchronization = 0, .exchange = 130},
                    KindCycles{.compute = 0, .idle = 0, .synchronization = 0, .exchange = 0x64}, none,
                    KindCycles{.compute = 0, .idle = 0, .synchronization = 10, .exchange = 0},
                    // Phase 9.
                    KindCycles{.compute = 10, .idle = 0, .synchronization = 0, .exchange = 0}, none, none,
                    KindCycles{.compute = 5, .idle = 0, .synchronization = 0, .exchange = 0}));
    // The arguments are positions, not numbers: index 1 is phase 2 and index 3 is physical tile 2,
    // which is cell 1 * 4 + 3 = 7 of the list above.
    EXPECT_EQ(cycles->at(1, 3).synchronization, 10U);
}

TEST(PhaseTileCyclesTest, GivesAnEmptyMatrixForAReportWithoutSamples) {
    const auto empty = phase_tile_cycles(ProfileReport{.clock_hz = 1, .tiles = {}});
    ASSERT_THAT(empty, Succeeded());
    EXPECT_EQ(*empty, PhaseTileCycles{});

    // Tiles without samples are still listed, but with no phases there are no cells: 0 phases
    // times 2 tiles.
    const auto idle_tiles = phase_tile_cycles(
        ProfileReport{.clock_hz = 1, .tiles = {{.physical_tile = 4, .samples = {}}, {.physical_tile = 1, .samples = {}}}});
    ASSERT_THAT(idle_tiles, Succeeded());
    EXPECT_THAT(idle_tiles->phases, IsEmpty());
    EXPECT_THAT(idle_tiles->tiles, ElementsAre(4, 1));
    EXPECT_THAT(idle_tiles->cells, IsEmpty());
}

TEST(PhaseTileCyclesTest, FailsAsTheSummaryDoes) {
    ProfileReport no_clock = board();
    no_clock.clock_hz = 0;
    // Two tiles are repeated, and the error names 5, the first repeat in list order, not 3, the
    // lower number. The earlier entry for tile 5 has no samples, so being listed is enough to
    // count as a repeat.
    ProfileReport twice = board();
    twice.tiles.push_back({.physical_tile = 5, .samples = {sample(compute, 1, 0, 1)}});
    twice.tiles.push_back({.physical_tile = 3, .samples = {}});
    EXPECT_THAT(phase_tile_cycles(no_clock), IsErrorWithMessage("profile clock rate is zero"));
    EXPECT_THAT(phase_tile_cycles(twice), IsErrorWithMessage("profile report lists physical tile 5 twice"));
}

TEST(PhaseTileCyclesTest, CountsAKindOutsideTheEnumerationInNoCell) {
    // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind outside the enumeration on purpose
    const auto stray = static_cast<ProfileStepKind>(9);
    // The 50 cycles of the stray kind are dropped and the call still succeeds. The compute step in
    // the same phase makes sure that there is a cell to look at.
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0, .samples = {sample(stray, 0, 0, 50), sample(compute, 0, 50, 60)}}}};
    const auto cycles = phase_tile_cycles(report);
    ASSERT_THAT(cycles, Succeeded());
    EXPECT_THAT(cycles->cells, ElementsAre(KindCycles{.compute = 10, .idle = 0, .synchronization = 0, .exchange = 0}));
}

// Random boards: the matrix adds up to the summary's tiles and phases.
TEST(PhaseTileCyclesTest, AgreesWithTheSummaryOnRandomBoards) {
    // The seed is fixed, so a failing round comes back on the next run. The standard leaves the
    // algorithms of the distributions to the library, so another one may build other boards.
    std::mt19937 random(20261215);
    for (int round = 0; round < 40; ++round) {
        ProfileReport report{.clock_hz = 1, .tiles = {}};
        // Up to 40 tiles and phases: more than one block of tiles is gathered
        // before it reaches the matrix, and phases keep appearing after that.
        const auto tiles = std::uniform_int_distribution<std::uint32_t>(0, 40)(random);
        for (std::uint32_t tile = 0; tile < tiles; ++tile) {
            // Since 7 and 41 share no factor, tile * 7 % 41 differs for each tile below 41, and it
            // lists the tiles out of order: 0, 7, 14, 21, 28, 35, 1. A repeated number would make
            // the calls fail, so the limit of 40 tiles must stay below 41. The reference holds
            // until the next emplace_back, which may move the tiles.
            auto& samples =
                report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = tile * 7 % 41, .samples = {}})
                    .samples;
            // The clock starts anywhere in the 32-bit range, and the unsigned additions below
            // wrap, so a board can have samples that cross zero.
            auto clock = static_cast<std::uint32_t>(random());
            const auto count = std::uniform_int_distribution<int>(0, 30)(random);
            for (int i = 0; i < count; ++i) {
                // Gaps of up to 3 cycles belong to no sample. A sample may also last 0 cycles, so
                // a phase can have steps and yet no cycles.
                const std::uint32_t start = clock + std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
                clock = start + std::uniform_int_distribution<std::uint32_t>(0, 1000)(random);
                // The range of phases grows with the tile: tile 0 draws from 0 to 2, the fortieth
                // tile from 0 to 41.
                samples.push_back(sample(static_cast<ProfileStepKind>(random() % 4),
                                         std::uniform_int_distribution<std::uint32_t>(0, tile + 2)(random), start, clock,
                                         "op" + std::to_string(random() % 3)));
            }
        }
        const auto summary = summarize_profile(report);
        const auto cycles = phase_tile_cycles(report);
        ASSERT_THAT(summary, Succeeded());
        ASSERT_THAT(cycles, Succeeded());
        // The sizes have to stop the test when they differ, because the loops below use the same
        // indexes in the matrix and in the summary.
        ASSERT_EQ(cycles->phases.size(), summary->phases.size());
        ASSERT_EQ(cycles->tiles.size(), summary->tiles.size());
        ASSERT_EQ(cycles->cells.size(), cycles->phases.size() * cycles->tiles.size());

        // Starts at zero and gathers each tile's cells over all phases, so it is complete only
        // after the loop over the phases.
        std::vector<KindCycles> by_tile(cycles->tiles.size());
        for (std::size_t p = 0; p < cycles->phases.size(); ++p) {
            const PhaseSummary& phase = summary->phases[p];
            EXPECT_EQ(cycles->phases[p], phase.phase);
            std::uint64_t longest = 0;
            std::uint32_t longest_tile = 0;
            std::uint64_t waits = 0;
            bool first = true;
            for (std::size_t t = 0; t < cycles->tiles.size(); ++t) {
                const KindCycles& cell = cycles->at(p, t);
                by_tile[t].compute += cell.compute;
                by_tile[t].idle += cell.idle;
                by_tile[t].synchronization += cell.synchronization;
                by_tile[t].exchange += cell.exchange;
                // The phase's figures are of busy cycles; its waits are apart.
                const std::uint64_t sum = total(cell) - cell.synchronization;
                waits += cell.synchronization;
                // A tie goes to the lower physical number, not to the earlier place in the list:
                // with 100 cycles each on tiles 7 and 3, tile 3 is the longest. The flag lets the
                // first tile in even when its sum is 0, which would not exceed the starting value.
                if (first || sum > longest || (sum == longest && cycles->tiles[t] < longest_tile)) {
                    longest = sum;
                    longest_tile = cycles->tiles[t];
                    first = false;
                }
            }
            EXPECT_EQ(longest, phase.longest_cycles) << "phase " << phase.phase;
            EXPECT_EQ(waits, phase.wait_cycles) << "phase " << phase.phase;
            // A cell of a tile without steps in the phase is empty too: when the
            // longest took no cycles, its tile is one of those with steps.
            if (longest != 0) {
                EXPECT_EQ(longest_tile, phase.longest_tile) << "phase " << phase.phase;
            }
        }
        // The comparison is kind by kind, waits included, so cycles counted under the wrong kind
        // show up even when a tile's total is right.
        for (std::size_t t = 0; t < cycles->tiles.size(); ++t) {
            EXPECT_EQ(cycles->tiles[t], summary->tiles[t].physical_tile);
            EXPECT_EQ(by_tile[t], summary->tiles[t].cycles);
        }
    }
}

}  // namespace
}  // namespace korv_view::phase_tile_cycles_test

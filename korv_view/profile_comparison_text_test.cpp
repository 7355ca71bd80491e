/*
 * Checks profile comparisons and their printed report end to end. Most tests describe tiles as
 * lists of steps, let a small board simulation turn them into sample reports, summarize and
 * compare these, and then read the printed text back as sections, rows and notes. Tests of extreme
 * figures fill in the summaries or the comparison by hand instead. The expected numbers are worked
 * out from the same two-tile board with a few steps changed, so a change to that board shifts the
 * figures in many tests. The last tests cover rejected clocks and failing streams.
 */
#include <korv_view/profile_comparison.hpp>

#include <korv_testing/comparison_records.hpp>
#include <korv_testing/records.hpp>
#include <korv_testing/result_matchers.hpp>

#include "text_report_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korv_view::profile_comparison_text_test {
namespace {

using korv_analysis::KindCycles;
using korv_analysis::PhaseChange;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;
using korv_analysis::compare_profiles;
using korv_analysis::summarize_profile;

using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::operation_change;
using korv_testing::phase_summary;
using korv_testing::Succeeded;
using text_report::Cell;
using text_report::cells_of;
using text_report::code_points;
using text_report::FullBuffer;
using text_report::lines_of;
using text_report::sections_of;
using ::testing::ElementsAre;

// The longest step a sample can hold and the largest 64-bit total, used below to reach counter
// wrap and saturation.
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;

// Section titles, up to " (".
constexpr auto run_title = "The run, in cycles";
constexpr auto times_title = "The same as times, each run at its own clock";
constexpr auto board_title = "Board cycles by kind, summed over tiles";
constexpr auto phases_title = "Phases by change of their slowest tile's busy cycles";
constexpr auto operations_title = "Operations by change, in cycles over the board";
constexpr auto synchronizations_title = "Synchronizations by change of lateness, in cycles";

// A step with an empty operation name turns up in the comparisons under its kind's name, which is
// why the tests expect operations called "Exchange" and "Synchronization".
struct Step {
    ProfileStepKind kind;
    std::uint32_t phase;
    std::string operation;
    std::uint32_t cycles;  // a Synchronization step's are the board's to give
};

// The steps run in the order listed. board() addresses tiles by their place in its list, so
// physical numbers such as 4 and 9 need not be consecutive.
struct Tile {
    std::uint32_t physical_tile;
    std::vector<Step> steps;
};

// A report whose tiles run their steps back to back from counter `first`, as
// a bulk-synchronous board does: a tile's n-th Synchronization step lasts
// until every tile has reached its n-th.
ProfileReport board(std::vector<Tile> tiles, std::uint64_t clock_hz = 1'000'000'000, std::uint32_t first = 0) {
    ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
    // For each tile, the index of its first step not yet added. It only moves forward, so each
    // step becomes exactly one sample.
    std::vector<std::size_t> next(tiles.size(), 0);
    std::vector<std::uint64_t> clock(tiles.size(), 0);  // cycles since `first`
    for (const Tile& tile : tiles) {
        report.tiles.push_back({.physical_tile = tile.physical_tile, .samples = {}});
    }
    // Moves the operation name out of the step, which is harmless because no step is added twice.
    // Time is kept in 64 bits and cut to 32 only for the sample: with `first` at 7, a step of 2^32
    // - 1 cycles starts at 7 and ends at 6.
    const auto add = [&](std::size_t t, Step& step, std::uint64_t cycles) {
        const auto start = static_cast<std::uint32_t>(first + clock[t]);  // wraps as the device's counter does
        // The clock has to advance between reading the start and reading the end. It also makes
        // this step's end the next one's start, leaving no gap.
        clock[t] += cycles;
        report.tiles[t].samples.push_back(korv_testing::cycle_sample(
            step.kind, step.phase, std::move(step.operation), start, static_cast<std::uint32_t>(first + clock[t])));
    };
    // One round per synchronization. For base_tiles() the first brings the clocks to 100 and 110,
    // releases at 110 and adds waits of 10 and 0. The second reaches 410 and 450, with waits of 40
    // and 0. The third runs the last steps to 530 and 520, finds no step left and ends the loop.
    for (bool more = true; more;) {
        // Each tile works up to its next synchronization; the board releases
        // them all when the last arrives.
        std::uint64_t release = 0;
        // A tile stops here either at a synchronization or at its end. One that has finished still
        // enters the maximum with the time it stopped at.
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            for (; next[t] < tiles[t].steps.size() && tiles[t].steps[next[t]].kind != sync; ++next[t]) {
                add(t, tiles[t].steps[next[t]], tiles[t].steps[next[t]].cycles);
            }
            release = std::max(release, clock[t]);
        }
        // The loop above leaves a tile either finished or at a synchronization, so only a
        // synchronization added below can call for another round.
        more = false;
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            if (next[t] < tiles[t].steps.size()) {
                // The wait comes from the release and not from the step's own `cycles`. The
                // release is the maximum of the clocks, so the difference cannot go below zero,
                // and it is 0 for the tile that arrived last.
                add(t, tiles[t].steps[next[t]], release - clock[t]);
                ++next[t];
                more = true;
            }
        }
    }
    return report;
}

// Two tiles, three phases. Phase 0: tile 4 exchanges for 100 cycles, tile 9
// for 110, then both wait until 110; phase 1: convolutions of 300 and 340,
// waits until 450; phase 2: 80 and 70, so the run is 530 cycles long. Tile 9
// is the last at both synchronizations, 5 and 20 cycles after the mean.
std::vector<Tile> base_tiles() {
    return {{.physical_tile = 4,
             .steps = {{exchange, 0, "", 100}, {sync, 0, "", 0}, {compute, 1, "conv", 300}, {sync, 1, "", 0},
                       {compute, 2, "relu", 80}}},
            {.physical_tile = 9,
             .steps = {{exchange, 0, "", 110}, {sync, 0, "", 0}, {compute, 1, "conv", 340}, {sync, 1, "", 0},
                       {compute, 2, "relu", 70}}}};
}

// value() throws when the profile was rejected, so a badly built board ends its test there instead
// of giving figures to compare.
ProfileSummary summary_of(const ProfileReport& report) { return summarize_profile(report).value(); }

// The before run keeps board()'s default of 1 GHz, at which a cycle is a nanosecond. Only the
// after run's clock can be set, which is enough to make the two differ.
ProfileComparison compare(std::vector<Tile> before, std::vector<Tile> after, std::uint64_t after_clock_hz = 1'000'000'000) {
    return compare_profiles(summary_of(board(std::move(before))), summary_of(board(std::move(after), after_clock_hz)));
}

// The expectation is not fatal: a failed write is recorded and whatever was written is still
// returned. The default of 10 rows is more than the lists in these tests hold, so nothing is cut
// unless a test asks for it.
std::string report_of(const ProfileComparison& comparison, std::size_t top = 10) {
    std::ostringstream out;
    EXPECT_THAT(write_profile_comparison(comparison, out, top), Succeeded());
    return out.str();
}

// No line over 100 characters or ending in a space, and in each table every
// cell lines up with its header: numbers at their right edge, text at its left.
void expect_layout(const std::string& report) {
    // The width is counted in code points because the micro sign, the ellipsis and the euro sign
    // take several bytes each but one column.
    for (const std::string& line : lines_of(report)) {
        EXPECT_LE(code_points(line), 100U) << line;
        EXPECT_FALSE(line.ends_with(' ')) << line;
    }
    for (const auto& [name, section] : sections_of(report)) {
        // A section made of notes alone has no header line to compare with, and front() on an
        // empty vector would be undefined.
        if (section.lines.empty()) {
            continue;
        }
        const std::vector<Cell> header = cells_of(section.lines.front());
        for (std::size_t r = 1; r < section.lines.size(); ++r) {
            const std::vector<Cell> row = cells_of(section.lines[r]);
            // Must be fatal, as `header[c]` below would run past the end for a row with extra
            // cells. A fatal assertion returns only from this helper, so the calling test goes on.
            ASSERT_EQ(row.size(), header.size()) << section.lines[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::string& column = header[c].text;
                // The names of the left-aligned columns. A new text column has to be added here,
                // or its cells are checked at their right edge as numbers are.
                if (column == "kind" || column == "operation" || column == "slowest tile" || column == "last tile" ||
                    column == "figure" || column == "its cause" || column == "kernel") {
                    EXPECT_EQ(row[c].start, header[c].start) << name << ": " << section.lines[r];
                } else {
                    EXPECT_EQ(row[c].end, header[c].end) << name << ": " << section.lines[r];
                }
            }
        }
    }
}

// The baseline for the tests that follow: it fixes the figures of base_tiles() that they change
// one at a time.
TEST(ProfileComparisonTest, FindsNoChangeBetweenIdenticalRuns) {
    const ProfileComparison comparison = compare(base_tiles(), base_tiles());
    EXPECT_EQ(comparison.before, comparison.after);
    // Compute is 300 + 80 on tile 4 and 340 + 70 on tile 9, exchange is 100 + 110, and the 50
    // cycles of synchronization are tile 4's waits of 10 and 40.
    EXPECT_EQ(comparison.before,
              (KindCycles{.compute = 790, .idle = 0, .synchronization = 50, .exchange = 210}));
    EXPECT_EQ(comparison.before_run_cycles, 530U);
    EXPECT_EQ(comparison.after_run_cycles, 530U);
    // The two latenesses summed: 110 less the mean 105 of 100 and 110, and 450 less the mean 430
    // of 410 and 450.
    EXPECT_EQ(comparison.before_imbalance_cycles, 25U);
    EXPECT_EQ(comparison.after_imbalance_cycles, 25U);
    ASSERT_EQ(comparison.phases.size(), 3U);
    // In phase 1 the longest convolution is tile 9's 340, 320 is the mean of 300 and 340, and 40
    // is how long tile 4 waits at the end.
    EXPECT_EQ(comparison.phases[1].before, phase_summary(1, 340, 9, 320, 2, 40, "conv"));
    for (const PhaseChange& phase : comparison.phases) {
        EXPECT_TRUE(phase.before.has_value());
        EXPECT_EQ(phase.before, phase.after);
    }
    // No change anywhere: by name, then kind.
    EXPECT_THAT(comparison.operations, ElementsAre(operation_change("Exchange", exchange, 210, 210, 2, 2),
                                                   operation_change("Synchronization", sync, 50, 50, 4, 4),
                                                   operation_change("conv", compute, 640, 640, 2, 2),
                                                   operation_change("relu", compute, 150, 150, 2, 2)));

    const std::string report = report_of(comparison);
    expect_layout(report);
    EXPECT_EQ(lines_of(report).front(), "Profile comparison: before at 1000000000 Hz, after at 1000000000 Hz");
    // Equal clocks and equal boards must not bring up either of the two warnings.
    EXPECT_EQ(report.find("warning"), std::string::npos);
    EXPECT_EQ(report.find("critical"), std::string::npos);
    auto sections = sections_of(report);
    EXPECT_THAT(sections[run_title].rows, ElementsAre(ElementsAre("run length", "530", "530", "0", "0.0 %"),
                                                      ElementsAre("imbalance cost", "25", "25", "0", "0.0 %")));
    EXPECT_THAT(sections[run_title].notes,
                ElementsAre("run length: the board's span; imbalance cost: the synchronizations' lateness summed, "
                            "each the",
                            "last tile's arrival less the mean arrival"));
    // The two escaped bytes are the micro sign in UTF-8. At 1 GHz 530 cycles are 530 ns, hence
    // 0.530.
    EXPECT_THAT(sections[times_title].rows,
                ElementsAre(ElementsAre("run length", "0.530 \xC2\xB5s", "0.530 \xC2\xB5s"),
                            ElementsAre("imbalance cost", "0.025 \xC2\xB5s", "0.025 \xC2\xB5s")));
    // Idle is 0 in the before run, so there is nothing to take a share of and the cell is "-"
    // instead of "0.0 %". The total is 790 + 50 + 210.
    EXPECT_THAT(sections[board_title].rows,
                ElementsAre(ElementsAre("Compute", "790", "790", "0", "0.0 %"),
                            ElementsAre("Synchronization", "50", "50", "0", "0.0 %"),
                            ElementsAre("Exchange", "210", "210", "0", "0.0 %"),
                            ElementsAre("Idle", "0", "0", "0", "-"),
                            ElementsAre("total", "1050", "1050", "0", "0.0 %")));
    EXPECT_TRUE(sections[board_title].notes.empty());
    // All changes are 0, so the phase number alone decides the order. Tile 4 is the slowest only
    // in phase 2, with 80 cycles against 70.
    EXPECT_THAT(sections[phases_title].rows, ElementsAre(ElementsAre("0", "110", "110", "0", "9"),
                                                         ElementsAre("1", "340", "340", "0", "9"),
                                                         ElementsAre("2", "80", "80", "0", "4")));
    EXPECT_TRUE(sections[phases_title].notes.empty()) << "no slowest tile changed";
    std::vector<std::string> kinds;
    // Columns 1, 4 and 5 are the kind, the change and the share; at() throws if a row is too
    // short.
    for (const auto& row : sections[operations_title].rows) {
        kinds.push_back(row.at(1));
        EXPECT_EQ(row.at(4), "0");
        EXPECT_EQ(row.at(5), "0.0 %");
    }
    // Each kind by the name korv summary gives it.
    EXPECT_THAT(kinds, ::testing::Contains("Synchronization"));
}

TEST(ProfileComparisonTest, ShowsAFasterOperationOnTheBoardAndInItsPhase) {
    // conv takes 20 % fewer cycles on both tiles: 300 -> 240, 340 -> 272.
    std::vector<Tile> after = base_tiles();
    after[0].steps[2].cycles = 240;
    after[1].steps[2].cycles = 272;
    const ProfileComparison comparison = compare(base_tiles(), after);
    // 790 less the 60 cycles saved on tile 4 and the 68 saved on tile 9.
    EXPECT_EQ(comparison.after.compute, 662U);
    // Phase 1 releases at 110 + 272 = 382, 68 cycles sooner; tile 9 is still
    // the slowest, now 16 cycles after the mean.
    EXPECT_EQ(comparison.after_run_cycles, 462U);
    // Phase 0 still gives 5. In phase 1 the tiles arrive at 350 and 382, and 382 less their mean
    // of 366 is 16.
    EXPECT_EQ(comparison.after_imbalance_cycles, 21U);
    // 256 is the mean of 240 and 272, and 32 is tile 4's wait for tile 9.
    EXPECT_EQ(comparison.phases.at(1).after, phase_summary(1, 272, 9, 256, 2, 32, "conv"));
    EXPECT_EQ(comparison.operations.front(), operation_change("conv", compute, 640, 512, 2, 2));

    const std::string report = report_of(comparison);
    expect_layout(report);
    auto sections = sections_of(report);
    // 68 of 530 and 128 of 790 cycles.
    EXPECT_THAT(sections[run_title].rows.at(0), ElementsAre("run length", "530", "462", "-68", "-12.8 %"));
    // 4 cycles of 25, so the board lost less of its imbalance than its convolutions got faster.
    EXPECT_THAT(sections[run_title].rows.at(1), ElementsAre("imbalance cost", "25", "21", "-4", "-16.0 %"));
    EXPECT_THAT(sections[board_title].rows.at(0), ElementsAre("Compute", "790", "662", "-128", "-16.2 %"));
    // Phase 1 moves up to the first row because it is the only one with a change. Tile 9 is the
    // slowest on both sides, so its number stands without a star.
    EXPECT_THAT(sections[phases_title].rows.at(0), ElementsAre("1", "340", "272", "-68", "9"));
    // The same 128 cycles are 20 % of conv's 640 but only 16.2 % of the board's compute, which
    // also contains 150 unchanged cycles of relu.
    EXPECT_THAT(sections[operations_title].rows.at(0), ElementsAre("conv", "Compute", "640", "512", "-128", "-20.0 %"));
}

TEST(ProfileComparisonTest, MarksAPhaseWhoseSlowestTileChanged) {
    // Tile 4's conv takes 400 cycles: phase 1 now waits for tile 4, until 510.
    std::vector<Tile> after = base_tiles();
    // Tile 4 now arrives at 110 + 400 = 510 and tile 9 still at 450, so the two change places.
    after[0].steps[2].cycles = 400;
    const ProfileComparison comparison = compare(base_tiles(), after);
    // After the change 370 is the mean of 400 and 340, and the 60 cycles of waiting are tile 9's,
    // from 450 to 510.
    EXPECT_EQ(comparison.phases.at(1),
              (PhaseChange{.phase = 1, .before = phase_summary(1, 340, 9, 320, 2, 40, "conv"),
                           .after = phase_summary(1, 400, 4, 370, 2, 60, "conv")}));
    // Both tiles leave phase 1 at 510, and tile 4's relu of 80 cycles then ends the run.
    EXPECT_EQ(comparison.after_run_cycles, 590U);
    // 5 from phase 0, as before, and 510 less the mean 480 from phase 1.
    EXPECT_EQ(comparison.after_imbalance_cycles, 35U);

    const std::string report = report_of(comparison);
    expect_layout(report);
    auto sections = sections_of(report);
    // The changed phase first, then the others in phase order.
    EXPECT_THAT(sections[phases_title].rows, ElementsAre(ElementsAre("1", "340", "400", "+60", "9 -> 4 *"),
                                                         ElementsAre("0", "110", "110", "0", "9"),
                                                         ElementsAre("2", "80", "80", "0", "4")));
    EXPECT_THAT(sections[phases_title].notes, ElementsAre("* the phase now waits for another tile"));
    // Phase 1's synchronization: arrivals 410 and 450 before (mean 430), 510
    // and 450 after (mean 480).
    EXPECT_THAT(sections[synchronizations_title].rows,
                ElementsAre(ElementsAre("1", "0", "20", "30", "+10", "9 -> 4 *", "conv"),
                            ElementsAre("0", "0", "5", "5", "0", "9", "Exchange")));
    EXPECT_THAT(sections[synchronizations_title].notes,
                ElementsAre("lateness: the last tile's arrival less the mean arrival; ordinal: the phase's n-th, from 0",
                            "* another tile now arrives last"));
    // 60 cycles of 530. The run grows by less than conv's 100 cycles because tile 9 was already 40
    // cycles slower than tile 4, which hid that much of tile 4's extra work.
    EXPECT_THAT(sections[run_title].rows.at(0), ElementsAre("run length", "530", "590", "+60", "+11.3 %"));
    EXPECT_THAT(sections[operations_title].rows.at(0), ElementsAre("conv", "Compute", "640", "740", "+100", "+15.6 %"));
    // The waiting is charged to what the last tile ran before it: conv's
    // grew by 10, and no step names a kernel.
    EXPECT_THAT(sections["Waiting by operation, by change of lateness in cycles"].rows,
                ElementsAre(ElementsAre("conv", "20", "30", "+10", "1", "1"),
                            ElementsAre("Exchange", "5", "5", "0", "1", "1")));
    // With no kernel named anywhere, both synchronizations of each run fall to the one nameless
    // entry, so its lateness equals the run's whole imbalance cost, 25 and 35.
    EXPECT_THAT(sections["Waiting by kernel, by change of lateness in cycles"].rows,
                ElementsAre(ElementsAre("-", "25", "35", "+10", "2", "2")));
    const std::vector<std::string> lines = lines_of(report);
    // The headline is the second line only because no warning stands between it and the title.
    EXPECT_EQ(lines.at(1), "the board waits longer for no kernel: +10 cycles of lateness (was 25, now 35)");
    // Tile 4's convolution took 100 cycles more; tile 9 now waits for it.
    EXPECT_THAT(sections["Tiles by change of busy cycles"].rows,
                ElementsAre(ElementsAre("4", "480", "580", "+100", "+20.8 %", "50", "10"),
                            ElementsAre("9", "520", "520", "0", "0.0 %", "0", "60")));
}

// Covers entries that one run has and the other lacks, in both directions at once.
TEST(ProfileComparisonTest, SaysWhichOperationsAndPhasesAreNewOrGone) {
    // gelu runs in phase 3 before only, softmax in phase 4 after only.
    std::vector<Tile> before = base_tiles();
    // Added after tile 4's last step, so nothing waits for it and the synchronizations stay the
    // same in both runs.
    before[0].steps.push_back({compute, 3, "gelu", 50});
    std::vector<Tile> after = base_tiles();
    after[1].steps.push_back({compute, 4, "softmax", 30});
    const ProfileComparison comparison = compare(before, after);
    // The phases of both runs merged: 0 to 2 from each, 3 from the before run only and 4 from the
    // after run only.
    ASSERT_EQ(comparison.phases.size(), 5U);
    EXPECT_EQ(comparison.phases[3],
              (PhaseChange{.phase = 3, .before = phase_summary(3, 50, 4, 50, 1, 0, "gelu"), .after = {}}));
    EXPECT_EQ(comparison.phases[4],
              (PhaseChange{.phase = 4, .before = {}, .after = phase_summary(4, 30, 9, 30, 1, 0, "softmax")}));
    // Tile 4 ends its relu at 530 and adds 50 cycles of gelu.
    EXPECT_EQ(comparison.before_run_cycles, 580U);
    // Tile 9 ends its relu at 520 and adds 30 cycles of softmax, which takes it past tile 4's 530.
    EXPECT_EQ(comparison.after_run_cycles, 550U);
    // The changes of 50 and 30 come first and the unchanged operations follow by name. The names
    // are ordered by their bytes, so capital letters come before small ones.
    EXPECT_THAT(comparison.operations, ElementsAre(operation_change("gelu", compute, 50, 0, 1, 0),
                                                   operation_change("softmax", compute, 0, 30, 0, 1),
                                                   operation_change("Exchange", exchange, 210, 210, 2, 2),
                                                   operation_change("Synchronization", sync, 50, 50, 4, 4),
                                                   operation_change("conv", compute, 640, 640, 2, 2),
                                                   operation_change("relu", compute, 150, 150, 2, 2)));

    const std::string report = report_of(comparison);
    expect_layout(report);
    auto sections = sections_of(report);
    // The missing side is a "-" in its own column yet counts as 0 in the change. The tile carries
    // the remark alone, without a star, because there is no second tile to compare it with.
    EXPECT_THAT(sections[phases_title].rows.at(0), ElementsAre("3", "50", "-", "-50", "4 (phase gone)"));
    EXPECT_THAT(sections[phases_title].rows.at(1), ElementsAre("4", "-", "30", "+30", "9 (new phase)"));
    EXPECT_THAT(sections[operations_title].rows.at(0), ElementsAre("gelu", "Compute", "50", "-", "-50", "gone"));
    EXPECT_THAT(sections[operations_title].rows.at(1), ElementsAre("softmax", "Compute", "-", "30", "+30", "new"));
}

// Two boards of different sizes compare as they stand, under a warning in
// the first lines; one board compared with itself gets none.
TEST(ProfileComparisonTest, WarnsOfDifferentBoards) {
    std::vector<Tile> three = base_tiles();
    // The third tile arrives at 90, before the other two, and has no second synchronization, so in
    // phase 1 tiles 4 and 9 wait only for each other.
    three.push_back({.physical_tile = 12, .steps = {{exchange, 0, "", 90}, {sync, 0, "", 0}}});
    // A step in phase 3 gives the after run its fourth phase, so one warning has to report both
    // the tiles and the phases.
    three[0].steps.push_back({compute, 3, "gelu", 40});
    struct Case {
        std::string name;
        std::vector<Tile> after;
        std::uint64_t after_clock_hz;
        std::vector<std::string> warnings;  // the warnings after the first line, up to the blank one
    };
    const std::vector<Case> cases{
        {"one board", base_tiles(), 1'000'000'000, {}},
        {"more tiles and a phase more", three, 1'000'000'000, {"warning: different boards: 2 tiles before, 3 after; 3 phases before, 4 after"}},
        {"and another clock", three, 2'000'000'000,
         {"warning: the clock rates differ; cycles are compared as cycles, times each at their run's clock",
          "warning: different boards: 2 tiles before, 3 after; 3 phases before, 4 after"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = lines_of(report_of(compare(base_tiles(), c.after, c.after_clock_hz)));
        std::vector<std::string> warnings;
        // Starts after the title and stops at the first blank line. The headline on waiting can
        // stand in the same block, so only lines that begin as warnings are collected.
        for (auto line = lines.begin() + 1; line != lines.end() && !line->empty(); ++line) {
            if (line->starts_with("warning: ")) {
                warnings.push_back(*line);
            }
        }
        // Whole lists are compared, so a superfluous warning or a wrong order fails just as a
        // missing one does. The clock warning comes before the one about the boards.
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
}

TEST(ProfileComparisonTest, WarnsOfDifferentClocksAndTimesEachRunAtItsOwn) {
    // Same steps, twice the clock: the cycles stay equal while 530 of them take 265 ns instead of
    // 530 ns.
    const ProfileComparison comparison = compare(base_tiles(), base_tiles(), 2'000'000'000);
    const std::string report = report_of(comparison);
    expect_layout(report);
    const std::vector<std::string> lines = lines_of(report);
    // Fatal, because lines[1] is read below.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "Profile comparison: before at 1000000000 Hz, after at 2000000000 Hz");
    EXPECT_EQ(lines[1],
              "warning: the clock rates differ; cycles are compared as cycles, times each at their run's clock");
    auto sections = sections_of(report);
    // A faster clock must not show as a change in cycles.
    EXPECT_THAT(sections[board_title].rows.at(0), ElementsAre("Compute", "790", "790", "0", "0.0 %"));
    // 12.5 ns rounds up.
    EXPECT_THAT(sections[times_title].rows,
                ElementsAre(ElementsAre("run length", "0.530 \xC2\xB5s", "0.265 \xC2\xB5s"),
                            ElementsAre("imbalance cost", "0.025 \xC2\xB5s", "0.013 \xC2\xB5s")));
}

// The summaries are filled in by hand, since totals near 2^64 are out of reach for a handful of
// 32-bit steps.
TEST(ProfileComparisonTest, SaturatesSumsAndPrintsChangesBeyondSigned64Bits) {
    // Compute and idle alone add up to about twice 2^64, so the total has to stop at 2^64 - 1.
    const ProfileSummary before{
        .clock_hz = 1,
        .board = {.compute = max64, .idle = max64, .synchronization = 0, .exchange = 1},
        .tiles = {},
        .phases = {phase_summary(0, max64 - 1, max32, 0, 1), phase_summary(1, 5, 2, 5, 1)},
        .operations = {{.name = "a", .kind = compute, .cycles = max64, .samples = 1},
                       {.name = "b", .kind = compute, .cycles = 1, .samples = 1}},
        .synchronizations = {},
        .run_cycles = max64 - 1,
        .imbalance_cycles = 0};
    // Compute and synchronization swap their extremes, so the total stops at the same figure and
    // its change reads 0 although two kinds changed completely. At 1 Hz a cycle lasts 1000 ms, so
    // the imbalance cost prints as the count itself followed by "000.000 ms".
    const ProfileSummary after{
        .clock_hz = 1,
        .board = {.compute = 0, .idle = max64, .synchronization = max64, .exchange = 1},
        .tiles = {},
        .phases = {phase_summary(0, max64, max32, 0, 1), phase_summary(1, max64, max32 - 1, 0, 1)},
        .operations = {{.name = "a", .kind = compute, .cycles = 0, .samples = 1},
                       {.name = "b", .kind = compute, .cycles = max64, .samples = 1}},
        .synchronizations = {},
        .run_cycles = max64,
        .imbalance_cycles = max64};
    const ProfileComparison comparison = compare_profiles(before, after);
    EXPECT_EQ(comparison.before_run_cycles, max64 - 1);
    EXPECT_EQ(comparison.after_run_cycles, max64);
    EXPECT_EQ(comparison.after_imbalance_cycles, max64);
    // "a" changed by 2^64 - 1 cycles and "b" by 2^64 - 2, so a single cycle decides the order.
    // Both differences are beyond a signed 64-bit number.
    EXPECT_THAT(comparison.operations, ElementsAre(operation_change("a", compute, max64, 0, 1, 1),
                                                   operation_change("b", compute, 1, max64, 1, 1)));

    const std::string report = report_of(comparison);
    expect_layout(report);
    auto sections = sections_of(report);
    // 2^64 - 1 written out, so that the expected cells do not depend on the conversion under test.
    const std::string most = "18446744073709551615";
    // Synchronization starts from 0 and therefore has no share, however large its growth.
    EXPECT_THAT(sections[board_title].rows,
                ElementsAre(ElementsAre("Compute", most, "0", "-" + most, "-100.0 %"),
                            ElementsAre("Synchronization", "0", most, "+" + most, "-"),
                            ElementsAre("Exchange", "1", "1", "0", "0.0 %"),
                            ElementsAre("Idle", most, most, "0", "0.0 %"),
                            ElementsAre("total", most, most, "0", "0.0 %")));
    // One cycle more on 2^64 - 2 rounds to zero per cent, and the share still keeps its plus sign.
    EXPECT_THAT(sections[run_title].rows,
                ElementsAre(ElementsAre("run length", "18446744073709551614", most, "+1", "+0.0 %"),
                            ElementsAre("imbalance cost", "0", most, "+" + most, "-")));
    EXPECT_EQ(sections[board_title].notes.back(), "18446744073709551615 = 2^64 - 1: a sum stops there rather than wrap");
    // Phase 1 grew by 2^64 - 6 cycles and phase 0 by 1, so phase 1 leads despite its higher
    // number. Tile 2 gives way to another tile and earns the star; phase 0 keeps its tile.
    EXPECT_THAT(sections[phases_title].rows,
                ElementsAre(ElementsAre("1", "5", most, "+18446744073709551610", "2 -> 4294967294 *"),
                            ElementsAre("0", "18446744073709551614", most, "+1", "4294967295")));
    // Growth from 1 cycle to 2^64 - 1 is far beyond the largest percentage printed, so the cell
    // shows the limit with ">" before it.
    EXPECT_THAT(sections[operations_title].rows,
                ElementsAre(ElementsAre("a", "Compute", most, "0", "-" + most, "-100.0 %"),
                            ElementsAre("b", "Compute", "1", most, "+18446744073709551614", ">+99999.9 %")));
    // Times of the largest counts at 1 Hz.
    EXPECT_THAT(sections[times_title].rows.at(1), ElementsAre("imbalance cost", "0.000 \xC2\xB5s", most + "000.000 ms"));
}

TEST(ProfileComparisonTest, ComparesRunsOfTheLargestCounters) {
    // Every sample takes 2^32 - 1 cycles, the most one can, and wraps the counter.
    const std::vector<Tile> before = {
        {.physical_tile = 0, .steps = {{compute, 0, "a", max32}, {compute, 0, "a", max32}, {compute, 1, "a", max32}}}};
    const std::vector<Tile> after = {{.physical_tile = 0, .steps = {{compute, 0, "a", max32}}}};
    // The starting counters 7 and 2^32 - 1 make the samples wrap at different places. The before
    // run's counter goes 7, 6, 5, 4, so each length has to be taken modulo 2^32.
    const ProfileComparison comparison =
        compare_profiles(summary_of(board(before, 1, 7)), summary_of(board(after, 1, max32)));
    // Widened to 64 bits first, because 3 * max32 in 32-bit arithmetic would wrap.
    const std::uint64_t each = max32;
    EXPECT_EQ(comparison.before_run_cycles, 3 * each);
    EXPECT_EQ(comparison.after_run_cycles, each);
    EXPECT_THAT(comparison.operations, ElementsAre(operation_change("a", compute, 3 * each, each, 3, 1)));
    const std::string report = report_of(comparison);
    expect_layout(report);
    // 12884901885 is three times 2^32 - 1. Two of the three steps are gone, which makes 66.7 %.
    EXPECT_THAT(sections_of(report)[run_title].rows.at(0),
                ElementsAre("run length", "12884901885", "4294967295", "-8589934590", "-66.7 %"));
}

TEST(ProfileComparisonTest, ShowsAtMostTopRowsAndFitsEveryFigureInALine) {
    // The widest figure in every column at once, a name that needs cutting and
    // one with ill-formed and control characters.
    const std::string long_name = "\xE2\x82\xAC" + std::string(120, 'x');
    // Both sides use the same two names, so each operation is matched with itself. The literals
    // are split because a hex escape takes in as many hex digits as follow it: an "a" or "c"
    // written straight after one would become part of the escape.
    const ProfileSummary before{
        .clock_hz = 1, .board = {.compute = 1, .idle = max64, .synchronization = max64, .exchange = max64},
        .tiles = {},
        .phases = {phase_summary(max32, max64, max32, 0, 1), phase_summary(0, 1, 0, 0, 1)},
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind no step has
        .operations = {{.name = long_name, .kind = static_cast<ProfileStepKind>(-1), .cycles = 1, .samples = 1},
                       {.name = "\xE2\x82\xAC" "a\nb\x1B" "c\xFF", .kind = sync, .cycles = max64, .samples = 1}},
        .synchronizations = {},
        .run_cycles = 1,
        .imbalance_cycles = max64};
    // Most figures are at opposite extremes from the before run, which brings the longest change
    // and share texts into the same rows as the longest figures.
    const ProfileSummary after{
        .clock_hz = 1, .board = {.compute = max64, .idle = 0, .synchronization = max64, .exchange = max64},
        .tiles = {},
        .phases = {phase_summary(max32, 1, max32 - 1, 0, 1), phase_summary(0, max64, max32, 0, 1)},
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind no step has
        .operations = {{.name = long_name, .kind = static_cast<ProfileStepKind>(-1), .cycles = max64, .samples = 1},
                       {.name = "\xE2\x82\xAC" "a\nb\x1B" "c\xFF", .kind = sync, .cycles = 0, .samples = 1}},
        .synchronizations = {},
        .run_cycles = max64,
        .imbalance_cycles = 0};
    const ProfileComparison comparison = compare_profiles(before, after);
    // Covers an empty table, a real cut, a limit equal to the two entries and one beyond them.
    for (const std::size_t top : {0U, 1U, 2U, 10U}) {
        const std::string report = report_of(comparison, top);
        expect_layout(report);
        auto sections = sections_of(report);
        // Both lists have two entries, so a larger `top` shows two rows, and the title says "top 2
        // of 2" even for 10.
        const std::size_t shown = std::min<std::size_t>(top, 2);
        EXPECT_EQ(sections[phases_title].rows.size(), shown);
        EXPECT_EQ(sections[operations_title].title,
                  std::string(operations_title) + " (top " + std::to_string(shown) + " of 2)");
        EXPECT_EQ(sections[board_title].rows.size(), 5U) << "the board's figures are not a top list";
        EXPECT_EQ(sections[run_title].rows.size(), 2U) << "the run's figures are not a top list";
    }
    auto sections = sections_of(report_of(comparison));
    // The line feed, the escape character and the stray 0xFF byte must each come out as one
    // replacement character; a raw line feed would split the row in two.
    const auto& operations = sections[operations_title].rows;
    ASSERT_EQ(operations.size(), 2U);
    // 2^64 - 1 cycles less, then 2^64 - 2 more.
    EXPECT_EQ(operations[0][0], "\xE2\x82\xAC" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    // Figures this wide leave the kind's name too little room: it is cut, the
    // rest of the line kept.
    EXPECT_EQ(operations[0][1], "Synchr\xE2\x80\xA6on");
    // The euro sign is three bytes long, so finding it whole shows that the shortened name kept
    // its first character intact.
    EXPECT_THAT(operations[1][0], ::testing::StartsWith("\xE2\x82\xAC" "xxx"));
    EXPECT_THAT(operations[1][0], ::testing::AllOf(::testing::HasSubstr("x\xE2\x80\xA6" "x"), ::testing::EndsWith("x")));  // cut in its middle
    // The kind is a value outside the enumerators, which reaches the fallback of kind_name.
    EXPECT_EQ(operations[1][1], "?");
    EXPECT_EQ(operations[1][5], ">+99999.9 %");
}

TEST(ProfileComparisonTest, PrintsAMadeUpComparisonWithNeitherSide) {
    // Such a comparison cannot come from two runs, since a phase is listed only when one of them
    // had it. It has no synchronizations, tiles, kernels or causes either, so those sections are
    // printed with no rows.
    const ProfileComparison comparison{.before_clock_hz = 1, .after_clock_hz = 1, .before = {}, .after = {},
                                       .before_run_cycles = 0, .after_run_cycles = 0, .before_imbalance_cycles = 0, .after_imbalance_cycles = 0,
                                       .phases = {{.phase = 3, .before = {}, .after = {}}},
                                       .operations = {operation_change("x", idle, 5, 0, 0, 0)}};
    const std::string report = report_of(comparison);
    expect_layout(report);
    auto sections = sections_of(report);
    // Both sides count as 0, so the change is "0", and the tile is a plain "-" without a remark.
    EXPECT_THAT(sections[phases_title].rows, ElementsAre(ElementsAre("3", "-", "-", "0", "-")));
    // With no samples on either side the operation is neither new nor gone, so its cycles are
    // printed as ordinary figures.
    EXPECT_THAT(sections[operations_title].rows, ElementsAre(ElementsAre("x", "Idle", "5", "0", "-5", "-100.0 %")));
}

TEST(ProfileComparisonTest, RejectsAZeroClockBeforeWritingAnything) {
    const ProfileSummary summary = summary_of(board(base_tiles()));
    // Zeroes one clock at a time, so that each half of the check is seen to reject by itself.
    for (const bool zero_before : {true, false}) {
        ProfileComparison comparison = compare_profiles(summary, summary);
        (zero_before ? comparison.before_clock_hz : comparison.after_clock_hz) = 0;
        std::ostringstream out;
        EXPECT_THAT(write_profile_comparison(comparison, out), IsErrorWithMessage("profile clock rate is zero"));
        // Not even the title may have been written when the error is returned.
        EXPECT_TRUE(out.str().empty());
    }
}

// Goes through three ways a stream can fail, which must all end in the same returned error.
TEST(ProfileComparisonTest, ReportsAFailedStream) {
    const ProfileSummary summary = summary_of(board(base_tiles()));
    const ProfileComparison comparison = compare_profiles(summary, summary);
    // The limit is well below the length of the report, so the failure comes after some of the
    // text was accepted.
    FullBuffer full(100);
    std::ostream fills_up(&full);
    EXPECT_THAT(write_profile_comparison(comparison, fills_up), IsErrorWithMessage("comparison output failed"));

    std::ostringstream already_failed;
    // A stream in this state ignores further output without complaint, so success must not be
    // reported merely because nothing went wrong during the call.
    already_failed.setstate(std::ios_base::failbit);
    EXPECT_THAT(write_profile_comparison(comparison, already_failed), IsErrorWithMessage("comparison output failed"));

    FullBuffer full_again(0);
    std::ostream throwing(&full_again);
    // This stream throws std::ios_base::failure as soon as badbit is set. The expectation below
    // needs a returned error, so the exception must not leave write_profile_comparison.
    throwing.exceptions(std::ios_base::badbit);
    EXPECT_THAT(write_profile_comparison(comparison, throwing), IsErrorWithMessage("comparison output failed"));
}

}  // namespace
}  // namespace korv_view::profile_comparison_text_test

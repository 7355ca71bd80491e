/*
 * Checks the written profile summary against figures worked out by hand. Reports usually start as
 * a fixed board, pass through summarize_profile and write_profile_summary, and are then split into
 * titled sections whose rows are compared cell by cell. Where a board does not readily give the
 * wanted figures, a test builds or alters the summary itself. Reports obtained through report_of
 * have also passed its check that writing succeeded, while expect_layout looks only at widths and
 * alignment, so a wrong figure and a crooked column show up as separate failures.
 */
#include <korv_view/profile_summary.hpp>

#include <korv_testing/result_matchers.hpp>
#include <korv_testing/worked_board.hpp>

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

using korv_analysis::ProfileSummary;
using korv_analysis::TileSummary;
using korv_analysis::summarize_profile;

using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using korv_testing::worked_board;
using text_report::Cell;
using text_report::FullBuffer;
using text_report::cells_of;
using text_report::code_points;
using text_report::lines_of;
using text_report::Section;
using text_report::sections_of;
using ::testing::ElementsAre;

constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr auto compute = ProfileStepKind::Compute;

// The clock rate is checked in both stages: summarize_profile refuses a zero in the report, and
// write_profile_summary refuses it again because a summary is a plain struct whose clock_hz can be
// changed between the two calls.
TEST(ProfileSummaryTest, RejectsWhatCannotBeSummarized) {
    ProfileReport no_clock = worked_board();
    no_clock.clock_hz = 0;
    ProfileReport twice = worked_board();
    // The worked board already has a physical tile 3, so this entry is a duplicate although it
    // holds no samples.
    twice.tiles.push_back({.physical_tile = 3, .samples = {}});
    EXPECT_THAT(summarize_profile(no_clock), IsErrorWithMessage("profile clock rate is zero"));
    EXPECT_THAT(summarize_profile(twice), IsErrorWithMessage("profile report lists physical tile 3 twice"));

    ProfileSummary summary = summarize_profile(worked_board()).value();
    summary.clock_hz = 0;
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary(summary, out), IsErrorWithMessage("profile clock rate is zero"));
    // The refusal has to come before the first byte is written, so that a caller who gets the
    // error is not left with the start of a report.
    EXPECT_TRUE(out.str().empty());
}

// Three kinds of failing stream must end in the same error result: one that breaks during the
// writing, one that had failed before the call, and one that is set to throw.
TEST(ProfileSummaryTest, ReportsAFailedStream) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    FullBuffer full(100);
    std::ostream fills_up(&full);
    EXPECT_THAT(write_profile_summary(summary, fills_up), IsErrorWithMessage("summary output failed"));

    std::ostringstream already_failed;
    // Output to a stream in this state is silently dropped, so the error can only come from the
    // writer looking at the stream's state.
    already_failed.setstate(std::ios_base::failbit);
    EXPECT_THAT(write_profile_summary(summary, already_failed), IsErrorWithMessage("summary output failed"));

    FullBuffer full_again(0);
    std::ostream throwing(&full_again);
    // With badbit in the exception mask the stream throws std::ios_base::failure when a write
    // breaks it. The test expects the usual error result, so the exception must not leave
    // write_profile_summary.
    throwing.exceptions(std::ios_base::badbit);
    EXPECT_THAT(write_profile_summary(summary, throwing), IsErrorWithMessage("summary output failed"));
}

// Uses EXPECT_THAT and not ASSERT_THAT because the ASSERT macros return without a value and so
// compile only in void functions. After a failed write the caller still gets the text written so
// far.
std::string report_of(const ProfileSummary& summary, std::size_t top = 10) {
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary(summary, out, top), Succeeded());
    return out.str();
}

// Sections that end with notes on what their figures are.
constexpr std::string_view explained_sections[] = {"The run", "Tiles the board waited for", "Waiting by operation"};

// No line over 100 characters, and in each table every cell lines up with its
// header: numbers at their right edge, text at its left.
void expect_layout(const std::string& report) {
    for (const std::string& line : lines_of(report)) {
        // Counts code points, not bytes: the micro sign takes two bytes and the ellipsis three,
        // and a byte count would reject lines that fit.
        EXPECT_LE(code_points(line), 100U) << line;
        EXPECT_FALSE(line.ends_with(' ')) << line;
    }
    for (const auto& [name, section] : sections_of(report)) {
        if (name.starts_with("What to look at first")) {
            continue;  // sentences, not a table
        }
        // Compares prefixes because a title may go on after these words, as in "Waiting by
        // operation, lateness in cycles".
        if (std::ranges::none_of(explained_sections, [&](std::string_view explained) { return name.starts_with(explained); })) {
            EXPECT_TRUE(section.notes.empty()) << name << ": every line after the header is a row";
        }
        // A list without rows has no header line either, and front() on an empty vector is
        // undefined.
        if (section.lines.empty()) {
            continue;
        }
        const std::vector<Cell> header = cells_of(section.lines.front());
        for (std::size_t r = 1; r < section.lines.size(); ++r) {
            const std::vector<Cell> row = cells_of(section.lines[r]);
            // Must stop here on a mismatch, since the loop below indexes the header by the row's
            // columns. ASSERT_EQ leaves only this helper; the calling test goes on.
            ASSERT_EQ(row.size(), header.size()) << section.lines[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::string& column = header[c].text;
                // Columns are told apart by header text alone. A new column of names has to be
                // added to this list, or its cells are checked at their right edge as numbers.
                const bool text_column =
                    column == "kind" || column == "operation" || column == "kernel" || column == "its operation" || column == "figure";
                if (text_column) {
                    EXPECT_EQ(row[c].start, header[c].start) << name << ": " << section.lines[r];
                } else {
                    EXPECT_EQ(row[c].end, header[c].end) << name << ": " << section.lines[r];
                }
            }
        }
    }
}

// These constants are the keys for looking up a section. The title field can carry a parenthesised
// tail as well, such as "(top 2 of 2)", which is not part of the key.
constexpr const char* kinds_title = "Cycles by kind, summed over tiles";
constexpr const char* phases_title = "Phases by imbalance of busy cycles";
constexpr const char* late_title = "Tiles the board waited for, by lateness in cycles";
constexpr const char* operations_title = "Operations by cycles, summed over tiles";
constexpr const char* waits_title = "Tiles by time in synchronization, in cycles";

TEST(ProfileSummaryTextTest, ReportsTheWorkedBoardsFigures) {
    const std::string report = report_of(summarize_profile(worked_board()).value());
    expect_layout(report);
    auto sections = sections_of(report);
    EXPECT_EQ(lines_of(report).front(), "Profile summary of 4 tiles, clock 1000000000 Hz");

    // 62 cycles of imbalance in a run of 878.
    const Section& run = sections["The run"];
    EXPECT_THAT(run.rows, ElementsAre(ElementsAre("run length", "878", "0.878 \xC2\xB5s", "100.0 %"),
                                      ElementsAre("imbalance cost", "62", "0.062 \xC2\xB5s", "7.1 %")));
    EXPECT_THAT(run.notes, ElementsAre(::testing::StartsWith("run length: the board's span"),
                                       ::testing::StartsWith("imbalance cost: over 1 synchronizations,")));

    // The time is the mean over the 4 tiles: 1162 / 4 = 290.5 ns rounds up.
    EXPECT_EQ(sections[kinds_title].title, "Cycles by kind, summed over tiles (time per tile: the mean tile's)");
    EXPECT_THAT(sections[kinds_title].rows,
                ElementsAre(ElementsAre("Compute", "1162", "0.291 \xC2\xB5s", "69.0 %"),
                            ElementsAre("Synchronization", "212", "0.053 \xC2\xB5s", "12.6 %"),
                            ElementsAre("Exchange", "300", "0.075 \xC2\xB5s", "17.8 %"),
                            ElementsAre("Idle", "10", "0.003 \xC2\xB5s", "0.6 %"),
                            ElementsAre("total", "1684", "0.422 \xC2\xB5s", "100.0 %")));

    // Phase 1's slowest tile works 512 - 390 = 122 cycles above the mean, 23.8 % of its.
    const Section& phases = sections[phases_title];
    EXPECT_EQ(phases.title, "Phases by imbalance of busy cycles (all but Synchronization) (top 2 of 2)");
    // The mean of 390 counts idle time as busy: the three tiles of phase 1 compute 1162 cycles and
    // idle 10, and 1172 / 3 = 390.67 is cut to 390. Leaving out the idle cycles would give 387 and
    // an imbalance of 125.
    EXPECT_THAT(phases.rows, ElementsAre(ElementsAre("1", "3", "512", "122", "23.8 %", "conv"),
                                         ElementsAre("2", "2", "100", "0", "0.0 %", "Exchange")));

    const Section& late = sections[late_title];
    EXPECT_EQ(late.title, std::string(late_title) + " (top 1 of 1)");
    EXPECT_THAT(late.rows, ElementsAre(ElementsAre("7", "1", "62", "7.1 %")));

    const Section& operations = sections[operations_title];
    EXPECT_EQ(operations.title, std::string(operations_title) + " (top 4 of 4)");
    EXPECT_THAT(operations.rows, ElementsAre(ElementsAre("conv", "Compute", "3", "1162", "69.0 %"),
                                             ElementsAre("Exchange", "Exchange", "3", "300", "17.8 %"),
                                             ElementsAre("Synchronization", "Synchronization", "3", "212", "12.6 %"),
                                             ElementsAre("idle during conv", "Idle", "1", "10", "0.6 %")));

    // Share of the tile's own cycles; equal tiles by physical number.
    const Section& tiles = sections[waits_title];
    // Tile 2 waits 162 of its 350 + 162 + 100 = 612 cycles, 26.5 %. Tile 7 waits 50 of 460, where
    // the board's 10 idle cycles are included. Tile 5 has no cycles at all, so its share is a dash
    // and not 0.0 %.
    EXPECT_THAT(tiles.rows, ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100"),
                                        ElementsAre("7", "50", "10.9 %", "300", "100"),
                                        ElementsAre("3", "0", "0.0 %", "512", "100"),
                                        ElementsAre("5", "0", "-", "0", "0")));
}

TEST(ProfileSummaryTextTest, RanksTheTilesTheBoardWaitedForByLateness) {
    ProfileSummary summary = summarize_profile(worked_board()).value();
    // Only the ranking is under test, so the lateness figures are set by hand. Index 1 is physical
    // tile 3 and index 3 is physical tile 2. The 4 last arrivals of tile 3 must not lift it above
    // tile 2, whose lateness is larger: 439 of 878 cycles is 50.0 %.
    summary.tiles[1].last_arrivals = 4;
    summary.tiles[1].lateness_cycles = 62;  // as late as tile 7: by physical number
    summary.tiles[3].last_arrivals = 1;
    summary.tiles[3].lateness_cycles = 439;
    EXPECT_THAT(sections_of(report_of(summary))[late_title].rows,
                ElementsAre(ElementsAre("2", "1", "439", "50.0 %"), ElementsAre("3", "4", "62", "7.1 %"),
                            ElementsAre("7", "1", "62", "7.1 %")));
}

TEST(ProfileSummaryTextTest, ShowsAtMostTopRowsPerList) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    // Covers no rows, a cut in every list that has more than one entry, and a limit of 3 that is
    // beyond the two phases and the one late tile but still cuts the four operations and four
    // tiles.
    for (const std::size_t top : {0U, 1U, 3U}) {
        const std::string report = report_of(summary, top);
        expect_layout(report);
        auto sections = sections_of(report);
        EXPECT_EQ(sections[phases_title].rows.size(), std::min<std::size_t>(top, 2));
        EXPECT_EQ(sections[late_title].rows.size(), std::min<std::size_t>(top, 1));
        EXPECT_EQ(sections[operations_title].rows.size(), std::min<std::size_t>(top, 4));
        EXPECT_EQ(sections[waits_title].rows.size(), std::min<std::size_t>(top, 4));
        const std::string shown = std::to_string(std::min<std::size_t>(top, 4));
        EXPECT_EQ(sections[waits_title].title, std::string(waits_title) + " (top " + shown + " of 4)");
        EXPECT_EQ(sections[kinds_title].rows.size(), 5U) << "the kinds are not a top list";
        EXPECT_EQ(sections["The run"].rows.size(), 2U) << "the run's figures are not a top list";
    }
    // The first of the top is the first of the whole list.
    EXPECT_THAT(sections_of(report_of(summary, 1))[waits_title].rows,
                ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100")));
}

TEST(ProfileSummaryTextTest, WritesTimesInMicrosecondsBelowAMillisecond) {
    // One conversion: the cycles are the whole board's, and the expected time is what one of the
    // tiles spends on average at the given clock.
    struct Case {
        std::uint64_t cycles;
        std::uint64_t clock_hz;
        std::size_t tiles;
        std::string_view time;  // per tile
    };
    // The unit changes at exactly 1 ms: 999'999 ns stays in microseconds and 1'000'000 ns does
    // not. The max64 cases at 1 Hz need more than 64 bits once seconds are scaled up, and the one
    // over 1472 tiles keeps its decimals only if the scaling comes before the division.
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
        const ProfileSummary summary{.clock_hz = c.clock_hz,
                                     .board = {.compute = c.cycles, .idle = 0, .synchronization = 0, .exchange = 0},
                                     .tiles = std::vector<TileSummary>(c.tiles, TileSummary{}),
                                     .phases = {},
                                     .operations = {}};
        // Held by value, because the map that owns the rows is a temporary and is gone after this
        // statement.
        const auto rows = sections_of(report_of(summary))[kinds_title].rows;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().at(2), c.time) << c.cycles << " cycles over " << c.tiles << " tiles at " << c.clock_hz
                                              << " Hz";
    }
}

TEST(ProfileSummaryTextTest, PrintsAnEmptyBoardWithoutShares) {
    // A board without tiles is valid input as long as its clock rate is not zero. Each figure is
    // then a zero or a dash, and no division by the tile count or the run length may take place.
    const std::string report = report_of(summarize_profile(ProfileReport{.clock_hz = 1, .tiles = {}}).value());
    expect_layout(report);
    auto sections = sections_of(report);
    // No tile to take a mean over, no run to take a share of.
    EXPECT_THAT(sections[kinds_title].rows.back(), ElementsAre("total", "0", "-", "-"));
    EXPECT_THAT(sections["The run"].rows, ElementsAre(ElementsAre("run length", "0", "0.000 \xC2\xB5s", "-"),
                                                      ElementsAre("imbalance cost", "0", "0.000 \xC2\xB5s", "-")));
    EXPECT_EQ(sections[phases_title].title,
              "Phases by imbalance of busy cycles (all but Synchronization) (top 0 of 0)");
    EXPECT_TRUE(sections[phases_title].lines.empty());
    EXPECT_EQ(sections[late_title].title, std::string(late_title) + " (top 0 of 0)");
    EXPECT_TRUE(sections[late_title].notes.empty());
}

TEST(ProfileSummaryTextTest, FitsTheLargestFiguresAndLongNamesInALine) {
    // No real board comes near: every figure at its largest, names that need
    // cutting, with multi-byte, ill-formed and control characters.
    const std::string long_name = "\xE2\x82\xAC" + std::string(120, 'x');
    // The four kinds at max64 add up to more than 64 bits hold, so this summary also exercises the
    // totals. Here expect_layout is the main check: the widest numbers and the cut names must
    // still fit in 100 characters.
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
    expect_layout(report);
    auto sections = sections_of(report);
    const auto& operations = sections[operations_title].rows;
    ASSERT_EQ(operations.size(), 2U);
    EXPECT_THAT(operations[0][0], ::testing::StartsWith("\xE2\x82\xACxxx"));
    EXPECT_THAT(operations[0][0], ::testing::AllOf(::testing::HasSubstr("x\xE2\x80\xA6" "x"), ::testing::EndsWith("x")));  // cut in its middle
    // The newline, the escape character and the byte FF, which is never valid in UTF-8, each
    // become one U+FFFD, while the euro sign survives. The literals are split because a hex escape
    // takes in every hex digit after it, so a directly following a, b or c would be swallowed.
    EXPECT_EQ(operations[1][0], "\xE2\x82\xAC" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    const auto& phases = sections[phases_title].rows;
    ASSERT_EQ(phases.size(), 2U);
    EXPECT_THAT(phases[0][5], ::testing::StartsWith("\xE2\x82\xACxxx"));
    EXPECT_THAT(phases[0][5], ::testing::AllOf(::testing::HasSubstr("x\xE2\x80\xA6" "x"), ::testing::EndsWith("x")));  // cut in its middle
    // A mean above the longest, possible only in a made-up summary, is no imbalance.
    EXPECT_THAT(phases[1], ElementsAre("0", "0", "1", "0", "0.0 %", "a\xEF\xBF\xBD" "b"));
    EXPECT_THAT(sections[late_title].rows,
                ElementsAre(ElementsAre(std::to_string(max32), std::to_string(std::numeric_limits<std::size_t>::max()),
                                        std::to_string(max64), "100.0 %")));
}

TEST(ProfileSummaryTextTest, OpensWithWhatToLookAtFirstAndChargesTheWaiting) {
    const std::string report = report_of(summarize_profile(korv_testing::uneven_kernel_board()).value());
    const std::vector<std::string> lines = lines_of(report);
    // Lines up to index 5 are read below, so a shorter report has to end the test here.
    ASSERT_GE(lines.size(), 6U);
    EXPECT_THAT(lines[2], ::testing::StartsWith("What to look at first"));
    // The run is 70 cycles long and waits 22 for tile 2, 20 of them at gemm.
    EXPECT_EQ(lines[3], "1. tile 2: the board waited 22 cycles (31.4 % of the run, 100.0 % of the imbalance cost) for it at 2");
    EXPECT_EQ(lines[4], "   of 2 synchronizations, where it ran mm (20 cycles at 1), norm (2 cycles at 1)");
    EXPECT_THAT(lines[5], ::testing::StartsWith("2. kernel gemm: the board waited 20 cycles (28.6 % of the run,"));
    auto sections = sections_of(report);
    // The same 22 cycles are charged twice, once by kernel and once by operation: 20 / 22 = 90.9 %
    // and 2 / 22 = 9.1 % in both tables.
    EXPECT_THAT(sections["Waiting by kernel, lateness in cycles"].rows,
                ElementsAre(ElementsAre("gemm", "1", "1", "20", "90.9 %"),
                            ElementsAre("layernorm", "1", "1", "2", "9.1 %")));
    EXPECT_THAT(sections["Waiting by operation, lateness in cycles"].rows,
                ElementsAre(ElementsAre("mm", "1", "1", "20", "90.9 %"), ElementsAre("norm", "1", "1", "2", "9.1 %")));
    expect_layout(report);
}


}  // namespace
}  // namespace korv_view

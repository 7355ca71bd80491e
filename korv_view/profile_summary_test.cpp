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

constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

CycleSample sample(ProfileStepKind kind, std::uint32_t phase, std::string operation, std::uint32_t start,
                   std::uint32_t end) {
    return {.step = {.local_index = 0, .phase = phase, .epoch = 0, .operation = std::move(operation), .kind = kind,
                     .kernel = {}, .metadata = {}},
            .start_cycle = start,
            .end_cycle = end};
}

// A phase's figures in field order.
PhaseSummary phase_summary(std::uint32_t phase, std::uint64_t longest, std::uint32_t tile, std::uint64_t mean,
                           std::size_t tiles) {
    return {.phase = phase, .longest_cycles = longest, .longest_tile = tile, .mean_cycles = mean, .tiles = tiles};
}

constexpr auto compute = ProfileStepKind::Compute;
constexpr auto sync = ProfileStepKind::Synchronization;
constexpr auto exchange = ProfileStepKind::Exchange;
constexpr auto idle = ProfileStepKind::Idle;

// Four tiles at 1 GHz (a cycle is a nanosecond), listed out of physical order.
// Phase 1 is imbalanced, tiles 3 and 2 tie for its longest; phase 2 is
// balanced. Tile 7 leaves gaps between samples and comes back to phase 1 after
// phase 2; tile 3's first sample wraps; tile 5 has no samples.
ProfileReport worked_board() {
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
    ASSERT_THAT(summary, Succeeded());
    EXPECT_EQ(summary->clock_hz, 1'000'000'000U);
    EXPECT_EQ(summary->board, (KindCycles{.compute = 1162, .idle = 10, .synchronization = 212, .exchange = 300}));
    EXPECT_THAT(
        summary->tiles,
        ElementsAre(TileSummary{.physical_tile = 7,
                                .cycles = {.compute = 300, .idle = 10, .synchronization = 50, .exchange = 100},
                                .span_cycles = 510,
                                .gap_cycles = 50},
                    TileSummary{.physical_tile = 3,
                                .cycles = {.compute = 512, .idle = 0, .synchronization = 0, .exchange = 100},
                                .span_cycles = 612,
                                .gap_cycles = 0},
                    TileSummary{.physical_tile = 5, .cycles = {}, .span_cycles = 0, .gap_cycles = 0},
                    TileSummary{.physical_tile = 2,
                                .cycles = {.compute = 350, .idle = 0, .synchronization = 162, .exchange = 100},
                                .span_cycles = 612,
                                .gap_cycles = 0}));
    // Phase 1: tile 7 spends 300 + 50 + 10, tiles 3 and 2 spend 512 each; the
    // mean 1384 / 3 rounds down.
    EXPECT_THAT(summary->phases,
                ElementsAre(phase_summary(1, 512, 2, 461, 3),
                            phase_summary(2, 100, 2, 100, 3)));
    EXPECT_THAT(summary->operations,
                ElementsAre(OperationSummary{.name = "conv", .kind = compute, .cycles = 1162, .samples = 3},
                            OperationSummary{.name = "Exchange", .kind = exchange, .cycles = 300, .samples = 3},
                            OperationSummary{.name = "Synchronization", .kind = sync, .cycles = 212, .samples = 3},
                            OperationSummary{.name = "idle during conv", .kind = idle, .cycles = 10, .samples = 1}));
}

TEST(ProfileSummaryTest, KeysOperationsByEventNameAndKind) {
    // An empty operation goes by its kind's text, so it joins a step named so.
    const ProfileReport report{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0,
                   .samples = {sample(sync, 0, "load", 0, 10), sample(compute, 0, "load", 10, 20),
                               sample(exchange, 0, "load", 20, 30), sample(compute, 0, "", 30, 35),
                               sample(compute, 0, "add", 35, 45), sample(compute, 0, "Compute", 45, 50),
                               sample(compute, 0, "mul", 50, 70)}}}};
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

TEST(ProfileSummaryTest, UnwrapsManyWrapsOnOneTile) {
    // Each sample wraps once: 2^32 - 1 cycles each.
    const ProfileReport report{.clock_hz = 1,
                               .tiles = {{.physical_tile = 0,
                                          .samples = {sample(compute, 0, "", 5, 4), sample(compute, 0, "", 4, 3),
                                                      sample(compute, 0, "", 3, 2)}}}};
    const auto summary = summarize_profile(report);
    ASSERT_THAT(summary, Succeeded());
    const std::uint64_t each = max32;
    EXPECT_EQ(summary->board.compute, 3 * each);
    EXPECT_EQ(summary->tiles.at(0).span_cycles, 3 * each);
    EXPECT_EQ(summary->tiles.at(0).gap_cycles, 0U);
    EXPECT_THAT(summary->phases, ElementsAre(Field(&PhaseSummary::longest_cycles, 3 * each)));
}

TEST(ProfileSummaryTest, RejectsWhatCannotBeSummarized) {
    ProfileReport no_clock = worked_board();
    no_clock.clock_hz = 0;
    ProfileReport twice = worked_board();
    twice.tiles.push_back({.physical_tile = 3, .samples = {}});
    EXPECT_THAT(summarize_profile(no_clock), IsErrorWithMessage("profile clock rate is zero"));
    EXPECT_THAT(summarize_profile(twice), IsErrorWithMessage("profile report lists physical tile 3 twice"));

    ProfileSummary summary = summarize_profile(worked_board()).value();
    summary.clock_hz = 0;
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary(summary, out), IsErrorWithMessage("profile clock rate is zero"));
    EXPECT_TRUE(out.str().empty());
}

TEST(ProfileSummaryTest, ReportsAFailedStream) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    FullBuffer full(100);
    std::ostream fills_up(&full);
    EXPECT_THAT(write_profile_summary(summary, fills_up), IsErrorWithMessage("summary output failed"));

    std::ostringstream already_failed;
    already_failed.setstate(std::ios_base::failbit);
    EXPECT_THAT(write_profile_summary(summary, already_failed), IsErrorWithMessage("summary output failed"));

    FullBuffer full_again(0);
    std::ostream throwing(&full_again);
    throwing.exceptions(std::ios_base::badbit);
    EXPECT_THAT(write_profile_summary(summary, throwing), IsErrorWithMessage("summary output failed"));
}

std::string report_of(const ProfileSummary& summary, std::size_t top = 10) {
    std::ostringstream out;
    EXPECT_THAT(write_profile_summary(summary, out, top), Succeeded());
    return out.str();
}

// No line over 100 characters, and in each table every cell lines up with its
// header: numbers at their right edge, text at its left.
void expect_layout(const std::string& report) {
    for (const std::string& line : lines_of(report)) {
        EXPECT_LE(code_points(line), 100U) << line;
        EXPECT_FALSE(line.ends_with(' ')) << line;
    }
    for (const auto& [name, section] : sections_of(report)) {
        EXPECT_TRUE(section.notes.empty()) << name << ": every line after the header is a row";
        if (section.lines.empty()) {
            continue;
        }
        const std::vector<Cell> header = cells_of(section.lines.front());
        for (std::size_t r = 1; r < section.lines.size(); ++r) {
            const std::vector<Cell> row = cells_of(section.lines[r]);
            ASSERT_EQ(row.size(), header.size()) << section.lines[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const bool text_column = header[c].text == "kind" || header[c].text == "operation";
                if (text_column) {
                    EXPECT_EQ(row[c].start, header[c].start) << name << ": " << section.lines[r];
                } else {
                    EXPECT_EQ(row[c].end, header[c].end) << name << ": " << section.lines[r];
                }
            }
        }
    }
}

TEST(ProfileSummaryTextTest, ReportsTheWorkedBoardsFigures) {
    const std::string report = report_of(summarize_profile(worked_board()).value());
    expect_layout(report);
    auto sections = sections_of(report);
    EXPECT_EQ(lines_of(report).front(), "Profile summary of 4 tiles, clock 1000000000 Hz");

    EXPECT_THAT(sections["Cycles by kind"].lines.front(), ::testing::StartsWith("kind"));
    EXPECT_THAT(sections["Cycles by kind"].rows,
                ElementsAre(ElementsAre("Compute", "1162", "1.162 \xC2\xB5s", "69.0 %"),
                            ElementsAre("Synchronization", "212", "0.212 \xC2\xB5s", "12.6 %"),
                            ElementsAre("Exchange", "300", "0.300 \xC2\xB5s", "17.8 %"),
                            ElementsAre("Idle", "10", "0.010 \xC2\xB5s", "0.6 %"),
                            ElementsAre("total", "1684", "1.684 \xC2\xB5s", "100.0 %")));

    // Phase 1 loses 512 - 461 = 51 cycles, 10.0 % of its slowest tile's.
    const Section& phases = sections["Phases by imbalance, in cycles"];
    EXPECT_EQ(phases.title, "Phases by imbalance, in cycles (top 2 of 2)");
    EXPECT_THAT(phases.rows, ElementsAre(ElementsAre("1", "2", "512", "461", "51", "10.0 %"),
                                         ElementsAre("2", "2", "100", "100", "0", "0.0 %")));

    const Section& operations = sections["Operations by cycles"];
    EXPECT_EQ(operations.title, "Operations by cycles (top 4 of 4)");
    EXPECT_THAT(operations.rows, ElementsAre(ElementsAre("conv", "Compute", "3", "1162", "69.0 %"),
                                             ElementsAre("Exchange", "Exchange", "3", "300", "17.8 %"),
                                             ElementsAre("Synchronization", "Synchronization", "3", "212", "12.6 %"),
                                             ElementsAre("idle during conv", "Idle", "1", "10", "0.6 %")));

    // Share of the tile's own cycles; equal tiles by physical number.
    const Section& tiles = sections["Tiles by synchronization, in cycles"];
    EXPECT_THAT(tiles.rows, ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100"),
                                        ElementsAre("7", "50", "10.9 %", "300", "100"),
                                        ElementsAre("3", "0", "0.0 %", "512", "100"),
                                        ElementsAre("5", "0", "-", "0", "0")));
}

TEST(ProfileSummaryTextTest, ShowsAtMostTopRowsPerList) {
    const ProfileSummary summary = summarize_profile(worked_board()).value();
    for (const std::size_t top : {0U, 1U, 3U}) {
        const std::string report = report_of(summary, top);
        expect_layout(report);
        auto sections = sections_of(report);
        EXPECT_EQ(sections["Phases by imbalance, in cycles"].rows.size(), std::min<std::size_t>(top, 2));
        EXPECT_EQ(sections["Operations by cycles"].rows.size(), std::min<std::size_t>(top, 4));
        EXPECT_EQ(sections["Tiles by synchronization, in cycles"].rows.size(), std::min<std::size_t>(top, 4));
        const std::string shown = std::to_string(std::min<std::size_t>(top, 4));
        EXPECT_EQ(sections["Tiles by synchronization, in cycles"].title,
                  "Tiles by synchronization, in cycles (top " + shown + " of 4)");
        EXPECT_EQ(sections["Cycles by kind"].rows.size(), 5U) << "the kinds are not a top list";
    }
    // The first of the top is the first of the whole list.
    EXPECT_THAT(sections_of(report_of(summary, 1))["Tiles by synchronization, in cycles"].rows,
                ElementsAre(ElementsAre("2", "162", "26.5 %", "350", "100")));
}

TEST(ProfileSummaryTextTest, WritesTimesInMicrosecondsBelowAMillisecond) {
    struct Case {
        std::uint64_t cycles;
        std::uint64_t clock_hz;
        std::string_view time;
    };
    const Case cases[] = {
        {0, 1'000'000'000, "0.000 \xC2\xB5s"},
        {999'999, 1'000'000'000, "999.999 \xC2\xB5s"},
        {1'000'000, 1'000'000'000, "1.000 ms"},
        {1'234'567'891, 1'000'000'000, "1234.568 ms"},
        {1, 3, "333.333 ms"},
        {max64, 1, "18446744073709551615000.000 ms"},
    };
    for (const Case& c : cases) {
        const ProfileSummary summary{.clock_hz = c.clock_hz,
                                     .board = {.compute = c.cycles, .idle = 0, .synchronization = 0, .exchange = 0},
                                     .tiles = {}, .phases = {}, .operations = {}};
        const auto rows = sections_of(report_of(summary))["Cycles by kind"].rows;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().at(2), c.time) << c.cycles << " cycles at " << c.clock_hz << " Hz";
    }
}

TEST(ProfileSummaryTextTest, PrintsAnEmptyBoardWithoutShares) {
    const std::string report = report_of(summarize_profile(ProfileReport{.clock_hz = 1, .tiles = {}}).value());
    expect_layout(report);
    auto sections = sections_of(report);
    EXPECT_THAT(sections["Cycles by kind"].rows.back(), ElementsAre("total", "0", "0.000 \xC2\xB5s", "-"));
    EXPECT_EQ(sections["Phases by imbalance, in cycles"].title, "Phases by imbalance, in cycles (top 0 of 0)");
    EXPECT_TRUE(sections["Phases by imbalance, in cycles"].lines.empty());
}

TEST(ProfileSummaryTextTest, FitsTheLargestFiguresAndLongNamesInALine) {
    // No real board comes near: every figure at its largest, names that need
    // cutting, with multi-byte, ill-formed and control characters.
    const std::string long_name = "\xE2\x82\xAC" + std::string(120, 'x');
    const ProfileSummary summary{
        .clock_hz = 1,
        .board = {.compute = max64, .idle = max64, .synchronization = max64, .exchange = max64},
        .tiles = {{.physical_tile = max32,
                   .cycles = {.compute = max64, .idle = max64, .synchronization = max64, .exchange = max64},
                   .span_cycles = max64,
                   .gap_cycles = max64}},
        .phases = {{.phase = max32, .longest_cycles = max64, .longest_tile = max32, .mean_cycles = 0,
                    .tiles = std::numeric_limits<std::size_t>::max()},
                   {.phase = 0, .longest_cycles = 1, .longest_tile = 0, .mean_cycles = max64, .tiles = 1}},
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind no step has, the widest text
        .operations = {{.name = long_name, .kind = static_cast<ProfileStepKind>(-1), .cycles = max64,
                        .samples = std::numeric_limits<std::size_t>::max()},
                       {.name = "\xE2\x82\xAC" "a\nb\x1B" "c\xFF", .kind = compute, .cycles = 0, .samples = 0}}};
    const std::string report = report_of(summary);
    expect_layout(report);
    auto sections = sections_of(report);
    const auto& operations = sections["Operations by cycles"].rows;
    ASSERT_EQ(operations.size(), 2U);
    EXPECT_THAT(operations[0][0], ::testing::StartsWith("\xE2\x82\xACxxx"));
    EXPECT_THAT(operations[0][0], ::testing::EndsWith("\xE2\x80\xA6"));
    EXPECT_EQ(operations[1][0], "\xE2\x82\xAC" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    // A mean above the longest, possible only in a made-up summary, is no imbalance.
    EXPECT_THAT(sections["Phases by imbalance, in cycles"].rows.back(),
                ElementsAre("0", "0", "1", "18446744073709551615", "0", "0.0 %"));
}

}  // namespace
}  // namespace korv_view

// A saved profile's timeline written straight from its rows is the loaded
// report's timeline, byte for byte, with loading's errors.

#include <korv_store/saved_profile_timeline.hpp>

#include "store_test_support.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_testing/result_matchers.hpp>
#include <korv_analysis/timeline_source.hpp>
#include <korv_view/trace_export.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korv_store::saved_profile_timeline_test {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileMetadata;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using korv_view::TraceExportOptions;
using testing::ScratchDirectory;

// Texts a writer must escape or repair, and metadata names that collide
// with the fixed keys or with each other.
const std::vector<std::string> hostile_texts = {
    "plain",  R"(with "quotes" and \)", std::string("nul\0inside", 10), "\xff\xfe", "tab\tnew\nline\x01",
    "h\xc3\xa9llo \xe2\x9c\x93", "ab\xe2\x82",  "\xed\xa0\x80",          "",         "kernel", "phase"};

// A board with the corners a timeline has to get right: counters that wrap
// (and samples longer than 2^31 cycles), tiles listed out of order, tiles
// without samples, phases that go back, hostile texts in every text field,
// metadata lists that repeat and keys that collide; on some seeds a tile
// listed twice, a zero clock rate, or no memory profile.
SavedProfile hostile_board(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    const auto text = [&] { return hostile_texts[below(static_cast<std::uint32_t>(hostile_texts.size()))]; };
    SavedProfile profile;
    ProfileReport& report = profile.report.emplace(ProfileReport{.clock_hz = 1'000'000'000U + below(3), .tiles = {}});
    if (seed % 13 == 7) {
        report.clock_hz = 0;
    }
    const std::uint32_t tiles = 1 + below(7);
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        const std::uint32_t physical = seed % 11 == 4 && tile == tiles - 1 && tile > 0 ? 90 : 90 - tile * 7 + below(3);
        korv_package::TileProfile& samples =
            report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        const std::uint32_t count = below(4) == 0 ? 0 : below(30);
        std::uint32_t counter = 0xFFFFFFFFU - below(4000);
        std::uint32_t phase = below(3);
        for (std::uint32_t i = 0; i < count; ++i) {
            phase = below(6) == 0 && phase > 0 ? phase - 1 : phase + below(2);
            std::vector<ProfileMetadata> metadata;
            const std::uint32_t entries = below(3) == 0 ? 0 : below(4);
            metadata.reserve(entries);
            for (std::uint32_t e = 0; e < entries; ++e) {
                metadata.push_back({.name = below(3) == 0 ? text() : "m" + std::to_string(below(3)), .value = text()});
            }
            counter += below(30);
            const std::uint32_t start = counter;
            counter += below(25) == 0 ? 0x90000000U + below(100) : below(2000);
            samples.samples.push_back(CycleSample{
                .step = {.local_index = below(5), .phase = phase, .epoch = below(2), .operation = text(),
                         .kind = static_cast<ProfileStepKind>(below(4)), .kernel = text(),
                         .metadata = std::move(metadata)},
                .start_cycle = start,
                .end_cycle = counter});
        }
    }
    if (seed % 3 != 0) {
        profile.memory = testing::small_board(2, 1).memory;
    }
    return profile;
}

enum class Format { TraceEvent, Speedscope };

// A document's bytes, or the error that took their place.
struct Written {
    std::string bytes;
    std::optional<std::string> error;
    friend bool operator==(const Written&, const Written&) = default;
};

void PrintTo(const Written& written, std::ostream* out) {
    *out << (written.error ? "error: " + *written.error : std::to_string(written.bytes.size()) + " bytes");
}

Written from_result(const korv_runtime::Result<void>& result, std::string bytes) {
    if (!result) {
        return {.bytes = {}, .error = result.error().message()};
    }
    return {.bytes = std::move(bytes), .error = std::nullopt};
}

// What `korv trace` wrote before: the file loaded, its report handed to the writer.
Written loaded_then_written(const std::filesystem::path& path, const TraceExportOptions& options, Format format) {
    const auto loaded = load_profile(path);
    if (!loaded) {
        return from_result(std::unexpected(loaded.error()), {});
    }
    if (!loaded->report) {
        return {.bytes = {}, .error = path.string() + " holds no profile report"};
    }
    std::ostringstream out;
    const ProfileReport& report = testing::held(loaded->report);
    const auto written = format == Format::Speedscope ? korv_view::write_speedscope_json(report, out, options)
                                                      : korv_view::write_trace_event_json(report, out, options);
    return from_result(written, std::move(out).str());
}

Written streamed(const std::filesystem::path& path, const TraceExportOptions& options, Format format) {
    std::ostringstream out;
    const auto written = read_saved_timeline(path, [&](korv_analysis::TimelineSource& source) {
        return format == Format::Speedscope ? korv_view::write_speedscope_json_from(source, out, options)
                                            : korv_view::write_trace_event_json_from(source, out, options);
    });
    return from_result(written, std::move(out).str());
}

// The options `korv trace` passes, over the tiles of `report`: every tile,
// no metadata, tiles named out of order with a repeat and one missing,
// phase ranges, an empty range.
std::vector<TraceExportOptions> option_cases(const std::optional<ProfileReport>& report) {
    std::vector<std::uint32_t> some;
    if (report) {
        for (std::size_t i = 0; i < report->tiles.size(); i += 2) {
            some.push_back(report->tiles[i].physical_tile);
        }
    }
    std::ranges::reverse(some);  // named against the report's order
    if (!some.empty()) {
        some.push_back(some.front());
    }
    std::vector<std::uint32_t> missing = some;
    missing.push_back(1000);
    return {
        {.tiles = {}, .metadata = true, .phases = std::nullopt},
        {.tiles = {}, .metadata = false, .phases = std::nullopt},
        {.tiles = some, .metadata = true, .phases = std::nullopt},
        {.tiles = missing, .metadata = true, .phases = std::nullopt},
        {.tiles = {}, .metadata = true, .phases = std::pair<std::uint32_t, std::uint32_t>{2, 5}},
        {.tiles = some, .metadata = false, .phases = std::pair<std::uint32_t, std::uint32_t>{0, 0}},
        {.tiles = {}, .metadata = true, .phases = std::pair<std::uint32_t, std::uint32_t>{3, 1}},
    };
}

void expect_streamed_as_loaded(const std::filesystem::path& path, const std::optional<ProfileReport>& report) {
    for (const TraceExportOptions& options : option_cases(report)) {
        for (const Format format : {Format::TraceEvent, Format::Speedscope}) {
            SCOPED_TRACE(::testing::Message() << (format == Format::Speedscope ? "speedscope" : "trace event")
                                              << ", " << options.tiles.size() << " tiles named, metadata "
                                              << options.metadata << ", phases " << options.phases.has_value());
            EXPECT_EQ(streamed(path, options, format), loaded_then_written(path, options, format));
        }
    }
}

TEST(SavedProfileTimelineTest, StreamedFromTheRowsIsTheLoadedReportsTimeline) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        const SavedProfile profile = hostile_board(seed);
        ASSERT_THAT(save_profile(path, profile), Succeeded());
        expect_streamed_as_loaded(path, profile.report);

        // As a file saved before tiles kept their span: the span is read
        // from the counters.
        testing::execute(path, "ALTER TABLE tile_data DROP COLUMN span_cycles");
        expect_streamed_as_loaded(path, profile.report);
    }
}

TEST(SavedProfileTimelineTest, StreamsTheVersion1Fixture) {
    const std::filesystem::path path = std::filesystem::path(KORV_STORE_TESTDATA) / "version1.korvprof";
    const auto loaded = load_profile(path);
    ASSERT_THAT(loaded, Succeeded());
    ASSERT_TRUE(loaded->report.has_value());
    expect_streamed_as_loaded(path, loaded->report);
}

// More distinct metadata than the cache of decoded lists holds: lists are
// decoded again once it starts over, and every step keeps its own.
TEST(SavedProfileTimelineTest, MetadataBeyondTheCacheIsDecodedAgain) {
    SavedProfile profile = testing::small_board(2, 24'000);
    for (korv_package::TileProfile& tile : testing::held(profile.report).tiles) {
        for (CycleSample& sample : tile.samples) {
            sample.step.metadata = {{.name = "step", .value = std::to_string(sample.step.local_index)},
                                    {.name = "tile", .value = std::to_string(tile.physical_tile)}};
        }
        // Every list again, in reverse, after the cache has started over.
        for (std::size_t i = 0; i < 2000; ++i) {
            tile.samples.push_back(tile.samples[tile.samples.size() - 1 - 2 * i]);
        }
    }
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    const Written expected = loaded_then_written(path, {}, Format::TraceEvent);
    ASSERT_FALSE(expected.error.has_value());
    EXPECT_EQ(streamed(path, {}, Format::TraceEvent), expected);
}

// Damage anywhere in the file - in the rows before the steps, among the
// steps (after the output has begun), after them, in the memory profile -
// gives load_profile's error, also where the writer would refuse the report
// first or the output fails.
TEST(SavedProfileTimelineTest, DamageGivesLoadingsErrorWhateverElseFails) {
    const std::vector<std::pair<const char*, const char*>> damages = {
        {"a dangling text in the first step", "UPDATE step_data SET operation = 100000 WHERE step_id = 0"},
        {"a 33-bit counter in the last tile", "UPDATE step_data SET start_cycle = 4294967296 WHERE step_id = 390"},
        {"a lost last step", "DELETE FROM step_data WHERE step_id = 399"},
        {"a gap in the steps", "DELETE FROM step_data WHERE step_id = 150"},
        {"a step among another tile's", "UPDATE step_data SET tile_id = 1 WHERE step_id = 0"},
        {"a tile's span its steps do not cover", "UPDATE tile_data SET span_cycles = span_cycles + 1 WHERE tile_id = 2"},
        {"metadata out of order", "UPDATE metadata_data SET position = 5 WHERE position = 1"},
        {"a region's tile out of range", "UPDATE memory_region_data SET memory_tile_id = 77 WHERE region_id = 19"},
        {"a region's text missing", "UPDATE memory_region_data SET name = 100000 WHERE region_id = 3"},
        {"a label listed twice", "INSERT INTO label_data VALUES(CAST('program' AS BLOB), 'x')"},
        {"a zero clock and a damaged step", "UPDATE profile_data SET clock_hz = 0; "
                                            "UPDATE step_data SET kind = 4 WHERE step_id = 200"},
    };
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "damaged.korvprof";
    for (const auto& [name, sql] : damages) {
        SCOPED_TRACE(name);
        ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
        testing::execute(path, sql);
        const auto loaded = load_profile(path);
        ASSERT_FALSE(loaded.has_value());
        const std::string& message = loaded.error().message();
        for (const TraceExportOptions& options :
             {TraceExportOptions{}, TraceExportOptions{.tiles = {101}, .metadata = false, .phases = std::nullopt},
              TraceExportOptions{.tiles = {7}, .metadata = true, .phases = std::nullopt},
              TraceExportOptions{.tiles = {}, .metadata = true, .phases = std::pair<std::uint32_t, std::uint32_t>{9, 3}},
              TraceExportOptions{.tiles = {}, .metadata = true, .phases = std::pair<std::uint32_t, std::uint32_t>{3, 9}}}) {
            for (const Format format : {Format::TraceEvent, Format::Speedscope}) {
                EXPECT_EQ(streamed(path, options, format).error, message);
            }
        }
        // A use that fails without reading, or whose output fails at once.
        EXPECT_THAT(read_saved_timeline(
                        path, [](korv_analysis::TimelineSource&) -> korv_runtime::Result<void> {
                            return std::unexpected(korv_runtime::Error("cannot write out.json: Permission denied"));
                        }),
                    IsErrorWithMessage(message));
        std::ostringstream failed;
        failed.setstate(std::ios::badbit);
        EXPECT_THAT(read_saved_timeline(path,
                                        [&](korv_analysis::TimelineSource& source) {
                                            return korv_view::write_trace_event_json_from(source, failed);
                                        }),
                    IsErrorWithMessage(message));
    }
}

// The source looks up each tile's first counter up front, out of loading's
// order: a page it meets damaged there is not the first damage loading meets
// when an earlier row is damaged too, and loading's error is the one given.
TEST(SavedProfileTimelineTest, DamageMetOutOfOrderGivesLoadingsFirstError) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "damaged.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
    testing::execute(path, "UPDATE step_data SET start_cycle = 4294967296 WHERE step_id = 0");
    // Every page of step rows but the first, in the tree's order, overwritten.
    const std::size_t page = std::stoul(testing::held(testing::query(path, "PRAGMA page_size").at(0).at(0)));
    const auto leaves =
        testing::query(path, "SELECT pageno FROM dbstat WHERE name = 'step_data' AND pagetype = 'leaf' ORDER BY path");
    ASSERT_GT(leaves.size(), 2U);
    std::string bytes = testing::read_bytes(path);
    for (std::size_t i = 1; i < leaves.size(); ++i) {
        const std::size_t at = (std::stoul(testing::held(leaves[i].at(0))) - 1) * page;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), page, '\xA5');
    }
    testing::write_bytes(path, bytes);
    const auto loaded = load_profile(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_THAT(loaded.error().message(), ::testing::HasSubstr("step_data row 0: start_cycle"));
    for (const Format format : {Format::TraceEvent, Format::Speedscope}) {
        EXPECT_EQ(streamed(path, {}, format).error, loaded.error().message());
    }
}

// A table leaf whose second cell pointer leads outside its cells. Unchecked,
// SQLite reads that cell from the page's own header (a row of rubbish), or
// past the page's end, from memory that is not the file's: what it finds
// there differs from one connection to the next, so that two readers of one
// file would name different rows. Every path refuses the page as SQLite's
// damage instead, the source too, whose lookup of the first tile's first
// counter meets the page before its rows are read in order.
TEST(SavedProfileTimelineTest, ACellOutsideItsPageIsTheSameDamageOnEveryPath) {
    const std::vector<std::pair<const char*, std::uint16_t>> pointers = {{"into the page's header", 0},
                                                                         {"past the page's end", 0xFFFF}};
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "damaged.korvprof";
    for (const char* table : {"step_data", "memory_region_data"}) {
        for (const auto& [name, pointer] : pointers) {
            SCOPED_TRACE(::testing::Message() << table << ", a cell pointer " << name);
            ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
            testing::point_second_cell_at(path, table, pointer);
            const std::string damaged = path.string() + " is damaged: database disk image is malformed";
            EXPECT_THAT(load_profile(path), IsErrorWithMessage(damaged));
            for (const Format format : {Format::TraceEvent, Format::Speedscope}) {
                EXPECT_EQ(streamed(path, {}, format).error, damaged);
            }
        }
    }
}

TEST(SavedProfileTimelineTest, ErrorsComeInLoadingsOrder) {
    const ScratchDirectory directory;
    const std::filesystem::path memory_only = directory / "memory.korvprof";
    SavedProfile profile = testing::small_board(2, 3);
    profile.report.reset();
    ASSERT_THAT(save_profile(memory_only, profile), Succeeded());
    bool used = false;
    EXPECT_THAT(read_saved_timeline(memory_only,
                                    [&](korv_analysis::TimelineSource&) {
                                        used = true;
                                        return korv_runtime::Result<void>{};
                                    }),
                IsErrorWithMessage(memory_only.string() + " holds no profile report"));
    EXPECT_FALSE(used);

    const std::filesystem::path missing = directory / "missing.korvprof";
    EXPECT_THAT(read_saved_timeline(missing, [](korv_analysis::TimelineSource&) { return korv_runtime::Result<void>{}; }),
                IsErrorWithMessage(load_profile(missing).error().message()));

    // The writer's own refusal and the use's own failure, for a sound file.
    const std::filesystem::path board = directory / "board.korvprof";
    ASSERT_THAT(save_profile(board, testing::small_board()), Succeeded());
    EXPECT_EQ(streamed(board, {.tiles = {5}, .metadata = true, .phases = std::nullopt}, Format::TraceEvent).error,
              "physical tile 5 is not in the profile report; it holds physical tiles 100 to 103");
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_THAT(read_saved_timeline(
                    board, [&](korv_analysis::TimelineSource& source) { return korv_view::write_speedscope_json_from(source, failed); }),
                IsErrorWithMessage("trace output failed"));
}

// The source's contract as the writers rely on it: tiles and counters up
// front, steps once in ascending order, counters in any order.
TEST(SavedProfileTimelineTest, TheSourceReadsStepsOnceInOrderAndCountersAnyTime) {
    class Collect final : public korv_analysis::TimelineVisitor {
    public:
        bool sample(const korv_analysis::TimelineSample& sample) override {
            counters.emplace_back(sample.start_cycle, sample.end_cycle);
            operations.emplace_back(sample.operation);
            return true;
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> counters;
        std::vector<std::string> operations;
    };
    const SavedProfile profile = testing::small_board(3, 5);
    const ProfileReport& report = testing::held(profile.report);
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    SavedTimelineProgress progress;
    const auto read = read_saved_timeline(
        path,
        [&](korv_analysis::TimelineSource& source) -> korv_runtime::Result<void> {
            EXPECT_EQ(source.clock_hz(), report.clock_hz);
            EXPECT_EQ(source.tiles().size(), 3U);
            EXPECT_EQ(source.tiles()[1].physical_tile, 101U);
            EXPECT_EQ(source.tiles()[1].first_counter, report.tiles[1].samples.front().start_cycle);
            EXPECT_EQ(progress.steps.load(), 15U);
            Collect counters;
            EXPECT_THAT(source.read_tile(2, korv_analysis::TimelineContent::Counters, counters), Succeeded());
            Collect steps;
            EXPECT_THAT(source.read_tile(1, korv_analysis::TimelineContent::Steps, steps), Succeeded());
            EXPECT_EQ(progress.steps_read.load(), 11U) << "tile 0 passed over, tile 1 read, tile 2's first row held";
            EXPECT_THAT(source.read_tile(0, korv_analysis::TimelineContent::Steps, steps),
                        IsErrorWithMessage("the steps of tile 0 are read again or out of order"));
            EXPECT_THAT(source.read_tile(2, korv_analysis::TimelineContent::Counters, counters), Succeeded());
            for (std::size_t i = 0; i < 5; ++i) {
                const CycleSample& sample = report.tiles[2].samples[i];
                EXPECT_EQ(counters.counters[i], std::pair(sample.start_cycle, sample.end_cycle));
                EXPECT_EQ(counters.counters[i + 5], counters.counters[i]);
                EXPECT_EQ(steps.operations[i], report.tiles[1].samples[i].step.operation);
            }
            EXPECT_THAT(counters.operations, ::testing::Each(std::string()));
            return {};
        },
        &progress);
    EXPECT_THAT(read, Succeeded());
    EXPECT_EQ(progress.steps_read.load(), 15U) << "the rows left unread are read at the end";
}

}  // namespace
}  // namespace korv_store::saved_profile_timeline_test

// The public views, queried through SQLite as users query them.

#include <korv_store/saved_profile.hpp>

#include "store_test_support.hpp"

#include <korv_testing/records.hpp>
#include <korv_testing/result_matchers.hpp>
#include <korv_view/trace_export.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korv_store {
namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStepKind;
using korv_testing::Succeeded;
using testing::held;
using testing::query;
using testing::ScratchDirectory;
using testing::SqlRow;
using ::testing::ElementsAre;

using Text = std::optional<std::string>;
// Stands for SQL NULL in an expected row. It differs from "", which is how an empty text such as a
// missing operation reads.
const Text null = std::nullopt;

// Builds a step whose other fields are fixed (local_index 7, phase 3, epoch 1, kernel "k"), so
// these values recur in the expected rows. It takes an end count and not a duration: an end below
// the start means that the 32-bit counter wrapped once during the step.
CycleSample sample(ProfileStepKind kind, std::string operation, std::uint32_t start, std::uint32_t end,
                   std::vector<korv_package::ProfileMetadata> metadata = {}) {
    return {.step = {.local_index = 7, .phase = 3, .epoch = 1, .operation = std::move(operation), .kind = kind,
                     .kernel = "k", .metadata = std::move(metadata)},
            .start_cycle = start,
            .end_cycle = end};
}

// The file name is fixed, so a second call with the same directory replaces the first file. Query
// one profile before saving the next.
std::filesystem::path saved(const ScratchDirectory& directory, const SavedProfile& profile) {
    const std::filesystem::path path = directory / "views.korvprof";
    EXPECT_THAT(save_profile(path, profile), Succeeded());
    return path;
}

// Covers the joins and computed columns of the views with one tile that has no steps, a counter
// that wraps, steps without an operation and a metadata name that occurs twice.
TEST(ProfileSchemaTest, StepColumnsReadAsTheRecordsSay) {
    using enum ProfileStepKind;
    const ScratchDirectory directory;
    SavedProfile profile;
    profile.report = ProfileReport{
        .clock_hz = 1'000'000'000,
        .tiles = {{.physical_tile = 9, .samples = {}},
                  {.physical_tile = 4,
                   .samples = {sample(Compute, "matmul", 0xFFFFFF00U, 0x100U,
                                      korv_testing::entries({{"a", "1"}, {"b", "2"}, {"a", "3"}})),
                               sample(Idle, "", 0x100U, 0x100U), sample(Synchronization, "", 0x200U, 0x180U),
                               sample(Exchange, "send", 0x200U, 0x210U)}}}};
    // Both tiles get first_step 0, because the first one adds no steps. The sample column is
    // step_id minus first_step, so the second tile's samples still count from 0.
    const std::filesystem::path path = saved(directory, profile);

    // The view rebuilds end_cycle from start and duration. The first step runs from 4294967040 to
    // 256, which is 512 cycles, and (4294967040 + 512) mod 2^32 gives 256 again. The third goes
    // from 512 to 384, so its duration is 2^32 - 128 = 4294967168. A step with an empty operation
    // takes its kind as its name.
    EXPECT_THAT(query(path, "SELECT step_id, tile_id, physical_tile, sample, local_index, phase, epoch, kind, "
                            "operation, kernel, name, start_cycle, end_cycle, cycles FROM step ORDER BY step_id"),
                ElementsAre(SqlRow{"0", "1", "4", "0", "7", "3", "1", "Compute", "matmul", "k", "matmul",
                                   "4294967040", "256", "512"},
                            SqlRow{"1", "1", "4", "1", "7", "3", "1", "Idle", "", "k", "Idle", "256", "256", "0"},
                            SqlRow{"2", "1", "4", "2", "7", "3", "1", "Synchronization", "", "k", "Synchronization",
                                   "512", "384", "4294967168"},
                            SqlRow{"3", "1", "4", "3", "7", "3", "1", "Exchange", "send", "k", "send", "512", "528",
                                   "16"}));
    // The table holds the kind as an integer code. The view must turn it into text, or a filter by
    // name would match nothing.
    EXPECT_THAT(query(path, "SELECT count(*), typeof(kind) FROM step WHERE kind = 'Compute'"),
                ElementsAre(SqlRow{"1", "text"}));
    // The position keeps both entries named "a" apart and in order. Steps 1 to 3 have NULL for
    // their list, which matches nothing in the join, so they give no rows.
    EXPECT_THAT(query(path, "SELECT step_id, position, name, value FROM step_metadata ORDER BY step_id, position"),
                ElementsAre(SqlRow{"0", "0", "a", "1"}, SqlRow{"0", "1", "b", "2"}, SqlRow{"0", "2", "a", "3"}));
    // A tile without steps is missing from the step view but must still be listed here.
    EXPECT_THAT(query(path, "SELECT tile_id, physical_tile FROM tile ORDER BY tile_id"),
                ElementsAre(SqlRow{"0", "9"}, SqlRow{"1", "4"}));
    EXPECT_THAT(query(path, "SELECT format_version, clock_hz, memory_base, memory_size FROM profile"),
                ElementsAre(SqlRow{"1", "1000000000", null, null}));
}

// Covers values that a signed 64-bit SQL integer cannot hold, and label keys that are not valid
// UTF-8.
TEST(ProfileSchemaTest, MachineWordsAboveTheLargestSqlIntegerReadAsDigits) {
    const ScratchDirectory directory;
    // The expected digits assume a 64-bit std::size_t. The tests below use one less than this
    // value, because the largest word itself is stored as NULL in live_until.
    constexpr std::size_t largest_word = std::numeric_limits<std::size_t>::max();
    SavedProfile profile;
    profile.report = ProfileReport{.clock_hz = largest_word - 1, .tiles = {}};
    // The second region's tensor is 2^63, the smallest word that no longer fits an SQL integer.
    // The two live_until values lie on either side of the "live to the end" case.
    profile.memory = korv_package::memory_profile::MemoryProfile{
        .memory_base = 16,
        .memory_size = 4096,
        .tiles = {{.logical_tile = 3,
                   .physical_tile = 1000,
                   .regions = {{.address = 16, .size = 8, .category = "weights", .name = "w", .tensor = std::nullopt,
                                .live_from = 0, .live_until = largest_word},
                               {.address = 24, .size = 8, .category = "activations", .name = "x",
                                .tensor = std::size_t{1} << 63U, .live_from = 2, .live_until = largest_word - 1}}}}};
    // The byte 0xff never occurs in UTF-8, so the second key has to be stored as a BLOB to keep
    // its bytes.
    profile.labels = {{"program", "board"}, {std::string("b\xff", 2), "v"}};
    const std::filesystem::path path = saved(directory, profile);

    EXPECT_THAT(query(path, "SELECT format_version, clock_hz, typeof(clock_hz), memory_base, memory_size FROM profile"),
                ElementsAre(SqlRow{"1", "18446744073709551614", "text", "16", "4096"}));
    // The first region has no tensor and lives to the end, and both read as NULL. The second
    // region's live_until is one less than the largest word, so it must show its digits and not
    // NULL.
    EXPECT_THAT(query(path, "SELECT memory_tile_id, logical_tile, physical_tile, region, address, size, category, name, "
                            "tensor, live_from, live_until FROM memory_region ORDER BY region"),
                ElementsAre(SqlRow{"0", "3", "1000", "0", "16", "8", "weights", "w", null, "0", null},
                            SqlRow{"0", "3", "1000", "1", "24", "8", "activations", "x", "9223372036854775808", "2",
                                   "18446744073709551614"}));
    EXPECT_THAT(query(path, "SELECT memory_tile_id, logical_tile, physical_tile FROM memory_tile"),
                ElementsAre(SqlRow{"0", "3", "1000"}));
    // SQLite sorts TEXT before BLOB whatever the bytes are, so "program" comes ahead of the key
    // that starts with "b".
    EXPECT_THAT(query(path, "SELECT key, typeof(key), value FROM label ORDER BY key"),
                ElementsAre(SqlRow{"program", "text", "board"}, SqlRow{std::string("b\xff", 2), "blob", "v"}));
}

// Event times of one tile from the timeline export, in nanoseconds: the
// begin and end of each sample, in order.
std::map<std::uint32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> exported_times(const ProfileReport& report) {
    // The result is keyed by the event's tid, which the caller looks up by physical tile. The
    // position in each vector is the sample's number on that tile.
    std::ostringstream out;
    EXPECT_THAT(korv_view::write_trace_event_json(report, out), Succeeded());
    std::map<std::uint32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> times;
    const nlohmann::json document = nlohmann::json::parse(out.str());
    for (const nlohmann::json& event : document.at("traceEvents")) {
        const std::string phase = event.at("ph");
        // Microseconds with three decimals: whole nanoseconds, exact in a double at these sizes.
        if (phase == "B") {
            // The end stays 0 until the matching "E" event fills it in. Rounding matters because
            // the product can land just below the whole number, and a plain cast would then lose a
            // nanosecond.
            times[event.at("tid")].emplace_back(std::llround(event.at("ts").get<double>() * 1000), 0);
        } else if (phase == "E") {
            // Relies on a "B" event having come first for this tid, since back() on an empty
            // vector is undefined. It also relies on samples of a tile not being nested, so that
            // the last entry is the open one.
            times[event.at("tid")].back().second = std::llround(event.at("ts").get<double>() * 1000);
        }
    }
    return times;
}

// Compares the stored times with those parsed back from the exported JSON, so a change in how
// either side places or rounds a step shows up here.
TEST(ProfileSchemaTest, StepsArePlacedExactlyAsTheTimelineExportPlacesThem) {
    const ScratchDirectory directory;
    const SavedProfile profile = testing::small_board(5, 200);
    const std::filesystem::path path = saved(directory, profile);
    const auto times = exported_times(held(profile.report));
    const std::vector<SqlRow> rows =
        query(path, "SELECT physical_tile, sample, ts_ns, dur_ns, typeof(ts_ns) FROM step ORDER BY step_id");
    // Stops the test here on a wrong count. With no rows the loop below would check nothing and
    // pass.
    ASSERT_EQ(rows.size(), 1000U);
    for (const SqlRow& row : rows) {
        // The physical tile selects the export's track and the sample number the event pair in it.
        // A missing one makes at() throw, which fails the test.
        const auto& [begin, end] = times.at(static_cast<std::uint32_t>(std::stoul(held(row[0])))).at(std::stoul(held(row[1])));
        EXPECT_EQ(std::stoll(held(row[2])), begin) << "tile " << held(row[0]) << " sample " << held(row[1]);
        // Holds to the nanosecond because the writer also subtracts two converted times instead of
        // converting the duration by itself.
        EXPECT_EQ(std::stoll(held(row[3])), end - begin) << "tile " << held(row[0]) << " sample " << held(row[1]);
        EXPECT_EQ(held(row[4]), "integer");
    }
    // The earliest start is 0.
    EXPECT_THAT(query(path, "SELECT min(ts_ns) FROM step"), ElementsAre(SqlRow{"0"}));
}

// Two reports the timeline export refuses: one where two tiles share a physical tile, one with a
// clock of 0 Hz. Saving must still succeed, with the steps kept and just their times left out.
TEST(ProfileSchemaTest, StepsThatTheExportCannotPlaceHaveNoTimes) {
    const ScratchDirectory directory;
    SavedProfile twice = testing::small_board(3, 10);
    held(twice.report).tiles[2].physical_tile = held(twice.report).tiles[0].physical_tile;
    SavedProfile no_clock = testing::small_board(3, 10);
    held(no_clock.report).clock_hz = 0;
    for (const SavedProfile& profile : {twice, no_clock}) {
        const std::filesystem::path path = saved(directory, profile);
        // count(column) skips NULL while count(*) does not, so 30, 0, 0, 30 says that all 30 steps
        // are there with their cycles and none has a time.
        EXPECT_THAT(query(path, "SELECT count(*), count(ts_ns), count(dur_ns), count(cycles) FROM step"),
                    ElementsAre(SqlRow{"30", "0", "0", "30"}));
    }
}

// At 1 Hz a counter wrap is 2^32 s: a few wraps pass 2^63 - 1 ns, and the
// times read as digits (a duration is always less than one wrap).
TEST(ProfileSchemaTest, TimesAboveTheLargestSqlIntegerReadAsDigits) {
    using enum ProfileStepKind;
    const ScratchDirectory directory;
    SavedProfile profile;
    // Each count is lower than the one before, so every step and every gap is almost a full wrap.
    // Step a goes from 10 to 5, which is 2^32 - 5 cycles, and the gap from 5 to 4 adds 2^32 - 1
    // more before b starts.
    profile.report = ProfileReport{
        .clock_hz = 1,
        .tiles = {{.physical_tile = 0,
                   .samples = {sample(Compute, "a", 10, 5), sample(Compute, "b", 4, 3), sample(Compute, "c", 2, 1)}}}};
    const std::filesystem::path path = saved(directory, profile);
    // Unwrapped: a from 0 to 2^32-5, b from 2^33-6 to 3*2^32-7, c from 2^34-8 to
    // 5*2^32-9 cycles, each a second.
    EXPECT_THAT(query(path, "SELECT ts_ns, typeof(ts_ns), dur_ns, typeof(dur_ns), cycles FROM step ORDER BY step_id"),
                ElementsAre(SqlRow{"0", "integer", "4294967291000000000", "integer", "4294967291"},
                            SqlRow{"8589934586000000000", "integer", "4294967295000000000", "integer", "4294967295"},
                            SqlRow{"17179869176000000000", "text", "4294967295000000000", "integer", "4294967295"}));
}

}  // namespace
}  // namespace korv_store

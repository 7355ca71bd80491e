// korv trace writes the loaded report's timeline, byte for byte, while it
// reads the file's rows: a file found damaged on the way leaves no output.

#include "command_test_support.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_view/trace_export.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korv_cli::trace_command_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::file_names;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::read_file;
using korv_cli::testing::run_korv;
using korv_cli::testing::run_process;
using korv_cli::testing::ScratchDirectory;
using korv_package::ProfileReport;

// Four tiles listed out of order, counters that wrap, metadata whose names
// collide, a tile without samples, and a memory profile after the steps.
korv_store::SavedProfile board() {
    korv_store::SavedProfile profile;
    ProfileReport& report = profile.report.emplace(ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}});
    // The physical numbers are unsorted so that the order of tiles in the output is put to the
    // test too.
    for (const std::uint32_t physical : {12U, 3U, 40U, 7U}) {
        korv_package::TileProfile& tile = report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        // Starts 4096 - `physical` cycles below the 32-bit wrap. Each step adds at least 100, so
        // the counter wraps within the first 41 steps, and only once: 200 steps add less than
        // 80,000 cycles.
        std::uint32_t counter = 0xFFFFF000U + physical;
        // Tile 40 fails the loop condition at once and stays without samples. The other three get
        // 200 steps each, 600 in all, which the step ids in the damage test rely on.
        for (std::uint32_t i = 0; physical != 40 && i < 200; ++i) {
            const std::uint32_t start = counter;
            // Durations vary from 100 to 399 cycles. For tile 12, step 0 lasts 100 + 12 = 112 and
            // step 10 lasts 100 + 322 % 300 = 122. Unsigned arithmetic makes the wrap well
            // defined, so one sample has an `end_cycle` below its `start_cycle`.
            counter += 100 + (i * 31 + physical) % 300;
            // Four steps share a phase, so phases run from 0 to 49, and kinds cycle through 0 to
            // 3. The quotes in `operation` need escaping in JSON, and the 0xFF byte in `kernel` is
            // not valid UTF-8. Metadata repeats the name "layer" and reuses "phase", which is also
            // a field of the step.
            tile.samples.push_back({.step = {.local_index = i, .phase = i / 4, .epoch = 0,
                                             .operation = i % 3 == 0 ? "" : "op \"" + std::to_string(i % 5) + "\"",
                                             .kind = static_cast<korv_package::ProfileStepKind>(i % 4),
                                             .kernel = "k\xff",
                                             .metadata = {{.name = "layer", .value = std::to_string(i / 8)},
                                                          {.name = "layer", .value = "again"},
                                                          {.name = "phase", .value = "fixed key"}}},
                                    .start_cycle = start,
                                    .end_cycle = counter});
        }
    }
    namespace memory = korv_package::memory_profile;
    profile.memory = memory::MemoryProfile{.memory_base = 0x4C000, .memory_size = 0x10000, .tiles = {}};
    // Four tiles with four regions each make 16 regions, enough for the damage test to find region
    // 15. These physical numbers, 0 to 3, differ from the report's apart from 3.
    for (std::uint16_t tile = 0; tile < 4; ++tile) {
        memory::TileMemory& regions = profile.memory->tiles.emplace_back(
            memory::TileMemory{.logical_tile = tile, .physical_tile = tile, .regions = {}});
        for (std::uint32_t r = 0; r < 4; ++r) {
            regions.regions.push_back({.address = 0x4C000 + r * 0x100, .size = 0x80, .category = "weights",
                                       .name = "t" + std::to_string(r), .tensor = r, .live_from = r, .live_until = r + 1});
        }
    }
    return profile;
}

// Each test gets its own scratch directory holding one freshly saved board, and runs the command
// as a separate process against it.
class TraceCommandTest : public ::testing::Test {
protected:
    // A failed save is fatal here, so GoogleTest skips the test body instead of running it on a
    // missing file.
    void SetUp() override { ASSERT_TRUE(korv_store::save_profile(file_, board()).has_value()); }

    static ProcessResult korv(const std::vector<std::string>& arguments) { return run_korv(arguments); }

    std::vector<std::string> names() const { return file_names(dir_); }

    // Declaration order matters: `dir_` is initialised from `scratch_`, and `file_` from `dir_`.
    ScratchDirectory scratch_{"korv_trace_command_test"};
    fs::path dir_ = scratch_.path();
    fs::path file_ = dir_ / "board.korvprof";
};

TEST_F(TraceCommandTest, WritesTheLoadedReportsTimelineByteForByte) {
    // Pairs command-line options with the library options they must amount to; `speedscope` picks
    // the library writer that produces the expected text.
    struct Case {
        std::vector<std::string> options;
        korv_view::TraceExportOptions library;
        bool speedscope;
    };
    // With four steps to a phase, phases 5 to 20 hold the steps with local index 20 to 83 of each
    // sampled tile.
    const std::pair<std::uint32_t, std::uint32_t> phases{5, 20};
    // The list "40,7,3-3" mixes descending numbers with a one-number range and must give the same
    // document as the tiles 3, 7 and 40. Tile 40 also covers choosing a tile that has no samples.
    const std::vector<Case> cases{
        {{}, {}, false},
        {{"--format", "speedscope"}, {}, true},
        {{"--no-metadata"}, {.tiles = {}, .metadata = false, .phases = std::nullopt}, false},
        {{"--tiles", "40,7,3-3"}, {.tiles = {3, 7, 40}, .metadata = true, .phases = std::nullopt}, false},
        {{"--tiles", "7,40", "--format", "speedscope"}, {.tiles = {7, 40}, .metadata = true, .phases = std::nullopt}, true},
        {{"--phases", "5-20"}, {.tiles = {}, .metadata = true, .phases = phases}, false},
        {{"--phases", "5-20", "--format", "speedscope", "--tiles", "12"}, {.tiles = {12}, .metadata = true, .phases = phases}, true},
    };
    // The expected text comes from the report loaded whole, while the command streams the file's
    // rows. Equal bytes show that the two ways of reading agree.
    const auto loaded = korv_store::load_profile(file_);
    ASSERT_TRUE(loaded.has_value() && loaded->report.has_value());
    const korv_package::ProfileReport report = loaded->report.value_or(korv_package::ProfileReport{});
    const fs::path output = dir_ / "trace.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::ostringstream expected;
        ASSERT_TRUE(c.speedscope ? korv_view::write_speedscope_json(report, expected, c.library).has_value()
                                 : korv_view::write_trace_event_json(report, expected, c.library).has_value());
        std::vector<std::string> arguments{"trace", file_.string(), "-o", output.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessResult written = korv(arguments);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(read_file(output), expected.str());

        // Index 3 is the path after "trace", the file and "-o". With "-" the same document must
        // arrive on standard output, with nothing else mixed in.
        arguments[3] = "-";
        const ProcessResult piped = korv(arguments);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, expected.str());
    }
}

// The output has begun when the damage is met: the temporary file goes, a
// file already there stays as it was. The file is damaged with the sqlite3
// shell, as another program could leave it.
TEST_F(TraceCommandTest, DamageFoundWhileWritingLeavesNoOutput) {
    // The first two damages hit steps near the end of the 600, so many rows have been read by
    // then. Kind 4 is one past the kinds the board uses, and memory tile 77 is not among its four.
    // The last damage lies in the memory tables, outside the timeline's own rows.
    const std::vector<const char*> damages{
        "UPDATE step_data SET kind = 4 WHERE step_id = 590",
        "DELETE FROM step_data WHERE step_id = 599",
        "UPDATE memory_region_data SET memory_tile_id = 77 WHERE region_id = 15",
    };
    const fs::path existing = dir_ / "kept.json";
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        // Saving again replaces the file damaged in the previous round, so each statement is
        // tested alone.
        ASSERT_TRUE(korv_store::save_profile(file_, board()).has_value());
        const ProcessResult damaged = run_process({"sqlite3", file_.string(), damage});
        ASSERT_EQ(damaged.status, 0) << damaged.err;
        // The full loader must refuse the file too; its message is the one the command has to
        // print.
        const auto loaded = korv_store::load_profile(file_);
        ASSERT_FALSE(loaded.has_value());
        for (const char* format : {"trace-event", "speedscope"}) {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the command starts.
            std::ofstream(existing) << "the previous trace";
            // One path already has a file and the other has none, which covers both keeping the
            // old content and creating nothing.
            for (const fs::path& output : {existing, dir_ / "new.json"}) {
                const ProcessResult result = korv({"trace", file_.string(), "-o", output.string(), "--format", format});
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "korv: " + loaded.error().message() + "\n");
            }
            EXPECT_EQ(read_file(existing), "the previous trace");
            // The exact list of names rules out a partial new.json as well as a leftover temporary
            // file.
            EXPECT_THAT(names(), ::testing::ElementsAre("board.korvprof", "kept.json"));
        }
    }
}

}  // namespace
}  // namespace korv_cli::trace_command_test

// The queries of queries/*.sql, which docs/saved-profiles.md shows: the page
// shows each as its file holds it, and run with the sqlite3 shell against the
// file korv_board_example writes they give the figures the library gives.

#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include "store_test_support.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/memory_use.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_store {
namespace {

using korv_testing::HasValue;
using korv_testing::Succeeded;
using testing::held;

// `text` in single quotes for the shell.
std::string quoted(const std::string& text) {
    // "it's" becomes 'it'\''s': the quoting is closed, an escaped quote added and the quoting
    // opened again, since nothing can be escaped inside single quotes.
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs `command` in the shell; returns its standard output, failing the test
// unless it exits with 0.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    // Reads to the end before pclose, which waits for the child; closing early could break off a
    // child that is still writing. Standard error is not captured.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    const int status = ::pclose(pipe);
    // The exit code means something only after a normal exit, so WIFEXITED comes first and death
    // by a signal fails too. ASSERT cannot be used here because the function returns a value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
    return output;
}

// The bodies of the page's ```sql blocks, each line with its newline.
std::vector<std::string> sql_blocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::string line;
    std::istringstream lines(page);
    // Points to the block being filled and is null between blocks. It stays valid although the
    // vector may grow, because a block is added only while it is null.
    std::string* block = nullptr;
    while (std::getline(lines, line)) {
        if (block == nullptr && line == "```sql") {
            block = &blocks.emplace_back();
        } else if (block != nullptr && line == "```") {
            block = nullptr;
        } else if (block != nullptr) {
            *block += line + '\n';
        }
    }
    return blocks;
}

// A query file's text after its leading comment lines, which say in the file
// what the page says around its block.
std::string without_leading_comments(const std::string& text) {
    std::size_t start = 0;
    // For "-- a\n-- b\nSELECT 1;\n" start moves to 5, then to 10, and the result begins at SELECT.
    // Comments after the first query line are kept.
    while (std::string_view(text).substr(start).starts_with("--")) {
        const std::size_t end = text.find('\n', start);
        // A last comment line without a newline moves start to the end of the text, which ends the
        // loop and gives an empty result.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(start);
}

TEST(DocumentedQueriesPageTest, ShowsEveryQueryAsItsFileHoldsIt) {
    const std::vector<std::string> shown = sql_blocks(testing::read_bytes(KORV_QUERIES_PAGE));
    std::size_t queries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KORV_STORE_QUERIES)) {
        if (entry.path().extension() != ".sql") {
            continue;
        }
        ++queries;
        const std::string query = without_leading_comments(testing::read_bytes(entry.path()));
        // Contains compares whole strings, so one block must equal the query up to its last
        // newline. sql_blocks ends each line with a newline, so a query whose last line lacks one
        // finds no match.
        EXPECT_THAT(shown, ::testing::Contains(query))
            << KORV_QUERIES_PAGE << " does not show " << entry.path().filename() << " as the file holds it";
    }
    // Without this count a directory with no query files would pass unnoticed; adding a query file
    // means changing it.
    EXPECT_EQ(queries, 3U);
}

// Runs the example once for the whole suite, so that the tests can compare the library's answers
// with the shell's on the same saved file. SetUpTestSuite fills the two static members and the
// tests only read them.
class DocumentedQueriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(std::filesystem::exists(KORV_SQLITE3_SHELL))
            << "the documented queries need the sqlite3 shell; scripts/install_dependencies.sh installs it";
        board_directory = std::make_unique<testing::ScratchDirectory>();
        // The example is given board.json, and the profile is then read from board.korvprof beside
        // it. Its output is discarded, so run() serves only to check the exit status.
        run(quoted(KORV_BOARD_EXAMPLE) + " " + quoted((*board_directory / "board.json").string()) +
            " --tiles 16 --phases 24 >/dev/null");
        auto loaded = load_profile(*board_directory / "board.korvprof");
        ASSERT_THAT(loaded, Succeeded());
        board_profile = std::move(*loaded);
        ASSERT_TRUE(board_profile.report && board_profile.memory);
    }
    static void TearDownTestSuite() { board_directory.reset(); }

    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies can use
    // both parts of the profile without checking.
    void SetUp() override { ASSERT_TRUE(board_profile.report && board_profile.memory) << "the example wrote no profile"; }

    // The rows `query` (a file of queries/) gives with `:tile` bound to `tile`.
    static nlohmann::json query(const std::string& query, std::uint32_t tile = 0) {
        // The -cmd text runs before the query is read from standard input, so :tile is bound by
        // then. It is quoted to reach the sqlite3 shell as one argument, as are the paths, which
        // may hold spaces.
        const std::string output =
            run(quoted(KORV_SQLITE3_SHELL) + " -json -cmd " + quoted(".parameter set :tile " + std::to_string(tile)) +
                " " + quoted((*board_directory / "board.korvprof").string()) + " < " +
                quoted((std::filesystem::path(KORV_STORE_QUERIES) / query).string()));
        // The shell prints nothing for no rows.
        return output.empty() ? nlohmann::json::array() : nlohmann::json::parse(output);
    }

    static std::unique_ptr<testing::ScratchDirectory> board_directory;
    static SavedProfile board_profile;
};

std::unique_ptr<testing::ScratchDirectory> DocumentedQueriesTest::board_directory;
SavedProfile DocumentedQueriesTest::board_profile;

TEST_F(DocumentedQueriesTest, TheCostliestOperationsAreTheSummarys) {
    const auto summary = korv_analysis::summarize_profile(held(board_profile.report));
    ASSERT_THAT(summary, Succeeded());
    // Tiles each operation ran on, straight from the records.
    std::map<std::pair<std::string, std::string>, std::set<std::size_t>> tiles;
    for (std::size_t tile = 0; tile < held(board_profile.report).tiles.size(); ++tile) {
        for (const korv_package::CycleSample& sample : held(board_profile.report).tiles[tile].samples) {
            const std::string kind(korv_package::to_string(sample.step.kind));
            // A step without an operation goes under the name of its kind. The key holds both name
            // and kind, so one name used under two kinds is counted apart, and the set counts a
            // tile once however many samples it has.
            tiles[{sample.step.operation.empty() ? kind : sample.step.operation, kind}].insert(tile);
        }
    }
    const nlohmann::json rows = query("costliest_operations.sql");
    // The query gives at most ten rows. They are compared by position, so the query and the
    // summary must also order ties alike.
    ASSERT_EQ(rows.size(), std::min<std::size_t>(10, summary->operations.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const korv_analysis::OperationSummary& expected = summary->operations[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(rows[i].at("name"), expected.name);
        EXPECT_EQ(rows[i].at("kind"), korv_package::to_string(expected.kind));
        EXPECT_EQ(rows[i].at("cycles"), expected.cycles);
        EXPECT_EQ(rows[i].at("steps"), expected.samples);
        EXPECT_EQ(rows[i].at("tiles"), tiles.at({expected.name, std::string(korv_package::to_string(expected.kind))}).size());
    }
}

TEST_F(DocumentedQueriesTest, OneTilesStepsComeInTimeOrderWithTheSummarysCycles) {
    const auto summary = korv_analysis::summarize_profile(held(board_profile.report));
    ASSERT_THAT(summary, Succeeded());
    // The first, a middle and the last of the sixteen tiles, as positions in the summary; the
    // query takes the tile's physical number instead.
    for (const std::size_t index : {std::size_t{0}, std::size_t{7}, std::size_t{15}}) {
        const korv_analysis::TileSummary& tile = summary->tiles.at(index);
        SCOPED_TRACE(tile.physical_tile);
        const nlohmann::json rows = query("tile_steps.sql", tile.physical_tile);
        ASSERT_EQ(rows.size(), held(board_profile.report).tiles[index].samples.size());
        korv_analysis::KindCycles cycles;
        std::vector<std::size_t> samples;
        std::int64_t previous_ts = 0;
        for (const nlohmann::json& row : rows) {
            const std::string kind = row.at("kind");
            const std::uint64_t count = row.at("cycles");
            if (kind == "Compute") {
                cycles.compute += count;
            } else if (kind == "Idle") {
                cycles.idle += count;
            } else if (kind == "Synchronization") {
                cycles.synchronization += count;
            } else {
                cycles.exchange += count;
            }
            samples.push_back(row.at("sample"));
            EXPECT_GE(row.at("ts_ns").get<std::int64_t>(), previous_ts);
            previous_ts = row.at("ts_ns");
        }
        EXPECT_EQ(cycles, tile.cycles);
        // The rows come in time order, which need not be sample order. Once sorted they must read
        // 0, 1, 2 and so on, so a repeated or missing sample shows: 0, 0, 1 fails at position 1.
        std::ranges::sort(samples);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i], i);
        }
    }
}

TEST_F(DocumentedQueriesTest, TheFullestTilesAreMemoryUses) {
    std::vector<korv_analysis::TileMemoryUse> uses = korv_analysis::memory_use(held(board_profile.memory));
    // Largest peak first, ties by smaller logical tile: peaks of 100, 200 and 200 on tiles 0, 1
    // and 2 give the order 1, 2, 0. The query must break ties the same way for the rows to match.
    std::ranges::stable_sort(uses, [](const auto& a, const auto& b) {
        return a.peak_live_bytes != b.peak_live_bytes ? a.peak_live_bytes > b.peak_live_bytes
                                                      : a.logical_tile < b.logical_tile;
    });
    const nlohmann::json rows = query("fullest_tiles.sql");
    ASSERT_EQ(rows.size(), 5U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at("logical_tile"), uses[i].logical_tile);
        EXPECT_EQ(rows[i].at("physical_tile"), uses[i].physical_tile);
        EXPECT_EQ(rows[i].at("peak_live_bytes"), uses[i].peak_live_bytes);
    }
}

// The example's board streamed through its region rows gives the summary of
// its loaded memory profile, for the fullest tile and for every tile asked
// for by its physical number.
TEST_F(DocumentedQueriesTest, TheStreamedMemorySummaryIsTheLoadedOnes) {
    const std::filesystem::path path = *board_directory / "board.korvprof";
    const korv_package::memory_profile::MemoryProfile& memory = held(board_profile.memory);
    // The empty first entry names no tile and so covers the fullest-tile case; the loop below adds
    // the physical numbers.
    std::vector<std::optional<std::uint16_t>> asked = {std::nullopt};
    for (const auto& tile : memory.tiles) {
        asked.emplace_back(tile.physical_tile);
    }
    for (const std::optional<std::uint16_t> tile : asked) {
        const auto expected = korv_analysis::summarize_memory(memory, tile);
        ASSERT_THAT(expected, Succeeded());
        EXPECT_THAT(summarize_saved_memory(path, tile),
                    HasValue(SavedMemorySummary{.labels = board_profile.labels, .summary = *expected}));
    }
}

}  // namespace
}  // namespace korv_store

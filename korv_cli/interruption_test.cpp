// Ctrl-C typed in the terminal while korv writes: the progress line is
// cleared, "korv: interrupted" printed, status 130, and the output file is
// left as it was, with no temporary file beside it.

#include "process_runner_test_support.hpp"

#include <korv_store/saved_profile.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace korv_cli::interruption_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_in_terminal;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// A timeline long enough to write that the interrupt comes first: tens of
// megabytes of events.
korv_store::SavedProfile long_run() {
    korv_store::SavedProfile profile;
    auto& report = profile.report.emplace(korv_package::ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}});
    for (std::uint32_t physical = 0; physical < 64; ++physical) {
        auto& tile = report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        std::uint32_t counter = 0;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const std::uint32_t start = counter;
            counter += 100 + (i * 31 + physical) % 300;
            tile.samples.push_back({.step = {.local_index = i, .phase = i / 4, .epoch = 0,
                                             .operation = "operation " + std::to_string(i % 50),
                                             .kind = static_cast<korv_package::ProfileStepKind>(i % 4),
                                             .kernel = {},
                                             .metadata = {{.name = "layer", .value = std::to_string(i / 8)}}},
                                    .start_cycle = start,
                                    .end_cycle = counter});
        }
    }
    return profile;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        found.push_back(entry.path().filename().string());
    }
    std::ranges::sort(found);
    return found;
}

TEST(InterruptionTest, CtrlCClearsTheLineSaysSoAndLeavesTheOutputAsItWas) {
    std::string name = (fs::temp_directory_path() / "korv_interruption_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    const fs::path dir = name;
    const fs::path file = dir / "board.korvprof";
    const fs::path output = dir / "trace.json";
    ASSERT_TRUE(korv_store::save_profile(file, long_run()).has_value());
    std::ofstream(output) << "the previous trace";

    const ProcessResult result = run_in_terminal({KORV_EXECUTABLE, "trace", file.string(), "-o", output.string()},
                                                 {"KORV_PROGRESS_DELAY_MS=0"}, "writing " + output.string() + ": 0 % of rows");
    EXPECT_EQ(result.status, 130) << result.out;
    // The line is cleared before the message, which ends the output.
    EXPECT_THAT(result.out, EndsWith("\r\x1b[Kkorv: interrupted\r\n")) << result.out;
    EXPECT_EQ(read_file(output), "the previous trace");
    EXPECT_THAT(names_in(dir), ElementsAre("board.korvprof", "trace.json")) << "no temporary file left";

    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace korv_cli::interruption_test

// Ctrl-C typed in the terminal while korv writes: the progress line is
// cleared, "korv: interrupted" printed, status 130, and the output file is
// left as it was, with no temporary file beside it.

#include "command_test_support.hpp"

#include <korv_store/saved_profile.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korv_cli::interruption_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::file_names;
using korv_cli::testing::many_samples_board;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::read_file;
using korv_cli::testing::ScratchDirectory;
using korv_cli::testing::run_in_terminal;
using ::testing::ElementsAre;
using ::testing::EndsWith;

TEST(InterruptionTest, CtrlCClearsTheLineSaysSoAndLeavesTheOutputAsItWas) {
    const ScratchDirectory scratch("korv_interruption_test");
    const fs::path& dir = scratch.path();
    const fs::path file = dir / "board.korvprof";
    const fs::path output = dir / "trace.json";
    // A timeline long enough to write that the interrupt comes first: tens of
    // megabytes of events.
    ASSERT_TRUE(korv_store::save_profile(file, many_samples_board(64, 3000)).has_value());
    std::ofstream(output) << "the previous trace";

    const ProcessResult result = run_in_terminal({KORV_EXECUTABLE, "trace", file.string(), "-o", output.string()},
                                                 {"KORV_PROGRESS_DELAY_MS=0"}, "writing " + output.string() + ": 0 % of rows");
    EXPECT_EQ(result.status, 130) << result.out;
    // The line is cleared before the message, which ends the output.
    EXPECT_THAT(result.out, EndsWith("\r\x1b[Kkorv: interrupted\r\n")) << result.out;
    EXPECT_EQ(read_file(output), "the previous trace");
    EXPECT_THAT(file_names(dir), ElementsAre("board.korvprof", "trace.json")) << "no temporary file left";
}

}  // namespace
}  // namespace korv_cli::interruption_test

// The bash completion the build wrote, sourced in bash and asked as bash asks
// it: COMP_WORDS and COMP_CWORD set, then _korv, whose COMPREPLY is read back.

#include "help_options_test_support.hpp"
#include "korv_app.hpp"
#include "process_runner_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef KORV_EXECUTABLE
#error "KORV_EXECUTABLE must name the korv program under test"
#endif
#ifndef KORV_MANUAL_DIR
#error "KORV_MANUAL_DIR must name the directory the build wrote the completion into"
#endif

namespace korv_cli {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_process;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

const fs::path script = fs::path(KORV_MANUAL_DIR) / "completion" / "korv";

class KorvCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korv_completion_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "runs");
        for (const char* name : {"board.korvprof", "after.korvprof", "notes.txt"}) {
            std::ofstream(dir_ / name) << "x";
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What bash offers for the words typed, the last one being completed.
    std::vector<std::string> complete(const std::vector<std::string>& words) const {
        // The words are the shell's arguments, never part of its program.
        const std::string program =
            R"(source "$1" && cd "$2" && shift 2 && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && _korv && )"
            R"(printf '%s\n' "${COMPREPLY[@]}")";
        std::vector<std::string> argv{"bash", "--norc", "--noprofile", "-c", program,
                                      "bash", script.string(), dir_.string()};
        argv.insert(argv.end(), words.begin(), words.end());
        const ProcessResult result = run_process(argv);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.err, IsEmpty());
        std::vector<std::string> offered;
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                offered.push_back(line);
            }
        }
        return offered;
    }

    fs::path dir_;
};

TEST_F(KorvCompletionTest, OffersWhatEachPlaceTakes) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases{
        {{"korv", "tr"}, {"trace"}},
        {{"korv", "m"}, {"memory", "memory-map"}},
        {{"korv", "trace", "--f"}, {"--format"}},
        {{"korv", "trace", "board.korvprof", "--format", ""}, {"trace-event", "speedscope"}},
        {{"korv", "trace", "--format", "s"}, {"speedscope"}},
        {{"korv", "trace", "--format", "=", "t"}, {"trace-event"}},
        // korv's own options come before the command or after it.
        {{"korv", "-q", "summary", "--j"}, {"--json"}},
        {{"korv", "info", "--qu"}, {"--quiet"}},
        // A saved profile where one is expected: *.korvprof and directories.
        {{"korv", "info", ""}, {"board.korvprof", "after.korvprof", "runs"}},
        {{"korv", "diff", "board.korvprof", "a"}, {"after.korvprof"}},
        {{"korv", "report", "after.korvprof", "--baseline", ""}, {"board.korvprof", "after.korvprof", "runs"}},
        // Any file after -o; nothing to guess for a number.
        {{"korv", "trace", "board.korvprof", "-o", "n"}, {"notes.txt"}},
        {{"korv", "summary", "board.korvprof", "--top", ""}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(complete(c.words), UnorderedElementsAreArray(c.offered)) << ::testing::PrintToString(c.words);
    }
}

// The completion is written from the same definitions as --help, so the two
// list the same commands and options.
TEST_F(KorvCompletionTest, OffersEveryCommandAndEveryOptionOfItsHelp) {
    const std::unique_ptr<KorvApp> defined = define_korv();
    std::vector<std::string> commands;
    for (const Command& command : defined->commands) {
        commands.push_back(command.app->get_name());
        const std::vector<std::string> options =
            testing::help_option_names(run_process({KORV_EXECUTABLE, command.app->get_name(), "--help"}).out);
        ASSERT_FALSE(options.empty());
        EXPECT_THAT(complete({"korv", command.app->get_name(), "-"}), UnorderedElementsAreArray(options))
            << command.app->get_name();
    }
    std::vector<std::string> words = commands;
    const std::vector<std::string> korv_options = testing::help_option_names(run_process({KORV_EXECUTABLE, "--help"}).out);
    words.insert(words.end(), korv_options.begin(), korv_options.end());
    EXPECT_THAT(complete({"korv", ""}), UnorderedElementsAreArray(words));
}

}  // namespace
}  // namespace korv_cli

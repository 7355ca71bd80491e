// korv's --help, read as a person reads it on an 80-column terminal, and the
// suggestion for a mistyped option.

#include "help_formatter.hpp"
#include "help_options_test_support.hpp"
#include "korv_app.hpp"
#include "process_runner_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifndef KORV_EXECUTABLE
#error "KORV_EXECUTABLE must name the korv program under test"
#endif

namespace korv_cli {
namespace {

using korv_cli::testing::help_lines;
using korv_cli::testing::HelpEntry;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_process;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the real program once for its own help and once per command. The commands come from
// define_korv, so a new one is covered without changing this test.
TEST(KorvHelpTest, EveryLineFitsAndEveryOptionSaysWhatItDoes) {
    const std::unique_ptr<KorvApp> defined = define_korv();
    std::vector<std::vector<std::string>> helps{{"--help"}};
    for (const Command& command : defined->commands) {
        helps.push_back({command.app->get_name(), "--help"});
    }
    for (const std::vector<std::string>& arguments : helps) {
        SCOPED_TRACE(arguments.front());
        std::vector<std::string> argv{KORV_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProcessResult help = run_process(argv);
        ASSERT_EQ(help.status, 0) << help.err;
        EXPECT_THAT(help.err, IsEmpty());
        const std::vector<HelpEntry> entries = help_lines(help.out);
        // Without this check, help that yielded no entries would pass both loops below unexamined.
        ASSERT_FALSE(entries.empty()) << help.out;
        for (const HelpEntry& entry : entries) {
            EXPECT_LE(entry.line.size(), help_width) << entry.line;
        }
        std::vector<std::string> names;
        for (const HelpEntry& entry : entries) {
            // Headings, usage lines and wrapped text have no names and need no description; only
            // options and arguments are held to that rule.
            if (!entry.names.empty()) {
                EXPECT_FALSE(entry.description.empty()) << "no description for " << entry.line;
                names.insert(names.end(), entry.names.begin(), entry.names.end());
            }
        }
        // korv's own options work after a subcommand, so its help lists them.
        EXPECT_THAT(names, Contains("--quiet"));
        EXPECT_THAT(names, Contains("--help"));
        // korv's own help says where each command's help and manual are.
        EXPECT_EQ(help.out.find("man korv-COMMAND") != std::string::npos, arguments.size() == 1) << help.out;
    }
}

// Pins where fold_usage breaks a line and how far it indents the next, using widths small enough
// to force a break.
TEST(KorvHelpTest, UsageFoldsBetweenWordsUnderTheFirstArgument) {
    struct Case {
        std::string usage;
        std::size_t width;
        std::string folded;
    };
    // In the trace case "usage: korv trace " takes 18 columns, which becomes the indent. After
    // "[--format A|B] " the column is 45, and the 14 characters of "[--tiles LIST]" would reach
    // 59, past 50, so they move down. The summary group is 28 characters long and overruns its
    // width of 30 even on its own line, because a group is never split. In the last case the
    // second word is bracketed, so only "korv" leads and the indent is 12.
    const std::vector<Case> cases{
        {"korv info FILE [--json]", 80, "korv info FILE [--json]"},
        {"korv trace FILE -o OUT [--format A|B] [--tiles LIST]", 50,
         "korv trace FILE -o OUT [--format A|B]\n                  [--tiles LIST]"},
        // A bracketed group stays whole, its inner spaces too.
        {"korv summary FILE [--json [--label KEY=VALUE]]", 30,
         "korv summary FILE\n                    [--json [--label KEY=VALUE]]"},
        {"korv [--quiet] [--version] COMMAND ...", 25, "korv [--quiet]\n            [--version]\n            COMMAND ..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fold_usage(c.usage, c.width), c.folded) << c.usage;
    }
}

// Checks the whole first line on stderr, so both a wrong suggestion and an unwanted one fail.
TEST(KorvHelpTest, AMistypedOptionGetsTheOneItIsLikelyASlipFor) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the first line on stderr
    };
    // The option is echoed as it was typed, including an attached value such as "=3", while the
    // suggestion is the bare name.
    const std::vector<Case> cases{
        {{"summary", "x.korvprof", "--tpo", "3"}, "korv summary: unknown option --tpo: did you mean '--top'?"},
        {{"summary", "x.korvprof", "--tpo=3"}, "korv summary: unknown option --tpo=3: did you mean '--top'?"},
        {{"trace", "x.korvprof", "-o", "x.json", "--formt", "speedscope"},
         "korv trace: unknown option --formt: did you mean '--format'?"},
        // korv's own options are suggested after a subcommand too.
        {{"info", "x.korvprof", "--quite"}, "korv info: unknown option --quite: did you mean '--quiet'?"},
        // Nothing near: no guess, as for a one-letter slip.
        {{"diff", "a", "b", "--frobnicate"}, "korv diff: unknown option --frobnicate"},
        {{"report", "x.korvprof", "-0", "x.html"}, "korv report: unknown option -0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{KORV_EXECUTABLE};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = run_process(argv);
        // Status 2 is the usage error. A status of 1 would mean that the command line was accepted
        // and the work itself failed.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message);
        // The leading newline requires the usage line to start a line of its own after the
        // message, and the command name shows that it is the subcommand's usage rather than
        // korv's.
        EXPECT_THAT(result.err, HasSubstr("\nusage: korv " + c.arguments.front()));
    }
}

}  // namespace
}  // namespace korv_cli

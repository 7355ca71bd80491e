// The manual pages the build wrote, rendered as man(1) renders them, and the
// rules of the writer: every subcommand needs its entry, text is escaped.

#include "command_manuals.hpp"
#include "help_options_test_support.hpp"
#include "korv_app.hpp"
#include "manual_page.hpp"
#include "process_runner_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef KORV_EXECUTABLE
#error "KORV_EXECUTABLE must name the korv program under test"
#endif
#ifndef KORV_MANUAL_DIR
#error "KORV_MANUAL_DIR must name the directory the build wrote the manual pages into"
#endif

namespace korv_cli {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::help_lines;
using korv_cli::testing::HelpEntry;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_process;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// The build must have written the pages before these tests run.
const fs::path man_dir = fs::path(KORV_MANUAL_DIR) / "man1";

// Runs of spaces and line ends as one space: the page's filled text is
// compared with --help's.
std::string words_of(const std::string& text) {
    // Leading blanks are dropped, but a trailing run stays as one space: "  a \n b " becomes "a b
    // ". Expected text has to go through this function too wherever it may hold line breaks or
    // double spaces.
    std::string words;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (!space) {
            words += c;
        } else if (!words.empty() && words.back() != ' ') {
            words += ' ';
        }
    }
    return words;
}

// The page as plain text, the way man(1) lays it out, with every warning groff
// can give turned on (-ww); a warning fails the test.
std::string rendered(const fs::path& page) {
    // -P hands -cbou to groff's terminal driver, which then leaves out colour sequences and
    // overstruck bold and underline. Those would sit between the letters and break the substring
    // checks.
    const ProcessResult result = run_process({"groff", "-man", "-Tutf8", "-ww", "-P-cbou", page.string()});
    // These are EXPECT checks, so a page with a warning is still returned and the caller's own
    // checks run as well.
    EXPECT_EQ(result.status, 0) << page;
    EXPECT_THAT(result.err, IsEmpty()) << page;
    return words_of(result.out);
}

// Runs the built program itself, so the pages are compared with what a user sees. Only standard
// output is returned.
std::string help_of(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KORV_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_process(argv).out;
}

TEST(KorvManualTest, APagePerSubcommandNamingEveryOptionOfItsHelp) {
    const std::unique_ptr<KorvApp> defined = define_korv();
    std::vector<std::string> pages{"korv.1"};
    for (const Command& command : defined->commands) {
        pages.push_back("korv-" + command.app->get_name() + ".1");
    }
    std::vector<std::string> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(man_dir)) {
        written.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, hence the unordered match. It fails for a missing page and
    // also for one that belongs to no command.
    EXPECT_THAT(written, UnorderedElementsAreArray(pages));

    const std::string korv_page = rendered(man_dir / "korv.1");
    for (const std::string& name : testing::help_option_names(help_of({"--help"}))) {
        EXPECT_THAT(korv_page, HasSubstr(name));
    }
    for (const Command& command : defined->commands) {
        const std::string& name = command.app->get_name();
        SCOPED_TRACE(name);
        // In the roff source the tag and the description are on separate lines; rendered() turns
        // the gap between them into one space, so they can be matched as one string.
        EXPECT_THAT(korv_page, HasSubstr("korv " + name + " " + command.app->get_description()));
        EXPECT_THAT(korv_page, HasSubstr("korv-" + name + "(1)"));
        const std::string page = rendered(man_dir / ("korv-" + name + ".1"));
        EXPECT_THAT(page, HasSubstr("korv-" + name + " - " + command.app->get_description()));
        EXPECT_THAT(page, HasSubstr("korv " + name + " "));
        // Every option and argument --help shows, with its description.
        for (const HelpEntry& entry : help_lines(help_of({name, "--help"}))) {
            for (const std::string& option : entry.names) {
                EXPECT_THAT(page, HasSubstr(option));
            }
            // A help entry without names is skipped, and its description is not looked for in the
            // page.
            if (!entry.names.empty()) {
                EXPECT_THAT(page, HasSubstr(words_of(entry.description)));
            }
        }
        EXPECT_THAT(page, HasSubstr("EXAMPLES"));
        EXPECT_THAT(page, HasSubstr("korv(1)"));
    }
}

TEST(KorvManualTest, ASubcommandWithoutAnEntryIsAnError) {
    const std::unique_ptr<KorvApp> defined = define_korv();
    // Checked before anything is added, so that the later failure can only come from frobnicate.
    ASSERT_TRUE(check_command_manuals(*defined).has_value());
    for (const Command& command : defined->commands) {
        EXPECT_NE(find_command_manual(command.app->get_name()), nullptr) << command.app->get_name();
    }
    CLI::App* frobnicate = defined->korv.add_subcommand("frobnicate", "not a real command");
    // check_command_manuals() walks the commands vector, not CLI11's subcommands, so the new
    // command has to be pushed here as well. Its run stays empty because the check never calls it.
    defined->commands.push_back({.app = frobnicate, .usage = "korv frobnicate", .run = {}});
    const auto checked = check_command_manuals(*defined);
    ASSERT_FALSE(checked.has_value());
    EXPECT_THAT(checked.error(), HasSubstr("korv frobnicate has no manual entry"));
}

// An entry for a command this build does not have yet renders as well: it is
// given a bare command of that name and its page is rendered.
TEST(KorvManualTest, EveryEntryRendersWithoutWarnings) {
    const std::unique_ptr<KorvApp> defined = define_korv();
    const fs::path dir = fs::temp_directory_path() / "korv_manual_test_entries";
    fs::create_directories(dir);
    for (const CommandManual& manual : command_manuals()) {
        const auto named = [&](const CLI::App* app) { return app->get_name() == manual.name; };
        // Skips korv's own entry, which has the empty name, and entries whose command exists, as
        // the first test renders those pages. What remains are entries without a command.
        if (manual.name.empty() || !defined->korv.get_subcommands(named).empty()) {
            continue;
        }
        const std::string name(manual.name);
        SCOPED_TRACE(name);
        CLI::App* app = defined->korv.add_subcommand(name, "a command of that name");
        std::string file;
        // CLI11 writes to file only when it parses arguments, and this test parses none; the
        // option is there to give the page an ARGUMENTS section.
        app->add_option("FILE", file, "a saved profile (*.korvprof)")->required();
        const Command command{.app = app, .usage = "korv " + name + " FILE", .run = {}};
        const fs::path page = dir / ("korv-" + name + ".1");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before groff reads it.
        std::ofstream(page) << command_manual_page(*defined, command);
        const std::string text = rendered(page);
        // front() requires at least one example in each entry that gets here.
        EXPECT_THAT(text, HasSubstr(words_of(std::string(manual.examples.front().command))));
    }
    fs::remove_all(dir);
}

TEST(KorvManualTest, TextIsEscapedForRoff) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // The first two cases cover the characters escaped anywhere, the next two a control character
    // at the start. The last shows that dots and quotes further on stay as they are.
    const std::vector<Case> cases{
        {"--top N", "\\-\\-top N"},
        {"a\\b", "a\\eb"},
        {".korvprof at the start", "\\&.korvprof at the start"},
        {"'quoted' at the start", "\\&'quoted' at the start"},
        {"mid. sentence 'ok'", "mid. sentence 'ok'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roff_escape(c.text), c.escaped) << c.text;
    }
}

}  // namespace
}  // namespace korv_cli

#include "korv_app.hpp"

#include "command.hpp"
#include "command_support.hpp"
#include "exit_status.hpp"
#include "interruption.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef KORV_VERSION
#error "KORV_VERSION must name the package version"
#endif

namespace korv_cli {
namespace {

constexpr const char* korv_usage = "korv [--quiet] [--version] [--help] COMMAND ...";

// Wide enough for the longest command name, so that a description fits an
// 80-column terminal beside it.
constexpr std::size_t help_column_width = 18;

// CLI11's help with our own usage lines, the same that follow a usage error.
class UsageFormatter : public CLI::Formatter {
public:
    explicit UsageFormatter(const std::map<const CLI::App*, std::string>& usages) : usages_(usages) {}

    std::string make_usage(const CLI::App* app, std::string) const override {
        return "usage: " + usage_of(app) + "\n";
    }

    std::string usage_of(const CLI::App* app) const {
        const auto found = usages_.find(app);
        return found == usages_.end() ? korv_usage : found->second;
    }

private:
    const std::map<const CLI::App*, std::string>& usages_;
};

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The subcommand being parsed when CLI11 stopped, or `korv` itself.
const CLI::App* innermost(const CLI::App& korv) {
    const CLI::App* app = &korv;
    while (!app->get_subcommands().empty()) {
        app = app->get_subcommands().front();
    }
    return app;
}

// CLI11 lists arguments it did not expect last one first ("3 --tpo"): name
// the first of them as the user typed it instead.
std::string extras_text(const CLI::App& korv, int argc, const char* const* argv) {
    const std::vector<std::string> extras = korv.remaining(true);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        if (std::ranges::find(extras, argument) != extras.end()) {
            return (argument.starts_with("-") ? "unknown option " : "unexpected argument ") + argument;
        }
    }
    return {};
}

ExitStatus usage_error(const CLI::App& korv, const UsageFormatter& formatter, const CLI::ParseError& error,
                       int argc, const char* const* argv) {
    const CLI::App* app = innermost(korv);
    const std::string command = app == &korv ? "korv" : "korv " + app->get_name();
    // An argument CLI11 could not place is the likeliest cause, whatever it
    // reports first ("--output is required" for a mistyped -o).
    std::string message = extras_text(korv, argc, argv);
    if (message.empty()) {
        message = one_line(error.what());
    }
    std::cerr << command << ": " << message << "\nusage: " << formatter.usage_of(app) << '\n'
              << std::flush;
    return ExitStatus::Usage;
}

// Edits (insertions, deletions, substitutions) from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// CLI11 says only "A subcommand is required" for `korv frobnicate`: name it,
// and the command it is likely a slip for; and name the commands when none
// is given. `korv`'s own options are all flags, so its first other argument
// is the command.
void reject_unknown_command(CLI::App& korv, int argc, const char* const* argv) {
    constexpr std::string_view commands = "info, summary, trace, memory, memory-map, diff, report or check";
    bool asks_help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        if (argument.starts_with("-")) {
            asks_help = asks_help || argument == "-h" || argument == "--help" || argument == "--version";
            continue;
        }
        const auto named = [&](const CLI::App* command) { return command->get_name() == argument; };
        if (!korv.get_subcommands(named).empty()) {
            return;
        }
        const auto near = [&](const CLI::App* command) { return edit_distance(command->get_name(), argument) <= 2; };
        const std::vector<CLI::App*> likely = korv.get_subcommands(near);
        throw CLI::ValidationError(
            "'" + argument + "' is not a korv command: " +
            (likely.empty() ? std::string(commands) : "did you mean '" + likely.front()->get_name() + "'?"));
    }
    if (!asks_help) {
        throw CLI::ValidationError("a command is required: " + std::string(commands));
    }
}

}  // namespace

int run_korv(int argc, const char* const* argv) {
    handle_interrupts();
    GlobalOptions global;
    std::map<const CLI::App*, std::string> usages;
    auto formatter = std::make_shared<UsageFormatter>(usages);

    CLI::App korv("Open, summarise, export and picture saved korv profiles.", "korv");
    // Set before the subcommands are added, which copy both: an option a
    // subcommand does not know (--quiet after it) goes to `korv`.
    formatter->column_width(help_column_width);
    korv.formatter(formatter);
    korv.fallthrough();
    korv.require_subcommand(1);
    korv.set_version_flag("--version", std::string("korv ") + KORV_VERSION);
    korv.add_flag("-q,--quiet", global.quiet, "no progress line on stderr");

    std::vector<Command> commands;
    commands.push_back(add_info_command(korv, global));
    commands.push_back(add_summary_command(korv, global));
    commands.push_back(add_trace_command(korv, global));
    commands.push_back(add_memory_command(korv, global));
    commands.push_back(add_memory_map_command(korv, global));
    commands.push_back(add_diff_command(korv, global));
    commands.push_back(add_report_command(korv, global));
    commands.push_back(add_check_command(korv, global));
    for (const Command& command : commands) {
        usages.emplace(command.app, command.usage);
    }

    try {
        try {
            reject_unknown_command(korv, argc, argv);
            korv.parse(argc, argv);
        } catch (const CLI::Success& shown) {  // --help, --version: printed to standard output
            const auto written = write_output("-", global, false, [&](std::ostream& out) {
                korv.exit(shown, out, std::cerr);
                return korv_runtime::Result<void>{};
            });
            return exit_code(written ? ExitStatus::Success : fail(written.error()));
        } catch (const CLI::ParseError& error) {
            return exit_code(usage_error(korv, *formatter, error, argc, argv));
        }
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                return exit_code(command.run());
            }
        }
        return exit_code(ExitStatus::Usage);  // require_subcommand(1) leaves no way here
    } catch (const std::exception& error) {
        return exit_code(fail(korv_runtime::Error(std::string("internal error: ") + error.what())));
    }
}

}  // namespace korv_cli

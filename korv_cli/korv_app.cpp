#include "korv_app.hpp"

#include "command.hpp"
#include "command_support.hpp"
#include "exit_status.hpp"
#include "help_formatter.hpp"
#include "interruption.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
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

// The option of `app` or of `korv` that `typed` ("--tpo", "--tpo=3") is
// likely a slip for, or nothing: at most two edits away, and fewer edits than
// the name has letters, so that "-x" suggests no "-o".
std::string nearest_option(const CLI::App& app, const CLI::App& korv, std::string_view typed) {
    const std::string_view name = typed.substr(0, typed.find('='));
    const std::size_t letters = name.size() - std::min(name.find_first_not_of('-'), name.size());
    std::string nearest;
    std::size_t nearest_distance = 3;
    for (const CLI::App* owner : {&app, &korv}) {
        for (const CLI::Option* option : owner->get_options()) {
            std::vector<std::string> names;
            for (const std::string& long_name : option->get_lnames()) {
                names.push_back("--" + long_name);
            }
            for (const std::string& short_name : option->get_snames()) {
                names.push_back("-" + short_name);
            }
            for (const std::string& candidate : names) {
                const std::size_t distance = edit_distance(name, candidate);
                if (distance < nearest_distance && distance < letters) {
                    nearest = candidate;
                    nearest_distance = distance;
                }
            }
        }
    }
    return nearest;
}

// CLI11 lists arguments it did not expect last one first ("3 --tpo"): name
// the first of them as the user typed it instead, and for an option the one
// it is likely a slip for.
std::string extras_text(const CLI::App& korv, const CLI::App& app, int argc, const char* const* argv) {
    const std::vector<std::string> extras = korv.remaining(true);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        if (std::ranges::find(extras, argument) == extras.end()) {
            continue;
        }
        if (!argument.starts_with("-")) {
            return "unexpected argument " + argument;
        }
        const std::string nearest = nearest_option(app, korv, argument);
        return "unknown option " + argument + (nearest.empty() ? "" : ": did you mean '" + nearest + "'?");
    }
    return {};
}

ExitStatus usage_error(const CLI::App& korv, const HelpFormatter& formatter, const CLI::ParseError& error,
                       int argc, const char* const* argv) {
    const CLI::App* app = innermost(korv);
    const std::string command = app == &korv ? "korv" : "korv " + app->get_name();
    // An argument CLI11 could not place is the likeliest cause, whatever it
    // reports first ("--output is required" for a mistyped -o).
    std::string message = extras_text(korv, *app, argc, argv);
    if (message.empty()) {
        message = one_line(error.what());
    }
    std::cerr << command << ": " << message << "\nusage: " << fold_usage(formatter.usage_of(app)) << '\n'
              << std::flush;
    return ExitStatus::Usage;
}

// "info, summary, ... or report": the subcommands in the order of --help.
std::string command_list(const CLI::App& korv) {
    const std::vector<const CLI::App*> subcommands = korv.get_subcommands({});
    std::string list;
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
        if (i > 0) {
            list += i + 1 == subcommands.size() ? " or " : ", ";
        }
        list += subcommands[i]->get_name();
    }
    return list;
}

// CLI11 says only "A subcommand is required" for `korv frobnicate`: name it,
// and the command it is likely a slip for; and name the commands when none
// is given. `korv`'s own options are all flags, so its first other argument
// is the command.
void reject_unknown_command(CLI::App& korv, int argc, const char* const* argv) {
    const std::string commands = command_list(korv);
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
            (likely.empty() ? commands : "did you mean '" + likely.front()->get_name() + "'?"));
    }
    if (!asks_help) {
        throw CLI::ValidationError("a command is required: " + commands);
    }
}

}  // namespace

std::unique_ptr<KorvApp> define_korv() {
    auto defined = std::make_unique<KorvApp>();
    CLI::App& korv = defined->korv;
    const GlobalOptions& global = defined->global;
    // Set before the subcommands are added, which copy both: an option a
    // subcommand does not know (--quiet after it) goes to `korv`.
    korv.formatter(defined->formatter);
    korv.fallthrough();
    korv.require_subcommand(1);
    korv.set_help_flag("-h,--help", "print this help and exit");
    korv.set_version_flag("--version", std::string("korv ") + KORV_VERSION, "print korv's version and exit");
    korv.add_flag("-q,--quiet", defined->global.quiet, "show no progress line on standard error");

    std::vector<Command>& commands = defined->commands;
    commands.push_back(add_info_command(korv, global));
    commands.push_back(add_summary_command(korv, global));
    commands.push_back(add_trace_command(korv, global));
    commands.push_back(add_memory_command(korv, global));
    commands.push_back(add_memory_map_command(korv, global));
    commands.push_back(add_diff_command(korv, global));
    commands.push_back(add_report_command(korv, global));
    commands.push_back(add_check_command(korv, global));
    for (const Command& command : commands) {
        defined->formatter->set_usage(command.app, command.usage);
    }
    // Set after the subcommands, so that it stays korv's own.
    korv.footer("korv COMMAND --help lists a command's options; man korv-COMMAND is its manual.");
    return defined;
}

int run_korv(int argc, const char* const* argv) {
    handle_interrupts();
    const std::unique_ptr<KorvApp> defined = define_korv();
    CLI::App& korv = defined->korv;
    const GlobalOptions& global = defined->global;
    const std::vector<Command>& commands = defined->commands;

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
            return exit_code(usage_error(korv, *defined->formatter, error, argc, argv));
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

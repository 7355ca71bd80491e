#pragma once

// The `korv` command: its CLI11 application with every subcommand, and the
// command as a function of its arguments, which parses them, runs the chosen
// subcommand and gives the exit status (see ExitStatus). The manual pages and
// the shell completion are written from the same definitions.

#include "command.hpp"
#include "help_formatter.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

namespace korv_cli {

struct KorvApp {
    GlobalOptions global;
    std::shared_ptr<HelpFormatter> formatter = std::make_shared<HelpFormatter>();
    CLI::App korv{"Open, summarise, export and picture saved korv profiles.", "korv"};
    std::vector<Command> commands;  // in the order of `korv --help`
};

// korv and its subcommands, defined; the commands' options write into the
// object, which therefore stays where it was made.
std::unique_ptr<KorvApp> define_korv();

int run_korv(int argc, const char* const* argv);

}  // namespace korv_cli

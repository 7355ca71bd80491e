#pragma once

// The subcommands of `korv`: each adds itself to the application and hands
// back what runs it once the command line has been parsed.

#include "exit_status.hpp"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace korv_cli {

struct GlobalOptions {
    bool quiet = false;  // no progress line
};

struct Command {
    CLI::App* app;
    std::string usage;  // the one usage line, as shown after a usage error
    std::function<ExitStatus()> run;
};

Command add_info_command(CLI::App& korv, const GlobalOptions& global);
Command add_summary_command(CLI::App& korv, const GlobalOptions& global);
Command add_trace_command(CLI::App& korv, const GlobalOptions& global);
Command add_memory_map_command(CLI::App& korv, const GlobalOptions& global);
Command add_memory_command(CLI::App& korv, const GlobalOptions& global);
Command add_diff_command(CLI::App& korv, const GlobalOptions& global);
Command add_report_command(CLI::App& korv, const GlobalOptions& global);
Command add_check_command(CLI::App& korv, const GlobalOptions& global);

}  // namespace korv_cli

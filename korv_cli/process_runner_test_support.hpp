#pragma once

// Runs a program as a child process and collects what it printed: the tests
// run the real `korv` binary, as a shell would.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv_cli::testing {

struct ProcessResult {
    int status;  // the exit status, or 128 + the signal that ended the process
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> environment;        // NAME=VALUE added to the test's own environment
    std::optional<std::string> stdout_path;      // standard output to this file instead of a pipe
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs `argv[0]` (a path) in a new pseudo-terminal 250 columns wide, with `environment`
// (NAME=VALUE) added, and collects what it printed there in `out` (both
// streams, with the terminal's "\r\n" line ends). Once that output contains
// `interrupt_after` (when not empty), types Ctrl-C.
ProcessResult run_in_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                              std::string_view interrupt_after);

}  // namespace korv_cli::testing

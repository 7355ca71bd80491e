#pragma once

// What `korv` tells the shell.

namespace korv_cli {

enum class ExitStatus : int {
    Success = 0,
    Failure = 1,     // the work failed: the library's message is on stderr
    Usage = 2,       // the command line was wrong: an error line and the usage line are on stderr
    Regression = 3,  // a gate failed: `diff --fail-if-slower` or `--fail-if-memory-grows`, `memory --fail-above`
};

inline int exit_code(ExitStatus status) noexcept { return static_cast<int>(status); }

}  // namespace korv_cli

#pragma once

// The `korv` command as a function of its arguments: parses them with CLI11,
// runs the chosen subcommand and gives the exit status (see ExitStatus).

namespace korv_cli {

int run_korv(int argc, const char* const* argv);

}  // namespace korv_cli

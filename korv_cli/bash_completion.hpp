#pragma once

// korv's bash completion, written from the command line's own definitions so
// that it offers what --help lists: the subcommands, each one's options and
// korv's own, the fixed values of an option such as --format, saved profiles
// (*.korvprof and directories) where a profile is expected, and any file after
// -o. Every positional argument of a subcommand is a saved profile.

#include "korv_app.hpp"

#include <expected>
#include <string>

namespace korv_cli {

// The script defines _korv and registers it for `korv`; it fails on a name
// or value that is not a plain word, which the script could not quote.
std::expected<std::string, std::string> bash_completion(const KorvApp& korv);

}  // namespace korv_cli

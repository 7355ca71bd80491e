#pragma once

// korv's manual pages in roff (man(7)), written from the command line's own
// definitions (the usage lines, the options and their --help texts) and the
// descriptions and examples of command_manuals.hpp: korv(1), and one page per
// subcommand, korv-COMMAND(1).

#include "command_manuals.hpp"
#include "korv_app.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace korv_cli {

// Each subcommand of `korv` has its entry in command_manuals(), and every
// option an entry names exists; otherwise what is missing.
std::expected<void, std::string> check_command_manuals(const KorvApp& korv);

// korv(1): the commands, korv's own options and the exit statuses.
std::string korv_manual_page(const KorvApp& korv);

// korv-COMMAND(1) for `command`, one of korv.commands.
std::string command_manual_page(const KorvApp& korv, const Command& command);

// `text` as roff text: backslashes and hyphens escaped, and a line that would
// start with a control character ("." or "'") protected.
std::string roff_escape(std::string_view text);

}  // namespace korv_cli

#pragma once

// Reads korv's --help back: each line, and for a line that introduces an
// option or an argument, its names and its description. The manual page and
// completion tests check that they carry every name --help shows.

#include <string>
#include <vector>

namespace korv_cli::testing {

struct HelpEntry {
    std::string line;
    std::vector<std::string> names;  // "-o", "--output"; "FILE" for an argument; none for other lines
    std::string description;         // on the same line or the next, indented
};

std::vector<HelpEntry> help_lines(const std::string& help);

// The option names of the entries ("-o", "--output", "--quiet"), without the
// arguments (FILE).
std::vector<std::string> help_option_names(const std::string& help);

}  // namespace korv_cli::testing

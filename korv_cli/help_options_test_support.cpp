#include "help_options_test_support.hpp"

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace korv_cli::testing {
namespace {

// CLI11 lays an entry out as "  NAMES[ TYPE][ REQUIRED]  description", the
// description starting in the help's second column, or alone on the next
// line when the names are too wide.
constexpr std::size_t description_column = 18;

std::vector<std::string> names_in(const std::string& first_word) {
    std::vector<std::string> names;
    std::istringstream in(first_word);
    for (std::string name; std::getline(in, name, ',');) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

std::vector<HelpEntry> help_lines(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const auto continues = [&](std::size_t i) {  // the line holds only a description
        return i < lines.size() && lines[i].size() > description_column &&
               lines[i].find_first_not_of(' ') == description_column;
    };
    std::vector<HelpEntry> entries;
    bool in_list = false;  // under "Options:", "Positionals:", "Global options:"
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        entries.push_back({.line = line, .names = {}, .description = {}});
        if (!line.empty() && !line.starts_with(" ") && line.ends_with(":")) {
            in_list = line == "Options:" || line == "Positionals:" || line == "Global options:";
            continue;
        }
        if (!in_list || !line.starts_with("  ") || line.starts_with("   ")) {
            continue;
        }
        // Names too wide for the first column put the description on the
        // next line.
        HelpEntry& entry = entries.back();
        const std::string body = line.substr(2);
        entry.names = names_in(body.substr(0, body.find(' ')));
        if (continues(i + 1)) {
            entry.description = lines[i + 1].substr(description_column);
        } else if (line.size() > description_column) {
            entry.description = line.substr(description_column);
        }
    }
    return entries;
}

std::vector<std::string> help_option_names(const std::string& help) {
    std::vector<std::string> names;
    for (const HelpEntry& entry : help_lines(help)) {
        for (const std::string& name : entry.names) {
            if (name.starts_with("-")) {
                names.push_back(name);
            }
        }
    }
    return names;
}

}  // namespace korv_cli::testing

#pragma once

// What the manual pages and the shell completion add to the command line's
// own definitions: a description and examples for korv and for each
// subcommand, keyed by the subcommand's name, and what the definitions cannot
// say (which options take a saved profile, an option's fixed set of values).
// Every subcommand needs an entry: the manual writer fails without one.

#include <string_view>
#include <vector>

namespace korv_cli {

struct ManualExample {
    std::string_view command;  // as typed, without the prompt
    std::string_view what;     // one sentence on what it does
};

// An option that takes one of a few words, each of which its --help text names.
struct OptionValues {
    std::string_view option;  // "--format"
    std::vector<std::string_view> values;
};

struct CommandManual {
    std::string_view name;         // the subcommand; "" for korv itself
    std::string_view description;  // paragraphs, separated by a blank line
    // The fields an entry may leave out are empty then (g++ asks for the
    // initialisers, clang-tidy calls them redundant).
    std::vector<ManualExample> examples = {};  // NOLINT(readability-redundant-member-init)
    // Options whose value is a saved profile; every positional argument of
    // korv's subcommands is one.
    std::vector<std::string_view> profile_options = {};  // NOLINT(readability-redundant-member-init)
    std::vector<OptionValues> values = {};                // NOLINT(readability-redundant-member-init)
    // When the command exits 3, if it is a gate.
    std::string_view gate = {};  // NOLINT(readability-redundant-member-init)
};

// In the order of `korv --help`, korv itself first; it may hold subcommands
// this build does not have, whose entries are then left unused.
const std::vector<CommandManual>& command_manuals();

// The entry of `name`, or nullptr.
const CommandManual* find_command_manual(std::string_view name);

}  // namespace korv_cli

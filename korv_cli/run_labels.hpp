#pragma once

// Labels a command line adds to a run's JSON document (`--label KEY=VALUE`,
// repeatable), such as the commit a CI job built. They go into the document
// only, never into the saved file.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korv_cli {

// Each text "KEY=VALUE", split at its first '=': the key is not empty (the
// value may be, and may hold '='); no key twice. The error names the text.
std::expected<std::map<std::string, std::string>, std::string> parse_labels(const std::vector<std::string>& texts);

// The file's labels with `added` in place: an added label replaces the file's
// label of the same key.
std::map<std::string, std::string> with_labels(std::map<std::string, std::string> labels,
                                               const std::map<std::string, std::string>& added);

}  // namespace korv_cli

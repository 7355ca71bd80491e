#pragma once

// What `korv info` prints: the facts of a saved profile (read_profile_info),
// written as a few aligned lines.

#include <korv_store/saved_profile_summary.hpp>

#include <ostream>
#include <string>

namespace korv_cli {

// "file", "format", one "label" line per label, then the report's and the
// memory profile's lines (or "none"); every text from the file made safe for
// a terminal.
void write_profile_info(const std::string& path, const korv_store::SavedProfileInfo& facts, std::ostream& out);

}  // namespace korv_cli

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

// The same facts as one JSON document: {"format": "korv info", "version": 1,
// "file", "labels", "clock_hz", "tiles", "tiles_with_samples", "samples",
// "run_cycles", "memory": {"base", "size", "tiles", "regions"}}. The report's
// five figures are null in a file without a report, "run_cycles" also when
// the report cannot be put on one time axis; "memory" is null without a
// memory profile. A failing stream is left failed, as by write_profile_info.
void write_profile_info_json(const std::string& path, const korv_store::SavedProfileInfo& facts, std::ostream& out);

}  // namespace korv_cli

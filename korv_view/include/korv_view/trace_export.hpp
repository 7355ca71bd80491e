#pragma once

// A profile report as a Trace Event Format document (the JSON that timeline
// viewers such as the Perfetto UI, chrome://tracing and speedscope open).

#include <korv_package/profile_report.hpp>
#include <korv_runtime/error.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace korv_view {

struct TraceExportOptions {
    std::vector<std::uint32_t> tiles;  // physical tiles to export (a repeat counts once); empty: every tile
    bool metadata = true;              // whether each event carries the step's metadata entries
    // Inclusive range of the steps' `phase` whose samples are exported; empty:
    // every phase. Filtering never moves a sample on the time axis.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> phases = std::nullopt;
};

// Writes one JSON document to `out`, streaming: nothing of the document is
// held in memory. Fails before writing anything on
// - "profile clock rate is zero",
// - "profile report lists physical tile N twice",
// - "physical tile N is not in the profile report" (a tile of `options.tiles`);
// and with "trace output failed" when `out` is failed before or while writing
// (what was written by then stays in the stream).
korv_runtime::Result<void> write_trace_event_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                  const TraceExportOptions& options = {});

// Writes the same timeline as one speedscope document
// ("https://www.speedscope.app/file-format-schema.json"): each distinct event
// name once in `shared.frames`, one evented profile per exported tile, named
// "tile N", in report order, on the same board time axis. Streaming; the same
// checks and options as write_trace_event_json.
korv_runtime::Result<void> write_speedscope_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                 const TraceExportOptions& options = {});

}  // namespace korv_view

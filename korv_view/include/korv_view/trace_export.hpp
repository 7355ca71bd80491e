#pragma once

// A profile report as a timeline: a Trace Event Format document (the JSON
// that timeline viewers such as the Perfetto UI, chrome://tracing and
// speedscope open), or a document in speedscope's own file format.

#include <korv_analysis/timeline_source.hpp>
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
// - "physical tile N is not in the profile report" (a tile of `options.tiles`),
// - "phase range A-B is empty: its first phase lies past its last" (`options.phases`),
// - "phase range A-B selects no samples: the exported tiles hold phases C-D"
//   (or "hold no samples"), found by reading their counters up to the first
//   sample in the range;
// and with "trace output failed" when `out` is failed before or while writing
// (what was written by then stays in the stream).
korv_runtime::Result<void> write_trace_event_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                  const TraceExportOptions& options = {});
// The same document from any source of the timeline (a saved profile read
// row by row, see korv_store's read_saved_timeline): the report's checks and
// errors, and the source's own error when a read fails (what was written by
// then stays in the stream). Reads each exported tile once, in order (and,
// with a phase range, their counters first, up to a sample in the range).
korv_runtime::Result<void> write_trace_event_json_from(korv_analysis::TimelineSource& source, std::ostream& out,
                                                       const TraceExportOptions& options = {});

// Writes the same timeline as one speedscope document
// ("https://www.speedscope.app/file-format-schema.json", named "board"):
// - `profiles`: one evented profile per exported tile, named "tile N", in
//   report order, also for a tile with no sample to write (no events); each
//   sample opens and closes its frame at the Trace Event export's times, in
//   integer nanoseconds on the board's axis. Every profile's `startValue` and
//   `endValue` are the earliest start and the latest end written on the
//   board (0 and 0 when none), so that the tiles share one time axis;
// - `shared.frames`, after the profiles: each distinct event name once (the
//   name the Trace Event export gives the step, ill-formed UTF-8 repaired;
//   names equal once repaired are one frame), in order of first use.
// A tile's samples are read in recording order, a counter below the one
// before it being a wrap, so its events are in time order and each sample
// closes before the next opens: speedscope's importer, which rejects events
// out of order or not nested, takes every document as written.
// Streaming (it keeps only the table of distinct names), with the same
// checks, errors and options as write_trace_event_json (`options.metadata`
// does not apply: frames carry names only).
korv_runtime::Result<void> write_speedscope_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                 const TraceExportOptions& options = {});
// The same from any source, as write_trace_event_json_from. Besides its one
// read of each exported tile's steps, it reads the tiles' counters first
// where it needs the written span and the source does not know it (a phase
// range, or tiles without span_cycles).
korv_runtime::Result<void> write_speedscope_json_from(korv_analysis::TimelineSource& source, std::ostream& out,
                                                      const TraceExportOptions& options = {});

}  // namespace korv_view

#include <korv_view/trace_export.hpp>

#include <korv_analysis/counter_timeline.hpp>
#include <korv_view/encode/json_writer.hpp>
#include "trace_selection.hpp"
#include <korv_analysis/utf8.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifndef KORV_VERSION
#error "KORV_VERSION names the package version the documents are written by"
#endif

namespace korv_view {

using korv_analysis::ReportTimeline;
using korv_analysis::TimelineContent;
using korv_analysis::TimelineSample;
using korv_analysis::TimelineSource;
using korv_analysis::TimelineTile;
using korv_analysis::cycles_to_ns;
using korv_analysis::for_each_utf8_run;
using korv_analysis::replacement_character;
using korv_analysis::step_event_name;

namespace {

using detail::JsonArray;
using detail::JsonObject;
using korv_analysis::Nanoseconds;
using detail::TraceSelection;

constexpr std::string_view schema = "https://www.speedscope.app/file-format-schema.json";
constexpr std::string_view exporter = "korv@" KORV_VERSION;
// The Trace Event export's name for the board (its process).
constexpr std::string_view document_name = "board";

// Each distinct event name, as written (ill-formed UTF-8 repaired), once, in
// order of first use.
class FrameTable {
public:
    // The frame of `name`, added when new. `name` must outlive the table.
    std::uint64_t frame(std::string_view name) {
        // Names repeat with the same bytes: one lookup of the bytes serves,
        // and only a name not seen before is checked and repaired.
        if (const auto found = by_bytes_.find(name); found != by_bytes_.end()) {
            return found->second;
        }
        const std::uint64_t index = frame_of_text(name);
        by_bytes_.emplace(name, index);
        return index;
    }

    // Valid UTF-8, in frame order.
    const std::vector<std::string_view>& names() const noexcept { return names_; }

private:
    std::uint64_t frame_of_text(std::string_view name) {
        bool ill_formed = false;
        std::string repaired;
        for_each_utf8_run(
            name, [&](std::string_view valid) { repaired.append(valid); },
            [&] {
                ill_formed = true;
                repaired.append(replacement_character);
            });
        const std::string_view text = ill_formed ? std::string_view(kept_.emplace_back(std::move(repaired))) : name;
        const auto [found, added] = by_text_.try_emplace(text, names_.size());
        if (added) {
            names_.push_back(text);
        }
        return found->second;
    }

    std::unordered_map<std::string_view, std::uint64_t> by_bytes_;
    std::unordered_map<std::string_view, std::uint64_t> by_text_;
    std::vector<std::string_view> names_;
    std::deque<std::string> kept_;  // repaired names; a deque never moves them
};

// The stretch of board time the written samples cover, in cycles: from the
// earliest start to the latest end, 0 and 0 when there is none.
struct BoardSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// Known without reading a sample where the source keeps each tile's span
// and every sample is written: the earliest first counter is 0 on the axis.
korv_runtime::Result<BoardSpan> written_span(TimelineSource& source, const TraceSelection& selection) {
    const std::span<const TimelineTile> tiles = source.tiles();
    if (!selection.filters_phases()) {
        bool known = true;
        BoardSpan span;
        for (std::size_t i = 0; i < selection.tile_count() && known; ++i) {
            const TimelineTile& tile = tiles[selection.source_tile(i)];
            if (tile.first_counter) {
                known = tile.span_cycles.has_value();
                span.last = std::max(span.last, selection.origin(i) + tile.span_cycles.value_or(0));
            }
        }
        if (known) {
            return span;
        }
    }
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < selection.tile_count(); ++i) {
        korv_runtime::Result<void> read = selection.for_each_written(
            source, i, TimelineContent::Counters, [&](const TimelineSample&, std::uint64_t start, std::uint64_t end) {
                first = std::min(first.value_or(start), start);
                last = std::max(last, end);
                return true;
            });
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    return BoardSpan{.first = first.value_or(0), .last = last};
}

// An integer number of nanoseconds, exactly, also past 64 bits.
void put_nanoseconds(JsonObject& object, std::string_view key, Nanoseconds ns) {
    if (ns <= std::numeric_limits<std::uint64_t>::max()) {
        object.attribute(key, static_cast<std::uint64_t>(ns));
        return;
    }
    std::array<char, 40> digits{};  // 2^128 has 39 digits
    auto* at = digits.end();
    do {
        *--at = static_cast<char>('0' + static_cast<unsigned>(ns % 10));
        ns /= 10;
    } while (ns != 0);
    object.attribute_number_text(key, std::string_view(at, digits.end()));
}

korv_runtime::Result<void> write_profile(JsonArray& profiles, TimelineSource& source, const TraceSelection& selection,
                                         std::size_t i, BoardSpan span, FrameTable& frames) {
    const std::uint64_t clock_hz = source.clock_hz();
    const auto ns = [&](std::uint64_t cycles) { return cycles_to_ns(cycles, clock_hz); };
    korv_runtime::Result<void> read;
    profiles.object([&](JsonObject& profile) {
        profile.attribute("type", "evented");
        profile.attribute("name", "tile " + std::to_string(selection.physical_tile(i)));
        profile.attribute("unit", "nanoseconds");
        put_nanoseconds(profile, "startValue", ns(span.first));
        put_nanoseconds(profile, "endValue", ns(span.last));
        profile.array("events", [&](JsonArray& events) {
            read = selection.for_each_written(
                source, i, TimelineContent::Steps,
                [&](const TimelineSample& sample, std::uint64_t start, std::uint64_t end) {
                    const std::uint64_t frame = frames.frame(step_event_name(sample.kind, sample.operation));
                    events.object([&](JsonObject& event) {
                        event.attribute("type", "O");
                        event.attribute("frame", frame);
                        put_nanoseconds(event, "at", ns(start));
                    });
                    events.object([&](JsonObject& event) {
                        event.attribute("type", "C");
                        event.attribute("frame", frame);
                        put_nanoseconds(event, "at", ns(end));
                    });
                    return !events.failed();
                });
        });
    });
    return read;
}

}  // namespace

korv_runtime::Result<void> write_speedscope_json_from(TimelineSource& source, std::ostream& out,
                                                      const TraceExportOptions& options) {
    const korv_runtime::Result<TraceSelection> selection = TraceSelection::make(source, options);
    if (!selection) {
        return std::unexpected(selection.error());
    }
    if (!out.good()) {
        return std::unexpected(korv_runtime::Error("trace output failed"));  // before the pass over the samples
    }
    const korv_runtime::Result<BoardSpan> span = written_span(source, *selection);
    if (!span) {
        return std::unexpected(span.error());
    }
    // A phase range was met by that pass over the counters: checked before the first byte.
    if (korv_runtime::Result<void> met = selection->check_phases_met(); !met) {
        return met;
    }

    // The frames are numbered as the events name them, so that each name is
    // read once; `shared` follows `profiles` (JSON leaves the members of an
    // object unordered, and speedscope reads them in any order). The names
    // are views into the source's samples: a source keeps a text it handed
    // over for as long as it lives (a report's steps, a file's texts).
    FrameTable frames;
    korv_runtime::Result<void> read;
    const bool written = detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("$schema", schema);
        document.attribute("name", document_name);
        document.attribute("exporter", exporter);
        if (selection->tile_count() != 0) {
            document.attribute("activeProfileIndex", std::uint64_t{0});
        }
        document.array("profiles", [&](JsonArray& profiles) {
            for (std::size_t i = 0; i < selection->tile_count() && read && !profiles.failed(); ++i) {
                read = write_profile(profiles, source, *selection, i, *span, frames);
            }
        });
        document.object("shared", [&](JsonObject& shared) {
            shared.array("frames", [&](JsonArray& names) {
                for (const std::string_view name : frames.names()) {
                    names.object([&](JsonObject& frame) { frame.attribute("name", name); });
                }
            });
        });
    });
    if (!read) {
        return read;
    }
    if (!written) {
        return std::unexpected(korv_runtime::Error("trace output failed"));
    }
    return source.finish();
}

korv_runtime::Result<void> write_speedscope_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                 const TraceExportOptions& options) {
    ReportTimeline source(report);
    return write_speedscope_json_from(source, out, options);
}

}  // namespace korv_view

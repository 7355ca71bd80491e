#include <korv_view/trace_export.hpp>

#include "counter_timeline.hpp"
#include "json_writer.hpp"
#include "trace_arg_keys.hpp"
#include "trace_selection.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view {

namespace {

using detail::JsonArray;
using detail::JsonObject;

// The board is one process; each tile is a thread of it.
constexpr std::uint64_t board_pid = 1;
constexpr std::string_view board_process_name = "board";

void write_thread_names(JsonArray& events, const detail::TraceSelection& selection) {
    events.object([](JsonObject& event) {
        event.attribute("ph", "M");
        event.attribute("pid", board_pid);
        event.attribute("name", "process_name");
        event.object("args", [](JsonObject& args) { args.attribute("name", board_process_name); });
    });
    std::string thread_name;
    for (std::size_t i = 0; i < selection.tile_count(); ++i) {
        const std::uint32_t tile = selection.physical_tile(i);
        thread_name.assign("tile ").append(std::to_string(tile));
        events.object([&](JsonObject& event) {
            event.attribute("ph", "M");
            event.attribute("pid", board_pid);
            event.attribute("tid", tile);
            event.attribute("name", "thread_name");
            event.object("args", [&](JsonObject& args) { args.attribute("name", thread_name); });
        });
        events.object([&](JsonObject& event) {
            event.attribute("ph", "M");
            event.attribute("pid", board_pid);
            event.attribute("tid", tile);
            event.attribute("name", "thread_sort_index");
            event.object("args", [&](JsonObject& args) { args.attribute("sort_index", tile); });
        });
    }
}

// Writes samples as begin/end pairs on the board's time axis.
class TileEventWriter {
public:
    TileEventWriter(std::uint64_t clock_hz, bool metadata) : clock_hz_(clock_hz), metadata_(metadata) {}

    void write(JsonArray& events, std::uint32_t tile, const TimelineSample& sample, std::uint64_t start,
               std::uint64_t end) {
        const std::string_view name = detail::step_event_name(sample.kind, sample.operation);
        // The end event repeats the begin event's args: rendered once.
        render_args(sample);
        events.object([&](JsonObject& event) {
            event.attribute("ph", "B");
            put_common(event, tile, start, name);
            event.attribute("cat", korv_package::to_string(sample.kind));
            event.attribute("args", args_);
        });
        events.object([&](JsonObject& event) {
            event.attribute("ph", "E");
            put_common(event, tile, end, name);
            event.attribute("args", args_);
        });
    }

private:
    void put_common(JsonObject& event, std::uint32_t tile, std::uint64_t cycles, std::string_view name) {
        // Equal counters give equal texts, so steps that share a boundary touch exactly.
        const char* const end = detail::microseconds_text(detail::cycles_to_ns(cycles, clock_hz_), ts_.data());
        event.attribute("pid", board_pid);
        event.attribute("tid", tile);
        event.attribute_number_text("ts", std::string_view(ts_.data(), end));
        event.attribute("name", name);
    }

    void render_args(const TimelineSample& step) {
        const std::span<const std::string_view> keys =
            metadata_ ? arg_keys_.assign(step.metadata) : std::span<const std::string_view>{};
        args_.assign_object([&](JsonObject& args) {
            args.attribute(detail::fixed_trace_arg_keys[0], step.kernel);
            args.attribute(detail::fixed_trace_arg_keys[1], step.local_index);
            args.attribute(detail::fixed_trace_arg_keys[2], step.phase);
            args.attribute(detail::fixed_trace_arg_keys[3], step.epoch);
            for (std::size_t i = 0; i < keys.size(); ++i) {
                args.attribute(keys[i], step.metadata[i].value);
            }
        });
    }

    std::uint64_t clock_hz_;
    bool metadata_;
    detail::TraceArgKeys arg_keys_;
    detail::JsonFragment args_;
    std::array<char, detail::max_microseconds_text> ts_{};
};

}  // namespace

korv_runtime::Result<void> write_trace_event_json_from(TimelineSource& source, std::ostream& out,
                                                       const TraceExportOptions& options) {
    const korv_runtime::Result<detail::TraceSelection> selection = detail::TraceSelection::make(source, options);
    if (!selection) {
        return std::unexpected(selection.error());
    }

    korv_runtime::Result<void> read;
    const bool written = detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("displayTimeUnit", "ns");
        document.object("otherData", [&](JsonObject& other) { other.attribute("clock_hz", source.clock_hz()); });
        document.array("traceEvents", [&](JsonArray& events) {
            write_thread_names(events, *selection);
            TileEventWriter tile_events(source.clock_hz(), options.metadata);
            const TimelineContent content = options.metadata ? TimelineContent::Metadata : TimelineContent::Steps;
            for (std::size_t i = 0; i < selection->tile_count() && read && !events.failed(); ++i) {
                const std::uint32_t tile = selection->physical_tile(i);
                read = selection->for_each_written(
                    source, i, content, [&](const TimelineSample& sample, std::uint64_t start, std::uint64_t end) {
                        tile_events.write(events, tile, sample, start, end);
                        return !events.failed();
                    });
            }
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

korv_runtime::Result<void> write_trace_event_json(const korv_package::ProfileReport& report, std::ostream& out,
                                                  const TraceExportOptions& options) {
    ReportTimeline source(report);
    return write_trace_event_json_from(source, out, options);
}

}  // namespace korv_view

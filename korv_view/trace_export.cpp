#include <korv_view/trace_export.hpp>

#include "counter_timeline.hpp"
#include "json_writer.hpp"
#include "trace_arg_keys.hpp"

#include <algorithm>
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
using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::TileProfile;

// The board is one process; each tile is a thread of it.
constexpr std::uint64_t board_pid = 1;
constexpr std::string_view board_process_name = "board";

// Indices into `report.tiles` of the tiles to export, in report order.
korv_runtime::Result<std::vector<std::size_t>> exported_tiles(const ProfileReport& report,
                                                              std::span<const std::uint32_t> wanted) {
    std::vector<std::size_t> exported;
    if (wanted.empty()) {
        exported.reserve(report.tiles.size());
        for (std::size_t i = 0; i < report.tiles.size(); ++i) {
            exported.push_back(i);
        }
        return exported;
    }
    // Physical tile -> report index, sorted for lookup (the tiles are unique).
    std::vector<std::pair<std::uint32_t, std::size_t>> index(report.tiles.size());
    for (std::size_t i = 0; i < report.tiles.size(); ++i) {
        index[i] = {report.tiles[i].physical_tile, i};
    }
    std::ranges::sort(index);
    std::vector<bool> chosen(report.tiles.size(), false);
    for (const std::uint32_t tile : wanted) {
        const auto found = std::ranges::lower_bound(index, tile, {}, &std::pair<std::uint32_t, std::size_t>::first);
        if (found == index.end() || found->first != tile) {
            return std::unexpected(
                korv_runtime::Error("physical tile " + std::to_string(tile) + " is not in the profile report"));
        }
        chosen[found->second] = true;
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]) {
            exported.push_back(i);
        }
    }
    return exported;
}

void write_thread_names(JsonArray& events, const ProfileReport& report, std::span<const std::size_t> tiles) {
    events.object([](JsonObject& event) {
        event.attribute("ph", "M");
        event.attribute("pid", board_pid);
        event.attribute("name", "process_name");
        event.object("args", [](JsonObject& args) { args.attribute("name", board_process_name); });
    });
    std::string thread_name;
    for (const std::size_t index : tiles) {
        const std::uint32_t tile = report.tiles[index].physical_tile;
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

// Writes one tile's samples as begin/end pairs on the board's time axis.
class TileEventWriter {
public:
    TileEventWriter(const ProfileReport& report, bool metadata) : clock_hz_(report.clock_hz), metadata_(metadata) {}

    void write(JsonArray& events, const TileProfile& tile, std::uint64_t origin) {
        detail::for_each_unwrapped(tile, [&](const CycleSample& sample, detail::UnwrappedSample cycles) {
            const std::string_view name = detail::step_event_name(sample.step);
            // The end event repeats the begin event's args: rendered once.
            render_args(sample.step);
            events.object([&](JsonObject& event) {
                event.attribute("ph", "B");
                put_common(event, tile.physical_tile, origin + cycles.start, name);
                event.attribute("cat", korv_package::to_string(sample.step.kind));
                event.attribute("args", args_);
            });
            events.object([&](JsonObject& event) {
                event.attribute("ph", "E");
                put_common(event, tile.physical_tile, origin + cycles.end, name);
                event.attribute("args", args_);
            });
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

    void render_args(const korv_package::ProfileStep& step) {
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

korv_runtime::Result<void> write_trace_event_json(const ProfileReport& report, std::ostream& out,
                                                  const TraceExportOptions& options) {
    if (korv_runtime::Result<void> checked = detail::check_report(report); !checked) {
        return checked;
    }
    const korv_runtime::Result<std::vector<std::size_t>> tiles = exported_tiles(report, options.tiles);
    if (!tiles) {
        return std::unexpected(tiles.error());
    }
    const std::vector<std::uint64_t> origins = detail::tile_origins(report, *tiles);

    const bool written = detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("displayTimeUnit", "ns");
        document.object("otherData", [&](JsonObject& other) { other.attribute("clock_hz", report.clock_hz); });
        document.array("traceEvents", [&](JsonArray& events) {
            write_thread_names(events, report, *tiles);
            TileEventWriter tile_events(report, options.metadata);
            for (std::size_t i = 0; i < tiles->size() && !events.failed(); ++i) {
                tile_events.write(events, report.tiles[(*tiles)[i]], origins[i]);
            }
        });
    });
    if (!written) {
        return std::unexpected(korv_runtime::Error("trace output failed"));
    }
    return {};
}

}  // namespace korv_view

/*
 * Writes a profile's samples as trace-event JSON, a begin and an end event for each selected
 * sample. The choice of tiles and phases is made and checked before the first byte goes out; then
 * come the naming events, then the samples, one tile after another. Samples are streamed: a tile
 * writer joins fragments rendered beforehand with the few members that change from sample to
 * sample. Its begin_tile must run before write, since the opening members carry the tile's number.
 * A read error wins over an output failure, and the source's finish is asked only when both went
 * well.
 */
#include <korv_view/trace_export.hpp>

#include "trace_arg_keys.hpp"
#include "trace_selection.hpp"

#include <korv_analysis/counter_timeline.hpp>
#include <korv_view/encode/json_writer.hpp>
#include <korv_view/encode/microseconds_text.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv_view {

using korv_analysis::ReportTimeline;
using korv_analysis::TimelineContent;
using korv_analysis::TimelineSample;
using korv_analysis::TimelineSource;
using korv_analysis::cycles_to_ns;
using korv_analysis::step_event_name;

namespace {

using detail::JsonArray;
using detail::JsonMembers;
using detail::JsonObject;

using detail::JsonKey;

constexpr JsonKey ts_key("ts");
constexpr JsonKey name_key("name");
constexpr JsonKey args_key("args");
// These four must spell the same names as fixed_trace_arg_keys: metadata keys are chosen to avoid
// that list, so a difference would let a step's args hold one key twice.
constexpr JsonKey kernel_key("kernel");
constexpr JsonKey local_index_key("local_index");
constexpr JsonKey phase_key("phase");
constexpr JsonKey epoch_key("epoch");

// The board is one process; each tile is a thread of it.
constexpr std::uint64_t board_pid = 1;
constexpr std::string_view board_process_name = "board";

// Metadata events ("M") for the board and for the selected tiles, including those without samples.
// Three tiles give 1 + 2 * 3 = 7 events.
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
        // The sort index is the physical number, so a viewer can order the tiles by it although
        // they are written in the selection's order.
        events.object([&](JsonObject& event) {
            event.attribute("ph", "M");
            event.attribute("pid", board_pid);
            event.attribute("tid", tile);
            event.attribute("name", "thread_sort_index");
            event.object("args", [&](JsonObject& args) { args.attribute("sort_index", tile); });
        });
    }
}

// Texts of equal length compared eight bytes at a time: metadata texts are
// short, and a call to memcmp per text would cost more than comparing.
bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    std::size_t i = 0;
    // A text of 19 bytes takes two steps of eight here and leaves three bytes to the loop below.
    // memcpy reads from any alignment, which a cast to a 64-bit pointer would not allow.
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        std::memcpy(&left, a.data() + i, sizeof left);
        std::memcpy(&right, b.data() + i, sizeof right);
        if (left != right) {
            return false;
        }
    }
    for (; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Order counts: the same entries in another order are another list, because the args are written
// in list order.
bool same_list(std::span<const korv_package::ProfileMetadata> a, std::span<const korv_package::ProfileMetadata> b) {
    return std::ranges::equal(a, b, [](const korv_package::ProfileMetadata& x, const korv_package::ProfileMetadata& y) {
        return same_text(x.name, y.name) && same_text(x.value, y.value);
    });
}

// The metadata members of a step's args, rendered once per distinct list
// and kept: steps repeat a few lists (a file names each by number, a report
// in memory repeats their contents), and rendering keys and escaped values
// is most of the cost of an event. Bounded: the lists known by number start
// over beyond `numbered_limit`, and of the others the last `recent` are kept.
class MetadataMembers {
public:
    // The reference holds only until the next call, which may clear the numbered map or overwrite
    // a recent slot. The caller copies it into the args at once.
    const JsonMembers& members(const TimelineSample& sample) {
        if (sample.metadata.empty()) {
            return none_;
        }
        if (sample.metadata_list != 0) {
            // The number alone decides: contents are not compared, so a source must not give one
            // number to two different lists.
            if (const auto found = numbered_.find(sample.metadata_list); found != numbered_.end()) {
                return found->second;
            }
            if (numbered_.size() >= numbered_limit) {
                numbered_.clear();
            }
            JsonMembers& made = numbered_[sample.metadata_list];
            render(sample.metadata, made);
            return made;
        }
        // The texts' lengths tell most lists apart before any byte is compared.
        std::size_t signature = sample.metadata.size();
        for (const korv_package::ProfileMetadata& entry : sample.metadata) {
            // One entry "role" = "lhs" gives (1 * 31 + 4) * 31 + 3 = 1088. Other texts of the same
            // lengths give the same value, so a match still needs the comparison of contents
            // below; overflow merely wraps.
            signature = (signature * 31 + entry.name.size()) * 31 + entry.value.size();
        }
        // Steps cycle through their lists: the one after the last found is
        // looked at first.
        for (std::size_t tried = 0; tried < recent_.size(); ++tried) {
            // With found_ at 7 the search starts at slot 0 and comes to slot 7 last, so all eight
            // slots are tried once.
            const std::size_t at = (found_ + 1 + tried) % recent_.size();
            Recent& kept = recent_[at];
            // A slot not yet used has an empty list and cannot match, since an empty sample list
            // has returned above.
            if (kept.signature == signature && same_list(kept.list, sample.metadata)) {
                found_ = at;
                return kept.members;
            }
        }
        // Slots are replaced in turn, whether or not they were used lately. found_ moves along, so
        // the next search starts just after the new list.
        found_ = next_;
        Recent& slot = recent_[next_];
        next_ = (next_ + 1) % recent_.size();
        slot.signature = signature;
        // The list is copied because later samples are compared with it, and the sample's own view
        // need not last that long.
        slot.list.assign(sample.metadata.begin(), sample.metadata.end());
        render(slot.list, slot.members);
        return slot.members;
    }

private:
    static constexpr std::size_t numbered_limit = 4096;

    struct Recent {
        std::size_t signature = 0;
        std::vector<korv_package::ProfileMetadata> list;
        JsonMembers members;
    };

    void render(std::span<const korv_package::ProfileMetadata> metadata, JsonMembers& members) {
        // There is one key per entry, in the same order, so one index serves both. The keys are
        // views that the next assign call ends, so they are rendered here and not kept.
        const std::span<const std::string_view> keys = arg_keys_.assign(metadata);
        members.assign([&](JsonObject& args) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                args.attribute(keys[i], metadata[i].value);
            }
        });
    }

    detail::TraceArgKeys arg_keys_;
    JsonMembers none_;
    std::unordered_map<std::uint64_t, JsonMembers> numbered_;
    std::array<Recent, 8> recent_;
    std::size_t next_ = 0;   // the slot the next list not kept takes
    std::size_t found_ = 0;  // the slot last used
};

// Writes samples as begin/end pairs on the board's time axis.
class TileEventWriter {
public:
    TileEventWriter(std::uint64_t clock_hz, bool metadata) : clock_hz_(clock_hz), metadata_(metadata) {
        // Rendered once for the writer's life. write looks them up by the kind's numeric value,
        // which must therefore be below four.
        for (std::size_t kind = 0; kind < categories_.size(); ++kind) {
            categories_[kind].assign([&](JsonObject& event) {
                event.attribute("cat", korv_package::to_string(static_cast<korv_package::ProfileStepKind>(kind)));
            });
        }
    }

    // What every event of `tile` starts with.
    void begin_tile(std::uint32_t tile) {
        const auto opening = [&](std::string_view phase) {
            // phase is captured by value because it is a parameter of the outer lambda, gone by
            // the time this one runs; tile lives until begin_tile returns.
            return [&, phase](JsonObject& event) {
                event.attribute("ph", phase);
                event.attribute("pid", board_pid);
                event.attribute("tid", tile);
            };
        };
        begin_.assign(opening("B"));
        end_.assign(opening("E"));
    }

    // start and end are cycles on the board's axis, not the sample's raw counters, which may wrap.
    // The category goes on the begin event alone; the end event is paired with it by process and
    // thread.
    void write(JsonArray& events, const TimelineSample& sample, std::uint64_t start, std::uint64_t end) {
        const std::string_view name = step_event_name(sample.kind, sample.operation);
        // The end event repeats the begin event's args: rendered once.
        render_args(sample);
        events.object([&](JsonObject& event) {
            event.members(begin_);
            put_common(event, start, name);
            event.members(categories_[static_cast<std::size_t>(sample.kind)]);
            event.attribute(args_key, args_);
        });
        events.object([&](JsonObject& event) {
            event.members(end_);
            put_common(event, end, name);
            event.attribute(args_key, args_);
        });
    }

private:
    // The text lies in ts_ until the next call overwrites it, so it is put out at once, as a bare
    // number. At 1 GHz, 24 cycles are 24 ns and read 0.024.
    void put_common(JsonObject& event, std::uint64_t cycles, std::string_view name) {
        // Equal counters give equal texts, so steps that share a boundary touch exactly.
        const char* const end = detail::microseconds_text(cycles_to_ns(cycles, clock_hz_), ts_.data());
        event.attribute_number_text(ts_key, std::string_view(ts_.data(), end));
        event.attribute(name_key, name);
    }

    void render_args(const TimelineSample& step) {
        // Without metadata the cache is not touched, and the args end after the four fixed fields.
        const JsonMembers& metadata = metadata_ ? metadata_members_.members(step) : no_metadata_;
        args_.assign_object([&](JsonObject& args) {
            // detail::fixed_trace_arg_keys, quoted once.
            args.attribute(kernel_key, step.kernel);
            args.attribute(local_index_key, step.local_index);
            args.attribute(phase_key, step.phase);
            args.attribute(epoch_key, step.epoch);
            args.members(metadata);
        });
    }

    std::uint64_t clock_hz_;
    bool metadata_;
    JsonMembers begin_;
    JsonMembers end_;
    std::array<JsonMembers, 4> categories_;  // by kind
    MetadataMembers metadata_members_;
    JsonMembers no_metadata_;
    // Holds one sample's args from its begin event to its end event, then is overwritten.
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
    if (korv_runtime::Result<void> selected = selection->check_phases_selected(source); !selected) {
        return selected;
    }

    // Carries a read error out of the nested lambdas, which cannot return it themselves. It starts
    // as success, so the loop over the tiles can begin.
    korv_runtime::Result<void> read;
    const bool written = detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("displayTimeUnit", "ns");
        document.object("otherData", [&](JsonObject& other) { other.attribute("clock_hz", source.clock_hz()); });
        document.array("traceEvents", [&](JsonArray& events) {
            write_thread_names(events, *selection);
            TileEventWriter tile_events(source.clock_hz(), options.metadata);
            const TimelineContent content = options.metadata ? TimelineContent::Metadata : TimelineContent::Steps;
            for (std::size_t i = 0; i < selection->tile_count() && read && !events.failed(); ++i) {
                tile_events.begin_tile(selection->physical_tile(i));
                read = selection->for_each_written(
                    source, i, content, [&](const TimelineSample& sample, std::uint64_t start, std::uint64_t end) {
                        tile_events.write(events, sample, start, end);
                        // Stops the reading once the output has failed; the loop condition above
                        // then keeps further tiles from being started.
                        return !events.failed();
                    });
            }
        });
    });
    // Checked before the output, so that a read error is the one reported when both went wrong.
    // Part of the document may be out by then.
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

#include <korv_view/trace_export.hpp>

#include "counter_timeline.hpp"
#include "json_writer.hpp"
#include "trace_selection.hpp"
#include "utf8.hpp"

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

namespace {

using detail::JsonArray;
using detail::JsonObject;
using detail::Nanoseconds;
using detail::TraceSelection;
using korv_package::CycleSample;
using korv_package::ProfileReport;

constexpr std::string_view schema = "https://www.speedscope.app/file-format-schema.json";
constexpr std::string_view exporter = "korv@" KORV_VERSION;
// The Trace Event export's name for the board (its process).
constexpr std::string_view document_name = "board";

// Each distinct event name, as written, once, in order of first use.
class FrameTable {
public:
    // The frame of `name`, added when new. `name` must outlive the table.
    std::uint64_t frame(std::string_view name) {
        std::string_view key = needs_repair(name) ? repaired(name) : name;
        if (const auto found = index_.find(key); found != index_.end()) {
            return found->second;
        }
        if (key.data() == scratch_.data()) {
            key = kept_.emplace_back(scratch_);  // a key of its own, not the scratch text
        }
        const std::uint64_t added = names_.size();
        index_.emplace(key, added);
        names_.push_back(key);
        return added;
    }

    // Valid UTF-8, in frame order.
    const std::vector<std::string_view>& names() const noexcept { return names_; }

private:
    static bool needs_repair(std::string_view name) {
        bool ill_formed = false;
        detail::for_each_utf8_run(name, [](std::string_view) {}, [&] { ill_formed = true; });
        return ill_formed;
    }

    // `name` with each ill-formed subpart as U+FFFD, as the JSON writer writes it.
    std::string_view repaired(std::string_view name) {
        scratch_.clear();
        detail::for_each_utf8_run(
            name, [&](std::string_view valid) { scratch_.append(valid); },
            [&] { scratch_.append(detail::replacement_character); });
        return scratch_;
    }

    std::unordered_map<std::string_view, std::uint64_t> index_;
    std::vector<std::string_view> names_;
    std::deque<std::string> kept_;  // repaired names; a deque never moves them
    std::string scratch_;
};

// What the document needs before its first byte: the frames and the span of
// the written samples on the board's axis.
struct BoardFrames {
    FrameTable frames;
    std::optional<std::uint64_t> first_start;
    std::uint64_t last_end = 0;
};

BoardFrames collect_frames(const TraceSelection& selection) {
    BoardFrames board;
    for (std::size_t i = 0; i < selection.tile_count(); ++i) {
        selection.for_each_written(i, [&](const CycleSample& sample, std::uint64_t start, std::uint64_t end) {
            board.frames.frame(detail::step_event_name(sample.step));
            board.first_start = std::min(board.first_start.value_or(start), start);
            board.last_end = std::max(board.last_end, end);
        });
    }
    return board;
}

// An integer number of nanoseconds, exactly, also past 64 bits.
void put_nanoseconds(JsonObject& object, std::string_view key, Nanoseconds ns) {
    if (ns <= std::numeric_limits<std::uint64_t>::max()) {
        object.attribute(key, static_cast<std::uint64_t>(ns));
        return;
    }
    std::array<char, 40> digits{};  // 2^128 has 39 digits
    auto at = digits.end();
    do {
        *--at = static_cast<char>('0' + static_cast<unsigned>(ns % 10));
        ns /= 10;
    } while (ns != 0);
    object.attribute_number_text(key, std::string_view(at, digits.end()));
}

void write_profile(JsonArray& profiles, const TraceSelection& selection, std::size_t i, BoardFrames& board,
                   std::uint64_t clock_hz) {
    const auto ns = [&](std::uint64_t cycles) { return detail::cycles_to_ns(cycles, clock_hz); };
    profiles.object([&](JsonObject& profile) {
        profile.attribute("type", "evented");
        profile.attribute("name", "tile " + std::to_string(selection.tile(i).physical_tile));
        profile.attribute("unit", "nanoseconds");
        put_nanoseconds(profile, "startValue", ns(board.first_start.value_or(0)));
        put_nanoseconds(profile, "endValue", ns(board.last_end));
        profile.array("events", [&](JsonArray& events) {
            selection.for_each_written(i, [&](const CycleSample& sample, std::uint64_t start, std::uint64_t end) {
                const std::uint64_t frame = board.frames.frame(detail::step_event_name(sample.step));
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
            });
        });
    });
}

}  // namespace

korv_runtime::Result<void> write_speedscope_json(const ProfileReport& report, std::ostream& out,
                                                 const TraceExportOptions& options) {
    const korv_runtime::Result<TraceSelection> selection = TraceSelection::make(report, options);
    if (!selection) {
        return std::unexpected(selection.error());
    }
    if (!out.good()) {
        return std::unexpected(korv_runtime::Error("trace output failed"));  // before the pass over the samples
    }
    BoardFrames board = collect_frames(*selection);

    const bool written = detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("$schema", schema);
        document.attribute("name", document_name);
        document.attribute("exporter", exporter);
        if (selection->tile_count() != 0) {
            document.attribute("activeProfileIndex", std::uint64_t{0});
        }
        document.object("shared", [&](JsonObject& shared) {
            shared.array("frames", [&](JsonArray& frames) {
                for (const std::string_view name : board.frames.names()) {
                    frames.object([&](JsonObject& frame) { frame.attribute("name", name); });
                }
            });
        });
        document.array("profiles", [&](JsonArray& profiles) {
            for (std::size_t i = 0; i < selection->tile_count() && !profiles.failed(); ++i) {
                write_profile(profiles, *selection, i, board, report.clock_hz);
            }
        });
    });
    if (!written) {
        return std::unexpected(korv_runtime::Error("trace output failed"));
    }
    return {};
}

}  // namespace korv_view

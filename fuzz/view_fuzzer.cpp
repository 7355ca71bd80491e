// Writes the timeline (in both formats), the summary (with its phase-by-tile
// matrix, as text and as JSON) and the memory map of records derived from the input, with hostile
// texts (invalid UTF-8, control characters, quotes) and counters and sizes at
// the edges. Every input must
// give either exactly the documented error, with nothing written, or a
// document that a real parser reads back and whose figures agree with a
// literal recount.

#include "fuzz_input.hpp"

#include <korv_view/memory_map.hpp>
#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>
#include <korv_view/trace_export.hpp>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;
using korv_package::TileProfile;
using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A short text of any bytes, or one of the usual names.
std::string hostile_text(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? korv_fuzz::pick_text(input) : input.ConsumeRandomLengthString(8);
}

// Relies on the strict default of dump(), which throws on malformed UTF-8. It judges written
// output, and also decides whether a name has to survive JSON unchanged.
bool is_valid_utf8(const std::string& text) {
    try {
        static_cast<void>(nlohmann::json(text).dump());  // dump() rejects invalid UTF-8
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Up to four tiles share seven possible ids, so repeated ids come up often and exercise the
// duplicate error. Reports without tiles and tiles without samples occur as well.
ProfileReport report_from(FuzzedDataProvider& input) {
    ProfileReport report{.clock_hz = input.ConsumeBool() ? korv_fuzz::edgy<std::uint64_t>(input) : 1'330'000'000,
                         .tiles = {}};
    for (auto tiles = input.ConsumeIntegralInRange<int>(0, 4); tiles > 0; --tiles) {
        TileProfile tile{.physical_tile = input.ConsumeIntegralInRange<std::uint32_t>(0, 6), .samples = {}};
        for (auto samples = input.ConsumeIntegralInRange<int>(0, 10); samples > 0; --samples) {
            // Designated initializers are evaluated in the order written, so the draws follow the
            // field order. Moving a field or adding a draw changes what every saved input decodes
            // to.
            ProfileStep step{.local_index = input.ConsumeIntegral<std::uint32_t>(),
                             .phase = input.ConsumeIntegralInRange<std::uint32_t>(0, 3),
                             .epoch = input.ConsumeIntegral<std::uint32_t>(),
                             .operation = hostile_text(input),
                             .kind = static_cast<ProfileStepKind>(input.ConsumeIntegralInRange<int>(0, 3)),
                             .kernel = hostile_text(input),
                             .metadata = {}};
            for (auto entries = input.ConsumeIntegralInRange<int>(0, 3); entries > 0; --entries) {
                step.metadata.push_back({hostile_text(input), hostile_text(input)});
            }
            // The two counters are drawn independently, so the end can be numerically below the
            // start, as it is when a 32-bit counter wraps during a sample.
            tile.samples.push_back(CycleSample{.step = std::move(step),
                                               .start_cycle = korv_fuzz::edgy<std::uint32_t>(input),
                                               .end_cycle = korv_fuzz::edgy<std::uint32_t>(input)});
        }
        report.tiles.push_back(std::move(tile));
    }
    return report;
}

// The error every reader of a report gives, or none.
std::optional<std::string> report_error(const ProfileReport& report) {
    // The clock is tested before the tiles, so a report with both faults gives the clock message.
    // Order and wording match check_board in korv_analysis; the callers compare the whole text, so
    // a change in one place needs the same change in the other.
    if (report.clock_hz == 0) {
        return "profile clock rate is zero";
    }
    // The message names the first id to come up again, not the smallest: 3, 5, 5, 3 reports 5.
    std::set<std::uint32_t> seen;
    for (const TileProfile& tile : report.tiles) {
        if (!seen.insert(tile.physical_tile).second) {
            return "profile report lists physical tile " + std::to_string(tile.physical_tile) + " twice";
        }
    }
    return std::nullopt;
}

// Timeline options from the input, and the error they give with `report`, or none.
std::pair<korv_view::TraceExportOptions, std::optional<std::string>> trace_options(FuzzedDataProvider& input,
                                                                                  const ProfileReport& report) {
    korv_view::TraceExportOptions options{.tiles = {}, .metadata = input.ConsumeBool()};
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        // The report's ids stop at 6, so a drawn 7 is missing from every report.
        options.tiles.push_back(input.ConsumeIntegralInRange<std::uint32_t>(0, 7));
    }
    if (input.ConsumeBool()) {
        options.phases = std::pair{input.ConsumeIntegralInRange<std::uint32_t>(0, 4),
                                   input.ConsumeIntegralInRange<std::uint32_t>(0, 4)};
    }
    // Report faults take precedence, then missing tiles, then a reversed range. The tests of error
    // below keep a later finding from replacing an earlier one.
    std::optional<std::string> error = report_error(report);
    for (const std::uint32_t wanted : options.tiles) {
        const bool present = std::ranges::any_of(report.tiles, [&](const TileProfile& t) { return t.physical_tile == wanted; });
        if (!error && !present) {
            error = "physical tile " + std::to_string(wanted) + " is not in the profile report";
        }
    }
    // Equal bounds are a valid range of one phase; just a first bound above the second, such as
    // 3-1, counts as empty.
    if (!error && options.phases && options.phases->first > options.phases->second) {
        error = "phase range " + std::to_string(options.phases->first) + "-" + std::to_string(options.phases->second) +
                " is empty: its first phase lies past its last";
    }
    return {options, error};
}

// Tiles are matched by physical id, not by their position in the report.
bool exports(const korv_view::TraceExportOptions& options, const TileProfile& tile) {
    return options.tiles.empty() || std::ranges::find(options.tiles, tile.physical_tile) != options.tiles.end();
}

// Without a range every sample is written. With one, both of its ends belong to it.
bool writes(const korv_view::TraceExportOptions& options, const CycleSample& sample) {
    return !options.phases || (sample.step.phase >= options.phases->first && sample.step.phase <= options.phases->second);
}

// Draws the options, then compares the writer's result with the predicted error or, if there is
// none, walks the parsed events once. State is kept per thread, so events of different tiles may
// interleave freely while each tile's own events must stay ordered and paired.
void check_trace(FuzzedDataProvider& input, const ProfileReport& report) {
    const auto [options, error] = trace_options(input, report);
    std::ostringstream out;
    const auto written = korv_view::write_trace_event_json(report, out, options);
    if (error) {
        // The output must still be empty on an error, which means the writer has to finish
        // validating before it writes its first byte.
        check(!written && written.error().message() == *error && out.str().empty());
        return;
    }
    check(written.has_value());
    const nlohmann::json document = nlohmann::json::parse(out.str());  // throws, and so fails, on anything malformed
    std::size_t expected_events = 0;
    std::set<std::uint32_t> expected_threads;
    for (const TileProfile& tile : report.tiles) {
        if (exports(options, tile)) {
            // Each selected sample counts twice, for its begin and its end: samples in phases 0, 1
            // and 2 under the range 1-2 make four events.
            expected_events += 2 * static_cast<std::size_t>(std::ranges::count_if(
                                       tile.samples, [&](const CycleSample& sample) { return writes(options, sample); }));
            // Added even when the phase range leaves the tile without samples, so an exported tile
            // needs its thread name regardless.
            expected_threads.insert(tile.physical_tile);
        }
    }
    std::size_t events = 0;
    std::set<std::uint32_t> threads;
    // The pointers refer to elements of document, which is const and outlives the map, so they
    // stay valid through the walk.
    std::map<std::uint32_t, const nlohmann::json*> open;  // per thread, the begin event awaiting its end
    std::map<std::uint32_t, double> last_ts;
    for (const nlohmann::json& event : document.at("traceEvents")) {
        const std::string phase = event.at("ph");
        // An event without a tid is counted under thread 0.
        const auto tid = event.contains("tid") ? event.at("tid").get<std::uint32_t>() : 0U;
        if (phase == "M") {
            // Other metadata events are skipped without a check, and none of them count toward the
            // expected events.
            if (event.at("name") == "thread_name") {
                threads.insert(tid);
            }
            continue;
        }
        ++events;
        const double ts = event.at("ts");
        // Equal times pass, so a sample may start exactly where the previous one ended or last no
        // time at all. The contains test keeps a thread's first event from being compared with a
        // default value.
        check(!last_ts.contains(tid) || last_ts[tid] <= ts);
        last_ts[tid] = ts;
        if (phase == "B") {
            // A second begin before the end fails: samples on one thread may follow one another
            // but not nest.
            check(!open.contains(tid));
            open[tid] = &event;
        } else {
            check(phase == "E" && open.contains(tid));
            // The end has to repeat both the name and the arguments of its begin, not just close
            // it.
            check(open[tid]->at("name") == event.at("name") && open[tid]->at("args") == event.at("args"));
            open.erase(tid);
        }
    }
    // Comparing the whole thread set catches a missing name as well as a name for a tile that was
    // not exported. The empty map proves that no begin was left without its end.
    check(open.empty() && events == expected_events && threads == expected_threads);
}

// The speedscope document must hold each frame name once, a profile per
// exported tile in report order, and events that speedscope's importer takes:
// in time order within the profile's span, each close matching the open
// frame on top.
void check_speedscope(FuzzedDataProvider& input, const ProfileReport& report) {
    // These options are a fresh draw, so this format is usually tried with another selection than
    // the one check_trace used on the same report.
    const auto [options, error] = trace_options(input, report);
    std::ostringstream out;
    const auto written = korv_view::write_speedscope_json(report, out, options);
    if (error) {
        check(!written && written.error().message() == *error && out.str().empty());
        return;
    }
    check(written.has_value());
    const nlohmann::json document = nlohmann::json::parse(out.str());
    check(document.at("$schema") == "https://www.speedscope.app/file-format-schema.json" && document.contains("name"));
    const nlohmann::json& frames = document.at("shared").at("frames");
    std::set<std::string> names;
    for (const nlohmann::json& frame : frames) {
        // Events refer to frames by index, so the walk below cannot notice a repeated name; it has
        // to be caught here.
        check(names.insert(frame.at("name").get<std::string>()).second);
    }
    // Keeps report order, because profile i is compared with exported tile i. The pointers refer
    // into report, which outlives them.
    std::vector<const TileProfile*> exported;
    for (const TileProfile& tile : report.tiles) {
        if (exports(options, tile)) {
            exported.push_back(&tile);
        }
    }
    const nlohmann::json& profiles = document.at("profiles");
    // Comes before the loop because indexing a const JSON array does no bounds check.
    check(profiles.size() == exported.size());
    for (std::size_t i = 0; i < exported.size(); ++i) {
        const nlohmann::json& profile = profiles[i];
        check(profile.at("name") == "tile " + std::to_string(exported[i]->physical_tile));
        const auto expected_events = 2 * static_cast<std::size_t>(std::ranges::count_if(
                                             exported[i]->samples, [&](const CycleSample& sample) { return writes(options, sample); }));
        // The total has to match exactly, with one open and one close for each selected sample, so
        // a tile with nothing selected has an empty event list.
        check(profile.at("events").size() == expected_events);
        // Past 2^64 ns an "at" reads as a double, still in order.
        double last = profile.at("startValue").get<double>();
        std::vector<std::size_t> stack;
        for (const nlohmann::json& event : profile.at("events")) {
            const auto frame = event.at("frame").get<std::size_t>();
            const double at = event.at("at").get<double>();
            // last begins at the profile's start value, so this also rejects a first event that
            // lies before the span.
            check(frame < frames.size() && at >= last);
            last = at;
            if (event.at("type") == "O") {
                check(stack.empty());  // samples never overlap on a tile
                stack.push_back(frame);
            } else {
                // The empty test has to precede back(), which is undefined on an empty vector.
                check(event.at("type") == "C" && !stack.empty() && stack.back() == frame);
                stack.pop_back();
            }
        }
        // With no events last is still the start value, so even an empty profile must not end
        // before it starts.
        check(stack.empty() && last <= profile.at("endValue").get<double>());
    }
}

// Checks the summary against sums rebuilt from its own rows, then against the phase-by-tile
// matrix, and at last reads back its text and JSON forms. The later steps reuse the board summed
// here, so a wrong figure shows up wherever two views of it disagree.
void check_summary(FuzzedDataProvider& input, const ProfileReport& report) {
    const auto summary = korv_view::summarize_profile(report);
    // A report fault has to surface here with the same text as in the timeline writers. No options
    // take part, so there is no other error to expect.
    if (const auto error = report_error(report)) {
        check(!summary && summary.error().message() == *error);
        return;
    }
    check(summary.has_value() && summary->tiles.size() == report.tiles.size());
    korv_view::KindCycles board;
    std::uint64_t operation_cycles = 0;
    std::size_t operation_samples = 0;
    std::size_t samples = 0;
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        const korv_view::TileSummary& tile = summary->tiles[t];
        const korv_view::KindCycles& c = tile.cycles;
        check(tile.physical_tile == report.tiles[t].physical_tile);
        // The four kinds and the gaps between samples must fill the span exactly: compute 30,
        // exchange 10 and gaps of 5 require a span of 45.
        check(c.compute + c.idle + c.synchronization + c.exchange + tile.gap_cycles == tile.span_cycles);
        board.compute += c.compute;
        board.idle += c.idle;
        board.synchronization += c.synchronization;
        board.exchange += c.exchange;
        samples += report.tiles[t].samples.size();
    }
    check(summary->board == board);
    for (std::size_t i = 0; i < summary->operations.size(); ++i) {
        operation_cycles += summary->operations[i].cycles;
        operation_samples += summary->operations[i].samples;
        // Rows run from most to fewest cycles; ties may stand in either order.
        check(i == 0 || summary->operations[i - 1].cycles >= summary->operations[i].cycles);
    }
    // Gaps belong to no operation, so the operations add up to the four kinds alone and not to the
    // spans. A sample counted under two operations, or under none, breaks this sum or the next
    // one.
    check(operation_cycles == board.compute + board.idle + board.synchronization + board.exchange);
    check(operation_samples == samples);
    for (const korv_view::PhaseSummary& phase : summary->phases) {
        // A listed phase must have run on at least one tile, and a mean can never exceed the
        // longest.
        check(phase.tiles >= 1 && phase.longest_cycles >= phase.mean_cycles);
    }

    // The phase-by-tile matrix adds up to the summary: each tile's cells to
    // its cycles, each phase's fullest cell in busy cycles (every kind but
    // Synchronization) to its longest.
    const auto matrix = korv_view::phase_tile_cycles(report);
    // The loops below index phases, tiles and cells without further tests, so all three sizes have
    // to be right first.
    check(matrix.has_value() && matrix->tiles.size() == report.tiles.size() &&
          matrix->phases.size() == summary->phases.size() &&
          matrix->cells.size() == matrix->phases.size() * matrix->tiles.size());
    std::vector<korv_view::KindCycles> by_tile(matrix->tiles.size());
    for (std::size_t p = 0; p < matrix->phases.size(); ++p) {
        // Phases must come in the same order in both views, since they are compared by position.
        check(matrix->phases[p] == summary->phases[p].phase);
        std::uint64_t fullest = 0;
        for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
            const korv_view::KindCycles& cell = matrix->at(p, t);
            by_tile[t].compute += cell.compute;
            by_tile[t].idle += cell.idle;
            by_tile[t].synchronization += cell.synchronization;
            by_tile[t].exchange += cell.exchange;
            // Idle counts as busy here and synchronization does not: a cell with compute 10, idle
            // 5, exchange 2 and synchronization 40 gives 17.
            fullest = std::max(fullest, cell.compute + cell.idle + cell.exchange);
        }
        check(fullest == summary->phases[p].longest_cycles);
    }
    for (std::size_t t = 0; t < matrix->tiles.size(); ++t) {
        // Summing a tile's column over all phases must give back its summary row kind by kind, not
        // just in total.
        check(matrix->tiles[t] == summary->tiles[t].physical_tile && by_tile[t] == summary->tiles[t].cycles);
    }

    std::ostringstream out;
    // The number passed here varies from 0 to 12, and the checks on the text must hold for each
    // value.
    check(korv_view::write_profile_summary(*summary, out, input.ConsumeIntegralInRange<std::size_t>(0, 12)).has_value());
    const std::string text = out.str();
    // Operation and kernel names may hold invalid bytes, so the writer cannot copy them through as
    // they are.
    check(is_valid_utf8(text));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Characters, not bytes: continuation bytes do not start one.
        const auto characters = std::ranges::count_if(line, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; });
        // A two-byte character such as C3 A9 counts once: C3 masked with C0 gives C0 and is
        // counted, while A9 gives 80 and is not. The limit is therefore 100 code points, whatever
        // their byte length.
        check(characters <= 100);
    }

    // The JSON document: it parses, with every record and exact figures,
    // and each text as it was where it was valid UTF-8.
    std::ostringstream json_out;
    // Key and value can both be malformed UTF-8, and the single label must still appear in the
    // document.
    const std::map<std::string, std::string> labels{{hostile_text(input), hostile_text(input)}};
    check(korv_view::write_profile_summary_json(*summary, json_out, labels).has_value());
    const nlohmann::json document = nlohmann::json::parse(json_out.str());
    // Reading the figures as 64-bit integers demands exact values; a figure written as a rounded
    // floating-point number could differ in its last digits.
    check(document.at("run_cycles").get<std::uint64_t>() == summary->run_cycles &&
          document.at("imbalance_cycles").get<std::uint64_t>() == summary->imbalance_cycles &&
          document.at("board").at("synchronization").get<std::uint64_t>() == board.synchronization &&
          document.at("labels").size() == 1 && document.at("tiles").size() == summary->tiles.size() &&
          document.at("phases").size() == summary->phases.size() &&
          document.at("synchronizations").size() == summary->synchronizations.size() &&
          document.at("operations").size() == summary->operations.size());
    // The JSON must keep the summary's order, because entries are matched by index.
    for (std::size_t i = 0; i < summary->operations.size(); ++i) {
        const korv_view::OperationSummary& operation = summary->operations[i];
        const nlohmann::json& written = document.at("operations")[i];
        check(written.at("cycles").get<std::uint64_t>() == operation.cycles &&
              written.at("kind").get<std::string>() == korv_package::to_string(operation.kind));
        // A name that is not valid UTF-8 cannot appear unchanged in JSON, so for such a name it is
        // enough that the document parsed and the other fields agree.
        check(!is_valid_utf8(operation.name) || written.at("name").get<std::string>() == operation.name);
    }
}

// Logical ids come from six values, so two tiles can share one. Base and size are drawn
// separately, so their sum can pass the 32-bit range.
MemoryProfile memory_from(FuzzedDataProvider& input) {
    MemoryProfile profile{.memory_base = korv_fuzz::edgy<std::uint32_t>(input),
                          .memory_size = korv_fuzz::edgy<std::uint32_t>(input),
                          .tiles = {}};
    for (auto tiles = input.ConsumeIntegralInRange<int>(0, 4); tiles > 0; --tiles) {
        TileMemory tile{.logical_tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 5),
                        .physical_tile = input.ConsumeIntegral<std::uint16_t>(),
                        .regions = {}};
        for (auto regions = input.ConsumeIntegralInRange<int>(0, 8); regions > 0; --regions) {
            // Each number is either small or at an edge. Small ones make regions overlap, touch
            // and share live steps; edge values reach past the memory. Nothing orders the two live
            // bounds, so a region may never be live.
            tile.regions.push_back(MemoryRegion{
                .address = input.ConsumeBool() ? profile.memory_base + input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                               : korv_fuzz::edgy<std::uint32_t>(input),
                .size = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                            : korv_fuzz::edgy<std::uint32_t>(input),
                .category = hostile_text(input),
                .name = hostile_text(input),
                .tensor = input.ConsumeBool() ? std::optional<std::size_t>(korv_fuzz::edgy<std::size_t>(input)) : std::nullopt,
                .live_from = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 8) : korv_fuzz::edgy<std::size_t>(input),
                .live_until = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 8) : korv_fuzz::edgy<std::size_t>(input)});
        }
        profile.tiles.push_back(std::move(tile));
    }
    return profile;
}

// The figures of one tile, counted the slow way: elementary intervals between
// all region boundaries for the cover, every region start for the peak.
korv_view::TileMemoryUse recount(const MemoryProfile& profile, const TileMemory& tile) {
    // Widened to 64 bits before any addition, so that neither the end of memory nor the end of a
    // region wraps around.
    const std::uint64_t base = profile.memory_base;
    const std::uint64_t top = base + profile.memory_size;
    korv_view::TileMemoryUse use{.logical_tile = tile.logical_tile, .physical_tile = tile.physical_tile,
                                 .regions = tile.regions.size(), .covered_bytes = 0, .peak_live_bytes = 0,
                                 .outside_bytes = 0};
    // Starting with both ends of memory makes the intervals span all of it, even for a tile
    // without regions.
    std::vector<std::uint64_t> points{base, top};
    for (const MemoryRegion& r : tile.regions) {
        const std::uint64_t start = r.address;
        const std::uint64_t end = start + r.size;
        // Comparing before subtracting avoids unsigned underflow for a region wholly outside. With
        // memory from 100 to 200, a region at 180 of size 50 has 20 bytes inside and 30 outside.
        const std::uint64_t inside = std::min(end, top) > std::max(start, base) ? std::min(end, top) - std::max(start, base) : 0;
        use.outside_bytes += r.size - inside;
        // Clamping keeps every interval within memory. A region wholly outside adds the same edge
        // twice, which makes intervals of width zero that add nothing.
        points.push_back(std::clamp(start, base, top));
        points.push_back(std::clamp(end, base, top));
    }
    std::ranges::sort(points);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // Every region boundary is a point, so no region starts or ends within an interval, and
        // testing its two ends is enough. Overlaps count once: regions 100-120 and 110-130 give
        // three intervals of 10 bytes, 30 covered in all.
        const bool covered = std::ranges::any_of(tile.regions, [&](const MemoryRegion& r) {
            return r.address <= points[i] && points[i + 1] <= std::uint64_t{r.address} + r.size;
        });
        if (covered) {
            use.covered_bytes += points[i + 1] - points[i];
        }
    }
    // The live total can grow only where some region starts to live, so the greatest value is
    // found at one of these starts and no other step needs a look.
    for (const MemoryRegion& at : tile.regions) {
        std::uint64_t live = 0;
        for (const MemoryRegion& r : tile.regions) {
            // The last step is excluded: 10 bytes live from 0 to 4 and 20 bytes from 4 to 8 peak
            // at 20, not 30. Sizes are added whole, including any part outside memory, and
            // overlapping regions each count.
            if (r.live_from <= at.live_from && at.live_from < r.live_until) {
                live += r.size;
            }
        }
        use.peak_live_bytes = std::max(use.peak_live_bytes, live);
    }
    return use;
}

// Compares the figures with recount first, for every input, and only then draws map options. A bad
// tile choice therefore affects the SVG part alone.
void check_memory_map(FuzzedDataProvider& input) {
    const MemoryProfile profile = memory_from(input);
    const std::vector<korv_view::TileMemoryUse> uses = korv_view::memory_use(profile);
    check(uses.size() == profile.tiles.size());
    for (std::size_t t = 0; t < uses.size(); ++t) {
        // Compares whole records, so the ids and the region count must agree as well as the byte
        // figures.
        check(uses[t] == recount(profile, profile.tiles[t]));
    }

    korv_view::MemoryMapOptions options;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        // Logical ids stop at 5, so a drawn 6 is missing from every profile.
        options.detail_tiles.push_back(input.ConsumeIntegralInRange<std::uint16_t>(0, 6));
    }
    std::optional<std::string> error;
    // Matches logical ids, unlike the timeline options, which use physical ones. The first missing
    // tile in request order gives the message.
    for (const std::uint16_t wanted : options.detail_tiles) {
        const bool present = std::ranges::any_of(profile.tiles, [&](const TileMemory& t) { return t.logical_tile == wanted; });
        if (!error && !present) {
            error = "logical tile " + std::to_string(wanted) + " is not in the memory profile";
        }
    }
    std::ostringstream out;
    const auto written = korv_view::write_memory_map_svg(profile, out, options);
    if (error) {
        check(!written && written.error().message() == *error && out.str().empty());
        return;
    }
    check(written.has_value());
    const std::string svg = out.str();
    // Tested apart from the parse, so that the result does not hang on how the XML parser treats
    // malformed bytes.
    check(is_valid_utf8(svg));
    pugi::xml_document document;
    // Hostile category and region names must be escaped in the SVG, or a quote or control
    // character in them could break this parse.
    check(document.load_buffer(svg.data(), svg.size()).status == pugi::status_ok);
    check(std::string_view(document.document_element().name()) == "svg");
}

}  // namespace

// One provider feeds every step in turn, so a draw added to an earlier step shifts what the later
// ones see. When the data runs out, ranged draws return their lower bound, so the loops end and
// the remaining checks run on small or empty records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const ProfileReport report = report_from(input);
    check_trace(input, report);
    check_speedscope(input, report);
    check_summary(input, report);
    check_memory_map(input);
    return 0;
}

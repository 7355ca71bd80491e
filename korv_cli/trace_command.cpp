// korv trace FILE -o OUT: a saved run's timeline, as a Trace Event Format or a
// speedscope document.

#include "command.hpp"
#include "command_support.hpp"
#include "number_list.hpp"
#include "progress.hpp"

#include <korv_analysis/timeline_source.hpp>
#include <korv_store/saved_profile_timeline.hpp>
#include <korv_view/trace_export.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace korv_cli {
namespace {

enum class TraceFormat { TraceEvent, Speedscope };

struct TraceOptions {
    std::string file;
    std::string output;
    TraceFormat format = TraceFormat::TraceEvent;
    std::optional<std::vector<NumberRange>> tiles;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> phases;
    bool no_metadata = false;
};

std::expected<TraceFormat, std::string> parse_format(std::string_view text) {
    if (text == "trace-event") {
        return TraceFormat::TraceEvent;
    }
    if (text == "speedscope") {
        return TraceFormat::Speedscope;
    }
    return std::unexpected("'" + std::string(text) + "' is not a format: trace-event or speedscope");
}

// The physical tiles the list names that the report holds, and the first it
// does not hold as the last entry (which the writer then reports).
std::vector<std::uint32_t> chosen_tiles(const std::vector<NumberRange>& ranges,
                                        std::span<const korv_analysis::TimelineTile> report_tiles) {
    std::vector<std::uint64_t> available;
    available.reserve(report_tiles.size());
    for (const korv_analysis::TimelineTile& tile : report_tiles) {
        available.push_back(tile.physical_tile);
    }
    std::ranges::sort(available);
    const auto [first, last] = std::ranges::unique(available);
    available.erase(first, last);
    std::vector<std::uint32_t> tiles;
    for (const std::uint64_t tile : select_numbers(ranges, available)) {
        tiles.push_back(static_cast<std::uint32_t>(tile));  // every number was checked to fit on parsing
    }
    return tiles;
}

// The file's rows go straight to the writer: the timeline is written as the
// steps are read, in memory that does not grow with the run.
ExitStatus run_trace(const TraceOptions& options, const GlobalOptions& global) {
    // "loading" while the file's small tables are read, until the writing starts.
    std::optional<Progress> loading(std::in_place, progress_wanted(global.quiet), "loading " + options.file);
    korv_store::SavedTimelineProgress read;
    const auto written = korv_store::read_saved_timeline(
        options.file,
        [&](korv_analysis::TimelineSource& source) {
            loading.reset();
            const korv_view::TraceExportOptions export_options{
                .tiles = options.tiles ? chosen_tiles(*options.tiles, source.tiles()) : std::vector<std::uint32_t>{},
                .metadata = !options.no_metadata,
                .phases = options.phases};
            return write_output(
                options.output, global, true,
                [&](std::ostream& out) {
                    return options.format == TraceFormat::Speedscope
                               ? korv_view::write_speedscope_json_from(source, out, export_options)
                               : korv_view::write_trace_event_json_from(source, out, export_options);
                },
                {.done = &read.steps_read, .total = &read.steps});
        },
        &read);
    loading.reset();
    return written ? ExitStatus::Success : fail(written.error());
}

}  // namespace

Command add_trace_command(CLI::App& korv, const GlobalOptions& global) {
    auto options = std::make_shared<TraceOptions>();
    CLI::App* app = korv.add_subcommand("trace", "A saved run's timeline for trace viewers");
    app->footer(reads_what_it_needs);
    app->add_option("FILE", options->file, "a saved profile (*.korvprof)")->required()->type_name("");
    app->add_option("-o,--output", options->output, "the file to write; - for standard output")
        ->required()
        ->type_name("OUT");
    add_parsed_option(*app, "--format", "--format", options->format, parse_format,
                      "trace-event (Trace Event Format, the default) or speedscope")
        ->type_name("FORMAT");
    add_list_option(
        *app, "--tiles", options->tiles,
        [](const std::string& text) {
            return parse_number_list(text, std::numeric_limits<std::uint32_t>::max(), "physical tile number");
        },
        "keep these physical tiles only, such as 0-15,64 (default: all)");
    add_parsed_option(*app, "--phases", "--phases", options->phases, parse_phase_range,
                      "keep the samples of phases A to B only (default: all)")
        ->type_name("A-B");
    app->add_flag("--no-metadata", options->no_metadata, "leave the steps' metadata out of the events");
    return {.app = app,
            .usage = "korv trace FILE -o OUT [--format trace-event|speedscope] [--tiles LIST] [--phases A-B] "
                     "[--no-metadata]",
            .run = [options, &global] { return run_trace(*options, global); }};
}

}  // namespace korv_cli
